#include "dbupdate/downloader.h"

#include "config/updatesite.h"
#include "dbupdate/package.h"
#include "netlib/transfer.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/textcodec.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zeph::dbu {

namespace {

// The partial file of a package, written at its end; the body continues it after a range
// request, or replaces it when the server sends the whole package again.
class PartialFile : public net::Sink {
public:
    int fd = -1;
    int64_t offset = 0;  // bytes of the partial file
    bool continued = false;  // the body went on from the partial file of an earlier transfer
    bool writeFailed = false;
    bool aborted = false;
    PackageDownloader* owner = nullptr;
    DownloadProgress* progress = nullptr;
    int64_t doneBefore = 0;
    int64_t limit = 0;       // > 0: the package is this long, a longer body is no package
    bool tooLong = false;

    bool begin(long status, int64_t length) override
    {
        continued = status == 206 && offset > 0;
        if (status == 200 && offset > 0) {
            // The server ignored the range: the whole package comes again.
            if (::ftruncate(fd, 0) != 0) {
                writeFailed = true;
                return false;
            }
            offset = 0;
        }
        // Announced beyond the limit: not one byte of it is fetched.
        if (limit > 0 && (status == 200 || status == 206) && length > 0 && offset + length > limit) tooLong = true;
        return !tooLong;
    }

    bool write(const char* data, size_t n) override
    {
        if (limit > 0 && offset + int64_t(n) > limit) {
            tooLong = true;
            return false;
        }
        for (size_t done = 0; done < n;) {
            ssize_t w = ::pwrite(fd, data + done, n - done, offset);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                writeFailed = true;
                return false;
            }
            done += size_t(w);
            offset += w;
        }
        return true;
    }

    bool carryOn() override
    {
        if (owner->abort.load()) {
            aborted = true;
            return false;
        }
        if (owner->onProgress) {
            progress->packageDone = offset;
            progress->allDone = doneBefore + offset;
            owner->onProgress(*progress);
        }
        return true;
    }
};

// Whether the file is a whole package: a plausible trailer, and a body that inflates to the
// stored size with the stored checksum.
bool isWholePackage(const std::string& path)
{
    try {
        return VerifyPackage(path);
    } catch (const PackageError&) {
        return false;
    }
}

// Whether a file cut off in the middle can be the beginning of a package: a zlib header.
bool startsLikePackage(const std::string& path)
{
    unsigned char head[2];
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool two = ::read(fd, head, 2) == 2;
    ::close(fd);
    return two && (head[0] & 0x0F) == 8 && (head[0] >> 4) <= 7 && ((head[0] << 8) | head[1]) % 31 == 0;
}

// What the server answered, for the user: "HTTP 200, text/html, 171 B".
std::string serverAnswer(const net::Outcome& got, int64_t bytes)
{
    std::string answer = "HTTP " + std::to_string(got.status);
    if (!got.contentType.empty()) answer += ", " + got.contentType;
    return answer + ", " + std::to_string(bytes) + " B";
}

}  // namespace

std::vector<DownloadJobEntry> ReadDownloadJob(const std::string& jobFile)
{
    ini::Document doc = ini::Document::load(jobFile);
    std::vector<DownloadJobEntry> job;
    for (size_t i = 0;; ++i) {
        std::string section = "Up_" + std::to_string(i);
        if (!doc.hasSection(section)) break;
        DownloadJobEntry e;
        e.capt = doc.get(section, "Capt", "");
        e.dest = doc.get(section, "Dest", "");
        std::string size = doc.get(section, "Size", "0");
        char* end = nullptr;
        long long v = std::strtoll(size.c_str(), &end, 10);
        e.size = (end && *end == '\0') ? v : 0;
        job.push_back(e);
    }
    return job;
}

PackageDownloader::One PackageDownloader::fetch(net::Transfer& transfer, const DownloadJobEntry& e,
                                                const std::string& urlName, DownloadProgress& p)
{
    std::string folder = fs::withTrailingSlash(fs::toNative(e.dest));
    std::string part = folder + e.capt + ".dzp.part";
    std::string final = folder + e.capt + ".dzp";
    auto keep = [&] {
        if (fs::moveFile(part, final, true)) return One::Done;
        if (onMessage) onMessage("Nelze přejmenovat soubor " + part + ".");
        return One::Failed;
    };
    // The catalogue's size is only a hint, so no length tells that a partial file is complete;
    // one that already verifies needs only its name.
    if (fs::fileSize(part).value_or(0) > 0 && isWholePackage(part)) return keep();

    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (onMessage) onMessage("Nelze vytvořit soubor " + part + ".");
        return One::Failed;
    }
    PartialFile t;
    t.fd = fd;
    t.offset = int64_t(fs::fileSize(part).value_or(0));
    t.limit = sizeIsSigned && e.size > 0 ? e.size : 0;
    if (t.limit > 0 && t.offset > t.limit && ::ftruncate(fd, 0) == 0) t.offset = 0;
    t.owner = this;
    t.progress = &p;
    t.doneBefore = doneBefore_;

    net::Outcome got;
    bool whole = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        net::Limits limits;
        limits.direct = true;
        limits.connectTimeoutMs = 30000;
        limits.bufferBytes = 512L * 1024;
        limits.from = t.offset;
        got = net::get(transfer, site::packageUrl(server_, net::escapeUrlPart(urlName)), t, limits);
        // The partial file does not fit the server's package, or continuing it gave no package
        // (the server's file changed meanwhile): fetch it whole once more.
        bool retry = got.kind == net::Outcome::Kind::HttpError && got.status == 416 && t.offset > 0;
        if (got.ok() && !t.writeFailed) {
            whole = isWholePackage(part);
            retry = !whole && t.continued;
        }
        if (!retry || ::ftruncate(fd, 0) != 0) break;
        t.offset = 0;
    }
    // No flush to disk here: a package is checked by its checksum before anything is installed
    // from it, so a package torn by a power cut can never reach a database.
    ::close(fd);
    p.packageDone = t.offset;
    p.allDone = doneBefore_ + t.offset;
    if (onProgress) onProgress(p);

    if (t.aborted) return One::Aborted;
    if (t.tooLong) {
        // Never kept to be continued: no more of it can make it the signed package.
        fs::removeFile(part);
        if (onMessage)
            onMessage("Balíček " + e.capt + ": server posílá víc než " + std::to_string(e.size) +
                      " B, které uvádí podepsaný katalog; stahování bylo přerušeno a stažená data zahozena.");
        return One::Failed;
    }
    if (got.kind == net::Outcome::Kind::HttpError && got.status == 404) {
        if (t.offset == 0) fs::removeFile(part);
        return One::NotFound;
    }
    if (got.ok() && !t.writeFailed) {
        if (whole) return keep();
        // Never kept to be continued: more of it would not make it a package.
        fs::removeFile(part);
        if (onMessage)
            onMessage("Balíček " + e.capt + ": server odpověděl „" + serverAnswer(got, t.offset) +
                      "“, to ale nebyl platný balíček; stažená data byla zahozena.");
        return One::Failed;
    }
    // Cut off, or refused (an error page never reaches the file): the part stays for the next
    // run unless what arrived cannot be the beginning of a package.
    bool bodyArrived = got.status == 200 || got.status == 206;
    if (t.offset == 0 || (bodyArrived && (got.contentType.rfind("text/", 0) == 0 || !startsLikePackage(part))))
        fs::removeFile(part);
    if (onMessage)
        onMessage("Balíček " + e.capt + " se nepodařilo stáhnout: " +
                  (t.writeFailed ? "nelze zapisovat do souboru " + part : got.error) + ".");
    return One::Failed;
}

DownloadResult PackageDownloader::run(const std::vector<DownloadJobEntry>& job)
{
    DownloadProgress p;
    p.count = job.size();
    for (const DownloadJobEntry& e : job)
        if (e.size > 0) p.allTotal += e.size;
    doneBefore_ = 0;
    bool allArrived = true;
    // Every package of the job on one connection where the server keeps it open.
    net::Transfer transfer;
    for (size_t i = 0; i < job.size(); ++i) {
        const DownloadJobEntry& e = job[i];
        p.index = i;
        p.name = e.capt;
        p.packageTotal = std::max<int64_t>(e.size, 0);
        p.packageDone = 0;
        // Capt becomes a file name in Dest: nothing but a plain name may do that.
        if (!IsPlainFileName(e.capt) || e.dest.empty() || !fs::createDirectories(fs::toNative(e.dest))) {
            if (onMessage) onMessage("Neplatná položka úlohy: " + e.capt);
            allArrived = false;
            continue;
        }
        std::string final = fs::withTrailingSlash(fs::toNative(e.dest)) + e.capt + ".dzp";
        // Fetched by an earlier run: didi gives a package its name only once it verified.
        if (std::optional<uint64_t> present = fs::fileSize(final)) {
            doneBefore_ += int64_t(*present);
            continue;
        }
        One r = fetch(transfer, e, e.capt, p);
        if (r == One::NotFound && text::lowerAscii(e.capt) != e.capt) r = fetch(transfer, e, text::lowerAscii(e.capt), p);
        if (r == One::Aborted) return DownloadResult::Aborted;
        if (r == One::NotFound && onMessage) onMessage("Balíček " + e.capt + " na serveru není.");
        if (r != One::Done) allArrived = false;
        else doneBefore_ += int64_t(fs::fileSize(final).value_or(0));
        if (abort.load()) return DownloadResult::Aborted;
    }
    return allArrived ? DownloadResult::Complete : DownloadResult::Failed;
}

}  // namespace zeph::dbu
