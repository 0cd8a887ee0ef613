// zephtool reg: reads and edits the registry hives, in place of a registry editor.
#include "options.h"
#include "verb.h"

#include "config/product.h"
#include "platform/files.h"
#include "platform/reg_file.h"
#include "platform/registry.h"
#include "platform/textcodec.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace zeph;

namespace {

using regfile::exportLine;
using regfile::hexBytes;
using regfile::kExportHeader;
using regfile::parseHex;

// Splitting KEY into its root and the path below it is left wholly to reg::parseRootedPath; an
// empty optional means the root was not recognised, and every command reports that as an unknown
// root key.
std::optional<std::pair<reg::Root, std::string>> parseKey(const std::string& key)
{
    return reg::parseRootedPath(key);
}

// The separating backslash is added only for a non-empty path, so a root on its own prints as just
// its root name, with no trailing backslash.
std::string fullName(reg::Root root, const std::string& path)
{
    return reg::rootName(root) + (path.empty() ? "" : "\\" + path);
}

// Exactly KEY and NAME are required. A missing key or value exits 1, which sets it apart from a
// usage failure.
int cmdGet(const std::vector<std::string>& a)
{
    if (a.size() != 2) return zephtool::fail("usage: zephtool reg get KEY NAME");
    auto k = parseKey(a[0]);
    if (!k) return zephtool::fail("unknown root key: " + a[0]);
    auto key = reg::Key::open(k->first, k->second);
    if (!key) {
        std::fprintf(stderr, "zephtool: key not found: %s\n", a[0].c_str());
        return 1;
    }
    auto v = key->get(a[1]);
    if (!v) {
        std::fprintf(stderr, "zephtool: value not found: %s\n", a[1].c_str());
        return 1;
    }
    // Text types print as text and a DWORD prints as an unsigned decimal. Every other type is
    // printed through hexBytes.
    if (v->isText()) std::printf("%s\n", v->asText().c_str());
    else if (v->type == reg::Type::DWord) std::printf("%u\n", v->asDWord());
    else std::printf("%s\n", hexBytes(v->data).c_str());
    return 0;
}

// A value may begin with "-" (a negative number, a switch of a command line): the operands take
// every argument but the options.
std::vector<zephtool::Option> setOptions(std::vector<std::string>& pos, std::string& type)
{
    return {zephtool::operands("KEY NAME VALUE", pos), zephtool::joined(zephtool::value("--type", "sz|expand_sz|dword|binary", type))};
}

std::vector<zephtool::Option> importOptions(std::vector<std::string>& pos, bool& all)
{
    return {zephtool::operands("FILE", pos), zephtool::flag("--all", [&all] { all = true; })};
}

std::string setUsage()
{
    std::vector<std::string> pos;
    std::string type;
    return zephtool::synopsis("set", setOptions(pos, type));
}

std::string importUsage()
{
    std::vector<std::string> pos;
    bool all = false;
    return zephtool::synopsis("import", importOptions(pos, all));
}

int cmdSet(const std::vector<std::string>& a)
{
    std::vector<std::string> pos;
    std::string type = "sz";
    // The type defaults to sz when --type is not given. Exactly three operands must remain after
    // parsing.
    if (zephtool::parseOptions(a, setOptions(pos, type)) || pos.size() != 3)
        return zephtool::fail("usage: zephtool reg " + setUsage());
    auto k = parseKey(pos[0]);
    if (!k) return zephtool::fail("unknown root key: " + pos[0]);
    reg::Value v;
    if (type == "sz") v = reg::Value::text(pos[1], pos[2]);
    else if (type == "expand_sz") v = reg::Value::text(pos[1], pos[2], reg::Type::ExpandSz);
    else if (type == "dword") {
        char* end = nullptr;
        errno = 0;
        // Base 0 lets strtoull take decimal, 0x hex or leading-zero octal: "0x10" gives 16 and
        // "010" gives 8. A leading minus wraps, so "-1" becomes 18446744073709551615 and is
        // refused by the 0xFFFFFFFF bound.
        unsigned long long n = std::strtoull(pos[2].c_str(), &end, 0);
        // The empty check is needed because strtoull parses "" as 0 with end at the terminator,
        // which would otherwise pass. *end catches trailing characters, and errno catches ERANGE.
        if (pos[2].empty() || *end || errno || n > 0xFFFFFFFFull) return zephtool::fail("not a 32-bit number: " + pos[2]);
        v = reg::Value::dword(pos[1], uint32_t(n));
    } else if (type == "binary") {
        auto bytes = parseHex(pos[2]);
        if (!bytes) return zephtool::fail("not hex bytes: " + pos[2]);
        v = reg::Value::binary(pos[1], *bytes);
    } else {
        return zephtool::fail("unknown type: " + type);
    }
    reg::Key::open(k->first, k->second, true)->set(v);
    return 0;
}

int cmdDelete(const std::vector<std::string>& a)
{
    // With NAME, only that value is removed; without it, the key itself is removed.
    if (a.empty() || a.size() > 2) return zephtool::fail("usage: zephtool reg delete KEY [NAME]");
    auto k = parseKey(a[0]);
    if (!k) return zephtool::fail("unknown root key: " + a[0]);
    if (a.size() == 2) {
        auto key = reg::Key::open(k->first, k->second);
        // A missing key and a failed removal both exit 1.
        return key && key->removeValue(a[1]) ? 0 : 1;
    }
    // An empty path means the operand named a bare root.
    if (k->second.empty()) return zephtool::fail("a root key cannot be deleted");
    return reg::Key::remove(k->first, k->second) ? 0 : 1;
}

// Each key is printed as its section, then its values, then a blank line, and only then are its
// subkeys visited depth-first. A parent's section therefore always comes before its children's. A
// subkey that fails to open is skipped silently.
void exportKey(const reg::Key& key)
{
    std::printf("[%s]\n", fullName(key.root(), key.path()).c_str());
    for (auto& v : key.values()) std::printf("%s\n", exportLine(v).c_str());
    std::printf("\n");
    for (auto& name : key.subkeys())
        if (auto sub = key.subkey(name)) exportKey(*sub);
}

int cmdExport(const std::vector<std::string>& a)
{
    if (a.size() > 1) return zephtool::fail("usage: zephtool reg export [KEY]");
    // With no KEY, the subkeys of HKCU and HKLM are exported under one header. The roots
    // themselves get no section.
    if (a.empty()) {
        std::printf("%s\n\n", kExportHeader);
        for (auto root : {reg::Root::CurrentUser, reg::Root::LocalMachine}) {
            auto key = reg::Key::open(root, "");
            for (auto& name : key->subkeys())
                if (auto sub = key->subkey(name)) exportKey(*sub);
        }
        return 0;
    }
    auto k = parseKey(a[0]);
    if (!k) return zephtool::fail("unknown root key: " + a[0]);
    auto key = reg::Key::open(k->first, k->second);
    if (!key) {
        std::fprintf(stderr, "zephtool: key not found: %s\n", a[0].c_str());
        return zephtool::ExitNo;
    }
    std::printf("%s\n\n", kExportHeader);
    exportKey(*key);
    return 0;
}

// The product's own keys: its key under either root and everything below.
bool isProductKey(const std::string& path)
{
    // Both sides go through foldName before comparing. The prefix test appends a backslash, so for
    // an own key S\P the path S\P\x matches but S\Px does not. The root is not checked, so either
    // root qualifies.
    const std::string own = reg::foldName(kProductKey), folded = reg::foldName(path);
    return folded == own || folded.rfind(own + "\\", 0) == 0;
}

int cmdImport(const std::vector<std::string>& a)
{
    std::vector<std::string> pos;
    bool all = false;
    // The whole file is parsed into steps first. Every step is then checked, and only then does
    // reg::apply run, so one refused line leaves the registry untouched.
    if (zephtool::parseOptions(a, importOptions(pos, all)) || pos.size() != 1)
        return zephtool::fail("usage: zephtool reg " + importUsage());
    std::string text;
    if (!fs::isFile(pos[0]) || !fs::readFile(pos[0], text)) return zephtool::ioFail("cannot read " + pos[0]);
    // Nothing is changed unless the whole file parses and every key may be imported.
    const regfile::ParsedImport parsed = regfile::parseImport(text);
    // A parse error is reported as FILE:LINE: message, using the line where the parser stopped.
    if (!parsed.error.empty()) return zephtool::fail(pos[0] + ":" + std::to_string(parsed.errorLine) + ": " + parsed.error);
    // Without --all, the first step outside the product's key ends the import, naming its line and
    // both permitted keys.
    if (!all)
        for (auto& s : parsed.steps)
            if (!isProductKey(s.path))
                return zephtool::fail(pos[0] + ":" + std::to_string(s.line) + ": " + fullName(s.root, s.path) +
                                      " lies outside " + fullName(reg::Root::CurrentUser, kProductKey) + " and " +
                                      fullName(reg::Root::LocalMachine, kProductKey) + "; --all imports it");
    reg::apply(parsed.steps);
    return zephtool::ExitOk;
}

// The first argument selects the subcommand, which receives the remaining arguments. A reg::Error
// thrown by any subcommand becomes an I/O failure, while other exceptions pass through. A name
// matching none of the five falls through to the unknown-command failure.
int runReg(const std::vector<std::string>& args)
{
    if (args.empty()) return zephtool::fail("usage: zephtool reg get|set|delete|export|import ...");
    std::vector<std::string> rest(args.begin() + 1, args.end());
    try {
        if (args[0] == "get") return cmdGet(rest);
        if (args[0] == "set") return cmdSet(rest);
        if (args[0] == "delete") return cmdDelete(rest);
        if (args[0] == "export") return cmdExport(rest);
        if (args[0] == "import") return cmdImport(rest);
    } catch (const reg::Error& e) {
        return zephtool::ioFail(e.what());
    }
    return zephtool::fail("unknown reg command: " + args[0]);
}

// The synopsis takes setUsage and importUsage from the same option tables that cmdSet and
// cmdImport parse with, so the help text and the parsers cannot disagree.
zephtool::ZephtoolVerb verb(
    "reg", "reg get KEY NAME | " + setUsage() + " | delete KEY [NAME] | export [KEY] | " + importUsage(), runReg,
    "Reads and edits the registry hives. KEY starts with HKCU or HKLM (or their long names),\n"
    "e.g. HKCU\\Software\\Company\\Program.\n"
    "  get KEY NAME          print a value (exit 1 when the key or value is missing)\n"
    "  set KEY NAME VALUE    write a value; --type sz (default), expand_sz, dword or binary\n"
    "  delete KEY [NAME]     delete a value, or a key with its subkeys\n"
    "  export [KEY]          print KEY (default: both hives) as a registry export file\n"
    "  import FILE [--all]   apply an export file as the registry editor writes it (version 5.00 in\n"
    "                        UTF-16 or UTF-8, REGEDIT4 in code page 1250): [KEY] creates, [-KEY]\n"
    "                        deletes a key, \"NAME\"=- deletes a value. Keys outside the product's\n"
    "                        key (HKCU and HKLM\\Software\\Varnholt\\Zephlon8) only with --all; nothing\n"
    "                        is changed when any line is refused");

}  // namespace
