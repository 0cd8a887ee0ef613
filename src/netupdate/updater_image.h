// The updater helper program nusetup as the programs carry it: its bytes compressed in the SZDD
// format, which WriteUpdaterHelper writes out as "nusetup._" and expands. Made by the build
// (the library zeph_updater_image) from the nusetup built with the program.
#pragma once

#include <string_view>

namespace zeph::nu {

std::string_view UpdaterImage();

}  // namespace zeph::nu
