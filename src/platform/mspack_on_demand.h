// libmspack's entry points (cabinets, SZDD files, compiled help files), looked up when the first
// archive is opened.
#pragma once

#include <mspack.h>

namespace zeph::ondemand {

struct Mspack {
    mscab_decompressor* (*createCab)(mspack_system*);
    void (*destroyCab)(mscab_decompressor*);
    msszdd_decompressor* (*createSzdd)(mspack_system*);
    void (*destroySzdd)(msszdd_decompressor*);
    mschm_decompressor* (*createChm)(mspack_system*);
    void (*destroyChm)(mschm_decompressor*);
};

// Loaded once for the process; nullptr when libmspack cannot be loaded.
const Mspack* mspack();

}  // namespace zeph::ondemand
