// The item database without any agent: device names and keys of tags, tag references, deferred
// removal, wait time, thread limit, poll groups and the message queue.

#include "engine/data_base.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "engine/engine_messages.h"
#include "engine/tests/engine_env.h"
#include "platform/sink/message_sink.h"

namespace orvalis::engine {
namespace {

// Each test first switches to temporary hives, so engine values it writes, such as
// MaxThreadsNumber below, land there.
class DataBaseTest : public ::testing::Test {
  protected:
    void SetUp() override { test::UseTemporaryHives(); }
    // Builds configured devices from bare names, each with 1000 and 1 as its second and third
    // fields; the poll-group test shows these fields become a group's groupTimeout and
    // groupRetries.
    static std::vector<ConfiguredDevice> Devices(std::initializer_list<const char*> names) {
        std::vector<ConfiguredDevice> devices;
        for (const char* name : names) {
            devices.push_back({name, 1000, 1});
        }
        return devices;
    }
};

// A plain function so it can be handed to SetErrorHandler; it appends every delivered text, and
// tests clear g_delivered before using it.
std::vector<std::string> g_delivered;
void Collect(const char* text) {
    g_delivered.emplace_back(text);
}

// As the cases expect, the device name is the configured name an id starts with, or the bare id
// itself when it has no dot (Lonely). An id whose leading part matches no configured device, such
// as Unknown.sysName, gives an empty name and key. Router1.ifTable.ifInOctets.3 maps to Router1
// even though Router1.ifTable is configured, while the exact id Router1.ifTable maps to itself.
TEST_F(DataBaseTest, DeviceNameAndKeyOfTags) {
    CDataBase db(1000, Devices({"Router1", "Router1.ifTable", "10.0.0.1"}));
    struct Case {
        const char* id;
        LONG kind;
        LONG parent;
        const char* name;
        const char* key;
    };
    // The key follows the kind and parent kind. Derived and notification tags keep the segment
    // after the device name (Router1.UserDefined, Router1.Events). A ping tag under an SNMP parent
    // keeps its sub-device (Router1.HeartBeat). A ping tag under a ping parent keys on the device
    // name alone.
    const Case cases[] = {
        {"Router1.ifTable.ifInOctets.3", DV_SNMP, DV_NULL, "Router1", "Router1"},
        {"10.0.0.1.sysUpTime", DV_SNMP, DV_NULL, "10.0.0.1", "10.0.0.1"},
        {"Router1.ifTable", DV_SNMP, DV_NULL, "Router1.ifTable", "Router1.ifTable"},
        {"Lonely", DV_SNMP, DV_NULL, "Lonely", "Lonely"},
        {"Unknown.sysName", DV_SNMP, DV_NULL, "", ""},
        {"Router1.UserDefined.Load", DV_DERIVED, DV_NULL, "Router1", "Router1.UserDefined"},
        {"Router1.NetworkAnalyst.Util", DV_DERIVED, DV_NULL, "Router1", "Router1.NetworkAnalyst"},
        {"Router1.HeartBeat.Status", DV_PING, DV_SNMP, "Router1", "Router1.HeartBeat"},
        {"Router1.Host.Status", DV_PING, DV_PING, "Router1", "Router1"},
        {"Router1.Events.Last", DV_NOTIFICATION, DV_NULL, "Router1", "Router1.Events"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(db.DeviceNameFromTag(c.id), c.name) << c.id;
        EXPECT_EQ(db.DeviceKeyForTag(c.id, c.kind, c.parent), c.key) << c.id;
    }
}

// Adding the same tag twice gives it two references on one device, which share a single poll list.
TEST_F(DataBaseTest, ReferencesAndDeferredRemovalOfSnmpTags) {
    CDataBase db(1000, Devices({"Sw"}));
    db.AddSNMPDevice("127.0.0.1", 100, 1, 0, 10, "Sw", 1, "public");
    db.AddItem(DV_SNMP, "127.0.0.1", "Sw.sysName", ".1.3.6.1.2.1.1.5.0", 0, "public", "", DV_NULL, 1);
    db.AddItem(DV_SNMP, "127.0.0.1", "Sw.sysName", ".1.3.6.1.2.1.1.5.0", 0, "public", "", DV_NULL, 1);
    auto* device = dynamic_cast<CSNMPDevice*>(db.FindDevice(DV_SNMP, "Sw"));
    ASSERT_NE(device, nullptr);
    // The first pass builds the device's poll list, so ListSizes then reports exactly one list.
    device->PollAllItems(nullptr);
    ASSERT_EQ(device->ListSizes().size(), 1u);

    // The first removal only drops the count from 2 to 1; the tag stays in place.
    db.RemoveItem("Sw.sysName", DV_SNMP, DV_NULL);
    EXPECT_EQ(db.ItemRefCount("Sw.sysName"), 1);
    // The last reference is only queued; the tag goes with the device's next pass.
    db.RemoveItem("Sw.sysName", DV_SNMP, DV_NULL);
    EXPECT_TRUE(db.HasItem("Sw.sysName"));
    EXPECT_TRUE(device->RemoveItemListContains("Sw.sysName"));
    // This pass carries out the queued removal: the tag leaves the database and the device has no
    // list left.
    device->PollAllItems(nullptr);
    EXPECT_FALSE(db.HasItem("Sw.sysName"));
    EXPECT_TRUE(device->ListSizes().empty());
}

// Removing the only reference queues the tag. Adding it back before the next pass must cancel that
// queue entry, leaving one reference and one list whose pair reports one item.
TEST_F(DataBaseTest, TagAddedAgainWhileRemovalIsQueuedSurvives) {
    CDataBase db(1000, Devices({"Sw"}));
    db.AddSNMPDevice("127.0.0.1", 100, 1, 0, 10, "Sw", 1, "public");
    db.AddItem(DV_SNMP, "127.0.0.1", "Sw.a", ".1.3.6.1.2.1.1.5.0", 0, "public", "", DV_NULL, 1);
    auto* device = dynamic_cast<CSNMPDevice*>(db.FindDevice(DV_SNMP, "Sw"));
    db.RemoveItem("Sw.a", DV_SNMP, DV_NULL);
    db.AddItem(DV_SNMP, "127.0.0.1", "Sw.a", ".1.3.6.1.2.1.1.5.0", 0, "public", "", DV_NULL, 1);
    device->PollAllItems(nullptr);
    EXPECT_EQ(db.ItemRefCount("Sw.a"), 1);
    ASSERT_EQ(device->ListSizes().size(), 1u);
    EXPECT_EQ(device->ListSizes()[0].second, 1);
}

// The expected texts show that SNMP removal is reported by CheckForSNMPItem, while derived removal
// is reported by RemoveItem itself.
TEST_F(DataBaseTest, ErrorsOfMissingTagsAndDevices) {
    CDataBase db(1000, Devices({"Sw"}));
    std::vector<std::string> texts;
    g_delivered.clear();
    // The handler is set before the calls so each report arrives in call order. It is reset to
    // null before comparing, so nothing later lands in g_delivered.
    SetErrorHandler(&Collect);
    db.AddItem(DV_SNMP, "h", "Sw.x", ".1.3", 0, "public", "", DV_NULL, 1);
    // Kind 7 has no device map, so AddItem2 reports it.
    db.AddItem(7, "h", "Sw.y", ".1.3", 0, "public", "", DV_NULL, 1);
    Variant value;
    LONG error = 0;
    bool changed = false;
    EXPECT_FALSE(db.GetValue("Nope", DV_SNMP, DV_NULL, &value, &error, &changed));
    db.RemoveItem("Nope", DV_SNMP, DV_NULL);
    db.RemoveItem("Nope", DV_DERIVED, DV_NULL);
    db.UpdateItemActiveState("Nope", 0);
    SetErrorHandler(nullptr);
    const std::vector<std::string> expected = {
        "Internal Error in CDataBase::AddItem, device 'Sw' not found.",
        "Internal Error in CDataBase::AddItem2, Device Map not found for devType 7.",
        "Internal Error in CDataBase::GetValue, item Nope not found.",
        "Internal Error in CDataBase::CheckForSNMPItem, item Nope not found.",
        "Internal Error in CDataBase::RemoveItem, item Nope not found.",
        "Internal Error in CDataBase::UpdateItemActiveState, item Nope not found.",
    };
    EXPECT_EQ(g_delivered, expected);
    // A tag whose device is missing is kept all the same.
    EXPECT_TRUE(db.HasItem("Sw.x"));
}

TEST_F(DataBaseTest, MessagesQueuedBeforeTheHandlerArriveInOrder) {
    SetErrorHandler(nullptr);
    g_delivered.clear();
    ReportEngineMessage("first");
    ReportEngineMessage("second");
    // With no handler, both reports wait in the queue rather than being lost.
    EXPECT_TRUE(g_delivered.empty());
    // Once a handler is set, the queued pair is delivered ahead of third, and the queue ends
    // empty.
    SetErrorHandler(&Collect);
    ReportEngineMessage("third");
    SetErrorHandler(nullptr);
    EXPECT_EQ(g_delivered, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(QueuedMessageCount(), 0u);
}

// Values outside 1000 to 2000 fall back to 1000, and the return is the wait time now in force: 500
// and 5000 both give 1000, while 1500 and 2000 are kept.
TEST_F(DataBaseTest, WaitTimeAcceptsOneToTwoSeconds) {
    CDataBase db(1000, {});
    EXPECT_EQ(db.SetWaitTime(500), 1000);
    EXPECT_EQ(db.SetWaitTime(5000), 1000);
    EXPECT_EQ(db.SetWaitTime(1500), 1500);
    EXPECT_EQ(db.SetWaitTime(2000), 2000);
}

TEST_F(DataBaseTest, ThreadLimitFromTheRegistry) {
    // A count of 0, an empty value or one above 100 gives the default 100; 7 and 100 are taken as
    // they stand.
    const std::pair<const char*, long> cases[] = {
        {"0", 100}, {"", 100}, {"250", 100}, {"7", 7}, {"100", 100}};
    for (auto [text, expected] : cases) {
        // The value is written before the CDataBase of each case is built, and MaxThreads then
        // reports what it took.
        test::SetEngineValue("MaxThreadsNumber", text);
        CDataBase db(1000, {});
        EXPECT_EQ(db.MaxThreads(), expected) << text;
    }
    // Clears the value again after the last case.
    test::SetEngineValue("MaxThreadsNumber", "");
}

TEST_F(DataBaseTest, PollGroupsBySortedTimeoutAndRetries) {
    std::vector<ConfiguredDevice> many;
    // Device i gets timeout 100 + i, so timeouts run from 100 to 349, already in sorted order.
    for (int i = 0; i < 250; ++i) {
        many.push_back({"D" + std::to_string(i), 100 + i, 1});
    }
    auto groups = SetupDevicePollGroups(many, 100);
    // 250 devices in at most 100 groups gives groups of 3. That makes 83 full groups holding 249
    // devices, one group with the 250th, and 16 empty groups, 100 in all.
    ASSERT_EQ(groups.size(), 100u);
    int full = 0, one = 0, empty = 0;
    for (const auto& g : groups) {
        full += g.deviceNames.size() == 3;
        one += g.deviceNames.size() == 1;
        empty += g.deviceNames.empty();
    }
    EXPECT_EQ(full, 83);
    EXPECT_EQ(one, 1);
    EXPECT_EQ(empty, 16);
    // The first group holds timeouts 100, 101 and 102 and takes the largest, 102.
    EXPECT_EQ(groups[0].groupTimeout, 102);

    // Fifty devices under a limit of 100 give 50 groups. No devices at all still give one group,
    // with timeout -1.
    EXPECT_EQ(SetupDevicePollGroups(std::vector<ConfiguredDevice>(50, {"x", 1, 1}), 100).size(), 50u);
    auto none = SetupDevicePollGroups({}, 100);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].groupTimeout, -1);

    // With a limit of 1, all three share a group ordered by timeout (a 100, c 200, b 5000). The
    // group takes the largest timeout, 5000, and the largest retries, 3.
    auto shared = SetupDevicePollGroups({{"a", 100, 1}, {"b", 5000, 3}, {"c", 200, 2}}, 1);
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].deviceNames, (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(shared[0].groupTimeout, 5000);
    EXPECT_EQ(shared[0].groupRetries, 3);

    // Slow devices end up together rather than one in each group.
    auto split = SetupDevicePollGroups(
        {{"slow1", 5000, 1}, {"fast1", 100, 1}, {"slow2", 5000, 1}, {"fast2", 100, 1}}, 2);
    // Sorted by timeout, fast1 and fast2 fill group 0 with timeout 100, and the slow devices, in
    // their input order, fill group 1.
    EXPECT_EQ(split[0].groupTimeout, 100);
    EXPECT_EQ(split[1].deviceNames, (std::vector<std::string>{"slow1", "slow2"}));
}

TEST_F(DataBaseTest, ResetAndHistoryTags) {
    CDataBase db(1000, Devices({"Sw"}));
    db.AddSNMPDevice("127.0.0.1", 100, 1, 0, 10, "Sw", 1, "public");
    db.AddItem(DV_SNMP, "127.0.0.1", "Sw.x", ".1.3", 0, "public", "", DV_NULL, 1);
    // The same history id added twice counts two references.
    db.AddHistoryItem("Sw.x$prev", "Sw.x", FLG_PREVALUE, Variant(std::int32_t{0}), 1);
    db.AddHistoryItem("Sw.x$prev", "Sw.x", FLG_PREVALUE, Variant(std::int32_t{0}), 1);
    EXPECT_EQ(db.ItemRefCount("Sw.x$prev"), 2);
    // Removing history tags with null kinds takes effect at once: after the second removal the tag
    // is gone without any device pass.
    db.RemoveItem("Sw.x$prev", DV_NULL, DV_NULL);
    db.RemoveItem("Sw.x$prev", DV_NULL, DV_NULL);
    EXPECT_FALSE(db.HasItem("Sw.x$prev"));
    db.ResetItem("Sw.x");
    db.ResetItem("missing");  // no text, no failure
}

// Records each pass; answers with a fixed status.
class RecordingDevice final : public CDevice {
  public:
    // The log and mutex belong to the test and are shared by reference with the thread that polls,
    // so they must outlive the device.
    RecordingDevice(std::string name, std::vector<std::string>& log, std::mutex& mutex)
        : CDevice(std::move(name), "-", nullptr), m_log(log), m_mutex(mutex) {}
    // Items are ignored; only passes are recorded.
    void AddItem(const std::string&, const std::string&, snmp::CItemBase*) override {}
    void RemoveItem(const std::string&) override {}
    BYTE PollAllItems(snmp::Udp*) override {
        // The worker appends while the test reads the size, hence the shared mutex.
        std::lock_guard lock(m_mutex);
        m_log.push_back(Name());
        return 1;
    }

  private:
    std::vector<std::string>& m_log;
    std::mutex& m_mutex;
};

TEST_F(DataBaseTest, WorkerPollsDeviceThenItsSubDevicesEachCycle) {
    test::UseBaseUdpPort(31130);
    std::vector<std::string> log;
    std::mutex mutex;
    auto db = std::make_unique<CDataBase>(1000, Devices({"Router1"}));
    // The devices are added in a different order from the expected pass, so the pass reflects the
    // worker's own order: the device first, then HeartBeat, UserDefined and NetworkAnalyst.
    const std::pair<LONG, const char*> devices[] = {{DV_DERIVED, "Router1.NetworkAnalyst"},
                                                    {DV_DERIVED, "Router1.UserDefined"},
                                                    {DV_PING, "Router1.HeartBeat"},
                                                    {DV_SNMP, "Router1"}};
    for (auto [kind, key] : devices) {
        EXPECT_TRUE(db->AddDevice(kind, key, std::make_unique<RecordingDevice>(key, log, mutex)));
    }
    // A second device under the same kind and key is refused, so only the first Router1 shows in
    // the passes.
    EXPECT_FALSE(db->AddDevice(DV_SNMP, "Router1", std::make_unique<RecordingDevice>("Other", log, mutex)));
    db->Start();
    // Two cycles: the first at once, the second after the wait time.
    for (int i = 0; i < 100; ++i) {
        {
            // The loop waits up to 100 × 50 ms = 5 s for eight entries, checking the size under
            // the mutex.
            std::lock_guard lock(mutex);
            if (log.size() >= 8) {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The log is read without the mutex below, so the database is destroyed first.
    db.reset();
    ASSERT_GE(log.size(), 8u);
    const std::vector<std::string> pass = {"Router1", "Router1.HeartBeat", "Router1.UserDefined",
                                           "Router1.NetworkAnalyst"};
    // Entries 0 to 3 and entries 4 to 7 must each be one full pass in the same order.
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4), pass);
    EXPECT_EQ(std::vector<std::string>(log.begin() + 4, log.begin() + 8), pass);
}

}  // namespace
}  // namespace orvalis::engine
