#pragma once
// A store with switches whose counters look like those of the switch template, for the generation
// and dialog tests, and a run of one equation through the real evaluator.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "editor/analyst/generator.h"
#include "editor/dialogs/tests/dialogs_env.h"
#include "platform/com/variant.h"

namespace orvalis::editor::analyst::test {

struct SwitchSpec {
    std::string name = "Sw1";
    std::vector<int> ports;  // the port numbers that have counters
    std::string separator = ".";
    LONG counterType = 9;  // DT_COUNTER32
};

class AnalystTest : public ::testing::Test {
  protected:
    AnalystTest();
    // A standard device with the seven counters of each port, as the switch template has them.
    ComPtr<IDevice> MakeSwitch(const SwitchSpec& spec);
    ComPtr<IDevice> Analyst(IDevice* device);
    std::vector<std::string> TagNames(IDevice* device);
    // Prompts that record every message and answer questions with `answer`.
    Prompts Recorder(bool answer = true);

    dialogs::test::DialogsEnv m_env;
    ComPtr<IDeviceFiles> m_store;
    std::vector<std::string> m_messages;
    std::vector<std::string> m_questions;
};

std::vector<int> Range(int first, int last);

// A counter value as the engine gives it (VT_UI4 for 32-bit, VT_UI8 for 64-bit counters).
Variant Counter32(std::uint32_t value);
Variant Counter64(std::uint64_t value);

// Runs `equation` with the named values; the result as a number (NaN when the run failed).
double RunEquation(const std::string& equation, const std::map<std::string, Variant>& values);

}  // namespace orvalis::editor::analyst::test
