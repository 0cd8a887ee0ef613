/*
 * Keeps one error value per thread behind a get and a set.
 */
#include "platform/last_error.h"

namespace zeph::sys {

namespace {
thread_local uint32_t t_lastError = 0;
}

uint32_t lastError() { return t_lastError; }
void setLastError(uint32_t value) { t_lastError = value; }

}  // namespace zeph::sys
