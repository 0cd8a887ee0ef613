// The names of the files and folders this layer keeps for the program: the registry hives and
// the private runtime folder. The program gives them once at start-up, before anything here is
// used; a use before that throws NotConfigured, so nothing is read from or written to a guessed
// place.
#pragma once

#include <stdexcept>
#include <string>

namespace zeph::platform {

struct Names {
    std::string userHive;             // the current user's hive, relative to the configuration folder
    std::string machineHive;          // the machine's hive, an absolute path
    std::string machineHiveVariable;  // an environment variable that, when set, points the machine hive elsewhere
    std::string runtimePrefix;        // the runtime folder made in temp when XDG has none: <prefix><uid>
};

// A use of the hives or the runtime folder before configure: a fault of the program, never
// taken for an unreadable hive.
class NotConfigured : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Names without a hive or the runtime prefix count as none given.
void configure(Names names);
// The names given; throws NotConfigured when there are none.
const Names& names();

}  // namespace zeph::platform
