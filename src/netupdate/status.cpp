/*
 * Maps status numbers 909 to 977 to their English formats and builds the update log's lines. It
 * also keeps the process-wide log name behind a mutex. FormatStatus looks the number up through
 * StatusFormat and fills in the parameter, and LogLine puts a LogTimeText stamp in front of the
 * text. AppendLogLine then resolves the name through ResolveLogPath, blanks control characters and
 * appends the line with CR LF, opening and closing the file on every call. The name is read under
 * the lock once per append, so a concurrent SetLogFileName takes effect from the next line.
 */
#include "netupdate/status.h"

#include "platform/files.h"
#include "platform/folders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace zeph::nu {

namespace {

// Indexed by resId - 909: entry k is status 909 + k, so inserting or removing a line shifts every
// later number; the trailing comments give each entry's number.
const char* const kFormats[] = {
    "Download update file : ",                              // 909
    "Download update files ?",                              // 910
    "Shutdown application to update executable files ?",    // 911
    "Equal source and target files : %s",                   // 912
    "File not found : %s",                                  // 913
    "Zero length source file : %s",                         // 914
    "Download : %s",                                        // 915
    "Http status : %s",                                     // 916
    "File not found : %s",                                  // 917
    "Checking for Internet connection",                     // 918
    "Prompt to open new Internet connection",               // 919
    "Opening Internet connection",                          // 920
    "Found open Internet connection",                       // 921
    "Cannot open Internet connection",                      // 922
    "Connect to host : %s",                                 // 923
    "Cannot connect to FTP host : %s",                      // 924
    "Update control file not found",                        // 925
    "Update control file found",                            // 926
    "Invalid signature in update control file",             // 927
    "Date based update found",                              // 928
    "New version found : %s",                               // 929
    "No new version found",                                 // 930
    "Checksum based update found",                          // 931
    "File size based update found",                         // 932
    "Version based update found",                           // 933
    "Found message instruction",                            // 934
    "Found HTML dialog instruction",                        // 935
    "Found query instruction",                              // 936
    "Found whatsnew instruction",                           // 937
    "Whatsnew not accepted",                                // 938
    "Found license agreement instruction",                  // 939
    "License agreement not accepted",                       // 940
    "Found URL redirection instruction",                    // 941
    "Found URL show instruction",                           // 942
    "Found file update instruction",                        // 943
    "Version check : %s",                                   // 944
    "Download update : %s",                                 // 945
    "Cannot download update file : %s",                     // 946
    "Error decompressing CAB file : %s",                    // 947
    "Finished processing update control file",              // 948
    "Closed Internet connection",                           // 949
    "Failed to spawn updater process : %s",                 // 950
    "Cannot connect to server for post",                    // 951
    "Cannot access resource for post",                      // 952
    "Dialup failed",                                        // 953
    "Closed FTP connection",                                // 954
    "Disconnect dialup",                                    // 955
    "Authentication cancelled",                             // 956
    "Authentication failed",                                // 957
    "Spawn %s",                                             // 958
    "Restart app in directory : %s",                        // 959
    "Threaded update execution done",                       // 960
    "Restart after threaded update",                        // 961
    "Found application component : %s",                     // 962
    "Start NetUpdate process with version : %s",            // 963
    "NetUpdate process cancelled",                          // 964
    "Extract CAB file : %s",                                // 965
    "OS version : %s",                                      // 966
    "IE version : %s",                                      // 967
    "Start update : %s ---------------------------",        // 968
    "Compiler : %s",                                        // 969
    "Installed IDEs : %s",                                  // 970
    "Processing file : %s",                                 // 971
    // Signed updates: what a configured public key refuses.
    "Update control file refused, no valid signature : %s",                // 972
    "Update control file refused, release %s is older than the last accepted", // 973
    "Update file refused, SHA-256 differs from the signed control file : %s",  // 974
    "Update file refused, no SHA-256 in the signed control file : %s",         // 975
    // Said to the user, who can do something about it.
    "Aktualizaci nelze nainstalovat: do složky programu smí zapisovat jen správce a bez veřejného klíče "
    "pro ověření podpisu aktualizací (UpdatePublicKey) se o jeho práva nežádá. Stažené soubory zůstaly ve složce %s", // 976
    "Patch not applied, fetching the whole file : %s",                         // 977
};
// 977 - 909 + 1 = 69 entries; a table that gains or loses a line fails to compile instead of
// silently renumbering statuses.
static_assert(sizeof kFormats / sizeof kFormats[0] == 977 - 909 + 1);

// Guards g_logName only; the writes to the log file are not serialised by it.
std::mutex g_logMutex;
std::string g_logName = "NUPDATE.LOG";

// Two digits with a leading zero, so 7 gives "07"; used for the day, month and time fields.
std::string two(int v)
{
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

}  // namespace

std::string StatusFormat(int resId)
{
    // Numbers such as 908 or 978 return "" instead of reading outside the table.
    if (resId < 909 || resId > 977) return "";
    return kFormats[resId - 909];
}

std::string FormatStatus(int resId, const std::string& param)
{
    // 18 has no table entry and would otherwise give an empty text; here the parameter is the
    // whole text.
    if (resId == 18) return param;
    std::string f = StatusFormat(resId);
    // Only the first "%s" is replaced, so 913 with "a.dll" gives "File not found : a.dll". A
    // format without "%s" comes back unchanged and the parameter is dropped.
    size_t at = f.find("%s");
    return at == std::string::npos ? f : f.replace(at, 2, param);
}

void SetLogFileName(const std::string& name)
{
    std::lock_guard lock(g_logMutex);
    g_logName = name;
}

std::string LogFileName()
{
    std::lock_guard lock(g_logMutex);
    return g_logName;
}

std::string ResolveLogPath(const std::string& name)
{
    // Any separator or drive colon marks a path, so "logs/nu.log" is used as given in native form.
    // A bare "NUPDATE.LOG" is appended to the documents folder with no separator added.
    if (name.find_first_of("\\/:") != std::string::npos) return fs::toNative(name);
    return folders::documents() + name;
}

std::string LogTimeText(const dt::DateTime& t)
{
    char ds = dt::dateSeparator(), ts = dt::timeSeparator();
    // With day 5, month 3, year 987, time 9:04:02 and separators '/' and ':', this gives
    // "05/03/987 09:04:02"; the year is not padded.
    return two(t.day) + ds + two(t.month) + ds + std::to_string(t.year) + " " + two(t.hour) + ts + two(t.minute) + ts +
           two(t.second);
}

std::string LogLine(const dt::DateTime& t, int resId, const std::string& text, int statusCode, int errCode)
{
    // Status 926 with status code 3 and error 0 gives "<time> : [926] Update control file found
    // (Status:3) (Error:0)".
    return LogTimeText(t) + " : [" + std::to_string(resId) + "] " + text + " (Status:" + std::to_string(statusCode) +
           ") (Error:" + std::to_string(errCode) + ")";
}

std::string WithoutControlCharacters(std::string text)
{
    // The cast makes bytes above 0x7f, such as UTF-8 in parameters, count as printable; only 0x00
    // to 0x1F and DEL become blanks, so each call writes exactly one line.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return text;
}

void AppendLogLine(const std::string& line)
{
    // Copied once under the lock, so the whole append uses one name even if SetLogFileName runs
    // meanwhile.
    const std::string name = LogFileName();
    // The documents folder is created only for a bare name; a folder given with the name must
    // already exist.
    std::string path = ResolveLogPath(name);
    // The documents folder is one the program needs; a folder named with the log is the user's.
    if (path != fs::toNative(name) && !fs::isDirectory(folders::documents())) fs::createDirectories(folders::documents());
    // O_APPEND puts each write at the current end even with other writers, and O_CREAT with 0644
    // makes a missing log. O_NONBLOCK keeps the open from waiting on a FIFO named as the log.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) throw LogError("Nelze zapsat do protokolu aktualizace " + path + ": " + std::strerror(errno));
    // CR LF is added after blanking, so it is the line's only break.
    std::string data = WithoutControlCharacters(line) + "\r\n";
    size_t done = 0;
    // A short write continues from where it stopped; EINTR retries, while any other error or a
    // zero-byte write ends the loop.
    while (done < data.size()) {
        ssize_t w = ::write(fd, data.data() + done, data.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += size_t(w);
    }
    // errno is saved before close, which may change it, so the message reports the write's own
    // failure.
    int err = errno;
    ::close(fd);
    // An incomplete line raises LogError only after the descriptor is closed, so no file handle
    // leaks.
    if (done != data.size()) throw LogError("Nelze zapsat do protokolu aktualizace " + path + ": " + std::strerror(err));
}

}  // namespace zeph::nu
