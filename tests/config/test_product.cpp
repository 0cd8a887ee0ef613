/*
 * Checks how product configuration resolves its values. The update server comes from the
 * environment variable, then the machine hive's UpdateServer value, then the built-in default,
 * with the host split off the server text. The common documents folder comes from the machine hive
 * or else the user's data folder. Paths made with productSubkey must land under kProductKey, and
 * the platform keeps its hive files and runtime folder in fixed places. Each test starts with an
 * IsolatedHome, and the expected folders are built from its path.
 */
#include "config/product.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "support/test_env.h"

#include <cstdlib>
#include <unistd.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zeph;
using zeph::test::IsolatedHome;

namespace {

// Writes a text value under the product key of the machine hive, which is where updateServer and
// commonDocuments read their machine values.
void setMachineValue(const std::string& name, const std::string& value)
{
    reg::Key::open(reg::Root::LocalMachine, "Software\\Varnholt\\Zephlon8", true)->setText(name, value);
}

}  // namespace

TEST(Product, UpdateServerComesFromTheEnvironmentThenTheMachineHiveThenTheDefault)
{
    // Each row gives the environment value and the machine value, with null meaning unset, then
    // the expected server text and host. The rows show blanks and CR/LF being trimmed and a
    // blank-only value falling back to the default. They also show the port being cut from the
    // host, brackets dropped from an IPv6 literal, and an empty environment variable counting as
    // unset.
    struct Case { const char* env; const char* machine; std::string server, host; };
    const Case cases[] = {
        {nullptr, nullptr, kDefaultUpdateServer, kDefaultUpdateServer},
        {nullptr, "upd.example:8080", "upd.example:8080", "upd.example"},
        {nullptr, "  upd.example \r\n", "upd.example", "upd.example"},
        {nullptr, "   ", kDefaultUpdateServer, kDefaultUpdateServer},
        {nullptr, "[::1]:8080", "[::1]:8080", "::1"},
        {"127.0.0.1:9999", "upd.example:8080", "127.0.0.1:9999", "127.0.0.1"},
        {"", "upd.example", "upd.example", "upd.example"},
    };
    for (const Case& c : cases) {
        // The rows rely on a new IsolatedHome not seeing the previous row's values; the first row
        // and the blank row expect the default.
        IsolatedHome home;
        if (c.env) setenv("ZEPH_UPDATE_SERVER", c.env, 1);
        if (c.machine) setMachineValue("UpdateServer", c.machine);
        // The stream tail labels a failure with the row's inputs, with '-' for an unset input.
        EXPECT_EQ(updateServer(), c.server) << (c.env ? c.env : "-") << " / " << (c.machine ? c.machine : "-");
        EXPECT_EQ(updateServerHost(), c.host) << (c.env ? c.env : "-") << " / " << (c.machine ? c.machine : "-");
    }
}

TEST(Product, CommonDocumentsComeFromTheMachineHiveElseTheDataFolder)
{
    IsolatedHome home;
    // With no machine value the folder is the home's data folder, ending with a slash.
    EXPECT_EQ(commonDocuments(), home.path() + "/.local/share/");
    setMachineValue("CommonDocuments", "/srv/shared");
    // A stored path gains a trailing slash, so '/srv/shared' reads back as '/srv/shared/'.
    EXPECT_EQ(commonDocuments(), "/srv/shared/");
}

TEST(Product, SubkeysLieBelowTheProductKey)
{
    // What one part keeps through productSubkey, another finds as a child of the product's key.
    IsolatedHome home;
    // The value is written through productSubkey and read back through the parent key, which shows
    // that productSubkey places its name directly below kProductKey.
    reg::Key::open(reg::Root::CurrentUser, productSubkey("Profiles"), true)->setText("Name", "mine");
    const auto product = reg::Key::open(reg::Root::CurrentUser, kProductKey);
    ASSERT_TRUE(product);
    // Exactly one child, so nothing was created beside Profiles.
    EXPECT_EQ(product->subkeys(), std::vector<std::string>{"Profiles"});
    const auto profiles = product->subkey("Profiles");
    ASSERT_TRUE(profiles);
    EXPECT_EQ(profiles->getText("Name"), "mine");
}

TEST(Product, ThePlatformKeepsItsFilesWhereTheProductAlwaysHad)
{
    // Users' hives and the machine's stay where earlier releases left them.
    configurePlatform();
    IsolatedHome home;
    test::ScopedEnv env;
    // With both override variables unset, the fixed locations apply; the calls chain because unset
    // returns the ScopedEnv.
    env.unset("ZEPH_HKLM_HIVE").unset("XDG_RUNTIME_DIR");
    EXPECT_EQ(reg::hivePath(reg::Root::CurrentUser), home.path() + "/.config/zephlon8/hkcu.db");
    EXPECT_EQ(reg::hivePath(reg::Root::LocalMachine), "/etc/zephlon8/hklm.db");
    // With XDG_RUNTIME_DIR unset, the runtime folder is a per-user folder in temp, named with the
    // numeric uid and ending with a slash.
    EXPECT_EQ(folders::runtimeDir(), folders::temp() + "zephlon8-" + std::to_string(getuid()) + "/");
    // ZEPH_HKLM_HIVE replaces the machine hive path exactly as given.
    env.set("ZEPH_HKLM_HIVE", home.path() + "/machine.db");
    EXPECT_EQ(reg::hivePath(reg::Root::LocalMachine), home.path() + "/machine.db");
}
