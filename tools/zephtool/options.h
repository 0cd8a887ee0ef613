// A verb's options as one table: the same table parses the arguments and writes the synopsis
// that `help VERB` and the usage messages show.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zephtool {

struct Option {
    enum class Kind { Flag, Value, Operand, Operands };
    Kind kind = Kind::Flag;
    std::string name;         // "--url"; for operands their placeholder in the synopsis
    std::string placeholder;  // the value's, "URL"
    // Takes the value (empty for a flag); false refuses the argument.
    std::function<bool(const std::string&)> take;
    bool required = false;    // shown without brackets
    bool orPrevious = false;  // shown with the one before as "[--yes|--no]"
    bool acceptEmpty = false; // an operand may be given as ""
    bool joined = false;      // a value option also given as "--name=VALUE"
    std::string* filled = nullptr;  // a single operand: taken once, while this is still empty
};

Option flag(const char* name, std::function<void()> set);
// A flag that is the alternative of the option before it.
Option orFlag(const char* name, std::function<void()> set);
Option value(const char* name, const char* placeholder, std::string& into, bool required = false);
Option value(const char* name, const char* placeholder, std::function<bool(const std::string&)> take);
// The value option, also taking its value joined to its name ("--name=VALUE").
Option joined(Option valueOption);
// One operand that does not begin with "-".
Option operand(const char* placeholder, std::string& into, bool acceptEmpty = false);
// Every argument that is no option, in order.
Option operands(const char* placeholder, std::vector<std::string>& into);

// nullopt when every argument was taken, else the first one refused (an unknown option, a
// value option without its value, an operand too many).
std::optional<std::string> parseOptions(const std::vector<std::string>& args, const std::vector<Option>& table);

// "verb [--url URL] [--yes|--no]".
std::string synopsis(const std::string& verb, const std::vector<Option>& table);

}  // namespace zephtool
