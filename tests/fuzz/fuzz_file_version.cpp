// The fixed version record of a program file: PE version resources and the ELF note of our
// own executables, read from any bytes the update engine may find in a local file.
#include "fuzz_support.h"
#include "netupdate/file_version.h"

#include <string>

using namespace zeph;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string dir = fuzz::freshFolder("version");
    const std::string file = dir + "/program.exe";
    fuzz::writeBytes(file, data, size);
    const nu::FileVersion v = nu::GetFileVersion(file);
    const bool executable = size >= 4 && ((data[0] == 'M' && data[1] == 'Z') || std::string(reinterpret_cast<const char*>(data), 4) == "\x7f" "ELF");
    FUZZ_CHECK(!v.valid() || executable, nu::VersionString(v));
    nu::VersionString(v);
    return 0;
}
