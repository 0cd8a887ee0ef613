/*
 * Performs the root half of an update. RunElevated resets the environment and confirms that the
 * helper's own folder belongs to root alone. It verifies the handed control file against the trust
 * anchor's key and refuses a release older than the installed one. ElevatedRun then stages every
 * named component: each is checked against the SHA-256 in the signed control file and copied into
 * a private folder, and .INF file lists are followed. Only when all are staged are they installed
 * from those copies into the program folder.
 */
#include "netupdate/helper/elevated.h"

#include "netupdate/cabinet.h"
#include "netupdate/control_file.h"
#include "netupdate/control_values.h"
#include "netupdate/helper/confined.h"
#include "netupdate/helper/signed_job.h"
#include "netupdate/helper_contract.h"
#include "netupdate/installed_release.h"
#include "netupdate/lz_expand.h"
#include "netupdate/status.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/process.h"
#include "platform/textcodec.h"
#include "signing/trust.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace zeph::nusetup {

namespace h = nu::helper;

namespace {

// Caps on input: 1 MiB for the control file and its signature, 2 GiB per component, 128 characters
// per .INF name or target, 4096 entries per .INF, and .INF nesting cut off at depth 4.
constexpr size_t kMaxControlBytes = 1 << 20;
constexpr size_t kMaxComponentBytes = size_t(1) << 31;
constexpr size_t kMaxInfText = 128;
constexpr int32_t kMaxInfEntries = 4096;
constexpr int kMaxInfDepth = 4;

// To the system log, and to standard error for whoever started pkexec.
void say(const std::string& text)
{
    // Control characters are stripped first, so a file name taken from a control file cannot split
    // or forge lines in the system log.
    const std::string line = nu::WithoutControlCharacters(text);
    ::syslog(LOG_NOTICE, "%s", line.c_str());
    std::fprintf(stderr, "nusetup: %s\n", line.c_str());
}

// Root must own it and nobody else may write it. With stickyAllowed, a sticky folder that others
// can write also passes: mode 01777 passes only then, and 0775 never does.
bool rootsAlone(const struct stat& st, bool stickyAllowed)
{
    return st.st_uid == 0 && (!(st.st_mode & 022) || (stickyAllowed && (st.st_mode & S_ISVTX)));
}

// One run: the checked copies lie in a private folder inside the program folder until done.
class ElevatedRun {
public:
    ElevatedRun(std::string programFolder, std::string downloadFolder, std::map<std::string, std::string> digests)
        : folder_(std::move(programFolder)), download_(std::move(downloadFolder)), digests_(std::move(digests))
    {
    }
    // Removes the staging folder whether the run installed or was refused, so checked copies never
    // stay in the program folder.
    ~ElevatedRun()
    {
        if (!staging_.empty()) fs::removeTree(staging_);
    }

    // Copies and checks every component (and every file an .INF among them names) before any
    // is installed; "" or the refused file and why.
    std::string stage(const std::vector<std::string>& components)
    {
        // folder_ ends in "/", so the private folder is a hidden one inside the program folder;
        // mkdtemp creates it with mode 0700.
        std::string pattern = folder_ + ".nusetup-XXXXXX";
        if (!::mkdtemp(pattern.data())) return "no private folder in " + folder_;
        staging_ = pattern + "/";
        for (const auto& name : components)
            if (auto why = stageOne(name, 0); !why.empty()) return why;
        return "";
    }

    void install(const std::vector<std::string>& components)
    {
        // Failures are only logged by put and the steps it feeds; install carries on with the next
        // component.
        for (const auto& name : components) installOne(name, "", 0);
    }

private:
    std::string folder_, download_, staging_;
    std::map<std::string, std::string> digests_;
    // Names that passed the digest check and were copied. It keeps a name listed twice from being
    // staged twice, and installOne installs nothing that is missing here.
    std::map<std::string, bool> staged_;

    static bool isInf(const std::string& name) { return text::toUpper(fs::extension(name)) == ".INF"; }

    std::string stageOne(const std::string& name, int depth)
    {
        // A name already staged counts as done, which also ends an .INF that lists itself.
        if (staged_.count(name)) return "";
        // Only bare file names are accepted. A leading dot rules out ".", ".." and hidden names
        // such as the staging files.
        if (name.empty() || name.find_first_of("/\\") != std::string::npos || name[0] == '.')
            return name + ": not a file name of the signed control file";
        auto digest = digests_.find(text::toUpper(name));
        if (digest == digests_.end()) return name + ": not listed with a SHA-256 in the signed control file";
        std::string bytes;
        if (!ReadRegularFile(download_ + name, bytes, kMaxComponentBytes)) return name + ": not a readable file in " + download_;
        // The digest is taken of the bytes in memory, and those same bytes are written to staging.
        // A later change in the download folder therefore cannot alter what gets installed.
        if (!sign::sameDigest(digest->second, sign::sha256Hex(bytes))) return name + ": SHA-256 differs from the signed control file";
        if (auto why = WriteConfined(staging_, name, bytes); !why.empty()) return name + ": " + why;
        staged_[name] = true;
        // The .INF itself is staged at any depth, but its entries are followed only below depth 4;
        // installInf stops at the same depth, so nothing unstaged is reached.
        if (!isInf(name) || depth >= kMaxInfDepth) return "";
        const auto doc = ini::Document::parse(bytes);
        // COUNT is clamped, so "COUNT=100000" reads 4096 entries at most.
        const int32_t count = std::min(nu::ReadControlInteger(doc.get("FILES", "COUNT", "0"), 0), kMaxInfEntries);
        for (int32_t i = 1; i <= count; ++i) {
            const std::string file = doc.get("FILES", "FILE" + std::to_string(i), "").substr(0, kMaxInfText);
            if (auto why = stageOne(file, depth + 1); !why.empty()) return why;
        }
        return "";
    }

    // Installed bytes always come from the staged copy, never from the download folder.
    std::string bytesOf(const std::string& name)
    {
        std::string bytes;
        fs::readFile(staging_ + name, bytes);
        return bytes;
    }

    // A refused or failed write is logged, not returned, so one bad file does not stop the others.
    void put(const std::string& relative, const std::string& bytes)
    {
        say("Upd copying file to " + folder_ + relative);
        if (auto why = WriteConfined(folder_, relative, bytes); !why.empty()) say("Upd copy error " + relative + ": " + why);
    }

    // An .INF target as a folder below the program folder: {APP} is the program folder, any
    // other place is refused.
    std::optional<std::string> targetBelow(const std::string& target)
    {
        // The callback maps APP to the program folder and every other macro to a \x01 marker,
        // which then refuses the target. Example: "{APP}lib" gives "lib/", a target equal to the
        // program folder gives "", and "{APP}lib/../x" or "{SYS}" gives nullopt.
        std::string expanded = nu::ExpandPrefixes(target, {}, [&](const std::string& macro) -> std::string {
            return macro == "APP" ? nu::NormaliseMacroDirectory(folder_) : "\x01";
        });
        expanded = fs::toNative(expanded);
        if (expanded.find('\x01') != std::string::npos) return std::nullopt;
        if (fs::withTrailingSlash(expanded) == folder_) return std::string();
        if (!expanded.starts_with(folder_)) return std::nullopt;
        const std::string rest = fs::withTrailingSlash(expanded.substr(folder_.size()));
        if (!SafeRelativeParts(rest.substr(0, rest.size() - 1))) return std::nullopt;
        return rest;
    }

    void installOne(const std::string& name, const std::string& below, int depth)
    {
        // Skips names that were never staged, such as entries of an .INF past the depth limit.
        if (!staged_.count(name)) return;
        const std::string ext = text::toUpper(fs::extension(name));
        const std::string upper = text::toUpper(name);
        // Checked before the extension, so "app.INF_NEW" is copied to "app.INF" rather than read
        // as a list. The size test keeps a name of just "_NEW" out of this branch.
        if (upper.ends_with("_NEW") && upper.size() > 4) {
            put(below + name.substr(0, name.size() - 4), bytesOf(name));
        } else if (ext == ".INF") {
            installInf(name, depth);
        } else if (ext == ".PAT") {
            patch(name);
        } else if (ext == ".CAB") {
            extractCab(name, below);
        } else if (ext == ".EXE") {
            // The staged copy is made 0700 so only root can run it. It runs with the program
            // folder as its working folder, and the run waits for it to end.
            say("Upd execute " + name + " " + folder_);
            ::chmod((staging_ + name).c_str(), 0700);
            proc::StartOptions o;
            o.workingDir = folder_;
            if (auto pid = proc::startArgs({staging_ + name}, o)) proc::wait(*pid, -1);
        } else {
            expand(name, below);
        }
    }

    void installInf(const std::string& name, int depth)
    {
        say("Upd inf file " + name);
        // Same depth cap as stageOne, so recursion through .INF files always ends.
        if (depth >= kMaxInfDepth) return;
        const auto doc = ini::Document::parse(bytesOf(name));
        const int32_t count = std::min(nu::ReadControlInteger(doc.get("FILES", "COUNT", "0"), 0), kMaxInfEntries);
        for (int32_t i = 1; i <= count; ++i) {
            const std::string file = doc.get("FILES", "FILE" + std::to_string(i), "").substr(0, kMaxInfText);
            const std::string target = doc.get("FILES", "TARGET" + std::to_string(i), "").substr(0, kMaxInfText);
            // Each entry's target is resolved on its own; a refused one is logged and skipped
            // while the other entries go on.
            const auto below = targetBelow(target);
            if (!below) {
                say("Upd refused target outside the program folder: " + file + " " + target);
                continue;
            }
            installOne(file, *below, depth + 1);
        }
    }

    // The tool must be a regular file beside the helper, owned by root and writable by nobody
    // else. The file patched is the patch's name minus its four-character extension, so "app.PAT"
    // patches folder_ + "app". lstat means a link at either name is refused.
    void patch(const std::string& name)
    {
        const std::string tool = folder_ + h::kPatchToolName;
        const std::string program = folder_ + name.substr(0, name.size() - 4);
        struct stat st{}, target{};
        if (::lstat(tool.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !rootsAlone(st, false)) {
            say("Upd no patch tool of root's beside the helper: " + tool);
            return;
        }
        if (::lstat(program.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) {
            say("Upd no regular file to patch: " + program);
            return;
        }
        proc::StartOptions o;
        o.workingDir = folder_;
        if (auto pid = proc::startArgs({tool, staging_ + name, program}, o)) proc::wait(*pid, -1);
        struct stat after{};
        // The tool may have rewritten the file, so ownership goes back to root and group and other
        // write are cleared, as WriteConfined does for a replaced file.
        if (::lstat(program.c_str(), &after) == 0 && S_ISREG(after.st_mode)) {
            if (::lchown(program.c_str(), 0, 0) != 0) say("Upd cannot give root " + program);
            ::chmod(program.c_str(), after.st_mode & 07777 & ~mode_t(022));
        }
    }

    // Extraction goes into staging first. Each regular file, links skipped, is then written
    // through put with its path relative to the extraction folder, so every path from the cabinet
    // passes WriteConfined's checks. An iteration error ends the loop.
    void extractCab(const std::string& name, const std::string& below)
    {
        say("Upd cab extract " + name + " " + folder_ + below);
        const std::string out = staging_ + name + ".d/";
        if (nu::ExtractCabinet(staging_ + name, out) != 0) {
            say("Upd cabextract failed");
            return;
        }
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(out, ec); !ec && it != std::filesystem::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_regular_file() || it->is_symlink()) continue;
            const std::string path = it->path().string();
            std::string bytes;
            if (fs::readFile(path, bytes)) put(below + path.substr(out.size()), bytes);
        }
    }

    void expand(const std::string& name, const std::string& below)
    {
        say("Upd lzexpand " + name + " " + folder_ + below);
        // An empty expanded name, or one starting with a dot, means the staged bytes are put in
        // place as they are under the component's own name. Otherwise they are expanded into a
        // ".lz-" file in staging and that result is installed.
        std::string expandedName = fs::fileName(nu::LzExpandedPath(staging_ + name));
        std::string bytes = bytesOf(name);
        if (!expandedName.empty() && !expandedName.starts_with(".")) {
            const std::string expanded = staging_ + ".lz-" + expandedName;
            if (!nu::ExpandLz(staging_ + name, expanded) || !fs::readFile(expanded, bytes)) {
                say("Upd lzexpand failed " + name);
                return;
            }
        } else {
            expandedName = name;
        }
        put(below + expandedName, bytes);
    }
};

}  // namespace

// Root with a caller behind it: pkexec sets PKEXEC_UID, and a set-user-ID start leaves the real
// uid non-zero. Root starting it directly, with uid 0 and no PKEXEC_UID, is not elevated.
bool RunsElevated()
{
    if (::geteuid() != 0) return false;
    const char* caller = std::getenv("PKEXEC_UID");
    return (caller && *caller) || ::getuid() != 0;
}

// The executable is found through /proc/self/exe, and n is the length readlink returned. The loop
// climbs from its folder to "/", requiring each step to be a folder root alone can write. Only the
// executable's own folder may not be sticky-writable: for /opt/app/nusetup it checks /opt/app
// strictly, then /opt and "/" with the sticky allowance.
std::optional<std::string> TrustedProgramFolder(std::string& why)
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        why = "the helper cannot find its own program";
        return std::nullopt;
    }
    const std::string exe(buf, size_t(n));
    struct stat st{};
    if (::lstat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !rootsAlone(st, false)) {
        why = exe + " is not root's alone";
        return std::nullopt;
    }
    const std::string folder = fs::folderOf(exe);
    for (std::string p = fs::withoutTrailingSlash(folder);; p = fs::withoutTrailingSlash(fs::folderOf(p))) {
        // withoutTrailingSlash of "/" gives "", which is turned back into "/" so the root folder
        // is checked and ends the loop.
        if (p.empty()) p = "/";
        if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !rootsAlone(st, p + "/" != folder)) {
            why = p + " is not root's alone";
            return std::nullopt;
        }
        if (p == "/") break;
    }
    return folder;
}

// Order matters: the environment is reset, the folder is trusted, the signature is verified and
// the serial is checked before any component is read. umask 022 keeps anything created from being
// writable by group or other, and the cleared environment with a fixed PATH keeps the caller's
// settings from reaching started programs.
int RunElevated(const std::vector<std::string>& args)
{
    // Nothing of the caller's environment steers what follows.
    ::umask(022);
    ::clearenv();
    ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    ::openlog(h::kHelperName, LOG_PID, LOG_AUTHPRIV);
    if (::geteuid() != 0 || args.size() < h::ElevatedFirstComponent) {
        say("Upd elevated install needs root and " + std::string(h::kInstallOption) + " L|X DOWNLOAD-FOLDER COMPONENT...");
        return h::ElevatedUsage;
    }
    std::string why;
    const auto folder = TrustedProgramFolder(why);
    if (!folder) {
        say("Aktualizace nebyla nainstalována: složka programu nepatří výhradně správci (" + why + ").");
        return h::ElevatedUntrustedFolder;
    }
    if (::chdir(folder->c_str()) != 0) return h::ElevatedUntrustedFolder;
    const sign::TrustAnchor anchor = sign::updateTrustAnchor();
    if (!anchor.configured) {
        say("Aktualizace nebyla nainstalována: bez veřejného klíče pro ověření podpisu aktualizací (UpdatePublicKey) "
            "se s právy správce nic neinstaluje.");
        return h::ElevatedNoTrustAnchor;
    }
    const std::string download = fs::withTrailingSlash(args[h::ElevatedDownloadFolder]);
    auto refuse = [&](const std::string& reason) {
        say("Upd signature check failed, nothing installed: " + reason);
        return h::ElevatedRefused;
    };
    // A trust anchor that is configured but has no usable key is a refusal (ElevatedRefused), not
    // the separate no-anchor exit.
    if (!anchor.key) return refuse("no usable public key in " + anchor.source);
    std::string control, signature;
    if (!ReadRegularFile(download + h::kHandedControlFile, control, kMaxControlBytes) ||
        !ReadRegularFile(download + h::kHandedControlSignature, signature, kMaxControlBytes))
        return refuse("no signed control file in " + download);
    // Verified before parsing, so the parser and every later step only see bytes the key signed.
    if (!anchor.key->verify(control, signature)) return refuse("the signature does not match " + download + h::kHandedControlFile);
    const auto parsed = nu::ControlFile::parse(control);
    const uint32_t serial = sign::parseSerial(parsed.text(nu::ck::UpdateSerial));
    // An equal serial passes, so the same release can be installed again; only an older one is
    // refused.
    if (serial < nu::InstalledSerial(*folder))
        return refuse("release " + std::to_string(serial) + " is older than the installed " + std::to_string(nu::InstalledSerial(*folder)));

    const std::vector<std::string> components(args.begin() + h::ElevatedFirstComponent, args.end());
    // Digests come from the verified control file only; the components named on the command line
    // are accepted only if they appear there.
    ElevatedRun run(*folder, download, SignedDigests(parsed));
    if (auto refused = run.stage(components); !refused.empty()) return refuse(refused);
    run.install(components);
    // The serial is written only when it is higher, through WriteConfined like any installed file.
    if (serial > nu::InstalledSerial(*folder)) {
        if (auto w = WriteConfined(*folder, h::kInstalledSerialFile, std::to_string(serial) + "\n"); !w.empty())
            say("Upd cannot record the release serial: " + w);
    }
    say("Upd elevated install done for " + *folder);
    return h::ElevatedInstalled;
}

}  // namespace zeph::nusetup
