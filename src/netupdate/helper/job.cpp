/*
 * Installs update components as the unprivileged helper. InstallComponents hands each job
 * component to install, which cleans the name with SafeStoredName and dispatches on it. A _NEW
 * suffix is copied under its name without the suffix. An .INF lists further files with their
 * targets, .PAT runs the patch tool, .CAB is extracted and .EXE is run. Anything else is
 * LZ-expanded or copied as it is. Files are taken from the current or download folder without any
 * digest check, and each step is logged through Log when the job asks for logging.
 */
#include "netupdate/helper/job.h"

#include "netupdate/cabinet.h"
#include "netupdate/control_values.h"
#include "netupdate/lz_expand.h"
#include "netupdate/status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/process.h"
#include "platform/textcodec.h"

#include <chrono>
#include <thread>
#include <unistd.h>

namespace zeph::nusetup {

namespace {

constexpr size_t kMaxInfText = 128;
constexpr int32_t kMaxInfEntries = 4096;
// The same caps as the elevated install: 128 characters per .INF name or target, 4096 entries per
// .INF, and nesting stopped at depth 4.
constexpr int kMaxInfDepth = 4;  // an .INF that names itself ends here

// Only the end of s is uppercased, so tail must already be given in upper case.
bool endsWithNoCase(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && text::toUpper(s.substr(s.size() - tail.size())) == tail;
}

std::string helperFolder() { return fs::folderOf(folders::programPath()); }

// The patch tool as the system finds a program by its name: beside the helper (where the engine
// writes it), in the current folder (the application's, where an installed copy keeps it), then
// on PATH.
std::string patchTool(const Job& job)
{
    // Each candidate must be a file the process may execute. Otherwise the bare name "patcher" is
    // handed on for the process layer to resolve.
    for (const std::string& candidate : {helperFolder() + "patcher", job.appFolder + "patcher"})
        if (fs::isFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    return "patcher";
}

// A file named in the job: in the current directory as the contract says, else where the
// engine fetched it.
std::string componentFile(const Job& job, const std::string& name)
{
    // A relative name is looked up against the working folder first, then in the download folder.
    if (fs::isFile(name)) return name;
    return job.downloadFolder + name;
}

// {WIN}, {APP}, {SYS}, {TMP} and {PF}; other macros stay as written.
std::string expandTarget(const Job& job, const std::string& target)
{
    // TMP maps to the job's temp folder, and WIN, APP, SYS and PF go through ConvertPrefix; the
    // callback answers "" for any other macro.
    return nu::ExpandPrefixes(target, {}, [&](const std::string& macro) -> std::string {
        if (macro == "TMP") return nu::NormaliseMacroDirectory(job.tempFolder);
        if (macro == "WIN" || macro == "APP" || macro == "SYS" || macro == "PF") return nu::ConvertPrefix(macro);
        return "";
    });
}

// Declared ahead because installInf calls back into install for each listed file.
void install(const Job& job, const std::string& name, const std::string& appFolder, int depth);

void installNew(const Job& job, const std::string& name, const std::string& appFolder)
{
    // Strips the four-character suffix: "lib/x.so_NEW" goes to appFolder + "lib/x.so". The source
    // is taken only from the download folder, and a missing source is skipped without a log line.
    const std::string installed = name.substr(0, name.size() - 4);
    const std::string source = job.downloadFolder + name;
    if (!fs::isFile(source)) return;
    const std::string what = job.downloadFolder + installed + "_NEW to " + appFolder + installed;
    Log(job, "Upd copying file : " + what);
    const std::string target = appFolder + installed;
    const std::string folder = fs::folderOf(target);
    // The target's folder is created when missing; a failure there or in the copy is only logged.
    bool ok = folder.empty() || fs::isDirectory(folder) || fs::createDirectories(folder);
    if (!ok || !fs::installFile(source, target)) Log(job, "Upd copy error " + what);
}

void installInf(const Job& job, const std::string& name, int depth)
{
    Log(job, "Upd inf file " + name);
    // Past depth 4 the .INF is logged but not read, which ends an .INF that names itself.
    if (depth >= kMaxInfDepth) return;
    const auto doc = ini::Document::load(componentFile(job, name));
    const int32_t count = std::min(nu::ReadControlInteger(doc.get("FILES", "COUNT", "0"), 0), kMaxInfEntries);
    for (int32_t i = 1; i <= count; ++i) {
        const std::string file = doc.get("FILES", "FILE" + std::to_string(i), "").substr(0, kMaxInfText);
        const std::string target = doc.get("FILES", "TARGET" + std::to_string(i), "").substr(0, kMaxInfText);
        Log(job, "upd inf: " + file + " " + target);
        // The entry's TARGET, expanded and given a trailing slash, becomes the folder for that
        // file and its own entries, in place of the job's application folder.
        install(job, file, fs::withTrailingSlash(expandTarget(job, target)), depth + 1);
    }
}

void runPatch(const Job& job, const std::string& name)
{
    // The file to patch has the patch's name without its extension, as programs have here.
    const std::string patch = job.downloadFolder + name;
    // The patched file is the file name without folder or extension, taken in the current folder:
    // "sub/app.PAT" patches "app".
    const std::string program = fs::fileName(name).substr(0, fs::fileName(name).size() - 4);
    std::vector<std::string> argv = {patchTool(job)};
    if (job.logging) argv.push_back("-v");
    argv.insert(argv.end(), {patch, program});
    if (job.logging) argv.push_back(">>NUPDATELOG");
    proc::runArgsAndWait(argv);
}

void extractCab(const Job& job, const std::string& name, const std::string& appFolder)
{
    Log(job, "Upd cab extract " + name + " " + appFolder);
    // Extracted straight into the target folder; only a non-zero result is logged.
    if (nu::ExtractCabinet(job.downloadFolder + name, appFolder) != 0) Log(job, "Upd cabextract failed");
}

void execute(const Job& job, const std::string& name, const std::string& appFolder)
{
    Log(job, "Upd execute " + name + " " + appFolder);
    proc::runArgsAndWait({job.downloadFolder + name});
    // After the program ends, the next component waits another 500 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

void expand(const Job& job, const std::string& name, const std::string& appFolder)
{
    Log(job, "Upd lzexpand " + name + " " + appFolder);
    const std::string compressed = componentFile(job, name);
    // An empty expanded name means the component is not LZ-packed.
    std::string expandedName = fs::fileName(nu::LzExpandedPath(compressed));
    const bool packed = !expandedName.empty();
    if (!packed) expandedName = fs::fileName(name);  // a plain file is put in place as it is
    Log(job, "Upd lzexpand dest. filename " + expandedName);
    // The target keeps the component's folder part: "sub/a.dl_" goes to appFolder + "sub/" + the
    // expanded name.
    const std::string target = appFolder + fs::folderOf(name) + expandedName;
    // Nothing is done when the component already lies at its target, so a file is never expanded
    // or copied onto itself.
    if (fs::toNative(compressed) == fs::toNative(target)) return;
    if (packed) nu::ExpandLz(compressed, target);
    else fs::installFile(compressed, target);
}

void install(const Job& job, const std::string& given, const std::string& appFolder, int depth)
{
    // Names come from the control file: none may reach outside its folder.
    const std::string name = nu::SafeStoredName(given);
    // An empty result from SafeStoredName means the name was refused; it is logged and skipped.
    if (name.empty()) {
        Log(job, "Upd refused file name " + given);
        return;
    }
    const std::string ext = text::toUpper(fs::extension(name));
    // _NEW is tested first, so "x.INF_NEW" is copied rather than read as a list.
    if (endsWithNoCase(name, "_NEW")) installNew(job, name, appFolder);
    else if (ext == ".INF") installInf(job, name, depth);
    else if (ext == ".PAT") runPatch(job, name);
    else if (ext == ".CAB") extractCab(job, name, appFolder);
    else if (ext == ".EXE") execute(job, name, appFolder);
    else expand(job, name, appFolder);
}

}  // namespace

void Log(const Job& job, const std::string& text)
{
    if (!job.logging) return;
    try {
        // The log file name is set on every call, then the line is appended. Any exception is
        // swallowed, so logging never stops an install.
        nu::SetLogFileName(job.logPath);
        nu::AppendLogLine(nu::LogTimeText(dt::now()) + " : [000] " + text);
    } catch (const std::exception&) {
    }
}

void InstallComponents(const Job& job)
{
    // Components are installed in job order, each starting from the job's application folder at
    // depth 0.
    for (const std::string& name : job.components) install(job, name, job.appFolder, 0);
}

}  // namespace zeph::nusetup
