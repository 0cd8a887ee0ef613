// Restoring a database's backup by swapping the two files.
//
// RENAME_EXCHANGE swaps them in one step. Where the file system cannot (EINVAL), the sequence
//   1. the database gets a second name, X.di8.zeph-swap (a hard link, else a flushed copy);
//   2. X.old is renamed over X.di8;
//   3. X.di8.zeph-swap is renamed to X.old;
// keeps a whole database at X.di8 at every step. A kill leaves X.di8.zeph-swap, which
// RecoverInterruptedInstalls drops while X.old is still there (step 1) and otherwise renames to
// X.old (step 2).
#include "dbupdate/restore.h"

#include "catalogue/database.h"
#include "dbupdate/faultpoint.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/openfiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace zeph::dbu {

namespace {

void syncFolderOf(const std::string& path)
{
    int fd = ::open(fs::toNative(fs::folderOf(path).empty() ? "." : fs::folderOf(path)).c_str(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool copyFlushed(const std::string& from, const std::string& to)
{
    if (!fs::copyFile(from, to, true)) return false;
    int fd = ::open(fs::toNative(to).c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

std::string dateOf(const cat::TDatabaseProperties& p)
{
    auto d = dt::fromSerial(p.Date).value_or(dt::DateTime{1899, 12, 30});
    return dt::formatShortDate(d.date());
}

}  // namespace

std::string RestorableBackup(const std::string& installedPath)
{
    const std::string name = fs::fileName(installedPath);
    const size_t dot = name.rfind('.');
    return installedPath.substr(0, installedPath.size() - name.size()) +
           (dot == std::string::npos ? name : name.substr(0, dot)) + ".old";
}

bool HasBackup(const std::string& installedPath)
{
    return fs::isFile(installedPath) && fs::isFile(RestorableBackup(installedPath));
}

bool SwapWithBackup(const std::string& installedPath, const std::string& backupPath, bool exchange)
{
    const std::string a = fs::toNative(installedPath), b = fs::toNative(backupPath);
    if (exchange) {
        if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
            syncFolderOf(a);
            faultPoint("restore-swapped");
            return true;
        }
        if (errno != EINVAL && errno != ENOSYS) return false;
    }
    const std::string second = a + kSwapSuffix;
    fs::removeFile(second);
    if (::link(a.c_str(), second.c_str()) != 0 && !copyFlushed(a, second)) {
        fs::removeFile(second);
        return false;
    }
    syncFolderOf(a);
    faultPoint("restore-linked");
    if (::rename(b.c_str(), a.c_str()) != 0) {
        fs::removeFile(second);
        return false;
    }
    syncFolderOf(a);
    faultPoint("restore-replaced");
    // Should this fail, the database is already back and the next recovery names the backup.
    bool done = ::rename(second.c_str(), b.c_str()) == 0;
    syncFolderOf(a);
    faultPoint("restore-swapped");
    return done;
}

void RecoverInterruptedSwap(const std::string& installedPath)
{
    const std::string second = fs::toNative(installedPath + kSwapSuffix), backup = fs::toNative(RestorableBackup(installedPath));
    if (!fs::exists(second)) return;
    if (fs::exists(backup)) fs::removeFile(second);
    else if (::link(second.c_str(), backup.c_str()) == 0) fs::removeFile(second);  // never over a file that came meanwhile
    syncFolderOf(installedPath);
}

RestoreOutcome RestoreBackup(const std::string& installedPath, Prompter& prompter)
{
    const std::string caption = "Obnovit zálohu";
    RecoverInterruptedSwap(installedPath);
    const std::string backup = RestorableBackup(installedPath);
    if (!HasBackup(installedPath)) {
        prompter.message(caption, "Databáze " + installedPath + " nemá zálohu " + backup + ".", Icon::Error, Buttons::Ok);
        return RestoreOutcome::NoBackup;
    }
    const cat::TDatabaseProperties current = cat::ReadDatabaseProperties(installedPath, true, nullptr);
    const cat::TDatabaseProperties previous = cat::ReadDatabaseProperties(backup, true, nullptr);
    if (previous.Name.empty()) {
        prompter.message(caption, "Záloha " + backup + " není čitelná slovníková databáze; obnovení nebylo provedeno.",
                         Icon::Error, Buttons::Ok);
        return RestoreOutcome::Unreadable;
    }
    const std::string currentDate = current.Name.empty() ? "neznámého data" : dateOf(current);
    const std::string text = "Databáze " + installedPath + " z " + currentDate + " bude nahrazena zálohou z " +
                             dateOf(previous) + " (" + backup + ").\r\n" +
                             "Nahrazená databáze se stane zálohou; dalším obnovením se vrátí zpět.\r\n\r\n" + "Pokračovat?";
    if (prompter.message(caption, text, Icon::Question, Buttons::YesNo) != Answer::Yes) return RestoreOutcome::Declined;
    // As in the update: a database the dictionary program holds open would keep being written
    // under its new name, so a running dictionary blocks the swap.
    if (proc::isOpenByAnyProcess(installedPath) || proc::isOpenByAnyProcess(backup)) {
        prompter.message("Chyba",
                         std::string("Nepodařilo se zálohovat původní databázi: \n\r") + installedPath + "\n\r" +
                             "Aktualizační program nemá přístup k souboru." + "\r\n" + "Ověřte, zda není spuštěný slovník.",
                         Icon::Error, Buttons::Ok);
        return RestoreOutcome::InUse;
    }
    faultPoint("restore-checked");
    if (!SwapWithBackup(installedPath, backup)) {
        prompter.message("Chyba", "Zálohu " + backup + " se nepodařilo obnovit.", Icon::Error, Buttons::Ok);
        return RestoreOutcome::Failed;
    }
    return RestoreOutcome::Restored;
}

}  // namespace zeph::dbu
