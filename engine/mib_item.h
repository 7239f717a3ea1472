#pragma once
// The engine's tag: one polled or computed value with its error, and the history tags that follow
// it (previous value, seconds between updates, moving average over the last N values).

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/variant.h"
#include "snmp/item_base.h"
#include "store/enums.h"

namespace orvalis::engine {

// Wide enough to sum any number of 64-bit samples exactly.
__extension__ typedef __int128 Int128;

// The error of a polled tag (and of its history tags) until its first poll gives it a value or an
// error: there is no value yet, which is not a good one.
inline constexpr LONG kNoValueYet = -2;

// Host text carried by history tags, which belong to no device.
inline constexpr const char* kHistoryHost = "-123-123";

class CMibItem final : public snmp::CItemBase {
  public:
    CMibItem(std::string id, std::string host, LONG deviceKind, LONG active = 1);
    // A history tag of kind FLG_PREVALUE, FLG_DTIME or FLG_MOVAVG; parameter is N for a moving average.
    static std::unique_ptr<CMibItem> CreateHistoryItem(std::string id, LONG historyKind,
                                                       const VARIANT& parameter, LONG active = 1);
    ~CMibItem() override;

    void GetValue2(VARIANT* value, LONG* error, bool* errorChanged, bool markRead) override;
    Variant GetValue1() override;
    // Records value and error and brings every history tag up to date.
    void SetValue(const VARIANT& value, LONG error) override;
    // The error of this tag and of its history tags; values and read flags stay.
    void SetError(LONG error) override;

    // Marks the tag as waiting for its first value (error kNoValueYet). Its first good value then
    // counts as no change of error: nothing went wrong that a reader should be told about.
    void SetAwaitingFirstValue();

    void AppendToHistoryItems(CMibItem* historyItem);
    // Removes the first entry that refers to historyItem.
    void RemoveFromHistoryItems(CMibItem* historyItem);

    const std::string& Host() const { return *m_pHost; }
    LONG DeviceKind() const { return m_lDeviceKind; }
    // The kind of the device's parent as the host gave it: with the kind it names the device.
    LONG ParentKind() const { return m_lParentKind; }
    void SetParentKind(LONG kind) { m_lParentKind = kind; }
    LONG RefCount() const { return m_lRefCount; }
    void SetRefCount(LONG count) { m_lRefCount = count; }
    LONG TrapFlag() const { return m_bTrap; }
    void SetTrapFlag(LONG trap) { m_bTrap = trap; }
    // FLG_ value of a history tag, 0 for any other tag.
    LONG HistoryKind() const { return m_lHistoryKind; }
    // Owner of a history tag; empty otherwise.
    std::string OwnerId() const;
    void SetOwnerId(std::string ownerId);
    // VT_I4 0 unless given to a history tag.
    Variant Parameter() const;
    std::size_t HistoryItemCount();

  private:
    // One value of a moving average: integers (Counter64 above all) are kept exactly, so that the
    // mean of large counters is not the mean of rounded doubles.
    struct Sample {
        bool integer = false;
        Int128 whole = 0;
        double real = 0;
    };

    // What only history tags need, kept apart so that plain tags stay small.
    struct HistoryState {
        std::string ownerId;
        Variant parameter{std::int32_t{0}};
        std::int64_t lastUpdate = 0;  // seconds since 1970; 0 until the first delta-time update
        std::deque<Sample> samples;   // moving average, oldest first
    };

    void UpdateHistory(CMibItem& historyItem, const VARIANT& newValue, LONG error);
    // The history tags, under m_mutex; empty for a tag without any.
    const std::vector<CMibItem*>& HistoryItemsOrNone() const {
        static const std::vector<CMibItem*> none;
        return m_historyItems ? *m_historyItems : none;
    }
    static Variant Mean(const std::deque<Sample>& samples);

    std::timed_mutex m_mutex;
    // An engine holds a tag for every item clients subscribe to, tens of thousands: the host text
    // is kept once per host (see mib_item.cpp), the list of history tags only by tags that have one.
    const std::string* m_pHost;
    LONG m_lDeviceKind = DV_NULL;
    LONG m_lParentKind = DV_NULL;
    LONG m_lRefCount = 1;
    LONG m_bTrap = 0;
    LONG m_lHistoryKind = FLG_NULL;
    std::unique_ptr<HistoryState> m_history;
    std::unique_ptr<std::vector<CMibItem*>> m_historyItems;  // not owned; the item database owns every tag
};

namespace detail {
// The clock of the delta-time history, seconds since 1970; tests replace it (nullptr: the system's).
using SecondsClock = std::int64_t (*)();
void SetSecondsClock(SecondsClock clock);
}  // namespace detail

}  // namespace orvalis::engine
