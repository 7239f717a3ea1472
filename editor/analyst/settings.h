#pragma once
// What the four small dialogs of the bandwidth-utilisation tags show and change. The settings live
// in the tags themselves: the thresholds in each port status equation, the moving-average points in
// the percent tags' history, the excluded ports in the switch status equation.

#include <optional>
#include <string>

#include "editor/analyst/generator.h"
#include "store/stockroll.h"

namespace orvalis::editor::analyst {

inline constexpr int kMinPoints = 1;
inline constexpr int kMaxPoints = 200;
inline constexpr double kMinThreshold = 0;
inline constexpr double kMaxThreshold = 100;

// The port percent dialog's two lines.
struct PercentInfo {
    int port = 0;
    int points = 0;
    std::string Text() const;
};
PercentInfo ReadPercentInfo(IQueryItem* tag);

// The port status dialog's lines, thresholds read from the tag's own equation.
struct StatusInfo {
    int port = 0;
    double green = 0;
    double yellow = 0;
    std::string Text() const;
    std::string GreenText() const;
    std::string YellowText() const;
};
StatusInfo ReadStatusInfo(IQueryItem* tag);

// The switch dialogs' values: thresholds of the container's first port status tag, points of its
// first percent tag (1 when none), the exclusion list of the edited switch status tag.
struct SwitchSettings {
    double green = 0;
    double yellow = 0;
    int points = 1;
    std::string exclusion;
};
SwitchSettings ReadSwitchSettings(IDevice* container, IQueryItem* tag);

// The dialogs' checks on OK: the message to show (the dialog stays open), or none.
std::optional<std::string> CheckPoints(const std::string& text, int* points);
std::optional<std::string> CheckThreshold(const std::string& text, double* value);
std::optional<std::string> CheckThresholdOrder(double green, double yellow);
// A list that would end the equation's comment early.
std::optional<std::string> CheckExclusionText(const std::string& text);

// Switch Bandwidth Utilization: every percent tag averages over `points`.
void ApplyPoints(IDevice* container, int points);
// Switch Status: thresholds into every port status equation, the points into every percent tag,
// the switch status equation built again from the exclusion text into `tag`.
void ApplySwitchStatus(IDevice* container, IQueryItem* tag, const SwitchSettings& settings,
                       const Prompts& prompts);

}  // namespace orvalis::editor::analyst
