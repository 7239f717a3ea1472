// The engine's switches, read once per process: disabled threads are announced and not started.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/data_base.h"
#include "engine/tests/engine_env.h"
#include "platform/sink/message_sink.h"

namespace orvalis::engine {
namespace {

TEST(EngineSwitchesTest, DisabledThreadsAreAnnounced) {
    test::UseTemporaryHives();
    // Compared after upper-casing.
    test::SetEngineValue("DisableTraps", "true");
    test::SetEngineValue("DisablePing", "True");
    test::SetEngineValue("DisableSnmpPolling", "TRUE");
    sink::Capture capture;
    {
        CDataBase db(1000, {{"Sw", 100, 1}});
        db.Start();
        // Read once: later changes do not count.
        test::SetEngineValue("DisablePing", "");
    }
    const std::vector<std::string> expected = {"OPC Server:  WARNING:  Trap listen thread is disabled!",
                                               "OPC Server:  WARNING:  SNMP Polling is disabled!",
                                               "OPC Server:  WARNING:  pinging is disabled!"};
    EXPECT_EQ(capture.Texts(), expected);
    EXPECT_TRUE(PingDisabled());
}

}  // namespace
}  // namespace orvalis::engine
