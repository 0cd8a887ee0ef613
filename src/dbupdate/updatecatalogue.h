// The update catalogue (section UDates of the text inside updatedb.dzp), the table it fills,
// the selection of out-of-date databases and the download job file upddb.inf for didi.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zeph::dbu {

struct TDateArrayRec {
    double Date = 0;       // days since 30 December 1899; 0 when the catalogue gives none
    std::string FileName;  // package name on the server
    int64_t Size = 0;      // bytes, from a signed 32-bit value
};
// Rows: Lang1ID 1..5 (A N F R S); columns: edition (B S T P).
using DateArray = std::array<std::array<TDateArrayRec, 4>, 5>;

void ResetDateArray(DateArray& table);
// The two letters of a cell, "AB" for row 0 and column 0: its date key, and the start of its
// file name and size keys.
std::string CellKey(int row, int column);

// Fills the table from the catalogue text (UTF-8 or code page 1250; CR LF, LF or CR).
// Without a section UDates the table stays as it is (all zero after a reset).
void ReadUpdateDates(const std::string& catalogueText, DateArray& table);

// The catalogue text of the table, as the update server publishes it: section UDates with all
// sixty keys, row by row (date, file name, size; an empty cell as 0, empty and 0), CR LF, code
// page 1250. ReadUpdateDates gives the table back, dates as whole days.
std::string UpdateDatesText(const DateArray& table);

// What a signed catalogue adds, in sections that older readers pass over: section Release with
// the release serial (key Serial) and section SHA256 with each package's digest by its name
// (no extension), as `NAME=hex`.
struct CatalogueRelease {
    uint32_t serial = 0;
    std::map<std::string, std::string> digests;  // by upper-cased package name
};
CatalogueRelease ReadCatalogueRelease(const std::string& catalogueText);
// The two sections as text to append to UpdateDatesText (CR LF).
std::string CatalogueReleaseText(const CatalogueRelease& release);

// A signed 32-bit whole number, decimal or hexadecimal ("0x…" / "$…"); 0 when it is not one.
int32_t CatalogueNumber(const std::string& value);

// The edition column of a database name: "BAS" 0, "STA" 1, "PRO" 3, anything else non-empty 2;
// -1 for an empty name. Compared exactly, letter case included.
int EditionColumn(const std::string& name);

struct PendingEntry {
    std::string name;  // package name, no extension
    int64_t size = 0;
};
using PendingList = std::vector<PendingEntry>;

// Writes upddb.inf: sections Up_0, Up_1, … with Capt, Dest (the download folder with a trailing
// separator) and Size (low 32 bits, signed). An existing file is deleted first. Nothing is done
// for an empty list.
void WriteDownloadJob(const PendingList& pending, const std::string& downloadFolder, const std::string& jobFile);

// The installed databases: "*.di8" directly in the folder, then the profiles' databases that lie
// in exactly that folder and exist, without duplicates (compared without letter case).
std::vector<std::string> ListLocalDatabases(const std::string& databaseFolder);

// Builds the installed list (when `installed` is still empty) and appends the package of every
// out-of-date database to the pending list. Databases whose Name holds "2004", whose Name is
// empty (unreadable) or whose Lang1ID lies outside 1..5 are skipped.
void SelectPendingUpdates(const std::string& databaseFolder, const DateArray& table, PendingList* pending,
                          std::vector<std::string>& installed);

}  // namespace zeph::dbu
