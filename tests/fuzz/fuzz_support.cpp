/*
 * Helpers shared by the fuzz targets. One scratch folder per process is made on first use under
 * TMPDIR (or /tmp) and removed at exit, and freshFolder hands each target an emptied subfolder of
 * it. writeBytes puts input on disk, listTree reports what a run left behind, fields splits input
 * at NUL bytes, and shown prints bytes readably in the messages of fail, which aborts.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace zeph::fuzz {

namespace stdfs = std::filesystem;

void fail(const char* property, const std::string& detail)
{
    std::fprintf(stderr, "fuzz property broken: %s\n  %s\n", property, detail.c_str());
    // Aborting makes the fuzzer record the input as a crash.
    std::abort();
}

const std::string& scratch()
{
    // Never destroyed: the exit handler below still needs it.
    static const std::string* path = [] {
        const char* tmp = std::getenv("TMPDIR");
        auto* p = new std::string(std::string(tmp && *tmp ? tmp : "/tmp") + "/zeph-fuzz-XXXXXX");
        if (!mkdtemp(p->data())) fail("mkdtemp", *p);
        std::atexit([] {
            std::error_code ec;
            stdfs::remove_all(scratch(), ec);
        });
        return p;
    }();
    return *path;
}

std::string freshFolder(const std::string& name)
{
    std::string dir = scratch() + "/" + name;
    std::error_code ec;
    // Whatever an earlier run left is removed, so each run starts from an empty folder.
    stdfs::remove_all(dir, ec);
    stdfs::create_directories(dir, ec);
    if (ec) fail("create_directories", dir + ": " + ec.message());
    return dir;
}

void writeBytes(const std::string& path, const void* data, size_t size)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail("open", path);
    const char* p = static_cast<const char*>(data);
    // The loop covers partial writes; a write that returns zero or fails aborts.
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n <= 0) fail("write", path);
        p += n;
        size -= size_t(n);
    }
    ::close(fd);
}

std::vector<std::string> listTree(const std::string& root)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = stdfs::recursive_directory_iterator(root, ec); !ec && it != stdfs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string rel = stdfs::relative(it->path(), root, ec).string();
        // Folders end in "/" so they can be told from files, and sorting gives a stable order to
        // compare.
        if (it->is_directory(ec) && !it->is_symlink(ec)) rel += "/";
        out.push_back(rel);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> fields(const uint8_t* data, size_t size, size_t maxFields)
{
    // One field always exists, even for empty input. Once maxFields is reached, further NULs stay
    // in the last field: "a\0b\0c" with 2 gives "a" and "b\0c".
    std::vector<std::string> out(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && out.size() < maxFields) out.emplace_back();
        else out.back() += char(data[i]);
    }
    return out;
}

std::string shown(const std::string& bytes)
{
    std::string out = "\"";
    for (unsigned char c : bytes) {
        // A newline byte is shown as \x0a, and a quote as \".
        if (c == '\\' || c == '"') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out + "\"";
}

}  // namespace zeph::fuzz
