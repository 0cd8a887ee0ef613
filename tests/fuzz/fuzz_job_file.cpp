// The download job file upddb.inf that didi reads: every entry it yields, and the round trip
// of the entries the database update writes.
#include "dbupdate/downloader.h"
#include "dbupdate/package.h"
#include "dbupdate/updatecatalogue.h"
#include "fuzz_support.h"
#include "platform/files.h"
#include "platform/textcodec.h"

#include <string>

using namespace zeph;

namespace {

// The input's fields as a pending list: a name and a size per pair of fields. Names are what
// the catalogue can give (text without line breaks or blanks at either end) and what can name
// a file (up to 255 bytes; the reader cuts values at 2047 characters).
dbu::PendingList pendingFrom(const std::vector<std::string>& f)
{
    dbu::PendingList list;
    for (size_t i = 0; i + 1 < f.size(); i += 2) {
        std::string name = text::trim(text::fromAnsi(f[i]));
        for (char& c : name)
            if (c == '\r' || c == '\n') c = '_';
        if (name.empty() || name.size() > 255) name = "x";
        uint64_t size = 0;
        for (unsigned char c : f[i + 1]) size = size * 131 + c;
        list.push_back({name, int64_t(size)});
    }
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string dir = fuzz::freshFolder("job");
    const std::string job = dir + "/upddb.inf";
    fuzz::writeBytes(job, data, size);
    for (const dbu::DownloadJobEntry& e : dbu::ReadDownloadJob(job)) {
        // What didi takes for a name to create in Dest stays in Dest.
        if (!dbu::IsPlainFileName(e.capt)) continue;
        const std::string folder = fs::withTrailingSlash(fs::toNative(e.dest));
        FUZZ_CHECK(fs::folderOf(folder + e.capt + ".dzp") == folder, fuzz::shown(e.capt));
    }

    const dbu::PendingList pending = pendingFrom(fuzz::fields(data, size, 16));
    if (pending.empty()) return 0;
    const std::string written = dir + "/written.inf";
    dbu::WriteDownloadJob(pending, dir + "/down", written);
    const std::vector<dbu::DownloadJobEntry> back = dbu::ReadDownloadJob(written);
    FUZZ_CHECK(back.size() == pending.size(), std::to_string(back.size()) + " of " + std::to_string(pending.size()));
    for (size_t i = 0; i < back.size(); ++i) {
        FUZZ_CHECK(back[i].capt == pending[i].name, fuzz::shown(pending[i].name) + " read as " + fuzz::shown(back[i].capt));
        FUZZ_CHECK(back[i].dest == dir + "/down/", back[i].dest);
        FUZZ_CHECK(back[i].size == int32_t(uint32_t(uint64_t(pending[i].size))), std::to_string(pending[i].size));
    }
    return 0;
}
