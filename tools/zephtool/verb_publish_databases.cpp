// zephtool publish-databases: puts dictionary databases on an update site. Each database is
// packed into the update site's db/NAME.dzp and takes its cell of the catalogue, which is
// written again and packed as the site's updatedb.dzp. Cells and packages of databases
// not named stay as the site had them.
//
// Everything is checked before anything is written; the packages and the catalogue are made in
// a temporary folder of the site and renamed into place, the catalogue last, so a client never
// reads a catalogue naming a package that is not there yet.
//
// With --key the catalogue also carries a release serial and the SHA-256 of every package it
// names, and the catalogue package is signed (updatedb.dzp.sig) for clients that trust the key.
#include "options.h"
#include "verb.h"
#include "site_staging.h"

#include "catalogue/database.h"
#include "config/updatesite.h"
#include "dbupdate/package.h"
#include "dbupdate/stream.h"
#include "dbupdate/updatecatalogue.h"
#include "platform/files.h"
#include "platform/textcodec.h"
#include "signing/signing.h"
#include "signing/trust.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

using namespace zeph;

namespace {

constexpr const char* kLanguages[5] = {"English", "German", "French", "Russian", "Spanish"};

struct Publication {
    std::string database;  // path as given
    int row = 0, column = 0;
    int32_t day = 0;
    std::string package;  // NAME of db/NAME.dzp, as the catalogue names it
    int64_t size = 0;
};

// A package name that survives the client's upper-casing and a URL unchanged.
bool isPlainPackageName(const std::string& name)
{
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    return true;
}

struct Refusal {
    std::string message;
    int exit = zephtool::ExitUsage;
};

// The cell and package of one database; why it cannot be published otherwise.
std::optional<Refusal> describe(const std::string& path, Publication& p)
{
    p.database = path;
    if (!fs::isFile(path)) return Refusal{"cannot read " + path, zephtool::ExitIo};
    if (text::upperAscii(fs::extension(path)) != ".DI8")
        return Refusal{path + " has not the extension .di8, under which the clients look for databases"};
    const cat::TDatabaseProperties props = cat::ReadDatabaseProperties(path, true, nullptr);
    if (props.Name.empty())
        return Refusal{"cannot read the database " + path + " (a table Properties with one row)", zephtool::ExitIo};
    if (props.Name.find("2004") != std::string::npos)
        return Refusal{path + " has \"2004\" in its Name; the clients never update such databases"};
    if (props.Lang1ID < 1 || props.Lang1ID > 5)
        return Refusal{path + " has Lang1ID " + std::to_string(props.Lang1ID) +
                       "; the catalogue has rows for 1 to 5 only (English, German, French, Russian, Spanish)"};
    p.row = props.Lang1ID - 1;
    p.column = dbu::EditionColumn(props.Name);
    // Whole days, rounded down: the installed copy must never count as older than its own cell.
    const double day = std::floor(props.Date);
    if (!(day >= 1 && day <= INT32_MAX)) return Refusal{path + " has no valid Date"};
    p.day = int32_t(day);
    const std::string stem = fs::fileName(path).substr(0, fs::fileName(path).size() - 4);
    p.package = text::upperAscii(stem);
    if (!isPlainPackageName(p.package))
        return Refusal{"the file name " + fs::fileName(path) +
                       " cannot name a package; rename the database to letters without accents, digits, _ and -"};
    return std::nullopt;
}

// The site's catalogue, or an all-empty one when the site has none yet; serial: the release
// serial it carries (0 when unsigned).
std::optional<dbu::DateArray> readSiteCatalogue(const std::string& cataloguePackage, std::string& error, uint32_t& serial)
{
    dbu::DateArray table;
    dbu::ResetDateArray(table);
    serial = 0;
    if (!fs::exists(cataloguePackage)) return table;
    try {
        std::string none;
        dbu::MemoryStream text;
        if (dbu::UnpackFile(cataloguePackage, "", none, nullptr, &text)) {
            dbu::ReadUpdateDates(text.bytes(), table);
            serial = dbu::ReadCatalogueRelease(text.bytes()).serial;
            return table;
        }
    } catch (const std::exception&) {
    }
    error = "cannot read the site's catalogue " + cataloguePackage + "; mend or delete it";
    return std::nullopt;
}

// The digest of every package the catalogue names, from the staging folder when published now,
// else from the site. A package missing from both gets none, so clients refuse it.
dbu::CatalogueRelease releaseOf(const dbu::DateArray& table, const std::string& staging, const std::string& packages,
                                uint32_t siteSerial)
{
    dbu::CatalogueRelease release;
    const uint32_t now = uint32_t(std::time(nullptr));
    release.serial = std::max(now, siteSerial == UINT32_MAX ? siteSerial : siteSerial + 1);
    for (const auto& row : table)
        for (const auto& cell : row) {
            if (cell.FileName.empty()) continue;
            const std::string name = text::upperAscii(cell.FileName);
            auto digest = sign::fileSha256Hex(fs::join(staging, name + ".dzp"));
            if (!digest) digest = sign::fileSha256Hex(fs::join(packages, name + ".dzp"));
            if (digest) release.digests[name] = *digest;
        }
    return release;
}

// SITE and the databases come as the operands, in order.
std::vector<zephtool::Option> options(std::vector<std::string>& operands, std::string& key)
{
    return {zephtool::operands("SITE DB.di8...", operands), zephtool::value("--key", "PRIVATE_KEY", key)};
}

std::string synopsis()
{
    std::vector<std::string> operands;
    std::string key;
    return zephtool::synopsis("publish-databases", options(operands, key));
}

int publishDatabases(const std::vector<std::string>& all)
{
    const std::string usage = "usage: zephtool " + synopsis();
    std::vector<std::string> args;
    std::string key;
    if (zephtool::parseOptions(all, options(args, key))) return zephtool::fail(usage);
    if (args.size() < 2) return zephtool::fail(usage);
    const std::string site = args[0];
    if (!fs::isDirectory(site)) return zephtool::ioFail("the site folder " + site + " does not exist");
    if (!key.empty() && !fs::isFile(key)) return zephtool::ioFail("cannot read " + key + "; nothing was written");


    std::vector<Publication> pubs;
    for (size_t i = 1; i < args.size(); ++i) {
        Publication p;
        if (auto why = describe(args[i], p)) {
            return why->exit == zephtool::ExitIo ? zephtool::ioFail(why->message + "; nothing was written")
                                                 : zephtool::fail(why->message + "; nothing was written");
        }
        for (const Publication& other : pubs) {
            if (other.row == p.row && other.column == p.column)
                return zephtool::fail(other.database + " and " + p.database + " are for one cell " +
                                      dbu::CellKey(p.row, p.column) + " of the catalogue (" + kLanguages[p.row] +
                                      ", one edition); nothing was written");
            if (other.package == p.package)
                return zephtool::fail(other.database + " and " + p.database + " would have one package " + p.package +
                                      ".dzp; nothing was written");
        }
        pubs.push_back(p);
    }

    const std::string updates = fs::join(site, zeph::site::kFolder);
    const std::string cataloguePackage = fs::join(updates, zeph::site::kCatalogueName);
    std::string error;
    uint32_t siteSerial = 0;
    auto table = readSiteCatalogue(cataloguePackage, error, siteSerial);
    if (!table) return zephtool::ioFail(error + "; nothing was written");
    for (const Publication& p : pubs) {
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 4; ++c) {
                bool replaced = false;
                for (const Publication& q : pubs) replaced = replaced || (q.row == r && q.column == c);
                if (!replaced && text::upperAscii((*table)[r][c].FileName) == p.package)
                    return zephtool::fail("the package " + p.package + ".dzp already carries the cell " + dbu::CellKey(r, c) +
                                          " of the catalogue; nothing was written");
            }
    }

    const std::string packages = fs::join(updates, "db");
    if (!fs::createDirectories(packages)) return zephtool::ioFail("cannot make the folder " + packages);
    zephtool::SiteStaging staging(updates);
    if (staging.path().empty()) return zephtool::ioFail("cannot make a temporary folder in " + updates);
    try {
        for (Publication& p : pubs) {
            const std::string out = fs::join(staging.path(), p.package + ".dzp");
            dbu::PackFile(p.database, out, fs::fileName(p.database));
            p.size = int64_t(fs::fileSize(out).value_or(0));
            if (p.size > INT32_MAX)
                return zephtool::fail("the package of " + p.database +
                                      " is larger than 2 GiB, which the catalogue cannot state; nothing was written");
            zephtool::makeReadable(out);
            dbu::TDateArrayRec& cell = (*table)[p.row][p.column];
            cell.Date = p.day;
            cell.FileName = p.package;
            cell.Size = p.size;
        }
        const std::string text = fs::join(staging.path(), "updatedb.inf");
        std::string catalogueText = dbu::UpdateDatesText(*table);
        if (!key.empty()) catalogueText += dbu::CatalogueReleaseText(releaseOf(*table, staging.path(), packages, siteSerial));
        if (!fs::writeFile(text, catalogueText)) return zephtool::ioFail("cannot write the catalogue; nothing was written");
        const std::string packed = fs::join(staging.path(), "updatedb.dzp");
        dbu::PackFile(text, packed, "updatedb.inf");
        zephtool::makeReadable(packed);
        if (!key.empty()) {
            std::string bytes;
            auto signature = fs::readFile(packed, bytes) ? sign::signWithKeyFile(key, bytes, error) : std::nullopt;
            if (!signature) return zephtool::ioFail((error.empty() ? "cannot read " + packed : error) + "; nothing was written");
            if (!fs::writeFile(sign::signaturePath(packed), *signature))
                return zephtool::ioFail("cannot write the signature; nothing was written");
            zephtool::makeReadable(sign::signaturePath(packed));
        }
    } catch (const dbu::PackageError& e) {
        return zephtool::ioFail(std::string(e.what()) + "; nothing was written");
    }

    for (const Publication& p : pubs) {
        const std::string name = p.package + ".dzp";
        if (!fs::moveFile(fs::join(staging.path(), name), fs::join(packages, name), true))
            return zephtool::ioFail("cannot move the package " + name + " into " + packages);
    }
    if (!key.empty() && !fs::moveFile(sign::signaturePath(fs::join(staging.path(), "updatedb.dzp")),
                                      sign::signaturePath(cataloguePackage), true))
        return zephtool::ioFail("cannot move the signature to " + sign::signaturePath(cataloguePackage));
    if (!fs::moveFile(fs::join(staging.path(), "updatedb.dzp"), cataloguePackage, true))
        return zephtool::ioFail("cannot move the catalogue to " + cataloguePackage);
    for (const Publication& p : pubs)
        std::printf("%s %s -> " ZEPH_UPDATE_SITE_FOLDER "/db/%s.dzp (%lld bytes, day %d)\n", dbu::CellKey(p.row, p.column).c_str(),
                    p.database.c_str(), p.package.c_str(), static_cast<long long>(p.size), p.day);
    std::printf("catalogue: %s\n", cataloguePackage.c_str());
    if (!key.empty()) std::printf("signed: %s\n", sign::signaturePath(cataloguePackage).c_str());
    return 0;
}

zephtool::ZephtoolVerb verb(
    "publish-databases", synopsis(), publishDatabases,
    "Packs each database into SITE/" ZEPH_UPDATE_SITE_FOLDER "/db/NAME.dzp (NAME: its file name without .di8,\n"
    "in capitals) and puts it into its cell of the catalogue: the row by Lang1ID (1 to 5), the\n"
    "column by the first three characters of Name (BAS, STA, PRO, anything else), the whole day\n"
    "of its Date, the package's name and size. The catalogue is packed as\n"
    "SITE/" ZEPH_UPDATE_SITE_FOLDER "/updatedb.dzp; cells and packages of other databases stay as they were.\n"
    "Two databases for one cell, a Lang1ID outside 1 to 5, an unreadable database or one whose\n"
    "Name holds 2004 are refused, and nothing is written. --key signs the catalogue: it then also\n"
    "carries a release serial and the sha256 of every package it names, and updatedb.dzp.sig is\n"
    "written for clients that trust the key's public half.");

}  // namespace
