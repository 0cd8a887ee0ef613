// The contract between the update engine and the updater helper nusetup: how the engine starts
// it, what it leaves for it, and what the helper may trust when it runs with more rights than
// the user who started it. Both sides read their names and argument positions from here.
#pragma once

#include <cstddef>

namespace zeph::nu::helper {

inline constexpr const char* kHelperName = "nusetup";
// The patch tool; under root only the one installed beside the helper is used.
inline constexpr const char* kPatchToolName = "patcher";

// The engine writes the helper into its temporary folder and starts it from the application
// folder, then ends:
//   nusetup PID L|X APPLICATION PARAMETERS DOWNLOAD-FOLDER COMPONENT...
enum Arg : size_t { ArgPid, ArgMode, ArgApplication, ArgParameters, ArgDownloadFolder, ArgFirstComponent };
inline constexpr const char* kLogging = "L";
inline constexpr const char* kQuiet = "X";
inline constexpr const char* kNoRestart = "null";   // as APPLICATION: nothing is started again
inline constexpr const char* kNoParameters = " ";  // as PARAMETERS: the application gets none

// The settings file in the user's documents folder, read and removed by the helper:
//   [CONFIG] LOGFILENAME=the engine's update log
inline constexpr const char* kSettingsFile = "NUPDATE.INI";
inline constexpr const char* kSettingsSection = "CONFIG";
inline constexpr const char* kLogFileNameKey = "LOGFILENAME";
inline constexpr const char* kDefaultLogName = "NUPDATE.LOG";

// After a signed run the engine leaves the control file exactly as it was signed, and its
// signature, in the download folder.
inline constexpr const char* kHandedControlFile = "nupdate.inf";
inline constexpr const char* kHandedControlSignature = "nupdate.inf.sig";

// The release serial of the signed control file last installed, kept in the program folder by
// whoever installs there; no older signed release is accepted afterwards.
inline constexpr const char* kInstalledSerialFile = "nupdate.serial";

// Where the user cannot write the application folder, the helper has pkexec run the copy
// installed in that folder (the one the polkit action names):
//   nusetup --install L|X DOWNLOAD-FOLDER COMPONENT...
// Running so, with more rights than its caller, the helper trusts only
//   - its own executable's folder as the program folder, when root owns it and its parents and
//     nobody else can write them;
//   - the machine's trust anchor (never one from the environment): without one it installs
//     nothing;
//   - the bytes of a component that the signed control file lists with a matching digest, read
//     once from the download folder without following links;
// and writes nothing but those components, each inside the program folder; it logs to the
// system log. The download folder and component names are only where to look.
inline constexpr const char* kInstallOption = "--install";
enum ElevatedArg : size_t { ElevatedOption, ElevatedMode, ElevatedDownloadFolder, ElevatedFirstComponent };
// Its exit codes, which the user's helper logs.
enum ElevatedExit : int {
    ElevatedInstalled = 0,
    ElevatedUsage = 2,
    ElevatedUntrustedFolder = 3,  // the program folder is not root's alone
    ElevatedRefused = 4,          // signature, digest or serial refused: nothing installed
    ElevatedNoTrustAnchor = 5,    // no key configured: nothing installed
};

}  // namespace zeph::nu::helper
