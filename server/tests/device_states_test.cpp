// What the server window shows beside its log: each device's state as the callback's refreshes
// and device reads find it, the counts, and the question asked before clients are cut off.

#include <gtest/gtest.h>

#include "fake_engine.h"
#include "server/device_states.h"
#include "server/opc_server_callback.h"
#include "server/server_log.h"
#include "server/server_status.h"
#include "server_env.h"

namespace orvalis::server::test {
namespace {

// Flattens the snapshot into name and state pairs in snapshot order, so that one EXPECT_EQ
// compares the whole list and prints it on a mismatch.
std::vector<std::pair<std::string, DeviceState>> States(const CDeviceStates& states) {
    std::vector<std::pair<std::string, DeviceState>> out;
    for (const DeviceStatus& d : states.Snapshot())
        out.emplace_back(d.info.name, d.state);
    return out;
}

TEST(DeviceStatesTest, StatesChangeOnlyForListedDevicesAndCountUp) {
    CDeviceStates states;
    // Two entries share the name "A"; the list keeps only the first of them, so two devices
    // remain.
    states.Configure(
        {{"A", "127.0.0.1", false, 3}, {"B", "127.0.0.2", true, 2}, {"A", "127.0.0.3", false, 9}}, 14);
    using S = DeviceState;
    EXPECT_EQ(States(states),
              (std::vector<std::pair<std::string, S>>{{"A", S::NeverAnswered}, {"B", S::NeverAnswered}}))
        << "the second device of one name is not listed";
    EXPECT_FALSE(states.KnownUp("A"));
    // KnownUp answers true for a name that no device has.
    EXPECT_TRUE(states.KnownUp("Elsewhere")) << "a name of no device needs no note";

    // One call and what must follow it: the states of A and B afterwards, and whether Version
    // moved.
    struct Step {
        const char* device;
        bool answered;
        S a, b;
        bool changes;
    };
    // Trace: A answers (A Up, changed); A answers again (no change); B is down (B Down); A is
    // down; "Nobody" changes nothing; A answers (A Up). So A ends Up and B ends Down.
    const Step steps[] = {
        {"A", true, S::Up, S::NeverAnswered, true}, {"A", true, S::Up, S::NeverAnswered, false},
        {"B", false, S::Up, S::Down, true},         {"A", false, S::Down, S::Down, true},
        {"Nobody", true, S::Down, S::Down, false},  {"A", true, S::Up, S::Down, true},
    };
    for (const Step& step : steps) {
        // Version is read before each call, so that only a call that really changes a state may
        // move it.
        const std::uint64_t before = states.Version();
        const auto start = std::chrono::system_clock::now();
        if (step.answered)
            states.Answered(step.device);
        else
            states.Down(step.device);
        const auto now = States(states);
        EXPECT_EQ(now[0].second, step.a) << step.device;
        EXPECT_EQ(now[1].second, step.b) << step.device;
        EXPECT_EQ(states.Version() != before, step.changes) << step.device;
        // Only A sits at index 0 of the snapshot, so its since time is checked when A changed;
        // start is taken before the call, so since must not be earlier.
        if (step.changes && states.Snapshot()[0].info.name == step.device) {
            EXPECT_GE(states.Snapshot()[0].since, start);
        }
    }
    // After the steps: A is up and B is down, and nothing is left never answered.
    const DeviceCounts counts = states.Counts();
    EXPECT_EQ(counts.devices, 2u);
    EXPECT_EQ(counts.up, 1u);
    EXPECT_EQ(counts.down, 1u);
    EXPECT_EQ(counts.neverAnswered, 0u);
    // The item count is the 14 given to Configure.
    EXPECT_EQ(counts.items, 14u);
    EXPECT_EQ(DeviceCountText(counts), "2 devices: 1 up, 1 down");
    // Counts that are zero are left out of the text, and one device is written in the singular.
    EXPECT_EQ(DeviceCountText({1, 0, 0, 1, 1}), "1 device: 1 never answered");
    // With no devices there is no colon and no list of states.
    EXPECT_EQ(DeviceCountText({}), "0 devices");
    EXPECT_EQ(ItemCountText(1), "1 item");
    EXPECT_EQ(ItemCountText(10000), "10000 items");
}

TEST(DeviceStatesTest, ClientTextsAndTheStopQuestion) {
    struct Row {
        ClientCounts clients;
        const char* count;
        const char* question;
    };
    // With no clients the question is empty; the text names only the kinds that are connected and
    // says "it" for one and "them" for more.
    const Row rows[] = {
        {{0, 0}, "0 OPC clients", ""},
        {{1, 0},
         "1 OPC client",
         "1 OPC client is connected. Closing the window stops the server and disconnects it.\n\nStop the "
         "server?"},
        {{0, 1},
         "0 OPC clients, 1 suite program",
         "1 program of the suite is connected. Closing the window stops the server and disconnects it."
         "\n\nStop the server?"},
        {{2, 3},
         "2 OPC clients, 3 suite programs",
         "2 OPC clients and 3 programs of the suite are connected. Closing the window stops the server and "
         "disconnects them.\n\nStop the server?"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ClientCountText(row.clients), row.count);
        EXPECT_EQ(StopQuestion(row.clients), row.question);
    }
}

// Each test gets a callback initialized from a three-device configuration, with the fake engine
// answering its reads and refreshes.
class DeviceStatesCallbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        env.WriteConfiguration(ThreeDevices());
        ASSERT_EQ(callback.Initialize(env.NewStore(), ComPtr<IUpdateItems>(engine.Get()), nullptr), S_OK);
    }
    CSNMPMib* Item(const std::string& id) {
        CSNMPMib* item = callback.Tree().FindItem(id);
        EXPECT_NE(item, nullptr) << id;
        return item;
    }
    // Scripts value 1, marked changed, with the given error; error -1 also makes the engine return
    // S_FALSE, which counts as a device that did not answer (the Down case below). Then the
    // callback refreshes that one item.
    void Refresh(const std::string& id, LONG error) {
        FakeEngine::Answer a;
        a.value = Variant(std::int32_t{1});
        a.error = error;
        a.changed = true;
        a.hr = error == -1 ? S_FALSE : S_OK;
        engine->SetValue(id, a);
        CTKItem* items[] = {Item(id)};
        callback.Lock();
        callback.UpdateItems(items, 1);
        callback.Unlock();
    }
    // A device that is not listed fails the test; NeverAnswered is returned only so that the
    // caller can go on.
    DeviceState State(const std::string& device) const {
        for (const DeviceStatus& d : callback.DeviceStates().Snapshot())
            if (d.info.name == device)
                return d.state;
        ADD_FAILURE() << device << " is not listed";
        return DeviceState::NeverAnswered;
    }

    LogCapture log;
    ServerEnv env{30870};
    ComPtr<FakeEngine> engine = FakeEngine::Create();
    COPCServerCallback callback;
};

TEST_F(DeviceStatesCallbackTest, ListsEveryDeviceWithItsItems) {
    const std::vector<DeviceStatus> devices = callback.DeviceStates().Snapshot();
    ASSERT_EQ(devices.size(), 3u);
    // By name, as clients browse them.
    EXPECT_EQ(devices[0].info.name, "Pinger");
    EXPECT_TRUE(devices[0].info.ping);
    EXPECT_EQ(devices[0].info.address, "127.0.0.111");
    EXPECT_EQ(devices[1].info.name, "Router");
    EXPECT_FALSE(devices[1].info.ping);
    EXPECT_EQ(devices[2].info.name, "Switch1");
    // Two tags, a history item, five settings points, the status item, and its HeartBeat's
    // comStatus and comTime.
    EXPECT_EQ(devices[2].info.items, 11u);
    std::size_t sum = 0;
    for (const DeviceStatus& d : devices) {
        sum += d.info.items;
        EXPECT_EQ(d.state, DeviceState::NeverAnswered) << d.info.name;
    }
    // The total in Counts() must equal the sum of the devices' own item numbers.
    EXPECT_EQ(callback.DeviceStates().Counts().items, sum);
}

TEST_F(DeviceStatesCallbackTest, RefreshesAndReadsSetTheStates) {
    // Values that do not come from the device say nothing about it.
    Refresh("Switch1.$KestrelDeviceStatus", 0);
    Refresh("Switch1.load$iHist.pre", 0);
    EXPECT_EQ(State("Switch1"), DeviceState::NeverAnswered);
    // An agent's error status is an answer too, but a bad one: only a good value shows it up.
    Refresh("Switch1.sysName", 2);
    EXPECT_EQ(State("Switch1"), DeviceState::NeverAnswered);

    Refresh("Switch1.sysName", 0);
    EXPECT_EQ(State("Switch1"), DeviceState::Up);
    // A refresh with error -1 turns an Up device Down and logs it once.
    Refresh("Switch1.sysName", -1);
    EXPECT_EQ(State("Switch1"), DeviceState::Down);
    EXPECT_EQ(log.Count("Switch1 Device down"), 1) << "the log and the list agree";
    Refresh("Switch1.sysName", 0);
    EXPECT_EQ(State("Switch1"), DeviceState::Up);

    // A device read: the router does not answer (no answer scripted), then it does.
    EXPECT_EQ(callback.ReadItem(Item("Router.sysName")), S_OK);
    // With no read answer scripted, the read still returns S_OK but marks the router Down.
    EXPECT_EQ(State("Router"), DeviceState::Down);
    FakeEngine::Answer good;
    good.value = Variant("edge");
    engine->SetReadAnswer("Router.sysName", good);
    EXPECT_EQ(callback.ReadItem(Item("Router.sysName")), S_OK);
    EXPECT_EQ(State("Router"), DeviceState::Up);

    // Pinger's items were never refreshed or read, so it stays NeverAnswered; Switch1 and Router
    // are the two up.
    EXPECT_EQ(State("Pinger"), DeviceState::NeverAnswered);
    const DeviceCounts counts = callback.DeviceStates().Counts();
    EXPECT_EQ(counts.up, 2u);
    EXPECT_EQ(counts.neverAnswered, 1u);
}

}  // namespace
}  // namespace orvalis::server::test
