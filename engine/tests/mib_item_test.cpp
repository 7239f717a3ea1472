/*
 * Checks CMibItem, a tag that keeps a VARIANT value with an error code and a changed flag, and the
 * history tags that follow it. A history tag is tied to its owner with SetOwnerId and
 * AppendToHistoryItems, after which each owner SetValue feeds it as a previous value, a moving
 * average over the window its parameter gives, or the seconds since the owner's last update.
 * GetValue2's last argument marks the read, which clears the changed flag that an error change
 * raises. The delta-time test swaps the seconds clock through detail::SetSecondsClock and g_now,
 * and the last two tests run threads against one tag's lock.
 */
#include "engine/mib_item.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/sink/message_sink.h"

namespace orvalis::engine {
namespace {

// Converts through the invariant locale, so the expected texts do not depend on the machine's
// number format.
std::string Text(const VARIANT& v) {
    std::string text;
    VariantToText(v, &text, LOCALE_INVARIANT);
    return text;
}

// An owner with one history tag of the given kind, wired as the item database wires them.
struct Owned {
    // The owner is declared first, so it exists before the history tag is made; `parameter` is the
    // history setting, such as the moving average's window, and the unique_ptr keeps the history
    // tag while the owner gets only its pointer.
    explicit Owned(LONG kind, std::int32_t parameter = 0)
        : owner("Switch1.ifInOctets", "127.0.0.1", DV_SNMP),
          history(CMibItem::CreateHistoryItem(HistoryIdentifier("Switch1.ifInOctets", kind), kind,
                                              Variant(parameter))) {
        // Both links are needed: the id ties the history tag to the owner, and the list entry is
        // what makes the owner's SetValue reach it.
        history->SetOwnerId(owner.Id());
        owner.AppendToHistoryItems(history.get());
    }
    CMibItem owner;
    std::unique_ptr<CMibItem> history;
};

TEST(MibItem, StartsEmptyWithDefaults) {
    CMibItem item("Switch1.sysName", "127.0.0.1", DV_SNMP);
    VARIANT value;
    // error and changed start at -5 and true, so the checks show that GetValue2 writes 0 and
    // false.
    LONG error = -5;
    bool changed = true;
    item.GetValue2(&value, &error, &changed, false);
    EXPECT_EQ(value.vt, VT_EMPTY);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(changed);
    EXPECT_EQ(item.Index(), -1);
    EXPECT_EQ(item.Active(), 1);
    EXPECT_EQ(item.RefCount(), 1);
    EXPECT_EQ(item.Parameter().vt, VT_I4);

    // A history tag made on its own has the fixed host, index 0 and empty OID checked below,
    // unlike a device tag's index of -1.
    auto history = CMibItem::CreateHistoryItem("x$iHist.pre", FLG_PREVALUE, Variant(0));
    EXPECT_EQ(history->Host(), "-123-123");
    EXPECT_EQ(history->Index(), 0);
    EXPECT_EQ(history->Oid(), "");
    EXPECT_EQ(history->HistoryKind(), FLG_PREVALUE);
}

// After writes of 1, 2 and 3 the owner holds 3 and the previous-value tag holds 2, still typed
// VT_I4.
TEST(MibItem, PreviousValueFollowsOwner) {
    Owned t(FLG_PREVALUE);
    for (std::int32_t v : {1, 2, 3})
        t.owner.SetValue(Variant(v), 0);
    EXPECT_EQ(Text(t.owner.GetValue1()), "3");
    const Variant previous = t.history->GetValue1();
    EXPECT_EQ(previous.vt, VT_I4);
    EXPECT_EQ(previous.lVal, 2);
}

// With a window of 3, the writes 10, 20, 30 and 40 leave 20, 30 and 40, whose mean 30 comes back
// as VT_R8.
TEST(MibItem, MovingAverageOverLastN) {
    Owned t(FLG_MOVAVG, 3);
    for (std::int32_t v : {10, 20, 30, 40})
        t.owner.SetValue(Variant(v), 0);
    Variant avg = t.history->GetValue1();
    ASSERT_EQ(avg.vt, VT_R8);
    EXPECT_DOUBLE_EQ(avg.dblVal, 30.0);

    // Text that is no number shows as it is and leaves the samples alone.
    t.owner.SetValue(Variant("abc"), 0);
    EXPECT_EQ(Text(t.history->GetValue1()), "abc");
    t.owner.SetValue(Variant(50), 0);
    avg = t.history->GetValue1();
    ASSERT_EQ(avg.vt, VT_R8);
    EXPECT_DOUBLE_EQ(avg.dblVal, 40.0);  // 30, 40, 50
}

// Sets vt and ullVal by hand to get an unsigned 64-bit value; the Variant(int) values elsewhere
// come out as VT_I4.
Variant Counter64(std::uint64_t value) {
    Variant v;
    v.vt = VT_UI8;
    v.ullVal = value;
    return v;
}

TEST(MibItem, Counter64StaysExactInHistory) {
    // 2^64 - 1; the previous value must come back as exactly kMax - 2, still VT_UI8.
    constexpr std::uint64_t kMax = 18446744073709551615ull;
    Owned previous(FLG_PREVALUE);
    for (std::uint64_t v : {kMax - 2, kMax})
        previous.owner.SetValue(Counter64(v), 0);
    EXPECT_EQ(previous.owner.GetValue1().ullVal, kMax);
    ASSERT_EQ(previous.history->GetValue1().vt, VT_UI8);
    EXPECT_EQ(previous.history->GetValue1().ullVal, kMax - 2);

    // The mean of counters near 2^64 to the last digit, which a double cannot hold; rounded to the
    // whole number.
    Owned average(FLG_MOVAVG, 3);
    for (std::uint64_t v : {kMax - 8, kMax - 6, kMax - 3, kMax - 1})
        average.owner.SetValue(Counter64(v), 0);
    Variant mean = average.history->GetValue1();
    ASSERT_EQ(mean.vt, VT_UI8);
    EXPECT_EQ(mean.ullVal, kMax - 3);  // (-6 - 3 - 1) / 3 = -3.33
    // The window keeps kMax - 6, kMax - 3 and kMax - 1; kMax - 3.33 rounds to kMax - 3, whose text
    // shows all twenty digits.
    EXPECT_EQ(Text(mean), "18446744073709551612");
    // Small counters keep their fractions as before.
    Owned small(FLG_MOVAVG, 2);
    for (std::uint64_t v : {1, 2})
        small.owner.SetValue(Counter64(v), 0);
    mean = small.history->GetValue1();
    // Here the mean keeps its fraction as a double, unlike the near-2^64 case above.
    ASSERT_EQ(mean.vt, VT_R8);
    EXPECT_DOUBLE_EQ(mean.dblVal, 1.5);
}

// The writes with error 3 carry 0 and must not enter the window: counted, the last three samples
// would be 12, 0 and 18 with a mean of 10, not 15.
TEST(MibItem, ValuesWrittenWithAnErrorStayOutOfTheMovingAverage) {
    Owned t(FLG_MOVAVG, 3);
    t.owner.SetValue(Variant(0), 3);  // as a derived tag whose computation failed
    t.owner.SetValue(Variant(12), 0);
    t.owner.SetValue(Variant(0), 3);
    t.owner.SetValue(Variant(18), 0);
    const Variant avg = t.history->GetValue1();
    ASSERT_EQ(avg.vt, VT_R8);
    EXPECT_DOUBLE_EQ(avg.dblVal, 15.0);  // 12 and 18 only
}

// A window of 0 passes the owner's value through with its VT_I4 type instead of turning it into a
// double.
TEST(MibItem, MovingAverageWithZeroWindowShowsRawValue) {
    Owned t(FLG_MOVAVG, 0);
    t.owner.SetValue(Variant(7), 0);
    const Variant v = t.history->GetValue1();
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 7);
}

// The fake clock in seconds, a global so the capture-free lambda below can read it while the test
// advances it.
std::int64_t g_now = 0;

// The clock is set before the tag exists. The first update has no earlier one and gives 0; moving
// the clock 7 and then 2 seconds gives 7 and 2. Only EXPECT checks come before
// SetSecondsClock(nullptr), so the hook is always removed at the end.
TEST(MibItem, DeltaTimeIsSecondsBetweenOwnerUpdates) {
    detail::SetSecondsClock([] { return g_now; });
    Owned t(FLG_DTIME);
    g_now = 1'700'000'000;
    t.owner.SetValue(Variant(1), 0);
    EXPECT_EQ(t.history->GetValue1().lVal, 0);
    g_now += 7;
    t.owner.SetValue(Variant(2), 0);
    EXPECT_EQ(t.history->GetValue1().vt, VT_I4);
    EXPECT_EQ(t.history->GetValue1().lVal, 7);
    g_now += 2;
    t.owner.SetValue(Variant(3), 0);
    EXPECT_EQ(t.history->GetValue1().lVal, 2);
    detail::SetSecondsClock(nullptr);
}

// The changed flag follows the error alone: a new value with the same error leaves it down, the
// error going from 0 to 3 raises it, an unmarked read keeps it up, and the first marked read
// reports and clears it.
TEST(MibItem, ErrorChangedReportedOnceAfterMarkedRead) {
    CMibItem item("D.t", "h", DV_SNMP);
    LONG error = 0;
    bool changed = false;
    item.SetValue(Variant(1), 0);
    item.GetValue2(nullptr, &error, &changed, true);
    EXPECT_FALSE(changed);  // the error did not change, only the value

    item.SetValue(Variant(0), 3);
    item.GetValue2(nullptr, &error, &changed, false);
    EXPECT_TRUE(changed);  // unmarked read leaves the flag
    item.GetValue2(nullptr, &error, &changed, true);
    EXPECT_TRUE(changed);
    EXPECT_EQ(error, 3);
    item.GetValue2(nullptr, &error, &changed, true);
    EXPECT_FALSE(changed);

    item.SetValue(Variant(5), 3);  // same error, new value
    item.GetValue2(nullptr, &error, &changed, true);
    EXPECT_FALSE(changed);
}

// The history tag reports the owner's latest error, 2, and shows it as changed on its first marked
// read.
TEST(MibItem, HistoryTagsTakeOwnersErrorWithTheirReadFlag) {
    Owned t(FLG_PREVALUE);
    t.owner.SetValue(Variant(1), 0);
    t.owner.SetValue(Variant(2), 2);
    LONG error = 0;
    bool changed = false;
    t.history->GetValue2(nullptr, &error, &changed, true);
    EXPECT_EQ(error, 2);
    EXPECT_TRUE(changed);
}

// The average tag has a window of 5 and is only appended to the owner; after 4 and 6 its mean is
// (4 + 6) / 2 = 5. SetError(3) must reach all three tags while each keeps its value.
TEST(MibItem, SetErrorReachesHistoryTagsAndKeepsValues) {
    Owned pre(FLG_PREVALUE);
    auto avg = CMibItem::CreateHistoryItem("a", FLG_MOVAVG, Variant(5));
    pre.owner.AppendToHistoryItems(avg.get());
    pre.owner.SetValue(Variant(4), 0);
    pre.owner.SetValue(Variant(6), 0);
    pre.owner.SetError(3);

    for (CMibItem* item : {&pre.owner, pre.history.get(), avg.get()}) {
        VARIANT v;
        LONG error = 0;
        bool changed = true;
        item->GetValue2(&v, &error, &changed, false);
        EXPECT_EQ(error, 3) << item->Id();
        EXPECT_FALSE(changed) << item->Id();  // the read flags stay
        // GetValue2 filled a raw VARIANT, which has no destructor, so its contents are released
        // here.
        VariantClear(&v);
    }
    EXPECT_EQ(pre.owner.GetValue1().lVal, 6);
    EXPECT_EQ(pre.history->GetValue1().lVal, 4);
    EXPECT_DOUBLE_EQ(avg->GetValue1().dblVal, 5.0);
}

// Owned already listed the tag once, so it is now listed twice; the first removal leaves one
// entry, the second none, and the later writes leave the history tag empty.
TEST(MibItem, RemovedHistoryTagNoLongerFollows) {
    Owned t(FLG_PREVALUE);
    t.owner.AppendToHistoryItems(t.history.get());  // listed twice: only the first entry goes
    t.owner.RemoveFromHistoryItems(t.history.get());
    EXPECT_EQ(t.owner.HistoryItemCount(), 1u);
    t.owner.RemoveFromHistoryItems(t.history.get());
    t.owner.SetValue(Variant(1), 0);
    t.owner.SetValue(Variant(2), 0);
    EXPECT_EQ(t.history->GetValue1().vt, VT_EMPTY);
}

// An interface whose AddRef stalls, so that copying a VARIANT holding it keeps a tag's lock busy.
struct SlowUnknown : IUnknown {
    std::atomic<bool> stall{false};
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override {
        if (stall.exchange(false))
            std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        return 1;
    }
    ULONG Release() override { return 1; }
};

// The writer copies `held` into the tag and stalls in AddRef while holding the lock; the 100 ms
// sleep lets it take the lock first. GetValue1 then waits over one second, reports the one timeout
// line and still returns the value; its own copy does not stall, as the flag is already cleared.
TEST(MibItem, LockWaitOverOneSecondIsReportedAndThenCompleted) {
    orvalis::sink::Capture capture;
    SlowUnknown unknown;  // outlives the tag that ends up holding it
    CMibItem item("D.t", "h", DV_SNMP);
    Variant held;
    held.vt = VT_UNKNOWN;
    held.punkVal = &unknown;
    unknown.stall = true;

    std::thread writer([&] { item.SetValue(held, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Variant copy = item.GetValue1();  // waits out the writer
    writer.join();
    EXPECT_EQ(copy.vt, VT_UNKNOWN);
    const auto texts = capture.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "CMibItem::GetValue1: timeout acquiring lock.");
}

// A reader marks reads of the history tag while the owner gets 2000 texts with errors cycling 0,
// 1, 2; each text read must begin with "value", so no half-written string is seen. The last write
// is "value 1999", leaving "value 1998" as the previous value.
TEST(MibItem, OwnerWritesAndHistoryReadsRunConcurrently) {
    Owned t(FLG_PREVALUE);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            VARIANT v;
            LONG error = 0;
            bool changed = false;
            t.history->GetValue2(&v, &error, &changed, true);
            if (v.vt == VT_BSTR) {
                EXPECT_EQ(BstrView(v.bstrVal).substr(0, 5), "value");
            }
            VariantClear(&v);
        }
    });
    for (int i = 0; i < 2000; ++i)
        t.owner.SetValue(Variant("value " + std::to_string(i)), i % 3);
    stop = true;
    reader.join();
    EXPECT_EQ(Text(t.history->GetValue1()), "value 1998");
}

}  // namespace
}  // namespace orvalis::engine
