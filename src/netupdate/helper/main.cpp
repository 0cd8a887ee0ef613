// nusetup: the updater helper. The application starts it as
//   nusetup PID L|X APPLICATION PARAMETERS DOWNLOAD-FOLDER COMPONENT...
// from the application's folder and then ends. The helper waits for that, installs the
// components into its current folder, and starts the application again.
//
// Where the user cannot write to the application folder, the helper has pkexec run the copy
// installed there (see netupdate/helper_contract.h for that form and what it trusts), and
// restarts the application itself, as the user, whatever became of that.
#include "config/product.h"
#include "netupdate/helper/elevated.h"
#include "netupdate/helper/job.h"
#include "netupdate/helper/signed_job.h"
#include "netupdate/helper_contract.h"
#include "netupdate/installed_release.h"
#include "netupdate/status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/process.h"
#include "signing/trust.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace zeph;
using zeph::nusetup::CheckedJob;
using zeph::nusetup::Job;
using zeph::nusetup::Log;
namespace h = zeph::nu::helper;

namespace {

constexpr const char* kVersionText = "upd v2.0.3.4";
// pkexec's own answers: the user refused or no one could be asked.
constexpr int kPkexecRefused = 126, kPkexecUnavailable = 127;

std::optional<pid_t> parsePid(const std::string& s)
{
    if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    long long v = std::stoll(s);
    if (v <= 0 || v > INT_MAX) return std::nullopt;
    return pid_t(v);
}

std::string currentFolder()
{
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

bool writable(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

// The copy of the helper that pkexec runs: the one installed in the application folder, which
// the polkit action names; the one the engine wrote into the user's temporary folder is the
// user's to change and gets no rights.
std::string elevatedHelper(const Job& job)
{
    const std::string installed = job.appFolder + h::kHelperName;
    struct stat st{};
    if (::lstat(installed.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 && !(st.st_mode & 022)) return installed;
    return "";
}

void installWithRights(const Job& job)
{
    // Nothing is installed with an administrator's rights that no key vouches for.
    const std::string noKey = "Aktualizaci nelze nainstalovat: do složky " + job.appFolder +
                              " smí zapisovat jen správce a bez veřejného klíče pro ověření podpisu aktualizací (UpdatePublicKey) "
                              "se o jeho práva nežádá. Stažené soubory zůstaly ve složce " + job.downloadFolder;
    if (!sign::updateTrustAnchor().configured) {
        Log(job, noKey);
        return;
    }
    const std::string pkexec = proc::findProgram("pkexec");
    const std::string helper = elevatedHelper(job);
    if (pkexec.empty() || helper.empty()) {
        Log(job, "Upd no rights to write to " + job.appFolder + " and no " + (pkexec.empty() ? "pkexec" : "installed helper") +
                     " to ask for them; files left in " + job.downloadFolder);
        return;
    }
    std::vector<std::string> argv = {pkexec, helper, h::kInstallOption, job.logging ? h::kLogging : h::kQuiet, job.downloadFolder};
    argv.insert(argv.end(), job.components.begin(), job.components.end());
    Log(job, "Upd elevate " + pkexec + " for " + job.appFolder);
    auto code = proc::runArgsAndWait(argv);
    if (!code) {
        Log(job, "Upd pkexec could not be started; files left in " + job.downloadFolder);
    } else if (*code == kPkexecRefused || *code == kPkexecUnavailable) {
        Log(job, "Upd pkexec refused (exit code " + std::to_string(*code) + "); files left in " + job.downloadFolder);
    } else if (*code == h::ElevatedNoTrustAnchor) {
        Log(job, noKey);  // the machine's own hive has none, whatever the user's environment said
    } else if (*code != h::ElevatedInstalled) {
        Log(job, "Upd elevated install ended with exit code " + std::to_string(*code) + "; files left in " + job.downloadFolder);
    }
}

// Started as the user's own program: its own session and process group, our environment.
void restart(const Job& job, const std::string& application, const std::string& parameters)
{
    Log(job, "Upd restart " + application + " " + parameters);
    std::vector<std::string> argv = {application};
    if (parameters != h::kNoParameters) argv.push_back(parameters);
    proc::StartOptions o;
    o.detach = true;
    o.newSession = true;
    proc::startArgs(argv, o);
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything else, the elevated form included: the machine hive is then the product's
    // own path, compiled in, since the elevated form clears the caller's environment.
    zeph::configurePlatform();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[h::ElevatedOption] == h::kInstallOption) return nusetup::RunElevated(args);
    if (args.empty()) return 0;
    // The user's form takes its folders from the caller: never with rights the caller lacks.
    if (nusetup::RunsElevated()) {
        std::fprintf(stderr, "nusetup: with more rights than its caller only %s is run\n", h::kInstallOption);
        return h::ElevatedUsage;
    }
    const auto pid = parsePid(args[h::ArgPid]);
    if (!pid) return 0;
    proc::waitUntilGone(*pid);

    const std::string settings = folders::documents() + h::kSettingsFile;
    const std::string logName = ini::readString(settings, h::kSettingsSection, h::kLogFileNameKey, h::kDefaultLogName);
    fs::removeFile(settings);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const std::string cwd = currentFolder();
    Job job;
    job.logging = args.size() > h::ArgMode && args[h::ArgMode] == h::kLogging;
    job.logPath = nu::ResolveLogPath(logName);
    if (job.logPath.empty() || job.logPath[0] != '/') job.logPath = fs::withTrailingSlash(cwd) + job.logPath;
    job.appFolder = fs::withTrailingSlash(cwd);
    job.downloadFolder = args.size() > h::ArgDownloadFolder ? fs::withTrailingSlash(args[h::ArgDownloadFolder]) : "";
    try {
        job.tempFolder = folders::temp();
    } catch (const std::exception&) {
        // {TMP} then stays as written.
    }
    if (args.size() > h::ArgFirstComponent) job.components.assign(args.begin() + h::ArgFirstComponent, args.end());

    Log(job, kVersionText);
    Log(job, "Upd cur dir : " + cwd);
    if (!job.components.empty()) {
        if (!writable(job.appFolder)) {
            installWithRights(job);
        } else if (CheckedJob checked(job); checked.ok()) {
            nusetup::InstallComponents(checked.job());
            if (!nu::RecordInstalledSerial(job.appFolder, checked.serial())) Log(job, "Upd cannot record the release serial");
        }
    }
    if (args.size() > h::ArgApplication && args[h::ArgApplication] != h::kNoRestart)
        restart(job, args[h::ArgApplication], args.size() > h::ArgParameters ? args[h::ArgParameters] : h::kNoParameters);
    return 0;
}
