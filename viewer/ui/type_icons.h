#pragma once
// The scan list's 16-pixel images, one per value type (the row's canonical VARTYPE).

#include <QIcon>

#include "platform/com/variant.h"

namespace orvalis::viewer::ui {

const QIcon& TypeIcon(VARTYPE vt);
// The program's own icon (window and desktop).
QIcon AppIcon();

}  // namespace orvalis::viewer::ui
