#include "snmp/snmp_class.h"

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "snmp/ber.h"
#include "snmp/engine_messages.h"
#include "snmp/host_lookup.h"
#include "snmp/snmp_exceptions.h"
#include "snmp/value_text.h"

namespace orvalis::snmp {
namespace {

constexpr std::uint16_t kAgentPort = 161;

std::string_view WithoutLeadingDot(std::string_view oid) {
    if (!oid.empty() && oid.front() == '.') {
        oid.remove_prefix(1);
    }
    return oid;
}

std::string DottedAddress(const IpAddress& a) {
    return FormatText("%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
}

// ---- Host-name cache ----

struct HostCache {
    std::mutex mutex;
    std::map<std::string, std::string, std::less<>> addresses;
};

HostCache& hostCache() {
    static HostCache cache;
    return cache;
}

// The VARIANT's text; the value itself when it already is one.
std::string VariantText(const VARIANT& value) {
    if (value.vt == VT_BSTR) {
        return std::string(BstrView(value.bstrVal));
    }
    Variant text;
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) {
        throw SNMPEXC_WRONG_TYPE;
    }
    return std::string(BstrView(text.bstrVal));
}

// The 32-bit word of an integer VARIANT. A 4-byte integer is taken as it stands; other types are
// converted by the OLE rules, and a value without a number form is refused (never its raw bits).
std::uint32_t VariantWord(const VARIANT& value) {
    switch (value.vt) {
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
            return value.ulVal;
        default:
            break;
    }
    Variant number;
    if (SUCCEEDED(VariantChangeType(&number, &value, 0, VT_I4)) ||
        SUCCEEDED(VariantChangeType(&number, &value, 0, VT_UI4))) {
        return number.ulVal;
    }
    throw SNMPEXC_WRONG_TYPE;
}

}  // namespace

CSNMPClass::CSNMPClass(LONG timeout, LONG retries, std::string host, std::string community,
                       std::string walkBase, LONG version)
    : m_lTimeout(timeout),
      m_lRetries(retries),
      m_strHost(std::move(host)),
      m_strCommunity(std::move(community)),
      m_lVersion(version),
      m_strWalkBase(std::move(walkBase)) {}

std::string CSNMPClass::ResolveHost(const std::string& host) {
    bool resolved = false;
    return LookUpHost(host, resolved);
}

std::string CSNMPClass::LookUpHost(const std::string& host, bool& resolved) {
    HostCache& cache = hostCache();
    resolved = false;
    {
        std::lock_guard lock(cache.mutex);
        const auto it = cache.addresses.find(host);
        if (it != cache.addresses.end()) {
            resolved = true;
            return it->second;
        }
    }
    // Resolved outside the lock, so that a slow resolver holds up no other thread.
    IpAddress address{};
    std::string text;
    if (GetIpForHostName(host, address, text) != 0) {
        return host;
    }
    std::string dotted = DottedAddress(address);
    std::lock_guard lock(cache.mutex);
    // Another thread may have stored the host meanwhile; the first entry stays.
    const auto stored = cache.addresses.emplace(host, dotted).first;
    resolved = true;
    return stored->second;
}

IpAddress CSNMPClass::DeviceAddress() {
    if (m_address) {
        return *m_address;
    }
    bool resolved = false;
    const IpAddress address = parseIpAddress(LookUpHost(m_strHost, resolved));
    if (resolved) {
        m_address = address;
    }
    return address;
}

std::string CSNMPClass::HostForAddress(std::string_view address) {
    HostCache& cache = hostCache();
    std::lock_guard lock(cache.mutex);
    for (const auto& [host, dotted] : cache.addresses) {
        if (dotted == address) {
            return host;
        }
    }
    return std::string(address);
}

bool CSNMPClass::SendItems(BYTE requestType, CItemBase& item, bool withValues, Udp* udp, LONG& errorStatus,
                           LONG& errorIndex) {
    m_pItem = &item;
    m_pItems = nullptr;
    const bool result = Exchange(requestType, withValues, udp, errorStatus, errorIndex);
    m_pItem = nullptr;
    return result;
}

bool CSNMPClass::SendItems(BYTE requestType, ItemList& items, bool withValues, Udp* udp, LONG& errorStatus,
                           LONG& errorIndex) {
    m_pItem = nullptr;
    m_pItems = &items;
    const bool result = Exchange(requestType, withValues, udp, errorStatus, errorIndex);
    m_pItems = nullptr;
    return result;
}

namespace {

// Devices whose last reply could not be decoded, by host: reported once until one decodes again.
struct UndecodableHosts {
    std::mutex mutex;
    std::set<std::string, std::less<>> hosts;
    std::atomic<std::size_t> count{0};
};

UndecodableHosts& undecodableHosts() {
    static UndecodableHosts hosts;
    return hosts;
}

void NoteUndecodable(const std::string& host, SnmpExceptions e) {
    UndecodableHosts& undecodable = undecodableHosts();
    {
        std::lock_guard lock(undecodable.mutex);
        if (!undecodable.hosts.insert(host).second) {
            return;
        }
        ++undecodable.count;
    }
    ReportMessage(
        FormatText("CSNMPClass::SendItems:  reply cannot be decoded!  ipAddress=%s,  SnmpException=%d.  "
                   "The device shows as not responding until its replies decode.\n",
                   host.c_str(), static_cast<int>(e)));
}

void NoteDecoded(const std::string& host) {
    UndecodableHosts& undecodable = undecodableHosts();
    if (undecodable.count.load(std::memory_order_relaxed) == 0) {
        return;
    }
    std::lock_guard lock(undecodable.mutex);
    if (undecodable.hosts.erase(host) != 0) {
        --undecodable.count;
    }
}

// Why a request does not encode; none when it does.
std::optional<SnmpExceptions> EncodeFailure(const SnmpPdu& pdu) {
    try {
        std::array<std::uint8_t, SnmpPdu::kEncodeBuffer> scratch;
        pdu.encode(scratch);
        return std::nullopt;
    } catch (SnmpExceptions e) {
        return e;
    }
}

}  // namespace

std::size_t CSNMPClass::ActiveCount() const {
    if (m_pItems == nullptr) {
        return m_pItem != nullptr && m_pItem->Active() ? 1 : 0;
    }
    std::size_t count = 0;
    for (const CItemBase* tag : *m_pItems) {
        count += tag->Active() ? 1 : 0;
    }
    return count;
}

bool CSNMPClass::MaySplit() const {
    return m_bSplitOnTooBig && m_pItems != nullptr && ActiveCount() > 1;
}

bool CSNMPClass::Exchange(BYTE requestType, bool withValues, Udp* udp, LONG& errorStatus, LONG& errorIndex) {
    m_bBadItem = false;
    m_bTooBig = false;
    m_byRequestType = requestType;
    errorStatus = 0;
    errorIndex = 0;
    bool result = false;
    // The positions built for this exchange are valid only until it ends.
    struct EndOfExchange {
        std::size_t& built;
        ~EndOfExchange() { built = 0; }
    } endOfExchange{m_builtCount};
    // A request posted ahead for this very exchange is waited for; any other is forgotten.
    std::unique_ptr<Udp::Posted> posted = std::move(m_posted);
    if (posted && !(m_pItems != nullptr && m_pItems == m_postedItems && udp == m_postedUdp &&
                    requestType == PDU_GET_REQUEST && !withValues)) {
        posted.reset();
    }
    try {
        std::unique_ptr<SnmpPdu> reply;
        // A request too large to encode: split by the owner, or the tags learn why nothing came.
        const auto tooLarge = [&] {
            if (MaySplit()) {
                m_bTooBig = true;
            } else {
                ConvertVarBindList(nullptr, kTooBigStatus, 0);
                errorStatus = kTooBigStatus;
            }
            return true;
        };
        if (posted) {
            try {
                reply = udp->await(*posted);
            } catch (SnmpExceptions e) {
                if (e == SNMPEXC_BAD_ENCODING) {
                    NoteUndecodable(m_strHost, e);
                }
                return false;
            } catch (...) {
                return false;
            }
        } else {
            SnmpPdu pdu;
            try {
                pdu.version = m_lVersion;
                pdu.community = m_strCommunity;
                pdu.type = requestType;
                pdu.requestId = nextRequestId();
                pdu.reserveVarBinds(m_pItems != nullptr ? m_pItems->size() : 1);
            } catch (...) {
                return false;
            }
            BuildVarBindList(pdu, withValues);
            if (pdu.varBindCount() == 0) {
                return true;
            }
            const IpAddress address = DeviceAddress();
            if (udp != nullptr) {
                try {
                    reply = udp->sendRetr(pdu, address, kAgentPort);
                } catch (SnmpExceptions e) {
                    // The request itself may not encode: because of its size (the encoder's limits), or
                    // because of a value; otherwise the reply did not decode.
                    const std::optional<SnmpExceptions> failure = EncodeFailure(pdu);
                    if (!failure && e == SNMPEXC_BAD_ENCODING) {
                        NoteUndecodable(m_strHost, e);
                    } else if (failure == SNMPEXC_BAD_PARAMETER || failure == SNMPEXC_BUFFER_TOO_SMALL) {
                        return tooLarge();
                    }
                    return false;
                } catch (...) {
                    return false;
                }
            }
        }
        if (reply) {
            NoteDecoded(m_strHost);
            errorStatus = reply->errorStatus;
            errorIndex = reply->errorIndex;
            if (errorStatus == kTooBigStatus && MaySplit()) {
                // The owner splits the list and asks again; the tags keep their values meanwhile.
                m_bTooBig = true;
                return true;
            }
        } else {
            errorStatus = kNoReplyStatus;
            errorIndex = -1;
        }
        ConvertVarBindList(reply.get(), errorStatus, errorIndex);
        result = reply != nullptr;

        if (reply && requestType == PDU_GET_NEXT_REQUEST) {
            try {
                const VarBind& first = reply->varBind(0);
                std::string name(first.name());
                if (name.empty() || name.front() != '.') {
                    name.insert(name.begin(), '.');
                }
                if (errorStatus != 0) {
                    // An error that names a position outside the walk ends the walk.
                    if (name.compare(0, m_strWalkBase.size(), m_strWalkBase) != 0) {
                        result = false;
                    }
                } else {
                    m_strNextOid = std::move(name);
                    m_byNextType = first.type();
                }
            } catch (...) {
            }
        }
    } catch (SnmpExceptions e) {
        ReportMessage(
            FormatText("CSNMPClass::SendItems:  SNMP Exception!  ipAddress=%s,  SnmpException=%d.\n",
                       m_strHost.c_str(), static_cast<int>(e)));
    } catch (...) {
        ReportMessage(
            FormatText("CSNMPClass::SendItems:  unknown exception!  ipAddress=%s.\n", m_strHost.c_str()));
    }
    return result;
}

void CSNMPClass::PostItems(ItemList& items, Udp* udp) {
    m_posted.reset();
    if (udp == nullptr) {
        return;
    }
    m_pItem = nullptr;
    m_pItems = &items;
    try {
        SnmpPdu pdu;
        pdu.version = m_lVersion;
        pdu.community = m_strCommunity;
        pdu.type = PDU_GET_REQUEST;
        pdu.requestId = nextRequestId();
        pdu.reserveVarBinds(items.size());
        // The positions built here serve the exchange that takes the request up.
        BuildVarBindList(pdu, false);
        if (pdu.varBindCount() != 0) {
            m_posted = udp->post(pdu, DeviceAddress(), kAgentPort);
            m_postedItems = &items;
            m_postedUdp = udp;
        }
    } catch (...) {
        // The exchange then builds and sends its own request.
        m_posted.reset();
    }
    if (!m_posted) {
        m_builtCount = 0;
    }
    m_pItems = nullptr;
}

void CSNMPClass::BuildVarBindList(SnmpPdu& pdu, bool withValues) {
    if (m_pItems != nullptr && pdu.type == PDU_GET_NEXT_REQUEST) {
        throw std::runtime_error(
            "CSNMPClass::BuildVarBindList:  can't do ASN_GETNEXTREQUEST for a list of tags!");
    }
    // A poll list asks for the same names cycle after cycle: each position keeps its last var bind,
    // whose name is checked and encoded only when the tag there has another OID. The var bind's own
    // name is the text it was made from, so no separate copy of the OID is kept to compare with.
    std::size_t position = 0;
    m_builtCount = 0;
    // The positions stay from cycle to cycle, one per tag of the list: room for exactly that many,
    // not the up to twice as many that growing one by one leaves behind.
    if (m_pItems != nullptr && m_named.capacity() < m_pItems->size()) {
        m_named.reserve(m_pItems->size());
    }
    const auto add = [&](CItemBase& tag) {
        if (!tag.Active()) {
            return;
        }
        if (position == m_named.size()) {
            m_named.emplace_back();
        }
        NamedVarBind& named = m_named[position++];
        named.builtFor = nullptr;
        if (named.checkedFor != &tag || named.checkedStamp != tag.OidStamp()) {
            named.checkedFor = nullptr;
            const std::string_view oid = WithoutLeadingDot(tag.Oid());
            const std::string_view built = named.varBind.name();
            if (built.empty() || built != oid) {
                VarBind fresh;
                fresh.setName(oid);
                fresh.setType(TAG_NULL);
                named.varBind = std::move(fresh);
            }
            named.checkedFor = &tag;
            named.checkedStamp = tag.OidStamp();
        }
        named.builtFor = &tag;
        m_builtCount = position;
        if (withValues) {
            VarBind varBind = named.varBind;
            varBind.setType(tag.SnmpType());
            SetVarBindValue(varBind, tag.GetValue1());
            pdu.addVarBind(varBind);
        } else {
            pdu.addVarBind(named.varBind);
        }
    };
    if (m_pItems != nullptr) {
        // Each cycle the tags of a poll list are far from the cache. The tags of a batch are fetched
        // together first, so that their misses overlap.
        constexpr std::size_t kBatch = 32;
        std::array<CItemBase*, kBatch> batch;
        auto it = m_pItems->begin();
        while (it != m_pItems->end()) {
            std::size_t count = 0;
            for (; it != m_pItems->end() && count < kBatch; ++it) {
                batch[count++] = *it;
                __builtin_prefetch(*it);
            }
            for (std::size_t i = 0; i < count; ++i) {
                add(*batch[i]);
            }
        }
    } else if (m_pItem != nullptr) {
        add(*m_pItem);
    }
}

void CSNMPClass::SetVarBindValue(VarBind& varBind, const VARIANT& value) {
    switch (varBind.type()) {
        case TAG_INTEGER:
            varBind.setInteger(static_cast<std::int32_t>(VariantWord(value)));
            break;
        case TAG_COUNTER32:
        case TAG_GAUGE32:
        case TAG_TIMETICKS:
        case TAG_UINTEGER32:
            varBind.setUnsigned(VariantWord(value));
            break;
        case TAG_OCTET_STRING:
            varBind.setText(VariantText(value));
            break;
        case TAG_OID:
            varBind.setText(WithoutLeadingDot(VariantText(value)));
            break;
        case TAG_IP_ADDRESS:
            varBind.setIpAddress(parseIpAddress(VariantText(value)));
            break;
        default: {
            std::string text;
            VariantToText(value, &text);
            ReportMessage(
                FormatText("CSNMPClass::SetVarBindValue:  unknown ASN type!  varBind.type()=%d  varValue=%s",
                           varBind.type(), text.c_str()));
            break;
        }
    }
}

bool CSNMPClass::CanSetValue(BYTE type, const VARIANT& value) {
    try {
        switch (type) {
            case TAG_INTEGER:
            case TAG_COUNTER32:
            case TAG_GAUGE32:
            case TAG_TIMETICKS:
            case TAG_UINTEGER32:
                VariantWord(value);
                return true;
            case TAG_OCTET_STRING:
            case TAG_OID:
                VariantText(value);
                return true;
            case TAG_IP_ADDRESS:
                parseIpAddress(VariantText(value));
                return true;
            default:
                return false;
        }
    } catch (...) {
        return false;
    }
}

bool CSNMPClass::IsExceptionValue(const SnmpPdu& pdu, std::ptrdiff_t i) {
    if (i < 0 || static_cast<std::size_t>(i) >= pdu.varBindCount()) {
        return false;
    }
    const std::uint8_t type = pdu.varBind(i).type();
    return type == TAG_NO_SUCH_OBJECT || type == TAG_NO_SUCH_INSTANCE || type == TAG_END_OF_MIB_VIEW;
}

Variant CSNMPClass::GetValueFromVarBindListByIndex(const SnmpPdu& pdu, std::ptrdiff_t i, CItemBase* tag) {
    Variant value;
    try {
        if (i < 0 || static_cast<std::size_t>(i) >= pdu.varBindCount()) {
            return value;
        }
        const VarBind& varBind = pdu.varBind(i);
        bool expected = true;
        switch (varBind.type()) {
            case TAG_INTEGER:
                value = Variant(varBind.intValue());
                break;
            case TAG_OCTET_STRING:
                value = Variant(std::string_view(
                    OctetStringText(varBind.octetsValue(), tag != nullptr && tag->OctetsAsHex())));
                break;
            case TAG_OID:
                value = Variant(varBind.textValue());
                break;
            case TAG_IP_ADDRESS:
                value = Variant(std::string_view(DottedAddress(varBind.ipValue())));
                break;
            case TAG_COUNTER32:
            case TAG_GAUGE32:
            case TAG_TIMETICKS:
            case TAG_UINTEGER32:
                value.vt = VT_UI4;
                value.ulVal = varBind.unsignedValue();
                break;
            case TAG_COUNTER64:
                // Exact: a double would round every value above 2^53.
                value.vt = VT_UI8;
                value.ullVal = varBind.counter64Value();
                break;
            case TAG_OPAQUE:
                value = OpaqueValue(varBind.octetsValue());
                break;
            case TAG_BIT_STRING:
            case TAG_NSAP_ADDRESS:
                value = Variant(std::string_view(HexText(varBind.octetsValue())));
                break;
            case TAG_NULL:
                break;
            default:
                expected = false;
                if (tag == nullptr || !tag->TypeReported()) {
                    std::string text = FormatText(
                        "CSNMPClass::GetValueFromVarBindListByIndex:  unexpected ASN type!  i=%d  asnType=%d",
                        static_cast<int>(i), varBind.type());
                    if (tag != nullptr) {
                        text += "  item=" + tag->Id();
                        tag->SetTypeReported(true);
                    }
                    ReportMessage(text);
                }
                break;
        }
        if (expected && tag != nullptr && tag->TypeReported()) {
            tag->SetTypeReported(false);
        }
        if (expected && tag != nullptr && varBind.type() != TAG_NULL) {
            tag->SetAnsweredType(varBind.type());
        }
    } catch (...) {
        value.Clear();
    }
    return value;
}

int CSNMPClass::GetVarBindIndexForOID(const SnmpPdu& pdu, std::string_view oid) {
    try {
        oid = WithoutLeadingDot(oid);
        const std::size_t count = pdu.varBindCount();
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view name = pdu.varBind(static_cast<std::ptrdiff_t>(i)).name();
            // Equal texts are equal OIDs; only differing texts need the arc-by-arc comparison.
            if (name == oid || compareOid(name, oid) == 0) {
                return static_cast<int>(i);
            }
        }
    } catch (...) {
    }
    return -1;
}

namespace {

// Finds a tag's var bind in a reply. Agents answer in request order, so the var bind at the tag's
// own position is tried first: by the encoded name the request carried there when it is known (a
// read name's text is only made when asked for), else by text, since decoded names are canonical
// dotted text. A reply in another order is indexed by name once; a tag whose OID is spelt otherwise
// falls back to the arc-by-arc search.
class ReplyIndex {
  public:
    explicit ReplyIndex(const SnmpPdu& reply) : m_reply(reply) {}

    // `requested`: the sub-identifiers of the tag's name as sent at `position`, or empty. The tag's
    // OID text is read only when the var bind at that position is not the one requested.
    int Find(const CItemBase& tag, LONG position, std::string_view requested) {
        if (position >= 0 && static_cast<std::size_t>(position) < m_reply.varBindCount()) {
            const VarBind& atPosition = m_reply.varBind(position);
            if (requested.empty() ? atPosition.name() == WithoutLeadingDot(tag.Oid())
                                  : atPosition.nameContents() == requested) {
                return static_cast<int>(position);
            }
        }
        const std::string_view oid = WithoutLeadingDot(tag.Oid());
        if (!m_indexed) {
            const std::size_t count = m_reply.varBindCount();
            m_first.reserve(count);
            for (std::size_t i = 0; i < count; ++i) {
                m_first.emplace(m_reply.varBind(static_cast<std::ptrdiff_t>(i)).name(), static_cast<int>(i));
            }
            m_indexed = true;
        }
        const auto it = m_first.find(oid);
        return it != m_first.end() ? it->second : CSNMPClass::GetVarBindIndexForOID(m_reply, oid);
    }

  private:
    const SnmpPdu& m_reply;
    bool m_indexed = false;
    std::unordered_map<std::string_view, int> m_first;  // emplace keeps the first of equal names
};

}  // namespace

void CSNMPClass::ConvertVarBindList(const SnmpPdu* reply, LONG errorStatus, LONG errorIndex) {
    try {
        // A read whose reply has no value for a tag is no good read of it. The reply to a write
        // only confirms it, whatever it echoes.
        const bool reading = m_byRequestType != PDU_SET_REQUEST;
        if (m_pItem != nullptr) {
            Variant value;
            LONG error = errorStatus;
            if (reply != nullptr && error == 0 && reading && reply->varBindCount() == 0) {
                error = kNoValueStatus;
            } else if (reply != nullptr && error == 0 && reading && IsExceptionValue(*reply, 0)) {
                error = kNoSuchNameStatus;
            } else if (reply != nullptr && error == 0 && reading && reply->varBind(0).type() == TAG_NULL) {
                error = kNoValueStatus;
            } else if (reply != nullptr) {
                value = GetValueFromVarBindListByIndex(*reply, 0, m_pItem);
            }
            m_pItem->SetValue(value, error);
            return;
        }
        if (m_pItems == nullptr) {
            return;
        }
        // Positions count the tags that went into the request, which is what the agent's error
        // index refers to; inactive tags were left out and keep their values.
        std::optional<ReplyIndex> names;
        if (reply != nullptr) {
            names.emplace(*reply);
        }
        // The name this exchange's request carried at the tag's position, when it was built for this
        // tag (so from its current OID); else empty and the reply is searched by text.
        const auto requested = [&](const CItemBase& tag, LONG position) -> std::string_view {
            const auto i = static_cast<std::size_t>(position);
            return i < m_builtCount && m_named[i].builtFor == &tag ? m_named[i].varBind.nameContents()
                                                                   : std::string_view{};
        };
        // An error whose index names no tag of the request (genErr with index 0, as agents send it for
        // the request as a whole) is every tag's error.
        const bool wholeRequest = reply != nullptr && errorStatus != 0 &&
                                  (errorIndex < 1 || static_cast<std::size_t>(errorIndex) > ActiveCount());
        LONG n = 0;
        for (auto it = m_pItems->begin(); it != m_pItems->end(); ++it) {
            CItemBase& tag = **it;
            if (!tag.Active()) {
                continue;
            }
            const bool rejected = reply != nullptr && errorIndex == n + 1 && errorStatus != 0;
            try {
                if (rejected) {
                    const int i = names->Find(tag, n, requested(tag, n));
                    if (i >= 0) {
                        tag.SetValue(GetValueFromVarBindListByIndex(*reply, i, &tag), errorStatus);
                    }
                } else if (reply != nullptr && (errorStatus == kTooBigStatus || wholeRequest)) {
                    tag.SetValue(Variant(0), errorStatus);
                } else if (reply != nullptr) {
                    const int i = names->Find(tag, n, requested(tag, n));
                    if (i >= 0 && IsExceptionValue(*reply, i)) {
                        // An SNMPv2c agent answers a missing object with noSuchObject or
                        // noSuchInstance instead of an error status; the tag shows it as the SNMPv1
                        // agent's noSuchName, not as a good empty value.
                        tag.SetValue(Variant(), kNoSuchNameStatus);
                    } else if (reading && errorStatus == 0 &&
                               (i < 0 || reply->varBind(i).type() == TAG_NULL)) {
                        // The agent left the tag out of its reply, or answered it with NULL: this
                        // poll has no value for it, and its last value is not current. (A reply with
                        // an error status echoes the request's NULLs; its other tags are asked again.)
                        tag.SetValue(Variant(), kNoValueStatus);
                    } else if (i >= 0) {
                        tag.SetValue(GetValueFromVarBindListByIndex(*reply, i, &tag), 0);
                    }
                } else {
                    tag.SetValue(Variant(0), errorStatus);
                }
            } catch (...) {
                // A tag whose value cannot be given costs only that tag.
            }
            if (rejected) {
                // The agent refused this tag: it goes first, so the poll list can set it aside and
                // fetch the rest in a new request.
                m_pItems->splice(m_pItems->begin(), *m_pItems, it);
                m_bBadItem = true;
                break;
            }
            ++n;
        }
    } catch (...) {
    }
}

}  // namespace orvalis::snmp
