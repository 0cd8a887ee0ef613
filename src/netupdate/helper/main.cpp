// nusetup: the updater helper. The application starts it as
//   nusetup PID L|X APPLICATION PARAMETERS DOWNLOAD-FOLDER COMPONENT...
// from the application's folder and then ends. The helper waits for that, installs the
// components into its current folder, and starts the application again.
//
// Where the user cannot write to the application folder, the helper runs its installing part
// again through pkexec:
//   nusetup --install L|X LOG APPLICATION-FOLDER DOWNLOAD-FOLDER TEMP-FOLDER COMPONENT...
// and restarts the application itself, as the user, whatever became of that.
#include "netupdate/helper/job.h"
#include "netupdate/helper/signed_job.h"
#include "netupdate/status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/process.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>
#include <unistd.h>

using namespace zeph;
using zeph::nusetup::CheckedJob;
using zeph::nusetup::Job;
using zeph::nusetup::Log;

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

// The copy of the helper that pkexec runs: the one installed beside the application when only
// the administrator can change it (the one the polkit action names), else this program.
std::string elevatedHelper(const Job& job)
{
    const std::string installed = job.appFolder + "nusetup";
    if (fs::isFile(installed) && ::access(installed.c_str(), X_OK) == 0 && ::access(installed.c_str(), W_OK) != 0)
        return installed;
    return folders::programPath();
}

void installWithRights(const Job& job)
{
    const std::string pkexec = proc::findProgram("pkexec");
    if (pkexec.empty()) {
        Log(job, "Upd no rights to write to " + job.appFolder + " and no pkexec to ask for them; files left in " +
                     job.downloadFolder);
        return;
    }
    std::vector<std::string> argv = {pkexec, elevatedHelper(job), "--install", job.logging ? "L" : "X",
                                     job.logPath, job.appFolder, job.downloadFolder, job.tempFolder};
    argv.insert(argv.end(), job.components.begin(), job.components.end());
    Log(job, "Upd elevate " + pkexec + " for " + job.appFolder);
    auto code = proc::runArgsAndWait(argv);
    if (!code) {
        Log(job, "Upd pkexec could not be started; files left in " + job.downloadFolder);
    } else if (*code == kPkexecRefused || *code == kPkexecUnavailable) {
        Log(job, "Upd pkexec refused (exit code " + std::to_string(*code) + "); files left in " + job.downloadFolder);
    } else if (*code != 0) {
        Log(job, "Upd elevated install ended with exit code " + std::to_string(*code));
    }
}

// Started as the user's own program: its own session and process group, our environment.
void restart(const Job& job, const std::string& application, const std::string& parameters)
{
    Log(job, "Upd restart " + application + " " + parameters);
    std::vector<std::string> argv = {application};
    if (parameters != " ") argv.push_back(parameters);
    proc::StartOptions o;
    o.detach = true;
    o.newSession = true;
    proc::startArgs(argv, o);
}

int runInstall(const std::vector<std::string>& args)
{
    if (args.size() < 6) return 2;
    Job job;
    job.logging = args[1] == "L";
    job.logPath = args[2];
    job.appFolder = fs::withTrailingSlash(args[3]);
    job.downloadFolder = fs::withTrailingSlash(args[4]);
    job.tempFolder = fs::withTrailingSlash(args[5]);
    job.components.assign(args.begin() + 6, args.end());
    // pkexec starts us in the administrator's home.
    if (::chdir(job.appFolder.c_str()) != 0) {
        Log(job, "Upd cannot enter " + job.appFolder);
        return 3;
    }
    // Whatever the user's helper checked, the files may have changed since: checked again here.
    CheckedJob checked(job);
    if (!checked.ok()) return 4;
    nusetup::InstallComponents(checked.job());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--install") return runInstall(args);
    if (args.empty()) return 0;
    const auto pid = parsePid(args[0]);
    if (!pid) return 0;
    proc::waitUntilGone(*pid);

    const std::string settings = folders::documents() + "NUPDATE.INI";
    const std::string logName = ini::readString(settings, "CONFIG", "LOGFILENAME", "NUPDATE.LOG");
    fs::removeFile(settings);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const std::string cwd = currentFolder();
    Job job;
    job.logging = args.size() > 1 && args[1] == "L";
    job.logPath = nu::ResolveLogPath(logName);
    if (job.logPath.empty() || job.logPath[0] != '/') job.logPath = fs::withTrailingSlash(cwd) + job.logPath;
    job.appFolder = fs::withTrailingSlash(cwd);
    job.downloadFolder = args.size() > 4 ? fs::withTrailingSlash(args[4]) : "";
    try {
        job.tempFolder = folders::temp();
    } catch (const std::exception&) {
        // {TMP} then stays as written.
    }
    if (args.size() > 5) job.components.assign(args.begin() + 5, args.end());

    Log(job, kVersionText);
    Log(job, "Upd cur dir : " + cwd);
    if (!job.components.empty()) {
        if (!writable(job.appFolder)) {
            installWithRights(job);
        } else if (CheckedJob checked(job); checked.ok()) {
            nusetup::InstallComponents(checked.job());
        }
    }
    if (args.size() > 2 && args[2] != "null") restart(job, args[2], args.size() > 3 ? args[3] : " ");
    return 0;
}
