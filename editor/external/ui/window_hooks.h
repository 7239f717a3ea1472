#pragma once
// The running editor's answers to other programs, on its window: AutoDiscovery runs a command of
// the main window, a second start brings the window (or the dialog open over it) forward, and the
// open dialog describes itself. Calls come from the local server's threads and are handed to the
// user-interface thread.

#include <functional>

#include "editor/external/editor_instance.h"

class QWidget;

namespace orvalis::editor::external::ui {

// `openDiscovery` runs on the user-interface thread.
EditorHooks WindowHooks(QWidget* mainWindow, std::function<void()> openDiscovery);

}  // namespace orvalis::editor::external::ui
