#pragma once
// The four small dialogs the tag list opens for bandwidth-utilisation tags, by the tag's Type:
// PortBWUtilPercentDialog and CPortStatusDlg only inform; CSwitchUtilization and CSwitchStatusDlg
// change the settings kept in the container's tags.

#include "editor/analyst/generator.h"
#include "store/stockroll.h"

class QWidget;

namespace orvalis::editor::analyst::ui {

// Message boxes parented to `parent`: messages through the dialogs' message box (which tests can
// hook), questions with OK and Cancel.
Prompts WidgetPrompts(QWidget* parent);

// Runs the dialog of the tag's Type; 1 when the configuration changed, else 0. `prompts` shows
// what rebuilding the switch status equation reports (exclusion list, too many ports).
int RunTagProperties(QWidget* parent, IDevice* container, IQueryItem* tag, const Prompts& prompts);

}  // namespace orvalis::editor::analyst::ui
