/*
 * Loads libmspack at most once and hands out its decompressor entry points.
 */
#include "platform/mspack_on_demand.h"

#include "platform/on_demand.h"

namespace zeph::ondemand {

const Mspack* mspack()
{
    // The static is set by a lambda run once, on the first call; if the library or any lookup
    // fails, every later call also gets nullptr, with no retry.
    static const Mspack* const loaded = [] {
        static Mspack m;
        void* lib = open("libmspack.so.0");
        bool ready = bind(lib, "mspack_create_cab_decompressor", m.createCab) &&
                     bind(lib, "mspack_destroy_cab_decompressor", m.destroyCab) &&
                     bind(lib, "mspack_create_szdd_decompressor", m.createSzdd) &&
                     bind(lib, "mspack_destroy_szdd_decompressor", m.destroySzdd) &&
                     bind(lib, "mspack_create_chm_decompressor", m.createChm) &&
                     bind(lib, "mspack_destroy_chm_decompressor", m.destroyChm);
        return ready ? &m : nullptr;
    }();
    return loaded;
}

}  // namespace zeph::ondemand
