// zephtool publish-app: puts a release of the programs on an update site. The files of the
// release folder go to SITE/<site folder>/app/ID/ (ID: the panel's version, or its checksum when
// it carries no version record), and the site folder's update.inf tells the clients' update runs
// what to fetch: every file with its version (or checksum), size and target folder; the panel
// and the updater helper as application components, which the hand-off installs after the
// panel has closed. With --previous, a file that changed since that release is published as a
// delta patch (.pat) when the patch is smaller than the file.
//
// The release is staged in a temporary folder of the site and renamed into place, the control
// file last: a client reads either the old control file or the new one with all its files.
// With --key the control file also carries each file's SHA-256 and a release serial, and is
// signed (update.inf.sig), for clients that trust that key.
#include "options.h"
#include "verb.h"
#include "site_staging.h"

#include "netupdate/checksum.h"
#include "netupdate/file_version.h"
#include "patcher/patch.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "config/product.h"
#include "config/updatesite.h"
#include "platform/textcodec.h"
#include "signing/signing.h"
#include "signing/trust.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

using namespace zeph;

namespace {

constexpr const char* kPanel = "quelder8";
// Installed by the updater helper once the panel has closed: a program cannot replace itself,
// and the helper may need the administrator's rights for the program folder.
const std::vector<std::string> kComponents = {kPanel, "nusetup"};
// Replaced first, so that the patches after it are applied by the new patch tool.
constexpr const char* kPatchTool = "patcher";

struct Options {
    std::string site, release, previous, whatsNew, licence, server, key;
    int level = 19;
};

struct Entry {
    std::string name;     // in the release folder and in the program folder
    std::string urlName;  // as published: name, name_NEW for a component, name.pat for a patch
    bool component = false;
    bool patch = false;
    std::string condition;  // newversion=… or newchecksum=…
    uint64_t fileSize = 0;  // of the published file
    std::string sha256;     // of the published file, written when signing
    std::string wholeSha256;  // of the whole file published beside a patch, when signing
};

bool isComponent(const std::string& name) { return std::find(kComponents.begin(), kComponents.end(), name) != kComponents.end(); }

// Names that pass through a URL, the control file and the helper's arguments unchanged.
bool isPlainName(const std::string& name)
{
    if (name.empty() || name[0] == '.') return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-' || c == '+'))
            return false;
    return true;
}

std::vector<zephtool::Option> options(Options& o)
{
    using zephtool::value;
    return {zephtool::operand("SITE", o.site),
            value("--from", "RELEASE_FOLDER", o.release, true),
            value("--previous", "OLD_FOLDER", o.previous),
            value("--whats-new", "FILE", o.whatsNew),
            value("--licence", "FILE", o.licence),
            value("--server", "HOST[:PORT]", o.server),
            value("--level", "1-22",
                  [&o](const std::string& level) {
                      o.level = std::atoi(level.c_str());
                      return o.level >= 1 && o.level <= 22;
                  }),
            value("--key", "PRIVATE_KEY", o.key)};
}

std::string usage()
{
    Options none;
    return zephtool::synopsis("publish-app", options(none));
}

std::optional<Options> parse(const std::vector<std::string>& args, std::string& error)
{
    Options o;
    if (auto refused = zephtool::parseOptions(args, options(o))) {
        error = "unknown or incomplete argument: " + *refused;
        return std::nullopt;
    }
    if (o.site.empty() || o.release.empty()) {
        error = "usage: zephtool " + usage();
        return std::nullopt;
    }
    if (o.server.empty()) o.server = updateServer();
    return o;
}

// The files of the release, the patch tool first and the components last.
std::optional<std::vector<std::string>> releaseFiles(const std::string& folder, std::string& error)
{
    std::vector<std::string> names;
    for (const fs::DirEntry& e : fs::list(folder)) {
        if (e.directory) {
            error = "the release folder holds the folder " + e.name + "; a release is one folder of programs";
            return std::nullopt;
        }
        if (!isPlainName(e.name)) {
            error = "the file name " + e.name + " cannot be published; use letters without accents, digits, ., _, - and +";
            return std::nullopt;
        }
        if (text::toUpper(fs::extension(e.name)) == ".PAT") {
            error = e.name + " has the extension .pat; the update would take it for the patch of another file";
            return std::nullopt;
        }
        names.push_back(e.name);
    }
    if (std::find(names.begin(), names.end(), kPanel) == names.end()) {
        error = "the release folder " + folder + " has no control panel " + kPanel;
        return std::nullopt;
    }
    auto rank = [](const std::string& n) { return n == kPatchTool ? 0 : isComponent(n) ? 2 : 1; };
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    return names;
}

// newversion from the file's version record, else newchecksum as the panel computes it.
std::string conditionOf(const std::string& path)
{
    const nu::FileVersion v = nu::GetFileVersion(path);
    if (v.valid()) return "newversion=" + nu::VersionString(v);
    return "newchecksum=" + std::to_string(nu::FileCRC32(path));
}

bool sameBytes(const std::string& a, const std::string& b)
{
    std::string x, y;
    return fs::readFile(a, x) && fs::readFile(b, y) && x == y;
}

// The serial of a signed release: rising with time, and above the one the site publishes now,
// so that clients refuse the older control file once they have seen this one.
uint32_t nextSerial(const std::string& currentControl)
{
    std::string bytes;
    uint32_t current = 0;
    if (fs::readFile(currentControl, bytes))
        current = sign::parseSerial(ini::Document::parse(bytes).get("update", "serial", ""));
    const uint32_t now = uint32_t(std::time(nullptr));
    return std::max(now, current == UINT32_MAX ? current : current + 1);
}

// serial 0: an unsigned release, written as before.
std::string controlFile(const Options& o, const std::string& id, const std::vector<Entry>& entries,
                        const std::string& panelCondition, bool whatsNew, bool licence, uint32_t serial)
{
    const std::string base = site::appReleaseUrl(o.server, id);
    std::string t;
    auto line = [&t](const std::string& s) { t += s + "\r\n"; };
    line("[update]");
    line("descr=Zephlon 8 " + id);
    line("localversion={APP}\\" + std::string(kPanel));
    line(panelCondition);
    if (serial) line("serial=" + std::to_string(serial));
    if (whatsNew) {
        line("");
        line("[whatsnew]");
        line("file=" + base + "whatsnew.txt");
        line("caption=Co je nového v aktualizaci " + id);
        line("okbtn=Aktualizovat");
        line("cancelbtn=Zrušit");
    }
    if (licence) {
        line("");
        line("[eula]");
        line("file=" + base + "licence.txt");
        line("caption=Licenční smlouva");
        line("okbtn=OK");
        line("accept=Souhlasím");
        line("notaccept=Nesouhlasím");
    }
    std::string comps;
    for (const Entry& e : entries)
        if (e.component) comps += (comps.empty() ? "" : " ") + e.urlName;
    line("");
    line("[application]");
    line("appupdate=1");
    line("appname=" + std::string(kPanel));
    line("appcomps=" + comps);
    line("");
    line("[files]");
    line("count=" + std::to_string(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        line("");
        line("[file" + std::to_string(i + 1) + "]");
        line("url=" + base + e.urlName);
        line("descr=" + e.name + (e.patch ? " (oprava)" : ""));
        line("localversion={APP}\\" + e.name);
        line(e.condition);
        line("filesize=" + std::to_string(e.fileSize));
        line("targetdir={APP}");
        if (!e.sha256.empty()) line("sha256=" + e.sha256);
        if (!e.wholeSha256.empty()) line("wholesha256=" + e.wholeSha256);
    }
    return text::utf8ToCp1250(t);
}

int publishApp(const std::vector<std::string>& args)
{
    std::string error;
    const auto o = parse(args, error);
    if (!o) return zephtool::fail(error);
    if (!fs::isDirectory(o->site)) return zephtool::ioFail("the site folder " + o->site + " does not exist");
    if (!fs::isDirectory(o->release)) return zephtool::ioFail("the release folder " + o->release + " does not exist");
    if (!o->previous.empty() && !fs::isDirectory(o->previous))
        return zephtool::ioFail("the previous release folder " + o->previous + " does not exist");
    for (const std::string& text : {o->whatsNew, o->licence})
        if (!text.empty() && !fs::isFile(text)) return zephtool::ioFail("cannot read " + text);
    const auto names = releaseFiles(o->release, error);
    if (!names) return zephtool::fail(error + "; nothing was written");

    const std::string panelCondition = conditionOf(fs::join(o->release, kPanel));
    const nu::FileVersion panelVersion = nu::GetFileVersion(fs::join(o->release, kPanel));
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", uint32_t(nu::FileCRC32(fs::join(o->release, kPanel))));
    const std::string id = panelVersion.valid() ? nu::VersionString(panelVersion) : std::string("crc-") + crc;

    const std::string updates = fs::join(o->site, site::kFolder);
    const std::string apps = fs::join(updates, site::kAppFolder);
    if (!fs::createDirectories(apps)) return zephtool::ioFail("cannot make the folder " + apps);
    zephtool::SiteStaging staging(updates);
    if (staging.path().empty()) return zephtool::ioFail("cannot make a temporary folder in " + updates);
    const std::string files = fs::join(staging.path(), id);
    if (!fs::createDirectories(files)) return zephtool::ioFail("cannot make the folder " + files);
    zephtool::makeReadable(files);

    std::vector<Entry> entries;
    try {
        for (const std::string& name : *names) {
            Entry e;
            e.name = name;
            e.component = isComponent(name);
            const std::string fresh = fs::join(o->release, name);
            e.condition = conditionOf(fresh);
            const std::string old = o->previous.empty() ? "" : fs::join(o->previous, name);
            if (!old.empty() && fs::isFile(old) && !sameBytes(old, fresh) &&
                patch::MakePatchFile(old, fresh, fs::join(files, name + ".pat"), o->level)) {
                e.patch = true;
                e.urlName = name + ".pat";
                // The whole file beside it, for a copy that the patch no longer fits.
                const std::string whole = fs::join(files, name);
                if (!fs::copyFile(fresh, whole, false)) return zephtool::ioFail("cannot copy " + fresh + "; nothing was written");
                zephtool::makeReadable(whole);
                if (!o->key.empty()) e.wholeSha256 = sign::fileSha256Hex(whole).value_or("");
            } else {
                e.urlName = e.component ? name + "_NEW" : name;
                if (!fs::copyFile(fresh, fs::join(files, e.urlName), false))
                    return zephtool::ioFail("cannot copy " + fresh + "; nothing was written");
            }
            zephtool::makeReadable(fs::join(files, e.urlName));
            e.fileSize = fs::fileSize(fs::join(files, e.urlName)).value_or(0);
            if (!o->key.empty()) e.sha256 = sign::fileSha256Hex(fs::join(files, e.urlName)).value_or("");
            entries.push_back(e);
        }
    } catch (const patch::PatchError& err) {
        return zephtool::ioFail(std::string(err.what()) + "; nothing was written");
    }
    // The run takes a fetched file for a component when its name occurs anywhere in appcomps.
    std::string comps;
    for (const Entry& e : entries)
        if (e.component) comps += text::toUpper(e.urlName) + " ";
    for (const Entry& e : entries)
        if (!e.component && comps.find(text::toUpper(e.urlName)) != std::string::npos)
            return zephtool::fail("the update would take " + e.urlName + " for one of the components " + comps +
                                  "; rename it; nothing was written");
    if (!o->whatsNew.empty() && !fs::copyFile(o->whatsNew, fs::join(files, "whatsnew.txt"), false))
        return zephtool::ioFail("cannot copy " + o->whatsNew + "; nothing was written");
    if (!o->licence.empty() && !fs::copyFile(o->licence, fs::join(files, "licence.txt"), false))
        return zephtool::ioFail("cannot copy " + o->licence + "; nothing was written");
    const std::string control = fs::join(staging.path(), "update.inf");
    const uint32_t serial = o->key.empty() ? 0 : nextSerial(fs::join(updates, "update.inf"));
    const std::string controlText =
        controlFile(*o, id, entries, panelCondition, !o->whatsNew.empty(), !o->licence.empty(), serial);
    if (!fs::writeFile(control, controlText)) return zephtool::ioFail("cannot write the control file; nothing was written");
    zephtool::makeReadable(control);
    if (!o->key.empty()) {
        auto signature = sign::signWithKeyFile(o->key, controlText, error);
        if (!signature) return zephtool::ioFail(error + "; nothing was written");
        if (!fs::writeFile(sign::signaturePath(control), *signature))
            return zephtool::ioFail("cannot write the signature; nothing was written");
        zephtool::makeReadable(sign::signaturePath(control));
    }
    for (const char* text : {"whatsnew.txt", "licence.txt"})
        if (fs::isFile(fs::join(files, text))) zephtool::makeReadable(fs::join(files, text));

    // The release folder, replacing one of the same ID; then the control file.
    const std::string target = fs::join(apps, id);
    if (fs::exists(target) && !fs::moveFile(target, fs::join(staging.path(), "replaced"), false))
        return zephtool::ioFail("cannot replace the folder " + target + "; nothing was written");
    if (!fs::moveFile(files, target, false)) return zephtool::ioFail("cannot move the release to " + target);
    if (!o->key.empty() && !fs::moveFile(sign::signaturePath(control), fs::join(updates, "update.inf.sig"), true))
        return zephtool::ioFail("cannot move the signature into " + updates);
    if (!fs::moveFile(control, fs::join(updates, "update.inf"), true))
        return zephtool::ioFail("cannot move the control file into " + updates);

    for (const Entry& e : entries)
        std::printf("%s -> " ZEPH_UPDATE_SITE_FOLDER "/app/%s/%s (%llu bytes%s)\n", e.name.c_str(), id.c_str(), e.urlName.c_str(),
                    static_cast<unsigned long long>(e.fileSize), e.patch ? ", patch" : e.component ? ", component" : "");
    std::printf("control file: %s\n", fs::join(updates, "update.inf").c_str());
    if (serial) std::printf("signed, release serial %u\n", serial);
    return 0;
}

zephtool::ZephtoolVerb verb("publish-app", usage(), publishApp,
                            "Publishes the programs of RELEASE_FOLDER (one folder, as installed, holding quelder8) into\n"
                            "SITE/" ZEPH_UPDATE_SITE_FOLDER "/app/ID/ (ID: the panel's version, or crc-CHECKSUM without one) and writes\n"
                            "SITE/" ZEPH_UPDATE_SITE_FOLDER "/update.inf: each file with its version, or else its checksum, its size\n"
                            "and the program folder as its target; quelder8 and nusetup as application components,\n"
                            "installed by the updater helper after the panel has closed. With --previous, a file that\n"
                            "changed since OLD_FOLDER goes as a delta patch NAME.pat where that is smaller.\n"
                            "--whats-new and --licence add the texts shown before the update. The addresses name\n"
                            "--server (default: the configured update server). --level: patch compression (default 19).\n"
                            "--key signs the release: each file's sha256 and a release serial in the control file,\n"
                            "and its signature update.inf.sig, for clients that trust the key's public half.");

}  // namespace
