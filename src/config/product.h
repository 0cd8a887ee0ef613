// Everything that names this product to the system: its registry key, the machine-wide values
// kept under it, and the update server.
#pragma once

#include <string>

namespace zeph {

// The product's key "Software\Varnholt\Zephlon8": under HKEY_CURRENT_USER the settings,
// profiles and fonts; under HKEY_LOCAL_MACHINE the machine-wide values below.
constexpr const char* kProductKey = "Software\\Varnholt\\Zephlon8";
// The name the desktop knows the control panel by: its desktop file and its icon in the theme.
constexpr const char* kAppId = "cz.zephlon8.quelder8";
// Gives the platform layer the product's names of its files and folders: the user's hive
// $XDG_CONFIG_HOME/zephlon8/hkcu.db, the machine's /etc/zephlon8/hklm.db ($ZEPH_HKLM_HIVE when
// set) and the runtime folder's prefix "zephlon8-". Every program calls it first thing in main,
// before the first use of the registry or the runtime folder.
void configurePlatform();

// A subkey of the product's key ("Profiles" -> "<kProductKey>\Profiles").
std::string productSubkey(const std::string& name);

// The update server "host" or "host:port": $ZEPH_UPDATE_SERVER, else the REG_SZ value
// UpdateServer of the product's key in HKEY_LOCAL_MACHINE, else the built-in default.
std::string updateServer();
std::string updateServerHost();  // without the port
constexpr const char* kDefaultUpdateServer = "aktualizace.varnholt.cz";

// The common documents folder, ending with "/": the REG_SZ value CommonDocuments of the
// product's key in HKEY_LOCAL_MACHINE when present, else the user's data folder.
std::string commonDocuments();

}  // namespace zeph
