#pragma once
// The editor's images, drawn at run time: the tree's images by index, one image per tag data
// type for the list, the toolbar's command images and the splash picture.

#include <QIcon>
#include <QPixmap>

namespace orvalis::editor::ui {

QIcon TreeImage(int index);
QIcon DataTypeImage(int dataType);
// Null icon for a command without an image.
QIcon CommandImage(int commandId);
QPixmap SplashPicture();

}  // namespace orvalis::editor::ui
