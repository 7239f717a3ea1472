#include "engine/mib_item.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <unordered_set>

#include "snmp/engine_messages.h"

namespace orvalis::engine {
namespace {

constexpr std::chrono::milliseconds kLockWait{1000};

std::atomic<detail::SecondsClock> g_clock{nullptr};

// One copy of each host text for the library's lifetime: devices are few, tags many. Tags hold
// pointers into the set (its nodes never move); a static object rather than a heap set left to
// leak, so that unloading the component gives the memory back.
const std::string* InternHost(std::string host) {
    static std::mutex mutex;
    static std::unordered_set<std::string> hosts;
    std::lock_guard lock(mutex);
    return &*hosts.insert(std::move(host)).first;
}

std::int64_t Now() {
    const detail::SecondsClock clock = g_clock.load();
    return clock != nullptr ? clock() : static_cast<std::int64_t>(std::time(nullptr));
}

// Holds a tag's mutex. A wait longer than a second is reported and then continued: the tag is
// never touched without its lock.
class ItemLock {
  public:
    ItemLock(std::timed_mutex& mutex, const char* timeoutText) : m_mutex(mutex) {
        // Waited against the system clock: that wait is pthread_mutex_timedlock, which every
        // tool understands (ThreadSanitizer does not know the steady-clock variant).
        while (!m_mutex.try_lock() && !m_mutex.try_lock_until(std::chrono::system_clock::now() + kLockWait)) {
            snmp::ReportMessage(timeoutText);
        }
    }
    ~ItemLock() { m_mutex.unlock(); }
    ItemLock(const ItemLock&) = delete;
    ItemLock& operator=(const ItemLock&) = delete;

  private:
    std::timed_mutex& m_mutex;
};

// The value of an integer VARIANT, exactly; false for any other type.
bool IntegerValue(const VARIANT& value, Int128& whole) {
    switch (value.vt) {
        case VT_I1:
            whole = value.cVal;
            return true;
        case VT_UI1:
            whole = value.bVal;
            return true;
        case VT_I2:
            whole = value.iVal;
            return true;
        case VT_UI2:
            whole = value.uiVal;
            return true;
        case VT_I4:
        case VT_INT:
            whole = value.lVal;
            return true;
        case VT_UI4:
        case VT_UINT:
            whole = value.ulVal;
            return true;
        case VT_I8:
            whole = value.llVal;
            return true;
        case VT_UI8:
            whole = value.ullVal;
            return true;
        default:
            return false;
    }
}

}  // namespace

// The mean of the samples. Integer samples are summed exactly; their mean is a VT_R8 while a double
// holds its integer part exactly (below 2^53), above that the mean rounded to a whole number as
// VT_UI8 (VT_I8 when negative), which keeps every digit a double would lose.
Variant CMibItem::Mean(const std::deque<Sample>& samples) {
    const auto count = static_cast<Int128>(samples.size());
    bool integers = true;
    for (const Sample& sample : samples) {
        integers = integers && sample.integer;
    }
    if (!integers) {
        long double sum = 0;
        for (const Sample& sample : samples) {
            sum += sample.integer ? static_cast<long double>(sample.whole) : sample.real;
        }
        return Variant(static_cast<double>(sum / static_cast<long double>(count)));
    }
    Int128 sum = 0;
    for (const Sample& sample : samples) {
        sum += sample.whole;
    }
    const Int128 quotient = sum / count;
    const Int128 remainder = sum % count;
    constexpr Int128 kExactInDouble = Int128{1} << 53;
    if (quotient < kExactInDouble && quotient > -kExactInDouble) {
        return Variant(static_cast<double>(quotient) +
                       static_cast<double>(remainder) / static_cast<double>(count));
    }
    Variant mean;
    if (sum > 0) {
        mean.vt = VT_UI8;
        mean.ullVal = static_cast<std::uint64_t>(quotient + (2 * remainder >= count ? 1 : 0));
    } else {
        mean.vt = VT_I8;
        mean.llVal = static_cast<std::int64_t>(quotient - (-2 * remainder >= count ? 1 : 0));
    }
    return mean;
}

namespace detail {
void SetSecondsClock(SecondsClock clock) {
    g_clock = clock;
}
}  // namespace detail

CMibItem::CMibItem(std::string id, std::string host, LONG deviceKind, LONG active)
    : CItemBase(std::move(id), active), m_pHost(InternHost(std::move(host))), m_lDeviceKind(deviceKind) {}

std::unique_ptr<CMibItem> CMibItem::CreateHistoryItem(std::string id, LONG historyKind,
                                                      const VARIANT& parameter, LONG active) {
    auto item = std::make_unique<CMibItem>(std::move(id), kHistoryHost, DV_NULL, active);
    item->m_lIndex = 0;
    item->m_lHistoryKind = historyKind;
    item->m_history = std::make_unique<HistoryState>();
    item->m_history->parameter = Variant(parameter);
    return item;
}

CMibItem::~CMibItem() = default;

void CMibItem::GetValue2(VARIANT* value, LONG* error, bool* errorChanged, bool markRead) {
    ItemLock lock(m_mutex, "CMibItem::GetValue2: timeout acquiring lock.");
    if (value != nullptr) {
        VariantCopy(value, &m_varValue);
    }
    if (error != nullptr) {
        *error = m_lError;
    }
    if (errorChanged != nullptr) {
        *errorChanged = m_byRead == 0;
    }
    if (markRead) {
        m_byRead = 1;
    }
}

Variant CMibItem::GetValue1() {
    ItemLock lock(m_mutex, "CMibItem::GetValue1: timeout acquiring lock.");
    return m_varValue;
}

void CMibItem::SetAwaitingFirstValue() {
    ItemLock lock(m_mutex, "CMibItem::SetValue: timeout acquiring lock.");
    m_lError = kNoValueYet;
}

void CMibItem::SetValue(const VARIANT& value, LONG error) {
    ItemLock lock(m_mutex, "CMibItem::SetValue: timeout acquiring lock.");
    if (error != m_lError) {
        // A first good value is no news; a first error is.
        if (m_lError != kNoValueYet || error != 0) {
            m_byRead = 0;
        }
        m_lError = error;
    }
    for (CMibItem* historyItem : HistoryItemsOrNone()) {
        // Readers of the history tag hold its own mutex, so it is taken here too (owner first,
        // then history tag; history tags have no history of their own, so this cannot cycle).
        ItemLock historyLock(historyItem->m_mutex, "CMibItem::SetValue: timeout acquiring lock.");
        UpdateHistory(*historyItem, value, error);
    }
    VariantCopy(&m_varValue, &value);
}

void CMibItem::UpdateHistory(CMibItem& h, const VARIANT& newValue, LONG error) {
    if (error != h.m_lError) {
        if (h.m_lError != kNoValueYet || error != 0) {
            h.m_byRead = 0;
        }
        h.m_lError = error;
    }
    if (!h.m_history) {
        return;
    }
    HistoryState& state = *h.m_history;
    switch (h.m_lHistoryKind) {
        case FLG_PREVALUE:
            VariantCopy(&h.m_varValue, &m_varValue);
            break;
        case FLG_DTIME: {
            const std::int64_t now = Now();
            h.m_varValue =
                Variant(static_cast<std::int32_t>(state.lastUpdate != 0 ? now - state.lastUpdate : 0));
            state.lastUpdate = now;
            break;
        }
        case FLG_MOVAVG: {
            VariantCopy(&h.m_varValue, &newValue);
            // A value written with an error is no reading (a failed computation writes 0): it would
            // pull the mean towards it for the next N updates after the error has gone.
            if (error != 0) {
                break;
            }
            Sample sample;
            if (!IntegerValue(newValue, sample.whole)) {
                Variant number;
                if (FAILED(VariantChangeType(&number, &newValue, 0, VT_R8))) {
                    break;  // the raw value, and no new sample
                }
                sample.real = number.dblVal;
            } else {
                sample.integer = true;
            }
            state.samples.push_back(sample);
            Variant window;
            std::uint32_t n = 0;
            if (SUCCEEDED(VariantChangeType(&window, &state.parameter, 0, VT_I4))) {
                n = static_cast<std::uint32_t>(window.lVal);
            }
            while (state.samples.size() > n) {
                state.samples.pop_front();
            }
            if (!state.samples.empty()) {
                h.m_varValue = Mean(state.samples);
            }
            break;
        }
        default:
            break;
    }
}

void CMibItem::SetError(LONG error) {
    ItemLock lock(m_mutex, "CMibItem::SetError: timeout acquiring lock.");
    m_lError = error;
    for (CMibItem* historyItem : HistoryItemsOrNone()) {
        ItemLock historyLock(historyItem->m_mutex, "CMibItem::SetError: timeout acquiring lock.");
        historyItem->m_lError = error;
    }
}

void CMibItem::AppendToHistoryItems(CMibItem* historyItem) {
    ItemLock lock(m_mutex, "CMibItem::AppendToHistoryItems: timeout acquiring lock.");
    if (!m_historyItems) {
        m_historyItems = std::make_unique<std::vector<CMibItem*>>();
    }
    m_historyItems->push_back(historyItem);
}

void CMibItem::RemoveFromHistoryItems(CMibItem* historyItem) {
    ItemLock lock(m_mutex, "CMibItem::RemoveFromHistoryItems: timeout acquiring lock.");
    if (!m_historyItems) {
        return;
    }
    const auto it = std::find(m_historyItems->begin(), m_historyItems->end(), historyItem);
    if (it != m_historyItems->end()) {
        m_historyItems->erase(it);
    }
}

std::string CMibItem::OwnerId() const {
    return m_history ? m_history->ownerId : std::string();
}

void CMibItem::SetOwnerId(std::string ownerId) {
    if (!m_history) {
        m_history = std::make_unique<HistoryState>();
    }
    m_history->ownerId = std::move(ownerId);
}

Variant CMibItem::Parameter() const {
    return m_history ? m_history->parameter : Variant(std::int32_t{0});
}

std::size_t CMibItem::HistoryItemCount() {
    ItemLock lock(m_mutex, "CMibItem::GetValue1: timeout acquiring lock.");
    return m_historyItems ? m_historyItems->size() : 0;
}

}  // namespace orvalis::engine
