// The transport of the update engine on netlib: HTTP(S), FTP and file sources, each transfer
// through a fresh "NUPD" temporary file that is moved onto its target only when complete.
#include "netupdate/transport.h"

#include "netlib/transfer.h"
#include "netupdate/checksum.h"
#include "netupdate/netupdate.h"
#include "netupdate/status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/textcodec.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zeph::nu {

// A session (HTTP) or an FTP connection. The transfer handle keeps its connections open between
// transfers, so one FTP log-in serves every file of a run.
struct InternetHandle {
    enum class Kind { Session, Ftp };
    Kind kind = Kind::Session;
    net::Transfer transfer;
    std::string agent, proxy;
    long connectTimeoutMs = 0;
    // FTP
    std::string base;   // "ftp://host:port"
    std::string user, password;
    bool passive = false;
    std::string directory;  // URL path of the directory set once per connection, "" for the log-in one
};

namespace {

thread_local InternetError lastError;

// Every request of the engine starts here: the common options and the session's settings.
void prepare(InternetHandle& h)
{
    net::Transfer& t = h.transfer;
    t.reset();
    t.userAgent(h.agent);
    if (!h.proxy.empty()) t.proxy(h.proxy);
    t.connectTimeoutMs(h.connectTimeoutMs);
    t.bufferSize(256L * 1024);
}

// A request on the FTP connection's log-in (binary transfers: the library's default).
void prepareFtp(InternetHandle& h, const std::string& url)
{
    prepare(h);
    h.transfer.url(url);
    h.transfer.protocols("ftp");
    if (!h.user.empty()) h.transfer.login(h.user, h.password);
    if (!h.passive) h.transfer.activeFtp();
}

void rememberError(const net::Outcome& outcome) { SetLastInternetError(outcome.code, outcome.error); }

// The URL path of a directory: its parts escaped, "%2F" first for an absolute one.
std::string ftpDirectoryPath(const std::string& dir)
{
    std::string native = fs::toNative(dir);
    std::string out = native.rfind('/', 0) == 0 ? "/%2F" : "/";
    size_t at = 0;
    bool first = true;
    while (at <= native.size()) {
        size_t end = native.find('/', at);
        if (end == std::string::npos) end = native.size();
        std::string part = native.substr(at, end - at);
        at = end + 1;
        if (part.empty()) continue;
        if (!first) out += "/";
        out += net::escapeUrlPart(part);
        first = false;
    }
    if (!first) out += "/";
    return out == "/%2F" ? "/%2F/" : out;
}

// Spaces are the one thing an http address may carry that the library refuses.
std::string httpAddress(const std::string& url)
{
    std::string out;
    for (char c : url) out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
}

bool endsWithSeparator(const std::string& s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

// Downloads reach the disk in 16 KiB writes, as curl -o writes: the kernel gives each write a
// page-cache block of its size, and larger blocks come from memory not recently used, whose
// first touch made a 64 KiB write cost two to three times the CPU of four 16 KiB ones here.
constexpr size_t kWritePiece = 16 * 1024;

// One Internet transfer in the blocks, events and checks of the transfer loop.
struct FileTransfer : net::Sink {
    TNetUpdate* nu = nullptr;
    bool http = false;
    std::string tempFolder;
    std::string tempPath;
    std::FILE* file = nullptr;
    std::string target;
    int64_t total = 0;
    int64_t expected = 0;
    bool opened = false;     // the request or file is open (status below 300)
    long stoppedAt = 0;      // an HTTP status of 300 or more stopped it at the first body byte
    bool cancelled = false;
    bool failed = false;

    ~FileTransfer() override
    {
        if (file) std::fclose(file);
        // Still ours when an error (an unwritable log) left the transfer half way.
        if (!tempPath.empty()) ::unlink(tempPath.c_str());
    }

    void pump()
    {
        if (nu->pump) nu->pump();
    }

    void learnExpectedSize(int64_t length) { expected = length > 0 ? length : 0; }

    bool begin(long status, int64_t length) override
    {
        if (http && status >= 300) {
            stoppedAt = status;
            return false;
        }
        opened = true;
        learnExpectedSize(length);
        tempPath = fs::makeTempFile(tempFolder, "NUPD");
        // Opened as made, empty, without truncating it: ext4 takes a truncation to nothing for a
        // file being rewritten in place and writes all of it to disk on close, which holds up the
        // download by as long as the disk needs for it.
        const int fd = tempPath.empty() ? -1 : ::open(tempPath.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0 && !(file = ::fdopen(fd, "wb"))) ::close(fd);
        if (!file) {
            failed = true;
            return false;
        }
        static thread_local char buffer[kWritePiece];
        std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
        return true;
    }

    // One block read: progress and the host's chance to cancel.
    void afterBlock()
    {
        if (nu->OnFileProgress) nu->OnFileProgress(*nu, target, total, expected);
        nu->CheckCancel(cancelled);
    }

    // The file takes pieces of its buffer's size, which stdio writes straight from the
    // transfer's data; each block of a piece still reports its progress and lets the host cancel.
    bool write(const char* data, size_t n) override
    {
        for (size_t at = 0; at < n;) {
            const size_t piece = std::min(kWritePiece, n - at);
            pump();
            if (std::fwrite(data + at, 1, piece, file) != piece) {
                failed = true;
                return false;
            }
            for (size_t done = 0; done < piece;) {
                const size_t k = std::min(kInternetBlock, piece - done);
                if (done > 0) pump();
                total += int64_t(k);
                done += k;
                afterBlock();
                if (cancelled) return false;
            }
            at += piece;
        }
        return true;
    }
};

void appendLog(const std::string& line) { AppendLogLine(line); }

}  // namespace

InternetError LastInternetError() { return lastError; }
void SetLastInternetError(int code, const std::string& text) { lastError = {code, text}; }

bool TNetUpdate::IsInternetConnected()
{
    // This platform keeps no connection state to ask: a missing connection shows when the
    // transfers fail.
    return true;
}

int32_t TNetUpdate::OpenConnection()
{
    SessionHandle.reset();
    ConnectionHandle.reset();
    if (UpdateType == fileUpdate) return 0;
    ReportStatus(918, "", 3, 0);
    if (UpdateConnect == nucNone) return 0;
    // There is no dial-up here: without a connection every mode acts as nucNoConnect.
    if (!IsInternetConnected()) return 1;
    ReportStatus(921, "", 3, 0);

    auto h = std::make_shared<InternetHandle>();
    if (!h->transfer) {
        ReportStatus(922, "", 1, 0);
        return 2;
    }
    h->agent = Agent;
    h->proxy = Proxy;
    if (TimeOut > 0) h->connectTimeoutMs = TimeOut;
    SessionHandle = h;
    if (UpdateType == httpUpdate) ConnectionHandle = SessionHandle;
    return 0;
}

int32_t TNetUpdate::ConnectFtp()
{
    FtpDirectorySet = false;
    ReportStatus(923, Host, 3, 0);
    ConnectionHandle.reset();
    if (!SessionHandle) return -1;
    auto h = std::make_shared<InternetHandle>();
    h->kind = InternetHandle::Kind::Ftp;
    if (!h->transfer) return -1;
    h->agent = SessionHandle->agent;
    h->proxy = SessionHandle->proxy;
    h->connectTimeoutMs = SessionHandle->connectTimeoutMs;
    h->base = "ftp://" + Host + ":" + std::to_string(Port);
    if (!UserID.empty() && !Password.empty()) {
        h->user = UserID;
        h->password = Password;
    }
    h->passive = FTPPassive;

    // Log in now, as the connection call does; the connection stays open in the handle.
    prepareFtp(*h, h->base + "/");
    h->transfer.noBody();
    net::Outcome loggedIn = h->transfer.perform(nullptr);
    if (!loggedIn.ok()) {
        rememberError(loggedIn);
        return -1;
    }
    ConnectionHandle = h;
    return 0;
}

int32_t TNetUpdate::CloseConnection()
{
    if (UpdateType != fileUpdate) {
        if (UpdateType == ftpUpdate && ConnectionHandle) {
            ConnectionHandle.reset();
            ReportStatus(954, "", 3, 0);
        }
        if (SessionHandle) {
            if (ConnectionHandle == SessionHandle) ConnectionHandle.reset();
            SessionHandle.reset();
            ReportStatus(949, "", 3, 0);
        }
        if (Dialled && (UpdateConnect == nucConnectPromptHangup || UpdateConnect == nucConnectSilentHangup))
            ReportStatus(955, "", 3, 0);
        ReportStatus(949, "", 3, 0);
    }
    if (!ControlFilePath.empty()) fs::removeFile(ControlFilePath);
    return 0;
}

void TNetUpdate::ReportInternetError()
{
    InternetError e = LastInternetError();
    if (e.code == 0 || e.text.empty()) return;
    if (OnStatus) OnStatus(*this, e.text, 1, e.code);
    else if (prompter) prompter->message("", e.text, Icon::Error, Buttons::Ok);
}

void TNetUpdate::CheckCancel(bool& cancel)
{
    if (OnProgressCancel) OnProgressCancel(*this, cancel);
    if (cancel) ReportStatus(964, "", 0, 0);
}

std::string TNetUpdate::FileNameFromURL(const std::string& url)
{
    std::string name = url;
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    size_t back = name.rfind('\\');
    if (back != std::string::npos) name = name.substr(back + 1);
    if (OnFileNameFromURL) OnFileNameFromURL(*this, url, name);
    return name;
}

std::string TNetUpdate::HostFromURL(const std::string& url)
{
    std::string rest = url;
    size_t scheme = rest.find("://");
    if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
    rest = rest.substr(0, rest.find('/'));
    return rest.substr(0, rest.find('\\'));
}

std::string TNetUpdate::AddUrlCredentials(const std::string& url, const std::string& user, const std::string& password)
{
    if (user.empty() || url.size() < 7 || !text::equalsNoCase(url.substr(0, 7), "http://")) return url;
    return "http://" + user + ":" + password + "@" + url.substr(7);
}

bool TNetUpdate::ShowLoginDialog(const std::string& caption, std::string& user, std::string& password)
{
    if (!prompter) return false;
    LoginRequest request{caption, "", ""};  // the dialog opens with empty fields
    if (!prompter->login(request)) return false;
    user = request.user;
    password = request.password;
    return true;
}

void TNetUpdate::ShowHtmlDialog(const std::string& url)
{
    if (!prompter) return;
    if (!prompter->showHtml(url, "")) throw HtmlDialogError("Stránku " + url + " nelze zobrazit.");
}

bool TNetUpdate::CopyLocalFile(const std::string& source, const std::string& target)
{
    if (source == target) {
        ReportStatus(912, source, 10, 3);
        return false;
    }
    const std::string src = fs::toNative(source);
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (in >= 0 && (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode))) {
        ::close(in);
        in = -1;
    }
    if (in < 0) {
        ReportStatus(913, source, 2, 1);
        return false;
    }
    off_t size = ::lseek(in, 0, SEEK_END);
    if (size < 0 || ::lseek(in, 0, SEEK_SET) != 0) {
        ::close(in);
        ReportStatus(914, source, 10, 2);
        return false;
    }
    const std::string temp = fs::makeTempFile(UseWinTempDir ? folders::temp() : TempDirectory, "NUPD");
    int out = temp.empty() ? -1 : ::open(temp.c_str(), O_WRONLY | O_CLOEXEC);  // new and empty: no truncation
    if (out < 0) {
        ::close(in);
        if (!temp.empty()) fs::removeFile(temp);
        return false;
    }
    std::vector<char> block(kLocalCopyBlock);
    int64_t total = 0;
    bool cancel = false, failed = false;
    for (;;) {
        ssize_t n = ::read(in, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed = true;
            break;
        }
        ssize_t written = 0;
        while (written < n) {
            ssize_t w = ::write(out, block.data() + written, size_t(n - written));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            written += w;
        }
        total += written;
        if (OnFileProgress) OnFileProgress(*this, source, total, int64_t(size));
        CheckCancel(cancel);
        if (pump) pump();
        if (written != n) failed = true;
        if (n == 0 || failed || cancel) break;
    }
    ::close(in);
    if (::close(out) != 0) failed = true;
    Cancelled = cancel;
    if (cancel || failed) {
        fs::removeFile(temp);
        return false;
    }
    const std::string dst = fs::toNative(target);
    fs::setInstalledMode(temp, dst);
    if (fs::exists(dst) && !fs::isDirectory(dst)) fs::removeFile(dst);
    // A copy that cannot be put in place is no success.
    if (!fs::moveFile(temp, dst, true)) {
        fs::removeFile(temp);
        return false;
    }
    return true;
}

bool TNetUpdate::DownloadFile(const HInternet& connection, const std::string& url, const std::string& target)
{
    ReportStatus(915, url, 3, 0);
    const std::string name = FileNameFromURL(url);
    if (UpdateType == fileUpdate) {
        std::string file = endsWithSeparator(target) || target.empty() ? target + name : target;
        bool ok = CopyLocalFile(url, file);
        if (ok) FileDownloaded(fs::toNative(file));
        return ok;
    }
    const std::string address = AddUrlCredentials(url, ProxyUserID, ProxyPassword);
    const bool http = UpdateType == httpUpdate;
    const std::string targetFile = fs::toNative(target + name);
    if (!connection || !connection->transfer) {
        ReportStatus(917, url, 2, 1);
        return false;
    }
    net::Transfer& transfer = connection->transfer;

    if (http && Authenticate == waAlways && (UserID.empty() || Password.empty())) {
        if (!ShowLoginDialog("Connect to " + HostFromURL(address), UserID, Password)) {
            ReportStatus(956, "Authentication cancelled", 0, 0);
            return false;
        }
    }

    std::string requestUrl;
    if (!http) {
        if (!FtpDirectorySet && !FTPDirectory.empty()) {
            // Changed once per connection; a directory that is not there leaves the current one.
            std::string dir = ftpDirectoryPath(ExpandPrefixes(FTPDirectory));
            prepareFtp(*connection, connection->base + dir);
            transfer.noBody();
            if (transfer.perform(nullptr).ok()) connection->directory = dir;
            FtpDirectorySet = true;
        }
        std::string dir = connection->directory.empty() ? "/" : connection->directory;
        requestUrl = connection->base + dir + net::escapeUrlPart(FileNameFromURL(address));
    } else {
        requestUrl = httpAddress(address);
    }

    for (;;) {
        FileTransfer t;
        t.nu = this;
        t.http = http;
        t.tempFolder = UseWinTempDir ? folders::temp() : TempDirectory;
        t.target = targetFile;

        if (http) {
            prepare(*connection);
            transfer.url(requestUrl);
            transfer.protocols("http,https");
            // Never from a cache, never into one.
            std::vector<std::string> headers = {"Pragma: no-cache", "Cache-Control: no-cache"};
            if (!UserID.empty() || !Password.empty())
                headers.push_back("Authorization: Basic " + Base64Encode(UserID + ":" + Password));
            transfer.headers(headers);
        } else {
            prepareFtp(*connection, requestUrl);
        }
        const net::Outcome out = transfer.perform(&t);
        const long code = http ? out.status : 0;
        if (!out.ok() && !t.cancelled && !t.failed && t.stoppedAt == 0) rememberError(out);

        long status = t.stoppedAt ? t.stoppedAt : (http && !t.opened ? code : 0);
        if (status >= 300) {
            if (status == 401 && Authenticate == waAuto) {
                if (ShowLoginDialog("Connect to " + HostFromURL(address), UserID, Password)) continue;
                ReportStatus(956, "Authentication cancelled", 0, 0);
                return false;
            }
            ReportStatus(916, std::to_string(status), 6, int32_t(status));
            return false;
        }
        if (!t.opened && !out.ok() && !(http && code > 0)) {
            ReportStatus(917, url, 2, 1);
            return false;
        }

        if (!t.opened) {  // the reply had no body at all
            t.opened = true;
            t.learnExpectedSize(transfer.contentLength());
        }
        if (!out.ok() && !t.cancelled) t.failed = true;
        if (out.ok() && !t.failed) {
            // The final read delivers nothing: one last event with the full total.
            t.pump();
            t.afterBlock();
        }
        if (t.file && std::fclose(t.file) != 0) t.failed = true;
        t.file = nullptr;
        Cancelled = t.cancelled;

        if (t.cancelled || t.failed || t.total == 0) {
            // An empty reply keeps the old target: an empty file is never put in its place.
            const std::string temp = std::exchange(t.tempPath, "");
            if (!temp.empty() && !fs::removeFile(temp)) appendLog("Unable to delete file " + temp);
            return false;
        }
        bool result = true;
        // The new file takes the mode of the one it replaces, so an updated program still runs.
        fs::setInstalledMode(t.tempPath, targetFile);
        // A folder is no file to delete: an address ending in "/" only fails to move onto it.
        if (fs::exists(targetFile) && !fs::isDirectory(targetFile) && !fs::removeFile(targetFile)) {
            fs::setReadOnly(targetFile, false);
            if (!fs::removeFile(targetFile)) {
                result = false;
                appendLog("Unable to delete file " + targetFile);
            }
        }
        const std::string temp = std::exchange(t.tempPath, "");
        if (!fs::moveFile(temp, targetFile, true)) {
            result = false;
            fs::removeFile(temp);
            appendLog("Unable to rename file " + temp + " to " + targetFile);
        }
        FileDownloaded(targetFile);
        return result;
    }
}

void TNetUpdate::SendUpdateInfo()
{
    const auto& p = PostUpdateInfo;
    if (p.Server.empty() || p.Action.empty()) return;
    InternetHandle session;
    if (!session.transfer) {
        ReportStatus(951, "", 16, 5);
        return;
    }
    session.agent = Agent;  // the system's configuration: the Proxy setting does not apply
    prepare(session);
    // Port 80 unless the server names another ("host:port").
    std::string url = "http://" + p.Server + (p.Action.front() == '/' ? "" : "/") + p.Action;
    struct Reply : net::Sink {
        TNetUpdate* nu = nullptr;
        std::string text;
        bool write(const char* data, size_t n) override
        {
            for (size_t at = 0; at < n; at += kInternetBlock) {
                if (nu->pump) nu->pump();
                text.append(data + at, std::min(kInternetBlock, n - at));
            }
            return true;
        }
    } reply;
    reply.nu = this;
    net::Transfer& transfer = session.transfer;
    transfer.url(url);
    transfer.protocols("http");
    transfer.headers({"Content-Type: application/x-www-form-urlencoded"});
    transfer.post(p.Data);
    const net::Outcome out = transfer.perform(&reply);
    if (out.kind == net::Outcome::Kind::BadAddress) {
        ReportStatus(952, "", 17, 5);
        return;
    }
    if (out.kind == net::Outcome::Kind::Unreachable) {
        rememberError(out);
        ReportStatus(951, "", 16, 5);
        return;
    }
    PostUpdateInfo.PostResult = out.ok() ? reply.text : std::string();
}

}  // namespace zeph::nu
