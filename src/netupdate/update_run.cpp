// The update run: the control file, its conditions and instructions, the selection of files,
// their download and installation, and the closing steps.
#include "netupdate/netupdate.h"
#include "netupdate/installed_release.h"

#include "netupdate/cabinet.h"
#include "netupdate/checksum.h"
#include "netupdate/file_version.h"
#include "netupdate/lz_expand.h"
#include "netupdate/status.h"
#include "netupdate/transport.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/textcodec.h"
#include "signing/trust.h"

#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace zeph::nu {

namespace {

// The trailing slash lets callers append a file name directly, as in temp +
// FileNameFromURL(address).
std::string userTempFolder() { return fs::withTrailingSlash(folders::temp()); }

// A text file as lines, read as Windows text (UTF-8 when valid, else code page 1250).
std::vector<std::string> loadTextLines(const std::string& path)
{
    std::string bytes;
    // The result of the read is ignored, so a file that cannot be read is decoded as empty text.
    fs::readFile(path, bytes);
    return text::splitLines(text::fromAnsi(bytes));
}

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string out;
    // Lines are joined with "\n" and get no trailing newline: {"a","b"} becomes "a\nb".
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

// WinExec: started, not awaited, its outcome not looked at.
void startCommand(const std::string& commandLine)
{
    proc::StartOptions o;
    o.detach = true;
    proc::start(commandLine, o);
}

// The dates are compared by serial value, so equal dates count as later-or-equal and give no
// update.
bool isLaterOrEqual(const dt::DateTime& a, const dt::DateTime& b) { return dt::toSerial(a) >= dt::toSerial(b); }

// A command line argument as the patcher's Windows-style command line wants it.
std::string argument(const std::string& s) { return proc::quoteArgument(s); }

// The patch tool as the system finds a program by its name: beside our own program, in the
// current folder, then on PATH.
std::string patchTool()
{
    // A candidate is taken only if it is a regular file that can be executed, and it is returned
    // quoted; otherwise the bare name is left for the PATH search.
    for (const std::string& candidate : {folders::programFolder() + "patcher", std::string("./patcher")})
        if (fs::isFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) return argument(candidate);
    return "patcher";
}

}  // namespace

void TNetUpdate::StartThreadedUpdate()
{
    // Threaded is set before either branch, so ReportRunStart reports a threaded run and RunUpdate
    // skips RestartForUpdate in both cases.
    Threaded = true;
    if (!runOnMainThread) {
        // A host without an event loop: the run happens here and now.
        RunUpdate(false);
        ThreadUpdateDone();
        return;
    }
    // The worker only asks the main thread to do the run and waits for it, then for the
    // completion handler; the work itself never runs on this thread.
    auto post = runOnMainThread;
    // The thread captures this, so the component must stay alive until both posted tasks have run;
    // the run is posted before the completion handler.
    std::thread([this, post] {
        post([this] { RunUpdate(false); });
        post([this] { ThreadUpdateDone(); });
    }).detach();
}

void TNetUpdate::RunUpdate(bool setDir)
{
    try {
        if (setDir) {
            std::string dir = folders::programFolder();
            // A relative name used later, such as "patcher" or NUPDATE.LOG, resolves against the
            // directory that is current after this step.
            if (::chdir(dir.c_str()) != 0) {
                // The run then works in the current directory.
            }
        }
        // The per-run state is reset so that a second run on the same object starts clean;
        // clearing ControlFilePath keeps the catch block from deleting a file left by an earlier
        // run.
        AppComponentUpdated = false;
        FetchedComps.clear();
        FtpDirectorySet = false;
        ControlFilePath.clear();
        ReportRunStart();

        // A failure here ends the run before anything has been opened that would need closing.
        if (OpenConnection() != 0) return;
        // A failed FTP connect is only reported here; the missing-handle check on the next lines
        // then ends the run.
        if (UpdateType == ftpUpdate && ConnectFtp() == -1) ReportInternetError();
        auto closing = [this] { CloseConnection(); };
        // A file update can go on without a connection handle; every other type stops here after
        // closing.
        if (!ConnectionHandle && UpdateType != fileUpdate) return closing();
        if (FetchControlFile() != 0) return closing();
        if (EvaluateUpdateConditions() == coNoUpdate) {
            AppUpdate = false;
            return closing();
        }
        if (ProcessInstructions() != 0) return closing();
        int32_t declined = 0;
        // The licence text is fetched even when the what's-new text was declined, but it is shown
        // only if that text was accepted.
        if (auto text = FetchWhatsNewText()) declined = ShowWhatsNewDialog(*text);
        if (auto text = FetchLicenseText(); text && declined == 0) declined = ShowLicenseDialog(*text);
        if (declined != 0) {
            AppUpdate = false;
            return closing();
        }
        // The value returned is the count written in the control file, so zero or a negative count
        // means there is nothing to install.
        if (ReadFileList() <= 0) {
            AppUpdate = false;
            return closing();
        }
        // A result of 0 means at least one file survived the selection; -1 (an empty list) skips
        // both processing and the OnSuccess event.
        int32_t selected = SelectFilesToUpdate();
        if (selected == 0) {
            ProcessFiles();
            FinishUpdate();
        }
        CloseConnection();
        // OnSuccess depends only on the selection and on Cancelled, not on the result of
        // ProcessFiles or FinishUpdate.
        if (selected == 0 && !Cancelled && OnSuccess) OnSuccess(*this);
        if (RestartNeeded() && !Threaded) RestartForUpdate();
    } catch (const std::exception& e) {
        // An unwritable log or a page that cannot be shown ends the run; what it opened is
        // closed, and the error goes to the application's error report.
        std::string message = e.what();
        // The handles are dropped directly instead of through CloseConnection, and the downloaded
        // control file is deleted.
        SessionHandle.reset();
        ConnectionHandle.reset();
        if (!ControlFilePath.empty()) fs::removeFile(ControlFilePath);
        if (prompter) prompter->showError(message);
    }
}

void TNetUpdate::GetControlFileURL(std::string& url)
{
    // An address stored by an earlier run's FinishUpdate (WriteLastURL) takes precedence over the
    // URL property.
    url = ReadLastURL();
    if (url.empty()) url = URL;
    url = ExpandPrefixes(url);
}

int32_t TNetUpdate::FetchControlFile()
{
    std::string address;
    GetControlFileURL(address);
    const std::string temp = userTempFolder();
    if (!DownloadFile(ConnectionHandle, address, temp)) {
        ReportStatus(925, "", 2, 0);
        return 4;
    }
    ReportStatus(926, "", 3, 0);
    // This assumes DownloadFile stores the file in temp under the URL's own file name.
    ControlFilePath = temp + FileNameFromURL(address);
    // Whether the run is signed depends only on a configured trust anchor, never on anything in
    // the control file.
    SignedRun = sign::updateTrustAnchor().configured;
    SignedControl.clear();
    ControlSignature.clear();
    if (SignedRun) {
        if (!AcceptSignedControlFile(address)) {
            // Nothing of a refused control file is used, not even its [application] section.
            Control = ControlFile();
            AppUpdate = false;
            AppComps.clear();
            return 6;
        }
        // The control file is parsed from the verified bytes in memory rather than reloaded, so a
        // change made on disk after verification is never used.
        Control = ControlFile::parse(SignedControl);
    } else {
        Control = ControlFile::load(ControlFilePath);
    }
    int32_t result = 0;
    // A signature mismatch still lets the fields below be read, but the result 5 makes RunUpdate
    // stop after this step.
    if (SignatureCheck && Control.text(ck::UpdateSignature) != Signature) {
        ReportStatus(927, "", 11, 4);
        result = 5;
    }
    AppUpdate = Control.flag(ck::AppUpdate);
    AppName = ExpandPrefixes(Control.text(ck::AppName));
    AppParams = Control.text(ck::AppParam);
    // An application update needs an application name.
    if (AppName.empty()) AppUpdate = false;
    // The handler sees the control file's value, which may be empty; only after it returns is an
    // empty value replaced by a single space.
    if (OnSetAppParams) OnSetAppParams(*this, AppParams);
    if (AppParams.empty()) AppParams = " ";
    AppComps = ExpandPrefixes(Control.text(ck::AppComps));
    SilentRestart = Control.flag(ck::AppSilentRestart);
    return result;
}

bool TNetUpdate::AcceptSignedControlFile(const std::string& address)
{
    const sign::TrustAnchor anchor = sign::updateTrustAnchor();
    if (!anchor.key) {
        ReportStatus(972, anchor.unreadable.empty() ? "no usable public key in " + anchor.source
                                                    : anchor.unreadable + " Aktualizace aplikace byla odmítnuta.",
                     11, 0);
        return false;
    }
    // Read before the signature is fetched, whatever name that is stored under; checked and then
    // parsed from the same bytes in memory.
    std::string bytes, signature;
    // A failed read is only remembered here and is checked after the signature fetch, so the
    // fetched .sig file is cleaned up in every case.
    const bool read = fs::readFile(ControlFilePath, bytes);
    const std::string temp = userTempFolder();
    const std::string sigAddress = address + ".sig";
    bool fetched = DownloadFile(ConnectionHandle, sigAddress, temp);
    const std::string sigPath = temp + FileNameFromURL(sigAddress);
    if (fetched) fs::readFile(sigPath, signature);
    // The check on the path keeps this step from ever deleting the control file itself.
    if (sigPath != ControlFilePath) fs::removeFile(sigPath);
    if (!fetched) {
        ReportStatus(972, "missing " + sigAddress, 11, 0);
        return false;
    }
    if (!read || !anchor.key->verify(bytes, signature)) {
        ReportStatus(972, "the signature does not match " + address, 11, 0);
        return false;
    }
    // The installation's own serial (the helper records it as it installs) holds for every
    // user, also one with fresh settings.
    const uint32_t serial = sign::parseSerial(ControlFile::parse(bytes).text(ck::UpdateSerial));
    const std::string programFolder = folders::programFolder();
    if (serial < sign::lastAcceptedSerial(sign::Channel::Application) || serial < InstalledSerial(programFolder)) {
        ReportStatus(973, std::to_string(serial), 11, 0);
        return false;
    }
    // The serial is recorded only after the key, signature and serial checks have all passed.
    sign::acceptSerial(sign::Channel::Application, serial);
    SignedControl = bytes;
    ControlSignature = signature;
    return true;
}

int32_t TNetUpdate::EvaluateUpdateConditions()
{
    int32_t outcome = coNoUpdate;
    UpdateDescr = Control.text(ck::UpdateDescr);
    const std::string date = Control.text(ck::UpdateDate);
    // The date check runs only when the control file gives a date.
    if (!date.empty()) {
        ReportStatus(928, "", 3, 0);
        NewDate = ParseControlDateTime(date, Control.text(ck::UpdateTime));
        LocalDate = GetLocalDate(ExpandPrefixes(Control.text(ck::UpdateLocalVersion)));
        if (isLaterOrEqual(LocalDate, NewDate)) {
            ReportStatus(930, "", 4, 0);
            outcome = coNoUpdate;
        } else {
            ReportStatus(929, dt::formatShortDate(NewDate.date()), 5, 0);
            outcome = coDateNewer;
        }
    }
    // An unconditional update only replaces a no-update verdict, and a date that is newer keeps
    // coDateNewer.
    if (Control.presence(ck::UpdateUnconditional) && outcome == coNoUpdate) outcome = coUnconditional;
    // The version, size and checksum checks run only when neither the date nor an unconditional
    // update has already allowed the update.
    if (outcome == coNoUpdate) {
        std::string nv = Control.text(ck::UpdateNewVersion);
        int32_t ns = Control.integer(ck::UpdateNewSize);
        std::string lf = ExpandPrefixes(Control.text(ck::UpdateLocalVersion));
        int32_t nc = Control.integer(ck::UpdateNewChecksum);
        // This needs a local file plus at least one criterion, with -1 meaning no checksum. A
        // checksum takes precedence; otherwise, without a positive size the check is
        // version-based: nv="2.0", ns=0, nc=-1 gives coVersionBased.
        if ((!nv.empty() || ns > 0 || nc != -1) && !lf.empty()) {
            if (nc != -1) {
                outcome = coChecksumBased;
                ReportStatus(931, "", 3, 0);
            } else if (ns <= 0) {
                outcome = coVersionBased;
                ReportStatus(933, "", 3, 0);
            } else {
                outcome = coSizeBased;
                ReportStatus(932, "", 3, 0);
            }
            // IsNewVersion can rewrite nv into its normalised text, which is then the text
            // reported.
            if (IsNewVersion(nv, lf, nc, ns)) {
                ReportStatus(929, nv, 5, 0);
            } else {
                ReportStatus(930, "", 4, 0);
                outcome = coNoUpdate;
            }
        }
    }
    if (OnCustomValidate) {
        // The handler receives the verdict so far and can overturn it; with a handler set, the
        // outcome is only ever coCustomAllowed or coNoUpdate.
        bool allow = outcome != coNoUpdate;
        OnCustomValidate(*this, Control.text(ck::CustomValidateMsg), Control.text(ck::CustomValidateParam), allow);
        outcome = allow ? coCustomAllowed : coNoUpdate;
    }
    return outcome;
}

bool TNetUpdate::IsNewVersion(std::string& newVersion, std::string& localFile, int32_t newCheckSum, int32_t newSize)
{
    // A file without any criterion always counts as new.
    if (newVersion.empty() && newSize == 0 && newCheckSum == -1) return true;
    if (localFile.empty() && VersionCheck == vcUpdateOnly) return true;
    if (!fs::exists(localFile) && VersionCheck == vcAlways) return true;
    if (newCheckSum != -1) {
        // Any difference counts as new, not only a higher checksum; UseCRC32 chooses between CRC32
        // and a byte sum.
        int32_t sum = UseCRC32 ? FileCRC32(localFile) : ByteSumChecksum(localFile);
        ReportStatus(944, "Checksum compare of " + fs::toNative(localFile) + ":" + std::to_string(sum) + ":" + std::to_string(newCheckSum), 3, 0);
        return sum != newCheckSum;
    }
    if (newSize > 0) {
        auto size = fs::isFile(localFile) ? fs::fileSize(localFile) : std::nullopt;
        int64_t s = size ? int64_t(*size) : -1;
        // The sizes must differ and the local file must have a positive size, unless the check is
        // vcAlways. For example, local 1000 against new 1200 gives true, while a missing local
        // file (s=-1) under vcUpdateOnly gives false.
        return s != newSize && (s > 0 || VersionCheck == vcAlways);
    }
    FileVersion fv = GetFileVersion(localFile);
    ParsedVersion local{fv.ms, fv.ls};
    ParsedVersion fresh = ParseVersion(newVersion);
    ReportStatus(944, "Version compare of " + fs::toNative(localFile) + ":" + VersionText(local) + " with " + newVersion + ":" + VersionText(fresh), 3, 0);
    // A new version that cannot be parsed never triggers an update; an unparsable local version
    // blocks the update only under vcUpdateOnly.
    if (fresh.high == -1 || fresh.low == -1) return false;
    if ((local.high == -1 || local.low == -1) && VersionCheck == vcUpdateOnly) return false;
    // Both in-out parameters are overwritten with the normalised version texts for the caller's
    // reports.
    localFile = VersionText(local);
    newVersion = VersionText(fresh);
    // The high parts are compared first, then the low parts: equal high parts with low 5 against 3
    // gives true, and equal versions give false.
    return fresh.high > local.high || (fresh.high == local.high && fresh.low > local.low);
}

int32_t TNetUpdate::ProcessInstructions()
{
    // The instructions run in a fixed order: message, HTML page, command before the update, custom
    // handler, URL and question. Only the question can stop the run.
    if (std::string msg = Control.message(ck::ActionMsg); !msg.empty()) {
        ReportStatus(934, "", 3, 0);
        if (prompter) prompter->message("", msg, Icon::Information, Buttons::Ok);
    }
    if (std::string html = ExpandPrefixes(Control.text(ck::ActionHtmlDlg)); !html.empty()) {
        ReportStatus(935, "", 7, 0);
        // A page that cannot be shown raises HtmlDialogError, which RunUpdate's catch block
        // handles.
        ShowHtmlDialog(html);
    }
    if (std::string before = ExpandPrefixes(Control.text(ck::ActionRunBefore)); !before.empty()) startCommand(before);
    if (OnCustomProcess) OnCustomProcess(*this, Control.text(ck::CustomProcessMsg), Control.text(ck::CustomProcessParam));
    if (std::string show = ExpandPrefixes(Control.text(ck::ActionShowURL)); !show.empty()) {
        ReportStatus(942, "", 3, 0);
        proc::StartOptions o;
        o.detach = true;
        o.quiet = true;
        // The address, with the proxy credentials added, goes to xdg-open as its own argument
        // rather than through a command line.
        proc::startArgs({"xdg-open", AddUrlCredentials(show, ProxyUserID, ProxyPassword)}, o);
    }
    if (std::string query = Control.message(ck::ActionQuery); !query.empty()) {
        ReportStatus(936, "", 3, 0);
        // Without a prompter, the question counts as answered Yes.
        Answer a = prompter ? prompter->message("", query, Icon::Information, Buttons::YesNo) : Answer::Yes;
        if (a != Answer::Yes) {
            AppUpdate = false;
            return -1;
        }
    }
    return 0;
}

std::optional<std::vector<std::string>> TNetUpdate::fetchText(const ControlKey& fileKey, int32_t statusId,
                                                              int32_t statusCode, bool announce)
{
    std::string f = Control.text(fileKey, LanguageID);
    if (f.empty()) return std::nullopt;
    // Only the what's-new fetch is announced; the handler can change the address f, while the
    // description keeps the original.
    if (announce && OnBeforeFileDownload) {
        const std::string description = f;
        OnBeforeFileDownload(*this, 0, description, f);
    }
    ReportStatus(statusId, "", statusCode, 0);
    const std::string temp = userTempFolder();
    // A failed download gives the same result as no file named, so the dialog is skipped and the
    // run goes on.
    if (!DownloadFile(ConnectionHandle, f, temp)) return std::nullopt;
    const std::string path = temp + FileNameFromURL(f);
    auto lines = loadTextLines(path);
    fs::removeFile(path);
    return lines;
}

std::optional<std::vector<std::string>> TNetUpdate::FetchWhatsNewText() { return fetchText(ck::WhatsNewFile, 937, 12, true); }

std::optional<std::vector<std::string>> TNetUpdate::FetchLicenseText() { return fetchText(ck::EulaFile, 939, 13, false); }

int32_t TNetUpdate::offerText(const TextEvent& event, const std::vector<std::string>& lines, TextDialogRequest r,
                              int32_t unattended, int32_t declinedStatusId)
{
    // An event handler takes precedence over the prompter; res starts at 1, so a handler that
    // leaves it unchanged accepts.
    if (event) {
        int32_t res = 1;
        event(*this, lines, res);
        return res == 1 ? 0 : -1;
    }
    // With neither a handler nor a prompter, the caller's unattended value decides: 0 lets the
    // what's-new text pass, and -1 declines the licence.
    if (!prompter) return unattended;
    r.text = joinLines(lines);
    if (prompter->showText(r)) return 0;
    // A status id of 0 means that declining is not reported.
    if (declinedStatusId) ReportStatus(declinedStatusId, "", 14, 0);
    return -1;
}

int32_t TNetUpdate::ShowWhatsNewDialog(const std::vector<std::string>& lines)
{
    TextDialogRequest r;
    r.caption = Control.text(ck::WhatsNewCaption);
    r.okButton = Control.text(ck::WhatsNewOkBtn);
    r.cancelButton = Control.text(ck::WhatsNewCancelBtn);
    return offerText(OnDownloadedWhatsNew, lines, r, 0, 938);
}

int32_t TNetUpdate::ShowLicenseDialog(const std::vector<std::string>& lines)
{
    TextDialogRequest r;
    r.caption = Control.text(ck::EulaCaption);
    r.licence = true;
    r.okButton = Control.text(ck::EulaOkBtn);
    r.acceptText = Control.text(ck::EulaAccept);
    r.notAcceptText = Control.text(ck::EulaNotAccept);
    // Without anyone to accept it, a licence is not accepted.
    return offerText(OnDownloadedEULA, lines, r, -1, 0);
}

int32_t TNetUpdate::ReadFileList()
{
    FileList.clear();
    int32_t count = Control.integer(ck::FilesCount);
    if (count > 0) {
        ReportStatus(943, "", 3, 0);
        // Sections that are not there add nothing but empty entries: a count far beyond the
        // file's sections is not followed.
        int32_t limit = std::min<int32_t>(count, int32_t(Control.document().all().size()) + 1);
        auto expand = [this](const std::string& s) { return ExpandPrefixes(s); };
        for (int32_t n = 1; n <= limit; ++n) FileList.push_back(ReadFileDescription(Control, n, expand));
    }
    return count;
}

int32_t TNetUpdate::SelectFilesToUpdate()
{
    // Entries are erased in place, so i advances only for an entry that is kept.
    for (size_t i = 0; i < FileList.size();) {
        TFileDescription& e = FileList[i];
        // The control file's author writes Windows paths; the list shows them as they are here.
        ReportStatus(971, e.URL + "[" + fs::toNative(e.LocalVersion) + ",nv=" + e.NewVersion + ",nd=" + e.NewDate + ",ns=" + std::to_string(e.NewSize) +
                              ",nc=" + std::to_string(e.NewCheckSum) + "]",
                     0, 0);
        bool keep = true;
        // The date check is used when both a local path and a date are given; a missing local
        // file, or a modification time that cannot be read, keeps the entry.
        if (!e.LocalVersion.empty() && !e.NewDate.empty()) {
            dt::DateTime d = ParseControlDateTime(e.NewDate, e.NewTime);
            if (fs::exists(e.LocalVersion)) {
                if (auto m = fs::modificationTime(e.LocalVersion); m && isLaterOrEqual(dt::fromTimeT(*m), d)) keep = false;
            }
        } else {
            // Copies are passed so that IsNewVersion's normalisation does not change the list
            // entry.
            std::string nv = e.NewVersion, lv = e.LocalVersion;
            if (!IsNewVersion(nv, lv, e.NewCheckSum, e.NewSize)) {
                ReportStatus(930, "", 0, 0);
                keep = false;
            } else {
                bool isNew = true;
                // The custom check runs only for entries with a custom version, and it can veto
                // the update of a file the built-in check accepted.
                if (OnFileVersionCheck && !e.NewCustomVer.empty()) OnFileVersionCheck(*this, e.NewCustomVer, e.LocalVersion, isNew);
                keep = isNew;
            }
        }
        if (keep) ++i;
        else FileList.erase(FileList.begin() + std::ptrdiff_t(i));
    }
    if (OnGetFileList) {
        std::vector<std::string> list;
        for (auto& e : FileList) list.push_back(e.Description);
        OnGetFileList(*this, list);
        // Only emptied lines drop their file; a handler that broke the rules drops no more.
        size_t line = 0;
        // Lines are paired with files by position. With files A, B, C and the list {"A","","C"}, B
        // is dropped; lines beyond the files are ignored, and files past a shorter list stay.
        for (size_t i = 0; i < FileList.size() && line < list.size(); ++line) {
            if (list[line].empty()) FileList.erase(FileList.begin() + std::ptrdiff_t(i));
            else ++i;
        }
    }
    return FileList.empty() ? -1 : 0;
}

int32_t TNetUpdate::ProcessFiles()
{
    // A local copy of the mode lets a single prompt switch to silent after the first file without
    // changing the property.
    TNetUpdateUpdate mode = UpdateUpdate;
    int32_t result = 0;
    // A file fetched (and, in a signed run, checked) put in place by its kind.
    auto install = [this](const TFileDescription& e, const std::string& name, const std::string& dir) {
        const std::string fetched = fs::toNative(dir + name);
        // A file counts as a component when its name occurs anywhere in AppComps, ignoring case;
        // component files stay where they were fetched and are not moved, expanded or patched.
        const bool component = !name.empty() && text::toUpper(AppComps).find(text::toUpper(name)) != std::string::npos;
        if (component) {
            AppComponentUpdated = true;
            FetchedComps.insert(text::toUpper(name));
            ReportStatus(962, name, 0, 0);
        }
        const std::string ext = text::toUpper(fs::extension(name));
        std::string placed = fetched;  // where the file lies after the install step
        // An ordinary file is moved into its target folder unless it was fetched there; CAB and
        // patch files stay where they were fetched.
        if (ext != ".CAB" && ext != ".PAT" && !e.TargetDir.empty() && !component) {
            const std::string target = fs::toNative(e.TargetDir + name);
            if (fs::toNative(dir) != fs::toNative(e.TargetDir)) {
                fs::removeFile(target);
                fs::moveFile(fetched, target, true);
            }
            placed = target;
        }
        if (ext != ".CAB" && ExtractCAB && e.Compressed && !component) {
            // Expanded where it was installed; without a target folder in the current one.
            if (e.TargetDir.empty()) {
                placed = name;
                if (fs::toNative(fetched) != name) fs::moveFile(fetched, name, true);
            }
            ExpandLzFile(placed);
        }
        // A CAB file is extracted into TargetDir. It is kept when extraction fails, and otherwise
        // removed unless KeepIntermediateFiles is set.
        if (ext == ".CAB" && ExtractCAB && e.Compressed && !component) {
            const std::string cab = fs::withTrailingSlash(dir) + name;
            if (ExtractCabinet(cab, e.TargetDir) == -1) ReportStatus(947, cab, 8, 0);
            else if (!KeepIntermediateFiles) fs::removeFile(cab);
        }
        if (ext == ".PAT" && ApplyPatch && !e.LocalVersion.empty() && !component) {
            // The patch tool is written only when a Utility is set and no "patcher" exists in the
            // current directory.
            if (Utility && !fs::exists("patcher")) WritePatchTool();
            bool showWindow = true, showAnimation = false;
            std::string caption, message;
            if (Utility) {
                showWindow = Utility->ShowWindow;
                showAnimation = Utility->ShowAnimation;
                caption = Utility->StatusCaption;
                message = Utility->StatusMessage;
            }
            // The patch by its full path: it lies where it was fetched. The file to patch as this
            // system names it ("{APP}\\data.bin" expands with a backslash).
            const std::string tool = patchTool(), local = fs::toNative(e.LocalVersion);
            // With logging on, the command text appends the patcher's verbose output to
            // NUPDATE.LOG.
            std::string command = Logging ? tool + " -v " + argument(fetched) + " " + argument(local) + ">> NUPDATE.LOG"
                                          : tool + " " + argument(fetched) + " " + argument(local);
            const bool patched = ExecuteAndWait(command, showWindow, caption, message, showAnimation);
            // The patch file is removed whether or not the patch was applied.
            if (!KeepIntermediateFiles) fs::removeFile(fetched);
            // No patch tool, a local copy the patch does not fit, a damaged patch: the whole file
            // published beside the patch replaces the old one rather than leaving it for ever.
            if (!patched) FetchWholeFile(e, local);
        }
    };
    // A signed run fetches and checks every file before it installs the first: one refusal
    // installs nothing, so no mix of two releases is left.
    struct Checked {
        TFileDescription e;
        std::string name, dir;
    };
    std::vector<Checked> checked;
    // Only the temporary copies are removed: in a signed run, nothing has been installed before
    // the loop ends.
    auto discardChecked = [&] {
        for (auto& c : checked) fs::removeFile(fs::toNative(userTempFolder() + c.name));
        checked.clear();
    };
    for (size_t n = 1; n <= FileList.size(); ++n) {
        const TFileDescription e = FileList[n - 1];
        bool skip = false;
        if (mode == nuuPromptAll) {
            // Under nuuPromptAll, "No" skips only that file; under nuuPromptOnce, "No" to the
            // single question ends processing before anything is fetched.
            if (prompter && prompter->message("", StatusFormat(909) + FileNameFromURL(e.URL), Icon::Question, Buttons::YesNo) != Answer::Yes)
                skip = true;
        } else if (mode == nuuPromptOnce) {
            if (prompter && prompter->message("", StatusFormat(910), Icon::Question, Buttons::YesNo) != Answer::Yes) {
                discardChecked();
                return result;
            }
        }
        if (!skip) {
            std::string address = e.URL;
            if (OnBeforeFileDownload) OnBeforeFileDownload(*this, int32_t(n), e.Description, address);
            // Taken after the event, so that a changed address is handled under its own name.
            const std::string name = FileNameFromURL(address);
            if (!e.TargetDir.empty() && !fs::isDirectory(e.TargetDir)) ForceDirectories(e.TargetDir);
            // With an empty TargetDir and no temporary folder in use, the file is fetched relative
            // to the current directory.
            const std::string dir = UseWinTempDir ? userTempFolder() : e.TargetDir;
            // A file that must match its signed digest is fetched into the private temporary
            // folder first, so that nothing unchecked ever lies in its target.
            const std::string fetchDir = SignedRun ? userTempFolder() : dir;
            const std::string fetched = fs::toNative(fetchDir + name);
            // In an unsigned run, a failed download marks the result and clears AppUpdate, but the
            // remaining files are still fetched and installed.
            if (!DownloadFile(ConnectionHandle, address, fetchDir)) {
                result = -1;
                ReportStatus(946, address, 2, 0);
                AppUpdate = false;
                if (SignedRun) {
                    discardChecked();
                    return result;
                }
            } else if (SignedRun) {
                // Because fetched and destination are the same path, this call only checks the
                // digest and moves nothing.
                if (!AcceptSignedFile(e, fetched, fetched)) {
                    discardChecked();
                    AppUpdate = false;
                    return -1;
                }
                checked.push_back({e, name, dir});
            } else {
                install(e, name, dir);
            }
        }
        if (mode == nuuPromptOnce) mode = nuuSilent;
    }
    // Files are moved into place and installed only after every file has passed its check.
    for (const auto& c : checked) {
        const std::string from = fs::toNative(userTempFolder() + c.name), to = fs::toNative(c.dir + c.name);
        if (from != to) {
            fs::removeFile(to);
            fs::moveFile(from, to, true);
        }
        install(c.e, c.name, c.dir);
    }
    return result;
}

void TNetUpdate::FetchWholeFile(const TFileDescription& e, const std::string& local)
{
    std::string address = e.URL;
    // Only a .PAT address leads to a whole file, whose address is the patch address without that
    // suffix, matched in any case: ".../data.bin.pat" gives ".../data.bin".
    if (address.size() <= 4 || text::toUpper(address.substr(address.size() - 4)) != ".PAT") return;
    address.resize(address.size() - 4);
    const std::string name = FileNameFromURL(address);
    ReportStatus(977, local, 0, 0);
    const std::string fetchDir = userTempFolder(), fetched = fs::toNative(fetchDir + name);
    if (!DownloadFile(ConnectionHandle, address, fetchDir)) {
        ReportStatus(946, address, 2, 0);
        return;
    }
    if (SignedRun) {
        TFileDescription whole = e;
        whole.Sha256 = e.WholeSha256;
        // The whole file is checked against WholeSha256 rather than against the patch's digest.
        if (!AcceptSignedFile(whole, fetched, fetched)) return;
    }
    // It replaces the old copy with that copy's mode.
    struct stat st{};
    // The old copy's mode is read before it is removed, so its permission bits, such as 0755, can
    // be put on the new copy; if there was no old copy, the moved file keeps its own mode.
    const bool hadMode = ::stat(local.c_str(), &st) == 0;
    fs::removeFile(local);
    // If the move fails, the fetched copy is deleted as well.
    if (!fs::moveFile(fetched, local, true)) {
        fs::removeFile(fetched);
        return;
    }
    if (hadMode) ::chmod(local.c_str(), st.st_mode & 07777);
}

bool TNetUpdate::AcceptSignedFile(const TFileDescription& e, const std::string& fetched, const std::string& destination)
{
    const std::string name = fs::fileName(fetched);
    auto digest = sign::fileSha256Hex(fetched);
    bool accepted = false;
    // A file with no digest in its description is reported differently from one whose digest
    // differs or cannot be computed, and both are deleted.
    if (e.Sha256.empty()) ReportStatus(975, name, 11, 0);
    else if (!digest || !sign::sameDigest(e.Sha256, *digest)) ReportStatus(974, name, 11, 0);
    else accepted = true;
    if (!accepted) {
        fs::removeFile(fetched);
        return false;
    }
    if (fetched == destination) return true;
    fs::removeFile(destination);
    return fs::moveFile(fetched, destination, true);
}

int32_t TNetUpdate::FinishUpdate()
{
    // A cancelled run skips every closing step.
    if (Cancelled) return -1;
    if (PostUpdateInfo.Enabled) {
        bool allow = true;
        if (OnBeforePost) OnBeforePost(*this, allow);
        // OnBeforePost can prevent the report from being sent; OnProcessPostResult can stop the
        // rest of the closing steps, so no date and no next address are saved.
        if (allow) {
            SendUpdateInfo();
            bool allowResult = true;
            if (OnProcessPostResult) OnProcessPostResult(*this, allowResult);
            if (!allowResult) return -1;
        }
    }
    if (LocalDateFromRegistry) SaveLastDate(NewDate);
    if (std::string next = Control.text(ck::ActionUpdateURL); !next.empty()) {
        ReportStatus(941, "", 3, 0);
        // The stored address is the one GetControlFileURL uses first on the next run.
        WriteLastURL(next);
    }
    if (Utility && ApplyPatch) WritePatchTool();
    if (std::string after = ExpandPrefixes(Control.text(ck::ActionRunAfter)); !after.empty()) startCommand(after);
    ReportStatus(948, "", 3, 0);
    return 0;
}

void TNetUpdate::ForceDirectories(const std::string& dir)
{
    // The trailing slash is removed before the folders are created.
    fs::createDirectories(fs::withoutTrailingSlash(fs::toNative(dir)));
}

}  // namespace zeph::nu
