#include "platform/openfiles.h"

#include "platform/files.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zeph::proc {

namespace {

bool isNumber(const char* s)
{
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// Whether a descriptor folder /proc/<pid>/fd holds the file. stat() through each link reaches
// the open file itself, so a renamed or hard-linked file is found as well.
bool holds(int fdFolder, dev_t dev, ino_t ino)
{
    DIR* dir = fdopendir(fdFolder);
    if (!dir) {
        close(fdFolder);
        return false;
    }
    bool found = false;
    while (dirent* e = readdir(dir)) {
        if (!isNumber(e->d_name)) continue;
        struct stat st;
        if (fstatat(dirfd(dir), e->d_name, &st, 0) == 0 && st.st_dev == dev && st.st_ino == ino && S_ISREG(st.st_mode)) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

std::vector<pid_t> processesHolding(const std::string& path)
{
    std::vector<pid_t> holders;
    struct stat target;
    if (stat(fs::toNative(path).c_str(), &target) != 0) return holders;
    DIR* proc = opendir("/proc");
    if (!proc) return holders;
    while (dirent* e = readdir(proc)) {
        if (!isNumber(e->d_name)) continue;
        int fds = openat(dirfd(proc), (std::string(e->d_name) + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fds < 0) continue;  // ended meanwhile, or another user's
        if (holds(fds, target.st_dev, target.st_ino)) holders.push_back(pid_t(std::atoi(e->d_name)));
    }
    closedir(proc);
    return holders;
}

}  // namespace zeph::proc
