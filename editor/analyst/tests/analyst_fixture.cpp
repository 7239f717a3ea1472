/*
 * Sets up the fixtures for the bandwidth-utilisation tests. AnalystTest creates a fresh store from
 * its environment and builds switch devices carrying the seven counter tags of each listed port.
 * It can also list a container's tag names in Item order and supply Prompts that record every
 * message and question. Free helpers give inclusive port ranges and counter Variants, and
 * RunEquation evaluates one equation through a derived point.
 */
#include "editor/analyst/tests/analyst_fixture.h"

#include <cmath>
#include <limits>

#include "editor/analyst/equations.h"
#include "editor/dialogs/equation_checks.h"
#include "store/enums.h"

namespace orvalis::editor::analyst::test {

// m_env is declared before m_store, so the environment exists before the store is taken from it.
AnalystTest::AnalystTest() : m_store(m_env.NewStore()) {}

ComPtr<IDevice> AnalystTest::MakeSwitch(const SwitchSpec& spec) {
    ComPtr<IDevice> device = dialogs::test::NewDevice(m_store.Get(), spec.name);
    for (int port : spec.ports) {
        // For port 7 with separator ".", the ifOutUcastPkts tag is named "ifOutUcastPkts.07". Its
        // object id is column 17 followed by ".7".
        const std::string pp = PortText(port);
        // The counters with their ifTable columns.
        for (auto [counter, column] : {std::pair{"ifInOctets", 10},
                                       {"ifInUcastPkts", 11},
                                       {"ifInNUcastPkts", 12},
                                       {"ifOutOctets", 16},
                                       {"ifOutUcastPkts", 17},
                                       {"ifOutNUcastPkts", 18},
                                       {"ifSpeed", 5}}) {
            ComPtr<IQueryItem> tag = dialogs::test::NewTag(
                device.Get(), counter + spec.separator + pp,
                ".1.3.6.1.2.1.2.2.1." + std::to_string(column) + "." + std::to_string(port));
            // ifSpeed is always a gauge. The six traffic counters take spec.counterType, so a test
            // can choose 32- or 64-bit counters.
            const bool speed = std::string(counter) == "ifSpeed";
            tag->put_DataType(speed ? DT_GAUGE32 : spec.counterType);
        }
    }
    return device;
}

ComPtr<IDevice> AnalystTest::Analyst(IDevice* device) {
    return dialogs::test::Sub(device, &IDevice::get_NetworkAnalyst);
}

std::vector<std::string> AnalystTest::TagNames(IDevice* device) {
    std::vector<std::string> names;
    LONG count = 0;
    device->get_Count(&count);
    // Items are numbered from 1. The return codes of Count, Item and get_Name are not checked
    // here.
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IQueryItem> tag;
        device->Item(Variant(static_cast<std::int32_t>(i)), tag.ReleaseAndGetAddressOf());
        BSTR name = nullptr;
        tag->get_Name(&name);
        names.push_back(Bstr::Attach(name).Str());
    }
    return names;
}

// The lambdas capture this, so the Prompts must not outlive the test object. Every question
// receives the same answer.
Prompts AnalystTest::Recorder(bool answer) {
    return {[this](Icon, const std::string& text) { m_messages.push_back(text); },
            [this, answer](const std::string& text) {
                m_questions.push_back(text);
                return answer;
            }};
}

// Both ends are included, so Range(1, 4) gives 1, 2, 3, 4. If first is greater than last, the
// result is empty.
std::vector<int> Range(int first, int last) {
    std::vector<int> v;
    for (int i = first; i <= last; ++i)
        v.push_back(i);
    return v;
}

Variant Counter32(std::uint32_t value) {
    Variant v;
    v.vt = VT_UI4;
    v.ulVal = value;
    return v;
}

Variant Counter64(std::uint64_t value) {
    Variant v;
    v.vt = VT_UI8;
    v.ullVal = value;
    return v;
}

double RunEquation(const std::string& equation, const std::map<std::string, Variant>& values) {
    ComPtr<IDerivedPoint> point = dialogs::NewDerivedPoint();
    // A point that cannot be created or an equation that is rejected gives NaN instead of a failed
    // assertion.
    if (!point || point->put_Equation(Bstr(equation)) != S_OK)
        return std::numeric_limits<double>::quiet_NaN();
    // A value the point refuses is reported as a test failure naming that value, but the run still
    // goes ahead.
    for (const auto& [name, value] : values)
        EXPECT_EQ(point->put_Value(Bstr(name), value), S_OK) << name;
    Variant result;
    if (point->ExecuteCode(&result) != S_OK || FAILED(result.ChangeType(VT_R8)))
        return std::numeric_limits<double>::quiet_NaN();
    return result.dblVal;
}

}  // namespace orvalis::editor::analyst::test
