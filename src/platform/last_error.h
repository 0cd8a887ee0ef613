// The calling thread's last error value, as programs of the Windows family leave it for their
// callers (GetLastError / SetLastError). Each thread has its own; it starts at 0.
#pragma once

#include <cstdint>

namespace zeph::sys {

uint32_t lastError();
void setLastError(uint32_t value);

}  // namespace zeph::sys
