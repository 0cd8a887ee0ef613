// Libraries that only some operations need (Jet databases, cabinets and help files, package
// bodies), opened on their first use instead of being linked: every linked library costs each
// start of a program its loading and relocation.
#pragma once

#include <dlfcn.h>

namespace zeph::ondemand {

// The library by its versioned file name, loaded for the rest of the process; nullptr when it
// cannot be loaded.
inline void* open(const char* soname) { return dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

// Looks an entry point up by name; false when the library lacks it.
template <typename F>
bool bind(void* library, const char* name, F& fn)
{
    fn = library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
    return fn != nullptr;
}

}  // namespace zeph::ondemand
