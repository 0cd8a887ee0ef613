// nusetup running with more rights than its caller: root under pkexec.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zeph::nusetup {

// Root, started by someone else (pkexec names the caller; a set-user-ID start differs in uid).
bool RunsElevated();

// The folder of the running executable (with a trailing "/") when the executable and every
// folder up to "/" belong to root and nobody else can write them (a sticky folder above it
// excepted); else nullopt and why.
std::optional<std::string> TrustedProgramFolder(std::string& why);

// "--install L|X DOWNLOAD-FOLDER COMPONENT..." under root; returns a helper::ElevatedExit.
int RunElevated(const std::vector<std::string>& args);

}  // namespace zeph::nusetup
