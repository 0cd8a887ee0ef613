/*
 * Implements path helpers and file operations over POSIX calls, converting "\" to "/" through
 * toNative at each entry point. Writes go through a temporary file that makeTempFile creates in
 * the target's folder. That file is filled, flushed with fsync, and then renamed or linked onto
 * the target. copyFile and installFile share copyThroughTemp and differ only in the finish
 * callback, which sets the temporary file's mode and times before it is moved. setInstalledMode
 * relies on currentUmask, which reads /proc/self/status through readFile and falls back to a
 * mutex-guarded umask swap.
 */
#include "platform/files.h"

#include "platform/textcodec.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <mntent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utime.h>

namespace zeph::fs {

namespace stdfs = std::filesystem;

std::string toNative(const std::string& path)
{
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

std::string withTrailingSlash(const std::string& path)
{
    std::string p = toNative(path);
    // An empty path gets no slash, so "" stays "" rather than becoming the root "/".
    if (!p.empty() && p.back() != '/') p += '/';
    return p;
}

std::string withoutTrailingSlash(const std::string& path)
{
    std::string p = toNative(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string fileName(const std::string& path)
{
    std::string p = toNative(path);
    size_t s = p.find_last_of('/');
    // With no separator the whole path is the name; "a/b.txt" gives "b.txt".
    return s == std::string::npos ? p : p.substr(s + 1);
}

std::string folderOf(const std::string& path)
{
    std::string p = toNative(path);
    size_t s = p.find_last_of('/');
    // Keeps the trailing separator, so "a/b.txt" gives "a/" and a bare name gives "".
    return s == std::string::npos ? std::string() : p.substr(0, s + 1);
}

std::string extension(const std::string& path)
{
    std::string n = fileName(path);
    // The dot is searched only in the name, so "dir.d/file" gives "" and ".bashrc" gives
    // ".bashrc".
    size_t d = n.find_last_of('.');
    return d == std::string::npos ? std::string() : n.substr(d);
}

std::string join(const std::string& folder, const std::string& name)
{
    // An empty folder yields the name alone rather than "/name".
    if (folder.empty()) return toNative(name);
    return withTrailingSlash(folder) + toNative(name);
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(toNative(path).c_str(), &st) == 0;
}

bool isDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(toNative(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path)
{
    struct stat st;
    return ::stat(toNative(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<uint64_t> fileSize(const std::string& path)
{
    struct stat st;
    // stat follows symlinks; a directory, or a link to one, reports no size.
    if (::stat(toNative(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    return uint64_t(st.st_size);
}

std::optional<std::time_t> modificationTime(const std::string& path)
{
    struct stat st;
    if (::stat(toNative(path).c_str(), &st) != 0) return std::nullopt;
    return st.st_mtime;
}

bool setModificationTime(const std::string& path, std::time_t when)
{
    struct utimbuf t{when, when};
    return ::utime(toNative(path).c_str(), &t) == 0;
}

bool isReadOnly(const std::string& path)
{
    struct stat st;
    if (::stat(toNative(path).c_str(), &st) != 0) return false;
    // Read-only only when no write bit is set for anyone; a path that cannot be stat'ed reports
    // false.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool setReadOnly(const std::string& path, bool readOnly)
{
    struct stat st;
    std::string p = toNative(path);
    if (::stat(p.c_str(), &st) != 0) return false;
    mode_t m = st.st_mode & 07777;
    // Clearing removes all three write bits, but setting restores only the owner's, so 0444
    // becomes 0644.
    m = readOnly ? (m & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (m | S_IWUSR);
    return ::chmod(p.c_str(), m) == 0;
}

namespace {
// Recursive wildcard matcher. For "a*c" against "abbc", the star tries each start k from 1 to 4,
// and k=3 lets "c" match the final character.
bool matchFrom(const std::string& n, size_t i, const std::string& m, size_t j)
{
    while (j < m.size()) {
        if (m[j] == '*') {
            while (j < m.size() && m[j] == '*') ++j;
            // A trailing star matches whatever is left of the name, including nothing.
            if (j == m.size()) return true;
            for (size_t k = i; k <= n.size(); ++k)
                if (matchFrom(n, k, m, j)) return true;
            return false;
        }
        if (i >= n.size()) return false;
        if (m[j] != '?' && m[j] != n[i]) return false;
        ++i;
        ++j;
    }
    // The match succeeds only when the name is used up together with the mask.
    return i == n.size();
}
}  // namespace

bool matchMask(const std::string& name, const std::string& mask, bool caseSensitive)
{
    // Shortcut: "*.*" passed through matchFrom would require a dot, so "README" would fail without
    // this line.
    if (mask == "*" || mask == "*.*") return true;
    // "*.ext" also matches a name without a dot when ext is "*"; otherwise plain wildcards.
    if (caseSensitive) return matchFrom(name, 0, mask, 0);
    // Both sides are upper-cased through text::toUpper, so case folding follows that codec.
    return matchFrom(text::toUpper(name), 0, text::toUpper(mask), 0);
}

std::vector<DirEntry> list(const std::string& folder, const std::string& mask, bool caseSensitive)
{
    std::vector<DirEntry> out;
    // An empty folder means the current directory.
    DIR* d = ::opendir(toNative(folder.empty() ? "." : folder).c_str());
    if (!d) return out;
    std::string base = withTrailingSlash(folder.empty() ? "." : folder);
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (!matchMask(n, mask, caseSensitive)) continue;
        // isDirectory follows symlinks, so a link to a folder is listed as a directory.
        out.push_back({n, isDirectory(base + n)});
    }
    ::closedir(d);
    // Sorted by byte comparison because readdir returns entries in no fixed order.
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return out;
}

bool createDirectories(const std::string& path)
{
    std::error_code ec;
    std::string p = toNative(path);
    if (p.empty()) return false;
    // The error is ignored and the result is judged by whether the folder exists afterwards, so an
    // existing folder yields true.
    stdfs::create_directories(p, ec);
    return isDirectory(p);
}

namespace {

// Copies through a temporary file in the target folder, then gives it its mode and moves it
// onto the target (or links it there when the target must not exist yet).
bool copyThroughTemp(const std::string& src, const std::string& dst, bool failIfExists,
                     const std::function<void(const std::string& temp, const struct stat& source)>& finish)
{
    // Only an early exit; the link() step below decides the outcome if the target appears later.
    if (failIfExists && exists(dst)) return false;
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(in);
        return false;
    }
    // The temporary file sits in the target's folder so the final rename or link stays on one file
    // system; for "x.conf" it is named like ".x.conf.AbC123".
    std::string tmp = makeTempFile(folderOf(dst).empty() ? "." : folderOf(dst), "." + fileName(dst) + ".");
    if (tmp.empty()) {
        ::close(in);
        return false;
    }
    // New and empty: not truncated, which ext4 answers by writing the whole file out on close.
    int out = ::open(tmp.c_str(), O_WRONLY | O_CLOEXEC);
    bool ok = out >= 0;
    std::vector<char> buf(1 << 20);
    while (ok) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        // Interrupted reads are retried; any other error or end of file ends the loop, and only
        // end of file counts as success.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // Loops over short writes until the whole chunk is written.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf.data() + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
    }
    ::close(in);
    if (out >= 0) {
        // fsync runs before the move so the data is on disk before the target name points at it; a
        // failing close also fails the copy.
        ok = ok && ::fsync(out) == 0;
        ok = (::close(out) == 0) && ok;
    }
    if (ok) {
        // finish adjusts the temporary file before it gets the target's name; its own failures are
        // not checked.
        finish(tmp, st);
        if (failIfExists) {
            // link() fails when the target appeared meanwhile: no overwrite race.
            ok = ::link(tmp.c_str(), dst.c_str()) == 0;
            ::unlink(tmp.c_str());
        } else {
            // rename replaces an existing target in one step.
            ok = ::rename(tmp.c_str(), dst.c_str()) == 0;
        }
    }
    // Any failure removes the temporary file; after link() it has already been unlinked.
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

bool startsAsProgram(const std::string& path)
{
    // O_NONBLOCK keeps opening a FIFO from blocking.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char head[4] = {};
    ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    // True for an ELF magic number or a "#!" script line.
    return (n == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) || (n >= 2 && head[0] == '#' && head[1] == '!');
}

}  // namespace

bool copyFile(const std::string& from, const std::string& to, bool failIfExists)
{
    // Copies all permission bits, including setuid, setgid and sticky, along with the access and
    // modification times.
    return copyThroughTemp(toNative(from), toNative(to), failIfExists, [](const std::string& tmp, const struct stat& st) {
        ::chmod(tmp.c_str(), st.st_mode & 07777);
        struct utimbuf t{st.st_atime, st.st_mtime};
        ::utime(tmp.c_str(), &t);
    });
}

unsigned currentUmask()
{
    // The status file tells it without the set-and-restore race of umask().
    std::string status;
    if (readFile("/proc/self/status", status)) {
        size_t at = status.find("\nUmask:");
        // The offset 8 skips "\nUmask:" and the tab after it; the value is octal, so "0022" gives
        // 18, which is 022.
        if (at != std::string::npos) return unsigned(std::strtoul(status.c_str() + at + 8, nullptr, 8)) & 0777;
    }
    // The mutex serializes this function's own set-and-restore of the mask.
    static std::mutex m;
    std::lock_guard lock(m);
    mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

bool setInstalledMode(const std::string& file, const std::string& target, bool executable)
{
    const std::string f = toNative(file);
    struct stat old;
    // Only an existing regular target, found through symlinks, passes its mode on.
    if (::stat(toNative(target).c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        // The owner is changed only when running as root, and a failed chown is ignored.
        if (::geteuid() == 0 && ::chown(f.c_str(), old.st_uid, old.st_gid) != 0) {
            // The mode still matters more than the owner.
        }
        return ::chmod(f.c_str(), old.st_mode & 07777) == 0;
    }
    // Under umask 022 this gives 0755 for programs and 0644 for other files.
    mode_t mode = (executable || startsAsProgram(f)) ? 0777 : 0666;
    return ::chmod(f.c_str(), mode & ~mode_t(currentUmask())) == 0;
}

bool installFile(const std::string& from, const std::string& to)
{
    const std::string dst = toNative(to);
    return copyThroughTemp(toNative(from), dst, false, [&](const std::string& tmp, const struct stat& st) {
        // The target is dst, so a replaced file's mode survives the copy; the result is not
        // checked.
        setInstalledMode(tmp, dst);
        struct utimbuf t{st.st_atime, st.st_mtime};
        ::utime(tmp.c_str(), &t);
    });
}

bool moveFile(const std::string& from, const std::string& to, bool replace)
{
    std::string src = toNative(from), dst = toNative(to);
    if (!exists(src)) return false;
    if (!replace && exists(dst)) return false;
    if (::rename(src.c_str(), dst.c_str()) == 0) return true;
    // Falls back to copying only across file systems (EXDEV) and never for directories.
    if (errno != EXDEV || isDirectory(src)) return false;
    // Passes !replace as failIfExists, so the no-overwrite case uses the link() path.
    if (!copyFile(src, dst, !replace)) return false;
    // The source is removed only after the copy succeeded.
    return ::unlink(src.c_str()) == 0;
}

bool removeFile(const std::string& path) { return ::unlink(toNative(path).c_str()) == 0; }

bool removeTree(const std::string& path)
{
    std::error_code ec;
    // The error_code overload does not throw, and a path that does not exist is not an error.
    stdfs::remove_all(toNative(path), ec);
    return !ec;
}

std::optional<uint64_t> freeBytes(const std::string& path)
{
    struct statvfs v;
    if (::statvfs(toNative(path).c_str(), &v) != 0) return std::nullopt;
    // f_bavail counts blocks available to unprivileged users, in units of f_frsize.
    return uint64_t(v.f_bavail) * uint64_t(v.f_frsize);
}

std::string mountPoint(const std::string& path)
{
    std::error_code ec;
    // Resolves symlinks in the existing part of the path and uses the path as given when that
    // fails.
    stdfs::path p = stdfs::weakly_canonical(toNative(path), ec);
    if (ec) p = toNative(path);
    struct stat st;
    while (::stat(p.c_str(), &st) != 0 && p.has_parent_path() && p != p.parent_path()) p = p.parent_path();
    dev_t dev = st.st_dev;
    // Walk up while the parent is on the same device.
    while (p.has_parent_path() && p != p.parent_path()) {
        struct stat pst;
        // A parent on another device marks the boundary; for "/home/u/f" with /home mounted
        // separately the result is "/home/".
        if (::stat(p.parent_path().c_str(), &pst) != 0 || pst.st_dev != dev) break;
        p = p.parent_path();
    }
    return withTrailingSlash(p.string());
}

std::string makeTempFile(const std::string& folder, const std::string& prefix)
{
    std::string tmpl = withTrailingSlash(folder.empty() ? "." : folder) + prefix + "XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // mkostemp replaces the six X characters and creates the file exclusively with mode 0600.
    int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) return "";
    ::close(fd);
    return buf.data();
}

bool readFile(const std::string& path, std::string& out)
{
    // out is cleared first; after a read error it may still hold the bytes read so far.
    out.clear();
    int fd = ::open(toNative(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Reads until end of file instead of trusting st_size, which is 0 for /proc files such as the
    // status file read by currentUmask.
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, n);
    }
    ::close(fd);
    return true;
}

bool writeFile(const std::string& path, const std::string& data)
{
    std::string dst = toNative(path);
    std::string dir = folderOf(dst).empty() ? "." : folderOf(dst);
    std::string tmp = makeTempFile(dir, "." + fileName(dst) + ".");
    if (tmp.empty()) return false;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool ok = fd >= 0;
    for (size_t done = 0; ok && done < data.size();) {
        ssize_t w = ::write(fd, data.data() + done, data.size() - done);
        if (w < 0 && errno == EINTR) continue;
        // A failed or zero-byte write sets ok to false, which ends the loop.
        if (w <= 0) ok = false;
        else done += w;
    }
    if (fd >= 0) {
        ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
    }
    struct stat st;
    // Keeps an existing target's mode; a new file gets 0644 instead of the temporary file's 0600,
    // without applying the umask.
    mode_t mode = ::stat(dst.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    ::chmod(tmp.c_str(), mode);
    // The file is renamed onto the target only if every write, the fsync and the close succeeded.
    ok = ok && ::rename(tmp.c_str(), dst.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

}  // namespace zeph::fs
