/*
 * Writes and reads files for the root-run helper so that no link or path part can send a write
 * elsewhere. WriteConfined first checks the relative path with SafeRelativeParts. It then walks
 * down from the opened folder one directory descriptor at a time, each opened with O_NOFOLLOW. It
 * writes the bytes into a randomly named file in the last folder and renames that file over the
 * target. Fd closes each descriptor when it is replaced or leaves scope. ReadRegularFile is the
 * bounded reading side.
 */
#include "netupdate/helper/confined.h"


#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace zeph::nusetup {

namespace {

// Owns one descriptor and closes it on destruction. Move-assignment swaps, so in "dir =
// std::move(next)" the old folder's descriptor ends up in next and is closed when next goes out of
// scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { if (fd_ >= 0) ::close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(Fd&& o) noexcept { std::swap(fd_, o.fd_); return *this; }
    int get() const { return fd_; }

private:
    int fd_;
};

// write may store fewer bytes than asked, hence the loop. An interrupted call is retried. A zero
// or failing write gives false, so the caller never renames a partly written file into place.
bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += size_t(w);
    }
    return true;
}

// Reads errno at once, so it must be called before any other call that could change errno; the
// failure path builds its message before unlinkat for that reason.
std::string failed(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

// Appending a separator makes the last part end like the others, so every part meets the same
// checks: "a//b" and "a/" both yield an empty part and give nullopt, while "a\b" gives {"a","b"}.
std::optional<std::vector<std::string>> SafeRelativeParts(const std::string& relative)
{
    if (relative.empty() || relative[0] == '/' || relative[0] == '\\') return std::nullopt;
    std::vector<std::string> parts;
    std::string cur;
    for (char c : relative + '/') {
        if (c != '/' && c != '\\') {
            cur += c;
            continue;
        }
        if (cur.empty() || cur == "." || cur == "..") return std::nullopt;
        parts.push_back(cur);
        cur.clear();
    }
    return parts;
}

bool IsProgram(const std::string& bytes) { return bytes.starts_with("\x7f" "ELF") || bytes.starts_with("#!"); }

std::string WriteConfined(const std::string& folder, const std::string& relative, const std::string& bytes)
{
    const auto parts = SafeRelativeParts(relative);
    if (!parts) return "not a path inside the program folder";
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return failed(folder);
    // Only root can hand a file to uid 0, so ownership is changed only when running as root.
    const bool root = ::geteuid() == 0;
    for (size_t i = 0; i + 1 < parts->size(); ++i) {
        const std::string& part = (*parts)[i];
        // Only a folder this call created gets its owner and an explicit 0755, because mkdirat's
        // mode is cut by the umask. An existing folder is entered as it is, and the O_NOFOLLOW
        // openat refuses it if it is a link.
        if (::mkdirat(dir.get(), part.c_str(), 0755) == 0) {
            if (root) ::fchownat(dir.get(), part.c_str(), 0, 0, AT_SYMLINK_NOFOLLOW);
            ::fchmodat(dir.get(), part.c_str(), 0755, 0);
        }
        Fd next(::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) return failed(part);
        dir = std::move(next);
    }
    const std::string& leaf = parts->back();
    struct stat old{};
    mode_t mode = IsProgram(bytes) ? 0755 : 0644;
    // A link, folder or other non-regular thing at the leaf name is refused rather than replaced.
    // A regular file's mode is kept minus group and other write: 0664 becomes 0644, 0775 becomes
    // 0755.
    if (::fstatat(dir.get(), leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(old.st_mode)) return relative + " is not a regular file";
        mode = old.st_mode & 07777 & ~mode_t(022);
    } else if (errno != ENOENT) {
        return failed(relative);
    }
    std::mt19937_64 random(std::random_device{}());
    std::string temp;
    Fd out;
    // O_EXCL with O_NOFOLLOW never opens a name that already exists, whether left over or placed
    // there, so up to 16 random names are tried. The leaf is cut to 64 characters so a long name
    // still leaves room for the suffix.
    for (int attempt = 0; attempt < 16 && out.get() < 0; ++attempt) {
        temp = "." + leaf.substr(0, 64) + ".nusetup-" + std::to_string(random() % 1000000000);
        out = Fd(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    }
    if (out.get() < 0) return failed(relative);
    // Owner and mode are set on the open descriptor, and fsync runs, before the rename. The target
    // name therefore only ever points at complete bytes with their final mode; on any failure the
    // temporary file is unlinked and the target stays as it was.
    const bool ok = writeAll(out.get(), bytes) && (!root || ::fchown(out.get(), 0, 0) == 0) && ::fchmod(out.get(), mode) == 0 &&
                    ::fsync(out.get()) == 0 && ::renameat(dir.get(), temp.c_str(), dir.get(), leaf.c_str()) == 0;
    if (!ok) {
        const std::string why = failed(relative);
        ::unlinkat(dir.get(), temp.c_str(), 0);
        return why;
    }
    return "";
}

// O_NONBLOCK keeps the open from waiting on a FIFO for a writer; fstat then refuses anything but a
// regular file. The limit is checked against the size at open and again while reading, since the
// file may grow in between.
bool ReadRegularFile(const std::string& path, std::string& out, size_t limit)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st{};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > limit) return false;
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (out.size() + size_t(n) > limit) return false;
        out.append(buf, size_t(n));
    }
}

}  // namespace zeph::nusetup
