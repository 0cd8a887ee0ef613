#include "netupdate/helper/signed_job.h"

#include "netupdate/control_file.h"
#include "netupdate/installed_release.h"
#include "netupdate/netupdate.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/textcodec.h"
#include "signing/trust.h"

#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace zeph::nusetup {

namespace {

// A fresh folder of mode 0700 in the private temporary folder of whoever runs the helper (the
// administrator's own under pkexec), out of reach of the user whose files are checked.
std::string privateFolder()
{
    try {
        std::string pattern = folders::temp() + "nusetup-XXXXXX";
        if (::mkdtemp(pattern.data())) return pattern;
    } catch (const folders::FolderError&) {
    }
    return "";
}

}  // namespace

std::string UrlFileName(const std::string& url)
{
    size_t cut = url.find_last_of("/\\");
    return cut == std::string::npos ? url : url.substr(cut + 1);
}

std::map<std::string, std::string> SignedDigests(const nu::ControlFile& control)
{
    std::map<std::string, std::string> out;
    const int32_t count = std::min<int32_t>(control.integer(nu::ck::FilesCount), int32_t(control.document().all().size()));
    for (int32_t n = 1; n <= count; ++n) {
        const auto e = nu::ReadFileDescription(control, n, [](const std::string& s) { return s; });
        if (!e.Sha256.empty()) out[text::toUpper(UrlFileName(e.URL))] = e.Sha256;
    }
    return out;
}

CheckedJob::CheckedJob(const Job& job) : job_(job)
{
    const sign::TrustAnchor anchor = sign::updateTrustAnchor();
    if (!anchor.configured) {
        ok_ = true;
        return;
    }
    auto refuse = [&](const std::string& why) { Log(job, "Upd signature check failed, nothing installed: " + why); };
    if (!anchor.key) {
        refuse("no usable public key in " + anchor.source);
        return;
    }

    std::string control, signature;
    const std::string controlPath = job.downloadFolder + nu::TNetUpdate::kHandedControlFile;
    if (!fs::readFile(controlPath, control) ||
        !fs::readFile(job.downloadFolder + nu::TNetUpdate::kHandedControlSignature, signature)) {
        refuse("no signed control file in " + job.downloadFolder);
        return;
    }
    if (!anchor.key->verify(control, signature)) {
        refuse("the signature does not match " + controlPath);
        return;
    }
    const auto parsed = nu::ControlFile::parse(control);
    serial_ = sign::parseSerial(parsed.text(nu::ck::UpdateSerial));
    if (const uint32_t installed = nu::InstalledSerial(job.appFolder); serial_ < installed) {
        refuse("release " + std::to_string(serial_) + " is older than the installed " + std::to_string(installed));
        return;
    }
    const auto digests = SignedDigests(parsed);

    staging_ = privateFolder();
    if (staging_.empty()) {
        refuse("no private folder for the checked copies");
        return;
    }
    // Every file the control file vouches for, read once: the copy is what was checked.
    for (const auto& entry : fs::list(job.downloadFolder)) {
        auto digest = digests.find(text::toUpper(entry.name));
        if (entry.directory || digest == digests.end()) continue;
        // Regular files only: a link the user planted is never followed with our rights.
        struct stat link{};
        if (::lstat((job.downloadFolder + entry.name).c_str(), &link) != 0 || !S_ISREG(link.st_mode)) continue;
        std::string bytes;
        if (!fs::readFile(job.downloadFolder + entry.name, bytes)) continue;
        if (!sign::sameDigest(digest->second, sign::sha256Hex(bytes))) {
            Log(job, "Upd SHA-256 differs from the signed control file: " + entry.name);
            continue;
        }
        // Programs the helper runs from here keep their execute bits; nothing more.
        struct stat st{};
        const bool copied = fs::writeFile(staging_ + "/" + entry.name, bytes) &&
                            (::stat((job.downloadFolder + entry.name).c_str(), &st) != 0 ||
                             ::chmod((staging_ + "/" + entry.name).c_str(), st.st_mode & 0755) == 0);
        if (!copied) {
            refuse("cannot copy " + entry.name);
            return;
        }
    }
    // A component fetched by the engine must have come through; one read from the application
    // folder (an .INF, an LZ file named there) lies where only the administrator writes.
    for (const std::string& name : job.components) {
        const std::string upper = text::toUpper(name), ext = text::toUpper(fs::extension(name));
        const bool readsApplicationFolder = !upper.ends_with("_NEW") && ext != ".PAT" && ext != ".CAB" && ext != ".EXE";
        const bool plain = name.find_first_of("/\\") == std::string::npos;
        if (!(readsApplicationFolder && fs::isFile(name)) && !(plain && fs::isFile(staging_ + "/" + name))) {
            refuse(name + " does not match the signed control file");
            return;
        }
    }
    job_.downloadFolder = staging_ + "/";
    ok_ = true;
}

CheckedJob::~CheckedJob()
{
    if (!staging_.empty()) fs::removeTree(staging_);
}

}  // namespace zeph::nusetup
