/*
 * Finds the user's special folders on Linux, each ending with a slash: an environment variable
 * first, then the user-dirs.dirs file under the config folder, then a fixed name under the home
 * folder. home() is the base of every fallback, so moving HOME moves all of them unless an XDG
 * variable overrides one. temp() builds on the cache folder and makes sure it is a real directory,
 * owned by the effective user and closed to others, before returning it. runtimeDir() falls back
 * to a per-user folder inside temp().
 */
#include "platform/folders.h"

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/names.h"
#include "platform/textcodec.h"

#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zeph::folders {

namespace {

// An unset variable and one set to the empty string both give "", so every caller treats an empty
// XDG value as absent.
std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

// A folder named in user-dirs.dirs (XDG_DESKTOP_DIR="$HOME/Desktop"), or "".
std::string userDir(const char* name)
{
    // The variable of the same name wins over the file, e.g. XDG_DESKTOP_DIR=/srv/d gives
    // "/srv/d/" without reading user-dirs.dirs.
    if (std::string v = env(name); !v.empty()) return fs::withTrailingSlash(v);
    std::string bytes;
    if (!fs::readFile(configHome() + "user-dirs.dirs", bytes)) return "";
    std::string prefix = std::string(name) + "=";
    for (const std::string& raw : text::splitLines(bytes)) {
        std::string line = text::trim(raw);
        if (line.rfind(prefix, 0) != 0) continue;
        std::string v = line.substr(prefix.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        // Only a leading $HOME is expanded: "$HOME/Desktop" becomes home() + "Desktop" because
        // home() already ends with a slash, and a bare "$HOME" becomes home() itself.
        if (v.rfind("$HOME", 0) == 0) v = home() + v.substr(v.size() > 5 && v[5] == '/' ? 6 : 5);
        // A relative or empty result is refused, so the caller falls back to its fixed name under
        // home.
        if (v.empty() || v[0] != '/') return "";
        return fs::withTrailingSlash(v);
    }
    return "";
}

}  // namespace

std::string home()
{
    std::string h = env("HOME");
    if (h.empty())
        if (passwd* pw = getpwuid(getuid())) h = pw->pw_dir;
    // With neither HOME nor a password entry the result is "/tmp/".
    return fs::withTrailingSlash(h.empty() ? "/tmp" : h);
}

std::string configHome()
{
    std::string v = env("XDG_CONFIG_HOME");
    return v.empty() ? home() + ".config/" : fs::withTrailingSlash(v);
}

std::string dataHome()
{
    std::string v = env("XDG_DATA_HOME");
    return v.empty() ? home() + ".local/share/" : fs::withTrailingSlash(v);
}

std::string documents()
{
    std::string v = userDir("XDG_DOCUMENTS_DIR");
    return v.empty() ? home() + "Documents/" : v;
}

std::string desktop()
{
    std::string v = userDir("XDG_DESKTOP_DIR");
    return v.empty() ? home() + "Desktop/" : v;
}

std::string localAppData()
{
    std::string v = env("XDG_CACHE_HOME");
    return v.empty() ? home() + ".cache/" : fs::withTrailingSlash(v);
}

std::string temp()
{
    const std::string dir = localAppData() + "Temp/";
    const std::string path = fs::withoutTrailingSlash(dir);
    struct stat st;
    // lstat, not stat, so a symbolic link is reported as a link below instead of being followed.
    // The mkdir result is not looked at; the second lstat decides whether a folder now exists.
    if (::lstat(path.c_str(), &st) != 0) {
        fs::createDirectories(localAppData());
        ::mkdir(path.c_str(), 0700);
        if (::lstat(path.c_str(), &st) != 0) throw FolderError("Nelze vytvořit dočasnou složku " + path + ".");
    }
    const std::string ownMade = " Program si pak vytvoří vlastní složku.";
    if (S_ISLNK(st.st_mode))
        throw FolderError("Dočasná složka " + path + " je odkaz na jiné místo; nebude použita. Smažte odkaz." + ownMade);
    if (!S_ISDIR(st.st_mode))
        throw FolderError("Dočasná složka " + path + " není složka; nebude použita. Smažte nebo přejmenujte tento soubor." + ownMade);
    if (st.st_uid != ::geteuid())
        throw FolderError("Dočasná složka " + path + " patří jinému uživateli; nebude použita. "
                          "Požádejte správce systému, aby ji smazal nebo vám ji předal." + ownMade);
    // The mask covers all group and other bits plus setuid, setgid and sticky; e.g. mode 0755
    // leaves 055, so the folder is closed below, while 0700 leaves 0 and returns at once.
    if ((st.st_mode & 07077) == 0) return dir;
    // Our own folder left open by an earlier mkdir -p or a restored backup: closed to others.
    // Through a descriptor of the folder itself, so a swap after the check cannot redirect it.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat now;
    // The dev/ino match ties the opened folder to the one lstat saw, and ownership is checked
    // again right before the chmod.
    bool closed = fd >= 0 && ::fstat(fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino &&
                  now.st_uid == ::geteuid() && ::fchmod(fd, 0700) == 0;
    if (fd >= 0) ::close(fd);
    if (!closed)
        throw FolderError("Dočasná složka " + path + " je přístupná ostatním a nelze ji uzavřít; nebude použita. "
                          "Nastavte jí práva jen pro sebe (chmod 700) nebo ji smažte.");
    return dir;
}

std::string runtimeDir()
{
    // Checked even where XDG gives the folder, so a program that never named it fails everywhere.
    const std::string& prefix = platform::names().runtimePrefix;
    std::string v = env("XDG_RUNTIME_DIR");
    if (!v.empty()) return fs::withTrailingSlash(v);
    // Example: prefix "app-" and uid 1000 give <temp>app-1000/; mkdir's result is not looked at,
    // so an existing folder is returned as it stands.
    std::string dir = temp() + prefix + std::to_string(getuid()) + "/";
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

std::string programPath()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    // readlink adds no terminator, so the length it returns bounds the string.
    return std::string(buf, n);
}

std::string programFolder() { return fs::folderOf(programPath()); }

}  // namespace zeph::folders
