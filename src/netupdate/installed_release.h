// The release serial kept with the installation, so that no user (a new one, or one whose
// settings were reset) accepts a signed release older than the one installed.
#pragma once

#include <cstdint>
#include <string>

namespace zeph::nu {

// The serial in the program folder's serial file; 0 when there is none (or it is no number).
uint32_t InstalledSerial(const std::string& programFolder);
// Raises the recorded serial to serial (an older one leaves it); false when it cannot be written.
bool RecordInstalledSerial(const std::string& programFolder, uint32_t serial);

}  // namespace zeph::nu
