/*
 * Generates the network-analyst tags for a switch. It counts the ports by probing ifOutUcastPkts
 * tags named with "." or with no separator. For each port it sets history bits on the device's
 * counters, then creates inbound and outbound percentage tags and a status tag on the analyst
 * sub-device, and finally one switch status tag over all ports. Before each tag is created, its
 * equation is tried on a derived point; a syntax error is shown, but the tag is still created.
 * EnableNetworkAnalyst and DisableNetworkAnalyst wrap generation and deletion for a device's
 * analyst sub-device.
 */
#include "editor/analyst/generator.h"

#include <array>

#include "editor/analyst/equations.h"
#include "editor/analyst/texts.h"
#include "editor/dialogs/dialogs.h"
#include "editor/dialogs/equation_checks.h"
#include "editor/store_access.h"
#include "store/enums.h"

namespace orvalis::editor::analyst {

namespace {

// The six interface counters of one port; each name has the separator and the port text appended.
constexpr std::array<std::string_view, 6> kCounters = {"ifInUcastPkts",  "ifInNUcastPkts",  "ifInOctets",
                                                       "ifOutUcastPkts", "ifOutNUcastPkts", "ifOutOctets"};

ComPtr<IQueryItem> TagNamed(IDevice* device, const std::string& name) {
    ComPtr<IQueryItem> tag;
    // Any result other than S_OK, S_FALSE included, counts as no such tag and gives a null
    // pointer.
    if (device->ItemByName(Bstr(name), tag.ReleaseAndGetAddressOf()) != S_OK)
        return {};
    return tag;
}

CounterWidth WidthOf(IDevice* device, const std::string& name) {
    ComPtr<IQueryItem> tag = TagNamed(device, name);
    // A missing tag, or any type other than DT_COUNTER64, is treated as a 32-bit counter.
    if (tag && GetLong(tag.Get(), &IQueryItem::get_DataType) == DT_COUNTER64)
        return CounterWidth::Bits64;
    return CounterWidth::Bits32;
}

CounterWidths WidthsOf(IDevice* device, Direction direction, const std::string& sep, const std::string& pp) {
    const std::string dir = direction == Direction::Inbound ? "ifIn" : "ifOut";
    return {WidthOf(device, dir + "UcastPkts" + sep + pp), WidthOf(device, dir + "NUcastPkts" + sep + pp),
            WidthOf(device, dir + "Octets" + sep + pp)};
}

// The previous value on every counter of the port, and the delta time on ifOutUcastPkts, which
// gives both directions their poll interval. Other bits stay.
void AddHistoryBits(IDevice* device, const std::string& sep, const std::string& pp) {
    for (std::string_view counter : kCounters) {
        const std::string name = std::string(counter) + sep + pp;
        ComPtr<IQueryItem> tag = TagNamed(device, name);
        if (!tag)
            continue;
        // ORing keeps the bits already set. "ifOutNUcastPkts" does not contain "ifOutUcastPkts",
        // so only that one counter gains FLG_DTIME, and counters the device lacks are skipped.
        LONG flags = GetLong(tag.Get(), &IQueryItem::get_HistoryFlags) | FLG_PREVALUE;
        if (name.find("ifOutUcastPkts") != std::string::npos)
            flags |= FLG_DTIME;
        PutLong(tag.Get(), &IQueryItem::put_HistoryFlags, flags);
    }
}

class Checker {
  public:
    Checker(IDevice* device, const Prompts& prompts)
        : m_point(dialogs::NewDerivedPoint()), m_device(device), m_prompts(prompts) {}
    bool Usable() const { return static_cast<bool>(m_point); }

    // A syntax error is shown with the names the equation uses that the switch lacks; the tag is
    // created all the same.
    void Check(const std::string& equation, const char* syntaxError) {
        // Only S_FALSE is treated as a syntax error; any other result shows nothing.
        if (m_point->put_Equation(Bstr(equation)) != S_FALSE)
            return;
        m_prompts.Show(Icon::Error, syntaxError);
        if (std::string missing = dialogs::MissingTags(m_point.Get(), nullptr, m_device); !missing.empty())
            m_prompts.Show(Icon::Error, missing);
    }

  private:
    ComPtr<IDerivedPoint> m_point;
    IDevice* m_device;
    const Prompts& m_prompts;
};

struct TagSpec {
    std::string name;
    std::string equation;
    std::string description;
    LONG type = PT_STANDARD;
    LONG historyFlags = FLG_NULL;
    LONG points = 0;  // moving-average points when historyFlags has FLG_MOVAVG
};

bool CreateTag(IDevice* analyst, const TagSpec& spec, const Prompts& prompts) {
    ComPtr<IQueryItem> tag;
    // A failed call or a null tag shows a warning naming the tag and returns false, so the
    // caller's count does not rise.
    if (FAILED(analyst->NewItem(Bstr(spec.name), tag.ReleaseAndGetAddressOf())) || !tag) {
        prompts.Show(Icon::Warning, ReplaceAll(texts::kCannotCreateTag, "%s", spec.name));
        return false;
    }
    PutText(tag.Get(), &IQueryItem::put_ObjectId, spec.equation);
    PutText(tag.Get(), &IQueryItem::put_Description, spec.description);
    PutLong(tag.Get(), &IQueryItem::put_DataType, DT_FLOAT);
    PutLong(tag.Get(), &IQueryItem::put_AccessType, ACC_READONLY);
    PutLong(tag.Get(), &IQueryItem::put_HistoryFlags, spec.historyFlags);
    // The point count is written only for moving-average tags; status tags get none.
    if (spec.historyFlags & FLG_MOVAVG)
        editor::Check(tag->put_HistoryFlagsValue(FLG_MOVAVG, spec.points), "HistoryFlagsValue");
    PutLong(tag.Get(), &IQueryItem::put_Type, spec.type);
    return true;
}

}  // namespace

PortCount CountPorts(IDevice* device, std::string_view separator, const Prompts& prompts) {
    const std::string prefix = "ifOutUcastPkts" + std::string(separator);
    PortCount count;
    // Ports are probed from 1 upward until a tag is missing: with ifOutUcastPkts.01 to .24
    // present, the count is 24. A gap ends the count, so later ports are not seen.
    for (int port = 1; TagNamed(device, prefix + PortText(port)); ++port) {
        // Past kMaxPorts the count is given up as {0, true} after one message.
        if (port > kMaxPorts) {
            prompts.Show(Icon::Information, texts::kTooManyPorts);
            return {0, true};
        }
        count.ports = port;
    }
    return count;
}

PortLayout FindPorts(IDevice* device, const Prompts& prompts) {
    const PortCount dotted = CountPorts(device, ".", prompts);
    // A dotted count that reached the limit is returned as 0 ports without the undotted names also
    // being tried.
    if (dotted.ports != 0 || dotted.tooMany)
        return {dotted.ports, "."};
    return {CountPorts(device, "", prompts).ports, ""};
}

std::string BuildSwitchStatusEquation(std::string_view exclusion, IDevice* device, const Prompts& prompts) {
    // Blanks at both ends are dropped. The trimmed text is kept in the equation as typed and is
    // parsed for port numbers, with parse messages shown as information.
    const std::string typed = Trimmed(exclusion);
    std::set<int> excluded;
    if (!typed.empty())
        excluded = ParseExclusionList(
            typed, [&](const std::string& text) { prompts.Show(Icon::Information, text); });
    // FindPorts probes the device again here, separately from any earlier count.
    return SwitchStatusEquation(typed, FindPorts(device, prompts).ports, excluded);
}

GenerateResult Generate(IDevice* analyst, IDevice* device, const Prompts& prompts) {
    GenerateResult result;
    Checker checker(device, prompts);
    // Without an evaluator point nothing is created, and result keeps its default values.
    if (!checker.Usable()) {
        prompts.Show(Icon::Error, texts::kNoEvaluator);
        return result;
    }
    const PortLayout layout = FindPorts(device, prompts);
    result.ports = layout.ports;
    // With fewer than two ports the user is asked whether to go on; declining returns with
    // generated still false.
    if (layout.ports < 2 && !prompts.Ask(ReplaceAll(texts::kNotASwitch, "%s",
                                                    layout.ports == 1 ? texts::kOnePort : texts::kNoPorts)))
        return result;
    result.generated = true;
    auto make = [&](const TagSpec& spec, const char* syntaxError) {
        checker.Check(spec.equation, syntaxError);
        if (CreateTag(analyst, spec, prompts))
            ++result.created;
    };
    // Each port yields buPctIn.pp, buPctOut.pp and buStat.pp, so 24 ports make 72 tags plus
    // switchBUStat, 73 in all when every creation succeeds.
    for (int port = 1; port <= layout.ports; ++port) {
        const std::string pp = PortText(port);
        // History bits go onto the port's counters before the tags whose equations read previous
        // values and delta time are made.
        AddHistoryBits(device, layout.separator, pp);
        for (Direction direction : {Direction::Inbound, Direction::Outbound}) {
            const bool in = direction == Direction::Inbound;
            make({(in ? "buPctIn." : "buPctOut.") + pp,
                  PercentEquation(direction, pp, layout.separator,
                                  WidthsOf(device, direction, layout.separator, pp)),
                  ReplaceAll(ReplaceAll(texts::kPercentDescription, "%DIR%",
                                        in ? texts::kInbound : texts::kOutbound),
                             "%%", pp),
                  PT_BU_PERCENT, FLG_MOVAVG, kGeneratedPoints},
                 texts::kPercentSyntaxError);
        }
        make({"buStat." + pp, StatusEquation(pp), ReplaceAll(texts::kStatusDescription, "%%", pp),
              PT_BU_STATUS},
             texts::kStatusSyntaxError);
    }
    // An empty exclusion list makes the switch equation cover every counted port.
    make({"switchBUStat", BuildSwitchStatusEquation("", device, prompts), texts::kSwitchDescription,
          PT_SWITCH_STATUS},
         texts::kSwitchSyntaxError);
    return result;
}

SwitchResult EnableNetworkAnalyst(IDevice* device, const std::function<bool(const std::string&)>& hasNode,
                                  const Prompts& prompts) {
    SwitchResult result;
    ComPtr<IDevice> analyst = SubDevice(device, &IDevice::get_NetworkAnalyst);
    if (!analyst) {
        prompts.Show(Icon::Error, texts::kDeviceNotFound);
        return result;
    }
    const std::string name = GetText(analyst.Get(), &IDevice::get_Name);
    // hasNode may be empty, and then the tags are always generated.
    if (hasNode && hasNode(name))
        return result;  // the tags are there already, with the user's settings
    // changed is set only when at least one tag was created, but addNode names the analyst either
    // way.
    result.changed = Generate(analyst.Get(), device, prompts).created > 0;
    result.addNode = name;
    return result;
}

SwitchResult DisableNetworkAnalyst(IDevice* device) {
    SwitchResult result;
    ComPtr<IDevice> analyst = SubDevice(device, &IDevice::get_NetworkAnalyst);
    if (!analyst)
        return result;
    // changed records whether there were items before DeleteAll; removeNode is set whenever the
    // sub-device exists.
    result.changed = GetLong(analyst.Get(), &IDevice::get_Count) > 0;
    Check(analyst->DeleteAll(), "DeleteAll");
    result.removeNode = GetText(analyst.Get(), &IDevice::get_Name);
    return result;
}

}  // namespace orvalis::editor::analyst
