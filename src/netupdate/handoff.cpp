// The hand-off to the updater helper at the end of a run, the end of a threaded run, the patch
// tool, and running a program to its end.
#include "netupdate/netupdate.h"

#include "netupdate/lz_expand.h"
#include "netupdate/status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/last_error.h"
#include "platform/process.h"
#include "platform/textcodec.h"
#include "signing/trust.h"

#include <csignal>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace zeph::nu {

namespace {

constexpr uint32_t kExitCodeError = 8192;  // the last error of a program that ended with a code

std::string currentFolder()
{
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

std::string quotedWhenBlank(const std::string& s) { return s.find(' ') == std::string::npos ? s : "\"" + s + "\""; }

std::vector<std::string> splitAtBlanks(const std::string& s)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : s + ' ') {
        if (c != ' ') {
            cur += c;
        } else if (!cur.empty()) {
            out.push_back(cur);
            cur.clear();
        }
    }
    return out;
}

std::string helperPath() { return fs::withTrailingSlash(folders::temp()) + helper::kHelperName; }

}  // namespace

void TNetUpdate::ThreadUpdateDone()
{
    try {
        if (OnThreadUpdateDone) OnThreadUpdateDone(*this);
        Threaded = false;
        ReportStatus(960, "", 0, 0);
        if (RestartNeeded()) {
            ReportStatus(961, "", 0, 0);
            RestartForUpdate();
        }
    } catch (const std::exception& e) {
        // An unwritable log ends the run here; the host hears it as the last status, and nothing
        // reaches its event loop.
        Threaded = false;
        if (OnStatus) OnStatus(*this, e.what(), 2, 0);
    }
}

namespace {

// The application as the helper restarts it: AppName in the current folder unless it has a
// folder of its own.
std::string applicationPath(const std::string& appName)
{
    return appName.rfind('/', 0) == 0 ? appName : fs::withTrailingSlash(currentFolder()) + appName;
}

std::string downloadFolder(const TNetUpdate& nu)
{
    return nu.UseWinTempDir ? fs::withTrailingSlash(folders::temp()) : nu.TempDirectory;
}

}  // namespace

// The components of AppComps that the helper is to install. After a signed run only those this
// run fetched: one unchanged since the last release lies nowhere the helper could check it.
namespace {

std::vector<std::string> handedComponents(const TNetUpdate& nu)
{
    std::vector<std::string> out;
    for (auto& c : splitAtBlanks(nu.AppComps))
        if (!nu.SignedRun || nu.FetchedComps.count(text::toUpper(c))) out.push_back(c);
    return out;
}

}  // namespace

std::string TNetUpdate::UpdaterParameters() const
{
    std::string comps = AppComps;
    if (SignedRun) {
        comps.clear();
        for (auto& c : handedComponents(*this)) comps += (comps.empty() ? "" : " ") + c;
    }
    return std::to_string(::getpid()) + (Logging ? " L " : " X ") + quotedWhenBlank(applicationPath(AppName)) + " " +
           quotedWhenBlank(AppParams) + " \"" + downloadFolder(*this) + "\" " + comps;
}

std::vector<std::string> TNetUpdate::UpdaterArguments() const
{
    std::vector<std::string> args(helper::ArgFirstComponent);
    args[helper::ArgPid] = std::to_string(::getpid());
    args[helper::ArgMode] = Logging ? helper::kLogging : helper::kQuiet;
    args[helper::ArgApplication] = applicationPath(AppName);
    args[helper::ArgParameters] = AppParams;
    args[helper::ArgDownloadFolder] = downloadFolder(*this);
    for (auto& c : handedComponents(*this)) args.push_back(c);
    return args;
}

void TNetUpdate::RestartForUpdate()
{
    ReportStatus(959, currentFolder(), 0, 0);
    bool cancel = false;
    CheckCancel(cancel);
    if (cancel) return;
    bool allow = true;
    if (OnAppRestart) {
        OnAppRestart(*this, allow);
    } else if (!SilentRestart && prompter) {
        allow = prompter->message("", StatusFormat(911), Icon::Question, Buttons::YesNo) == Answer::Yes;
    }
    if (!allow) return;
    // Where only the administrator can write, the helper would ask for root's rights: never for
    // files that no usable key vouches for (none set, or a machine hive that cannot be read). The
    // application keeps running unchanged.
    if (::access(currentFolder().c_str(), W_OK | X_OK) != 0 && !sign::updateTrustAnchor().key) {
        ReportStatus(976, downloadFolder(*this), 2, 0);
        if (prompter && !SilentRestart) prompter->message("", FormatStatus(976, downloadFolder(*this)), Icon::Warning, Buttons::Ok);
        return;
    }

    // Without a helper nobody would put the components in place or start the program again:
    // the application then keeps running.
    if (!WriteUpdaterHelper()) {
        ReportStatus(950, helperPath(), 2, 0);
        return;
    }
    const std::string documents = folders::documents();
    fs::createDirectories(documents);
    // The process-wide name: another instance may have set it since this one did.
    ini::writeString(documents + helper::kSettingsFile, helper::kSettingsSection, helper::kLogFileNameKey, nu::LogFileName());
    if (SignedRun) {
        const std::string folder = fs::withTrailingSlash(downloadFolder(*this));
        if (!fs::writeFile(folder + kHandedControlFile, SignedControl) ||
            !fs::writeFile(folder + kHandedControlSignature, ControlSignature)) {
            ReportStatus(950, folder + kHandedControlFile, 2, 0);
            return;
        }
    }

    ReportStatus(958, UpdaterParameters(), 0, 0);
    std::vector<std::string> argv = {helperPath()};
    for (auto& a : UpdaterArguments()) argv.push_back(a);
    proc::StartOptions o;
    o.detach = true;
    o.newSession = true;  // it outlives us, whatever ends our process group
    if (!proc::startArgs(argv, o)) {
        ReportStatus(950, helperPath(), 2, 0);
        return;
    }
    if (OnAppDoClose) OnAppDoClose(*this);
    else ::kill(::getpid(), SIGTERM);  // the application's own way to end
}

bool TNetUpdate::WriteUpdaterHelper()
{
    if (UpdaterHelperResource.empty()) return false;
    const std::string helper = helperPath();
    const std::string packed = helper + "._";
    // A helper left from an earlier run must not stand in for one that failed to expand.
    fs::removeFile(helper);
    if (!fs::writeFile(packed, std::string(UpdaterHelperResource))) {
        fs::removeFile(packed);
        return false;
    }
    ExpandLzFile(packed);
    struct stat st;
    if (::stat(helper.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::chmod(helper.c_str(), (st.st_mode & 07777) | S_IXUSR) == 0;
}

void TNetUpdate::WritePatchTool()
{
    if (PatchToolResource.empty()) return;
    const std::string target = UseWinTempDir ? fs::withTrailingSlash(folders::temp()) + "patcher" : fs::join(currentFolder(), "patcher");
    if (fs::writeFile(target, std::string(PatchToolResource))) {
        struct stat st;
        if (::stat(target.c_str(), &st) == 0) ::chmod(target.c_str(), (st.st_mode & 07777) | S_IXUSR);
    }
}

bool TNetUpdate::ExecuteAndWait(const std::string& commandLine, bool showWindow, const std::string& statusCaption,
                                const std::string& statusMessage, bool showAnimation)
{
    ReportStatus(18, "Exec: " + commandLine, 3, 0);
    // A program's windows are its own business here: showWindow has nothing to hide.
    (void)showWindow;
    std::unique_ptr<BusyNotice> notice;
    if (showAnimation && prompter) notice = prompter->showBusy(statusCaption, statusMessage);
    const auto code = proc::runAndWait(commandLine, pump);
    notice.reset();
    if (!code) return false;
    if (*code != 0) {
        sys::setLastError(uint32_t(*code) + kExitCodeError);
        return false;
    }
    return true;
}

}  // namespace zeph::nu
