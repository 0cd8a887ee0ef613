/*
 * Keeps the release serial in the program folder's serial file. InstalledSerial reads at most 32
 * bytes from a regular file, opened without following a link, and parses them, giving 0 on any
 * failure. RecordInstalledSerial compares against that before writing, so the recorded serial only
 * rises.
 */
#include "netupdate/installed_release.h"

#include "netupdate/helper_contract.h"
#include "platform/files.h"
#include "signing/trust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zeph::nu {

uint32_t InstalledSerial(const std::string& programFolder)
{
    const std::string path = fs::withTrailingSlash(programFolder) + helper::kInstalledSerialFile;
    // A link or a device there is nobody's serial.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[32];
    struct stat st{};
    ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::read(fd, buf, sizeof buf) : -1;
    ::close(fd);
    return n > 0 ? sign::parseSerial(std::string(buf, size_t(n))) : 0;
}

bool RecordInstalledSerial(const std::string& programFolder, uint32_t serial)
{
    // An equal or lower serial counts as recorded: with 7 on file, serial 5 returns true and
    // nothing is written.
    if (serial <= InstalledSerial(programFolder)) return true;
    const std::string path = fs::withTrailingSlash(programFolder) + helper::kInstalledSerialFile;
    if (!fs::writeFile(path, std::to_string(serial) + "\n")) return false;
    ::chmod(path.c_str(), 0644);  // every user reads it, whatever the writer's umask
    return true;
}

}  // namespace zeph::nu
