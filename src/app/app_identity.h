// What the desktop knows the program by: its icon (the zeph_icon resource, linked into the
// program) and the desktop entry that launches it, so that a window is matched to its launcher.
#pragma once

#include "config/product.h"

class QIcon;

namespace zeph::app {

// The icon in every size the resource holds; null when zeph_icon is not linked.
QIcon applicationIcon();
// Sets the window icon (also the tray's and the About box's) and the desktop file name.
void setAppIdentity();

}  // namespace zeph::app
