/*
 * Poll lists hold the tags that a device's requests serve and carry them through one pass.
 * CPollItems keeps a locked list of tags it does not own. CSNMPPollItems adds an SNMP session and
 * either asks for all its tags in one GET (a plain list, empty walk base) or walks a table column
 * with GET-NEXT and hands each row to the tags by index. Plain lists set aside tags the agent
 * rejects in a second list until ResetBadItems returns them, and can be split in two when too
 * large or merged back. PostRequest may send a request ahead for UpdateItem to take up, and
 * DropPosted forgets it.
 */
#include "engine/poll_items.h"

#include <iterator>

#include "engine/engine_messages.h"
#include "engine/mib_item.h"
#include "snmp/snmp_pdu.h"

namespace orvalis::engine {
namespace {

using sync::TimedLock;

// The scratch tag of a table walk: it only carries the OID and receives each row's value.
class WalkItem final : public snmp::CItemBase {
  public:
    // Its id is the fixed "Temp"; it only lives inside UpdateWalk, passed to SendItems as the
    // single OID of each GET-NEXT.
    WalkItem() : CItemBase("Temp") {}
    // Hands back what the last reply stored through SetValue; errorChanged is always reported
    // false and markRead is ignored.
    void GetValue2(VARIANT* value, LONG* error, bool* errorChanged, bool /*markRead*/) override {
        if (value != nullptr) {
            VariantCopy(value, &m_varValue);
        }
        if (error != nullptr) {
            *error = m_lError;
        }
        if (errorChanged != nullptr) {
            *errorChanged = false;
        }
    }
    Variant GetValue1() override { return m_varValue; }
    void SetValue(const VARIANT& value, LONG error) override {
        m_varValue = Variant(value);
        m_lError = error;
    }
    void SetError(LONG error) override { m_lError = error; }
};

// Erases only the first tag with a matching id, so a tag added twice stays in the list once.
bool RemoveFirst(snmp::ItemList& items, const std::string& id) {
    for (auto it = items.begin(); it != items.end(); ++it) {
        if ((*it)->Id() == id) {
            items.erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace

CPollItems::CPollItems() = default;
CPollItems::~CPollItems() = default;

long CPollItems::NumberOfItemToPoll() {
    TimedLock lock(m_depItemsMutex, kLockTimeoutMs, "CPollItems::NumberOfItemToPoll", LockTimeoutSink());
    return static_cast<long>(m_depItems.size());
}

void CPollItems::AddItem(snmp::CItemBase* item) {
    TimedLock lock(m_depItemsMutex, kLockTimeoutMs, "CPollItems::AddItem", LockTimeoutSink());
    m_depItems.push_back(item);
}

bool CPollItems::RemoveItem(const std::string& id) {
    TimedLock lock(m_depItemsMutex, kLockTimeoutMs, "CPollItems::RemoveItem", LockTimeoutSink());
    return RemoveFirst(m_depItems, id);
}

CSNMPPollItems::CSNMPPollItems(std::unique_ptr<snmp::CSNMPClass> snmp, std::string walkBase)
    : m_pSnmp(std::move(snmp)), m_strWalkBase(std::move(walkBase)) {
    // A plain list asks for all its tags in one request; when that is too large to send, or the
    // agent cannot answer it in one message, the list is split instead of failing for ever.
    m_pSnmp->SetSplitOnTooBig(m_strWalkBase.empty());
}

// Only plain lists ask to split, and only when the session flagged the last request or reply as
// too big.
bool CSNMPPollItems::WantsSplit() {
    return m_strWalkBase.empty() && m_pSnmp->TooBig();
}

// Example: with 5 tags, middle lands on the third, so this list keeps 2 and the new one takes the
// last 3 in order. The new list gets a session of its own with the same time-out, retries, host,
// community and version. Fewer than 2 tags give null.
std::unique_ptr<CPollItems> CSNMPPollItems::SplitOff() {
    TimedLock lock(m_depItemsMutex, kLockTimeoutMs, "CSNMPPollItems::SplitOff", LockTimeoutSink());
    if (m_depItems.size() < 2) {
        return nullptr;
    }
    auto snmp = std::make_unique<snmp::CSNMPClass>(m_pSnmp->Timeout(), m_pSnmp->Retries(), m_pSnmp->Host(),
                                                   m_pSnmp->Community(), m_strWalkBase, m_pSnmp->Version());
    auto half = std::make_unique<CSNMPPollItems>(std::move(snmp), m_strWalkBase);
    auto middle = m_depItems.begin();
    std::advance(middle, static_cast<long>(m_depItems.size() / 2));
    half->m_depItems.splice(half->m_depItems.end(), m_depItems, middle, m_depItems.end());
    // Neither part takes more tags than it holds now, so that added tags do not make it too large
    // again.
    m_lCapacity = static_cast<long>(m_depItems.size());
    half->m_lCapacity = static_cast<long>(half->m_depItems.size());
    return half;
}

// Both lists must be plain SNMP lists and different objects; a walk list or another kind returns
// false with nothing moved. Requests already posted by either are dropped first, since they were
// built for the lists as they stood. The capacity limit from an earlier split is lifted, and bad
// tags move along with the good ones.
bool CSNMPPollItems::MergeFrom(CPollItems& other) {
    auto* from = dynamic_cast<CSNMPPollItems*>(&other);
    if (from == nullptr || from == this || !m_strWalkBase.empty() || !from->m_strWalkBase.empty()) {
        return false;
    }
    // Only the device's polling worker reshapes its lists, between passes.
    TimedLock dep(m_depItemsMutex, kLockTimeoutMs, "CSNMPPollItems::MergeFrom", LockTimeoutSink());
    TimedLock otherDep(from->m_depItemsMutex, kLockTimeoutMs, "CSNMPPollItems::MergeFrom", LockTimeoutSink());
    TimedLock bad(m_badDepItemsMutex, kLockTimeoutMs, "CSNMPPollItems::MergeFrom", LockTimeoutSink());
    TimedLock otherBad(from->m_badDepItemsMutex, kLockTimeoutMs, "CSNMPPollItems::MergeFrom",
                       LockTimeoutSink());
    from->m_pSnmp->DropPosted();
    m_pSnmp->DropPosted();
    m_depItems.splice(m_depItems.end(), from->m_depItems);
    m_badDepItems.splice(m_badDepItems.end(), from->m_badDepItems);
    m_lCapacity = LONG_MAX;
    return true;
}

CSNMPPollItems::~CSNMPPollItems() = default;

// Counts the set-aside bad tags too, so a list whose every tag was rejected still reports them.
long CSNMPPollItems::NumberOfItemToPoll() {
    TimedLock dep(m_depItemsMutex, kLockTimeoutMs, "CSNMPPollItems::NumberOfItemToPoll", LockTimeoutSink());
    TimedLock bad(m_badDepItemsMutex, kLockTimeoutMs, "CSNMPPollItems::NumberOfItemToPoll",
                  LockTimeoutSink());
    return static_cast<long>(m_depItems.size() + m_badDepItems.size());
}

std::size_t CSNMPPollItems::BadItemCount() {
    TimedLock bad(m_badDepItemsMutex, kLockTimeoutMs, "CSNMPPollItems::BadItemCount", LockTimeoutSink());
    return m_badDepItems.size();
}

void CSNMPPollItems::AddItem(snmp::CItemBase* item) {
    TimedLock lock(m_depItemsMutex, kLockTimeoutMs, "CSNMPPollItems::AddItem", LockTimeoutSink());
    m_depItems.push_back(item);
}

// Looks in the polled tags first and then in the bad ones, taking each lock in turn rather than
// both at once.
bool CSNMPPollItems::RemoveItem(const std::string& id) {
    {
        TimedLock lock(m_depItemsMutex, kLockTimeoutMs, "CSNMPPollItems::RemoveItem", LockTimeoutSink());
        if (RemoveFirst(m_depItems, id)) {
            return true;
        }
    }
    TimedLock lock(m_badDepItemsMutex, kLockTimeoutMs, "CSNMPPollItems::RemoveItem", LockTimeoutSink());
    return RemoveFirst(m_badDepItems, id);
}

// Marks only the polled tags; set-aside bad tags keep their own error.
void CSNMPPollItems::SetError(LONG error) {
    TimedLock lock(m_depItemsMutex, kLockTimeoutMs, "CSNMPPollItems::SetError", LockTimeoutSink());
    for (snmp::CItemBase* item : m_depItems) {
        item->SetError(error);
    }
}

// Moves the front tag to the bad list; nothing happens when the polled list is empty.
void CSNMPPollItems::AddBadItem() {
    TimedLock dep(m_depItemsMutex, kLockTimeoutMs, "CSNMPPollItems::AddBadItem", LockTimeoutSink());
    TimedLock bad(m_badDepItemsMutex, kLockTimeoutMs, "CSNMPPollItems::AddBadItem", LockTimeoutSink());
    if (!m_depItems.empty()) {
        m_badDepItems.push_back(m_depItems.front());
        m_depItems.pop_front();
    }
}

// Pushing each to the front reverses them: bad tags A then B come back as B, A, ahead of the rest.
void CSNMPPollItems::ResetBadItems() {
    TimedLock dep(m_depItemsMutex, kLockTimeoutMs, "CSNMPPollItems::ResetBadItems", LockTimeoutSink());
    TimedLock bad(m_badDepItemsMutex, kLockTimeoutMs, "CSNMPPollItems::ResetBadItems", LockTimeoutSink());
    for (snmp::CItemBase* item : m_badDepItems) {
        m_depItems.push_front(item);
    }
    m_badDepItems.clear();
}

// Walk lists and empty lists post nothing; their UpdateItem asks on its own or returns at once.
void CSNMPPollItems::PostRequest(snmp::Udp* udp) {
    if (!m_strWalkBase.empty()) {
        return;
    }
    {
        TimedLock lock(m_depItemsMutex, kLockTimeoutMs, "CSNMPPollItems::PostRequest", LockTimeoutSink());
        if (m_depItems.empty()) {
            return;
        }
    }
    // As in UpdatePlain: only the device's polling worker changes the list.
    m_pSnmp->PostItems(m_depItems, udp);
}

void CSNMPPollItems::DropPosted() {
    m_pSnmp->DropPosted();
}

// The walk base chooses the method: empty means one GET for the whole list, otherwise a GET-NEXT
// walk.
bool CSNMPPollItems::UpdateItem(snmp::Udp* udp, CDataBase* database, const std::string& deviceName) {
    return m_strWalkBase.empty() ? UpdatePlain(udp, database, deviceName) : UpdateWalk(udp);
}

bool CSNMPPollItems::UpdatePlain(snmp::Udp* udp, CDataBase* database, const std::string& deviceName) {
    {
        TimedLock lock(m_depItemsMutex, kLockTimeoutMs, "CSNMPPollItems::UpdateItem", LockTimeoutSink());
        if (m_depItems.empty()) {
            return true;
        }
    }
    // Only the device's polling worker changes the list, so the request runs without the lock.
    LONG errorStatus = 0;
    LONG errorIndex = 0;
    const bool answered =
        m_pSnmp->SendItems(snmp::PDU_GET_REQUEST, m_depItems, false, udp, errorStatus, errorIndex);
    // A too-large request is left as it is here, so that WantsSplit reports it and the owner
    // splits the list.
    if (m_pSnmp->TooBig()) {
        return answered;
    }
    // On a rejected request the front tag is set aside and the rest asked again, one tag per
    // round: with A, B, C rejected twice, A then B go to the bad list and C is asked alone. The
    // recursion ends once the agent accepts or the list is empty.
    if (m_pSnmp->BadItem()) {
        AddBadItem();
        UpdatePlain(udp, database, deviceName);
    }
    return answered;
}

// Rows are matched to tags in list order by Index, so the tags must be held in ascending index
// order. Example: tags with indexes 1, 1 and 3 get row 1, row 1 and row 3; row 2 goes to none, and
// the pass returns right after row 3.
bool CSNMPPollItems::UpdateWalk(snmp::Udp* udp) {
    TimedLock lock(m_depItemsMutex, kLockTimeoutMs, "CSNMPPollItems::UpdateItem", LockTimeoutSink());
    // Every pass walks the table from its start: the row counter counts from the first row, so
    // resuming where the previous pass stopped would hand later rows to the first indexes.
    WalkItem scratch;
    scratch.SetOid(m_strWalkBase);
    // The rows are values of the column its tags are configured for.
    scratch.SetBinaryConfigured(!m_depItems.empty() && m_depItems.front()->BinaryConfigured());
    LONG row = 1;
    auto current = m_depItems.begin();
    LONG errorStatus = 0;
    LONG errorIndex = 0;
    // Each GET-NEXT moves on from the OID left in the scratch tag; the loop ends when the agent
    // does not answer.
    while (m_pSnmp->SendItems(snmp::PDU_GET_NEXT_REQUEST, scratch, false, udp, errorStatus, errorIndex)) {
        m_strWalkPosition = m_pSnmp->NextOid();
        m_byWalkType = m_pSnmp->NextType();
        // A returned OID outside the base means the column is over; the saved position is cleared.
        if (m_strWalkPosition.compare(0, m_strWalkBase.size(), m_strWalkBase) != 0) {
            m_strWalkPosition.clear();
            break;
        }
        Variant value;
        LONG error = 0;
        scratch.GetValue2(&value, &error, nullptr, false);
        while (current != m_depItems.end() && (*current)->Index() == row) {
            (*current)->SetValue(value, error);
            ++current;
        }
        if (current == m_depItems.end()) {
            return true;
        }
        // A row carrying an error ends the walk, after its value and error were handed to the tags
        // of that row.
        if (error != 0) {
            break;
        }
        ++row;
        scratch.SetOid(m_strWalkPosition);
    }
    // Tags no row reached, through no answer, the end of the column or an error, get 0 with error
    // 2; the pass still counts as answered.
    const Variant zero(std::int32_t{0});
    for (; current != m_depItems.end(); ++current) {
        (*current)->SetValue(zero, 2);
    }
    return true;
}

}  // namespace orvalis::engine
