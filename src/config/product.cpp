/*
 * Names the product to the platform layer and reads machine-wide settings, each with a fallback:
 * updateServer takes the environment first, then the HKEY_LOCAL_MACHINE value, then the built-in
 * default; commonDocuments takes the machine value or the user's data folder.
 */
#include "config/product.h"

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/names.h"
#include "platform/registry.h"
#include "platform/textcodec.h"

#include <cstdlib>
#include <optional>

namespace zeph {

namespace {

// A non-empty text value of the product's key in HKEY_LOCAL_MACHINE.
std::optional<std::string> machineValue(const char* name)
{
    // An unreadable key, or a value that is missing or empty, both yield nullopt.
    try {
        if (auto key = reg::Key::open(reg::Root::LocalMachine, kProductKey))
            if (auto v = key->getText(name); v && !v->empty()) return v;
    } catch (const reg::Error&) {
        // An unreadable machine hive leaves the default.
    }
    return std::nullopt;
}

}  // namespace

void configurePlatform()
{
    platform::configure({.userHive = "zephlon8/hkcu.db",
                         .machineHive = "/etc/zephlon8/hklm.db",
                         .machineHiveVariable = "ZEPH_HKLM_HIVE",
                         .runtimePrefix = "zephlon8-"});
}

std::string productSubkey(const std::string& name) { return std::string(kProductKey) + "\\" + name; }

std::string updateServer()
{
    // A set, non-empty variable wins even if trimming leaves it empty.
    if (const char* e = std::getenv("ZEPH_UPDATE_SERVER"); e && *e) return text::trim(e);
    // A value of only whitespace counts as absent.
    if (auto v = machineValue("UpdateServer"); v && !text::trim(*v).empty()) return text::trim(*v);
    return kDefaultUpdateServer;
}

std::string updateServerHost()
{
    std::string s = updateServer();
    // "[::1]:8080" gives "::1"; without a closing "]" the whole text is returned.
    if (!s.empty() && s[0] == '[') {  // [v6]:port
        size_t close = s.find(']');
        return close == std::string::npos ? s : s.substr(1, close - 1);
    }
    // "host:8080" gives "host"; a text without a colon is returned whole.
    size_t colon = s.find(':');
    return colon == std::string::npos ? s : s.substr(0, colon);
}

std::string commonDocuments()
{
    // The machine value gets a trailing "/"; the fallback is returned as folders::dataHome gives
    // it.
    if (auto v = machineValue("CommonDocuments")) return fs::withTrailingSlash(*v);
    return folders::dataHome();
}

}  // namespace zeph
