#include "dbupdate/downloader.h"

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
    bool writeFailed = false;
    bool aborted = false;
    PackageDownloader* owner = nullptr;
    DownloadProgress* progress = nullptr;
    int64_t doneBefore = 0;

    bool begin(long status, int64_t) override
    {
        if (status == 200 && offset > 0) {
            // The server ignored the range: the whole package comes again.
            if (::ftruncate(fd, 0) != 0) {
                writeFailed = true;
                return false;
            }
            offset = 0;
        }
        return true;
    }

    bool write(const char* data, size_t n) override
    {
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

PackageDownloader::One PackageDownloader::fetch(const DownloadJobEntry& e, const std::string& urlName,
                                                DownloadProgress& p)
{
    std::string folder = fs::withTrailingSlash(fs::toNative(e.dest));
    std::string part = folder + e.capt + ".dzp.part";
    std::string final = folder + e.capt + ".dzp";
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (onMessage) onMessage("Nelze vytvořit soubor " + part + ".");
        return One::Failed;
    }
    PartialFile t;
    t.fd = fd;
    t.offset = int64_t(fs::fileSize(part).value_or(0));
    if (e.size > 0 && t.offset > e.size) {  // more than the package can be: start over
        if (::ftruncate(fd, 0) != 0) t.offset = -1;
        else t.offset = 0;
    }
    t.owner = this;
    t.progress = &p;
    t.doneBefore = doneBefore_;

    net::Outcome got;
    got.kind = net::Outcome::Kind::Ok;
    for (int attempt = 0; attempt < 2 && t.offset >= 0; ++attempt) {
        if (e.size > 0 && t.offset == e.size) break;  // already complete: only the rename is left
        net::Limits limits;
        limits.direct = true;
        limits.connectTimeoutMs = 30000;
        limits.bufferBytes = 512L * 1024;
        limits.from = t.offset;
        got = net::get("http://" + server_ + packagePath(net::escapeUrlPart(urlName)), t, limits);
        if (got.kind == net::Outcome::Kind::HttpError && got.status == 416 && t.offset > 0) {
            // The partial file does not fit the server's package: fetch it whole once more.
            if (::ftruncate(fd, 0) != 0) break;
            t.offset = 0;
            continue;
        }
        break;
    }
    // No flush to disk here: a package is checked by its checksum before anything is installed
    // from it, so a package torn by a power cut can never reach a database.
    ::close(fd);
    p.packageDone = t.offset;
    p.allDone = doneBefore_ + std::max<int64_t>(t.offset, 0);
    if (onProgress) onProgress(p);

    if (t.aborted) return One::Aborted;
    if (got.kind == net::Outcome::Kind::HttpError && got.status == 404) {
        if (t.offset == 0) fs::removeFile(part);
        return One::NotFound;
    }
    bool complete = got.ok() && !t.writeFailed && t.offset >= 0 &&
                    (e.size <= 0 || t.offset == e.size);
    if (!complete) {
        if (e.size > 0 && t.offset > e.size) fs::removeFile(part);  // cannot be this package
        if (onMessage)
            onMessage(!got.ok() ? "Balíček " + e.capt + " se nepodařilo stáhnout: " + got.error
                                : "Balíček " + e.capt + " nemá očekávanou velikost.");
        return One::Failed;
    }
    if (!fs::moveFile(part, final, true)) {
        if (onMessage) onMessage("Nelze přejmenovat soubor " + part + ".");
        return One::Failed;
    }
    return One::Done;
}

DownloadResult PackageDownloader::run(const std::vector<DownloadJobEntry>& job)
{
    DownloadProgress p;
    p.count = job.size();
    for (const DownloadJobEntry& e : job)
        if (e.size > 0) p.allTotal += e.size;
    doneBefore_ = 0;
    bool allArrived = true;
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
        std::optional<uint64_t> present = fs::fileSize(final);
        if (present && (e.size <= 0 || int64_t(*present) == e.size)) {
            doneBefore_ += int64_t(*present);
            continue;  // fetched by an earlier run
        }
        One r = fetch(e, e.capt, p);
        if (r == One::NotFound && text::lowerAscii(e.capt) != e.capt) r = fetch(e, text::lowerAscii(e.capt), p);
        if (r == One::Aborted) return DownloadResult::Aborted;
        if (r == One::NotFound && onMessage) onMessage("Balíček " + e.capt + " na serveru není.");
        if (r != One::Done) allArrived = false;
        else doneBefore_ += int64_t(fs::fileSize(final).value_or(0));
        if (abort.load()) return DownloadResult::Aborted;
    }
    return allArrived ? DownloadResult::Complete : DownloadResult::Failed;
}

}  // namespace zeph::dbu
