/*
 * Keeps the names in one process-wide value; names() throws NotConfigured until both hives and the
 * runtime prefix are non-empty.
 */
#include "platform/names.h"

#include <utility>

namespace zeph::platform {

namespace {
Names g_names;
}

void configure(Names names) { g_names = std::move(names); }

const Names& names()
{
    if (g_names.userHive.empty() || g_names.machineHive.empty() || g_names.runtimePrefix.empty())
        throw NotConfigured("Program nezadal umístění registru a běhové složky dřív, než je použil.");
    return g_names;
}

}  // namespace zeph::platform
