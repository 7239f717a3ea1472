/*
 * Reads and writes the bandwidth-utilisation settings that are stored in the tags themselves:
 * thresholds in the port status equations, moving-average points in the percent tags' history, and
 * the exclusion list in the switch status equation. The Read functions fill the dialogs. The Check
 * functions validate the typed text and return the message to show, or nothing. The Apply
 * functions write the accepted values back. ApplySwitchStatus updates the port status equations
 * and the points before it rebuilds the switch status equation.
 */
#include "editor/analyst/settings.h"

#include <algorithm>
#include <cstdio>

#include "editor/analyst/equations.h"
#include "editor/analyst/texts.h"
#include "editor/store_access.h"
#include "store/enums.h"

namespace orvalis::editor::analyst {

namespace {

// snprintf truncates anything longer than 511 characters, and the string is built from the
// terminated buffer.
std::string Printf(const char* format, auto... values) {
    char buf[512];
    std::snprintf(buf, sizeof buf, format, values...);
    return buf;
}

// The count is the moving-average value of the tag's history. It stays 0 when the read fails,
// after Check has been given the result code.
LONG Points(IQueryItem* tag) {
    LONG points = 0;
    Check(tag->get_HistoryFlagsValue(FLG_MOVAVG, &points), "HistoryFlagsValue");
    return points;
}

// Calls visit(tag) for every tag of the container of the given type, in Item order; stops when
// visit returns false.
template <class Visit>
void ForEachOfType(IDevice* container, LONG type, Visit&& visit) {
    // Items are numbered from 1 to Count. Null items and items of other types are skipped.
    const LONG count = GetLong(container, &IDevice::get_Count);
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IQueryItem> tag = ItemAt<IDevice, IQueryItem>(container, i);
        if (tag && GetLong(tag.Get(), &IQueryItem::get_Type) == type && !visit(tag.Get()))
            return;
    }
}

ComPtr<IQueryItem> FirstOfType(IDevice* container, LONG type) {
    ComPtr<IQueryItem> first;
    // Returning false stops the walk at the first match. When the container has no tag of that
    // type, the result stays an empty pointer.
    ForEachOfType(container, type, [&](IQueryItem* tag) {
        first = ComPtr<IQueryItem>(tag);
        return false;
    });
    return first;
}

std::string Range(const char* text, double low, double high) {
    // With low 1 and high 200, %g gives "1" and "200" for %1 and %2. With 0 and 100 it gives "0"
    // and "100".
    return ReplaceAll(ReplaceAll(text, "%1", Printf("%g", low)), "%2", Printf("%g", high));
}

}  // namespace

std::string PercentInfo::Text() const {
    return Printf(texts::kPercentText, port, points);
}

PercentInfo ReadPercentInfo(IQueryItem* tag) {
    // The port comes from the tag's name, and the points come from its moving-average history
    // value.
    return {PortOfTagName(GetText(tag, &IQueryItem::get_Name)), static_cast<int>(Points(tag))};
}

std::string StatusInfo::Text() const {
    return Printf(texts::kStatusText, port);
}
std::string StatusInfo::GreenText() const {
    return Printf(texts::kStatusGreen, green);
}
std::string StatusInfo::YellowText() const {
    return Printf(texts::kStatusYellow, yellow);
}

StatusInfo ReadStatusInfo(IQueryItem* tag) {
    // The tag's ObjectId holds its equation, and both thresholds are read from the markers inside
    // it.
    const std::string equation = GetText(tag, &IQueryItem::get_ObjectId);
    return {PortOfTagName(GetText(tag, &IQueryItem::get_Name)), ReadThreshold(equation, kGreenMarker),
            ReadThreshold(equation, kYellowMarker)};
}

SwitchSettings ReadSwitchSettings(IDevice* container, IQueryItem* tag) {
    SwitchSettings s;
    // With no port status tag, green and yellow keep their 0 defaults. With no percent tag, points
    // stays 1.
    if (ComPtr<IQueryItem> status = FirstOfType(container, PT_BU_STATUS)) {
        const std::string equation = GetText(status.Get(), &IQueryItem::get_ObjectId);
        s.green = ReadThreshold(equation, kGreenMarker);
        s.yellow = ReadThreshold(equation, kYellowMarker);
    }
    if (ComPtr<IQueryItem> percent = FirstOfType(container, PT_BU_PERCENT))
        s.points = static_cast<int>(Points(percent.Get()));
    // The exclusion list is taken from the edited switch status tag's own equation, not from the
    // container.
    s.exclusion = ExclusionText(GetText(tag, &IQueryItem::get_ObjectId));
    return s;
}

std::optional<std::string> CheckPoints(const std::string& text, int* points) {
    const std::string t = Trimmed(text);
    int value = 0;
    // At most four digits keeps stoi within range and rejects signs and spaces. "045" gives 45,
    // while "12345" and "-3" fail before stoi runs.
    const bool digits = !t.empty() && t.size() <= 4 &&
                        std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits)
        value = std::stoi(t);
    // A value such as "250" parses but is above kMaxPoints, so it gets the same range message.
    // *points is written only on success.
    if (!digits || value < kMinPoints || value > kMaxPoints)
        return Range(texts::kEnterInteger, kMinPoints, kMaxPoints);
    *points = value;
    return std::nullopt;
}

std::optional<std::string> CheckThreshold(const std::string& text, double* value) {
    Variant number(std::string_view(Trimmed(text)));
    // The comparisons are negated so that a NaN fails both of them. On any failure *value is left
    // unchanged.
    if (Trimmed(text).empty() || FAILED(number.ChangeType(VT_R8)) || !(number.dblVal >= kMinThreshold) ||
        !(number.dblVal <= kMaxThreshold))
        return Range(texts::kEnterNumber, kMinThreshold, kMaxThreshold);
    *value = number.dblVal;
    return std::nullopt;
}

std::optional<std::string> CheckThresholdOrder(double green, double yellow) {
    // Equal thresholds pass. Only a yellow threshold below the green one is refused.
    if (yellow < green)
        return std::string(texts::kGreenAboveYellow);
    return std::nullopt;
}

std::optional<std::string> CheckExclusionText(const std::string& text) {
    // The list is placed inside the equation's comment, so a comment terminator in it is refused.
    // The message quotes the trimmed text.
    if (text.find(kExcludeEnd) != std::string::npos)
        return ReplaceAll(texts::kExclusionInvalidNumber, "%s", Trimmed(text));
    return std::nullopt;
}

void ApplyPoints(IDevice* container, int points) {
    ForEachOfType(container, PT_BU_PERCENT, [&](IQueryItem* tag) {
        // Every percent tag gets the same count. The lambda returns true so the walk continues to
        // the end.
        Check(tag->put_HistoryFlagsValue(FLG_MOVAVG, points), "HistoryFlagsValue");
        return true;
    });
}

void ApplySwitchStatus(IDevice* container, IQueryItem* tag, const SwitchSettings& settings,
                       const Prompts& prompts) {
    ForEachOfType(container, PT_BU_STATUS, [&](IQueryItem* status) {
        const std::string equation = GetText(status, &IQueryItem::get_ObjectId);
        // WriteThresholds receives each tag's current equation and returns it with the new green
        // and yellow values.
        PutText(status, &IQueryItem::put_ObjectId,
                WriteThresholds(equation, settings.green, settings.yellow));
        return true;
    });
    ApplyPoints(container, settings.points);
    // The switch status equation is built from the parent device's ports when the container has a
    // parent. Otherwise it is built from the container itself. Prompts may show the too-many-ports
    // message during the build.
    ComPtr<IDevice> device = SubDevice(container, &IDevice::get_ParentDevice);
    const std::string equation = device ? BuildSwitchStatusEquation(settings.exclusion, device.Get(), prompts)
                                        : BuildSwitchStatusEquation(settings.exclusion, container, prompts);
    PutText(tag, &IQueryItem::put_ObjectId, equation);
}

}  // namespace orvalis::editor::analyst
