#pragma once
// The four small dialogs the tag list opens for bandwidth-utilisation tags, by the tag's Type:
// PortBWUtilPercentDialog and CPortStatusDlg only inform; CSwitchUtilization and CSwitchStatusDlg
// change the settings kept in the container's tags.

#include "editor/analyst/generator.h"
#include "store/stockroll.h"

class QWidget;

namespace orvalis::editor::analyst::ui {

// Runs the dialog of the tag's Type; 1 when the configuration changed, else 0.
int RunTagProperties(QWidget* parent, IDevice* container, IQueryItem* tag);

// Message boxes of generation and of the dialogs, parented to `parent`.
Prompts WidgetPrompts(QWidget* parent);

}  // namespace orvalis::editor::analyst::ui
