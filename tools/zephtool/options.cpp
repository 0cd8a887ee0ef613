/*
 * Builds Option entries and uses the same table in both directions. parseOptions walks the
 * arguments left to right, trying exact flag and value names first, then "name=value" for joined
 * value options, then operands. It stops at the first argument nothing takes. synopsis writes the
 * entries in table order. The take callbacks hold references to the caller's variables, which must
 * outlive the table.
 */
#include "options.h"

namespace zephtool {

Option flag(const char* name, std::function<void()> set)
{
    Option o;
    o.name = name;
    // set is moved into the closure, and a flag's take always succeeds.
    o.take = [set = std::move(set)](const std::string&) {
        set();
        return true;
    };
    return o;
}

Option orFlag(const char* name, std::function<void()> set)
{
    Option o = flag(name, std::move(set));
    o.orPrevious = true;
    return o;
}

Option value(const char* name, const char* placeholder, std::function<bool(const std::string&)> take)
{
    Option o;
    o.kind = Option::Kind::Value;
    o.name = name;
    o.placeholder = placeholder;
    o.take = std::move(take);
    return o;
}

Option value(const char* name, const char* placeholder, std::string& into, bool required)
{
    // into is captured by reference.
    Option o = value(name, placeholder, [&into](const std::string& v) {
        into = v;
        return true;
    });
    o.required = required;
    return o;
}

Option joined(Option valueOption)
{
    valueOption.joined = true;
    return valueOption;
}

Option operand(const char* placeholder, std::string& into, bool acceptEmpty)
{
    Option o;
    o.kind = Option::Kind::Operand;
    o.name = placeholder;
    o.required = true;
    o.acceptEmpty = acceptEmpty;
    o.filled = &into;
    o.take = [&into](const std::string& v) {
        into = v;
        return true;
    };
    return o;
}

Option operands(const char* placeholder, std::vector<std::string>& into)
{
    Option o;
    o.kind = Option::Kind::Operands;
    o.name = placeholder;
    o.required = true;
    o.take = [&into](const std::string& v) {
        into.push_back(v);
        return true;
    };
    return o;
}

std::optional<std::string> parseOptions(const std::vector<std::string>& args, const std::vector<Option>& table)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const Option* match = nullptr;
        for (const Option& o : table)
            if ((o.kind == Option::Kind::Flag || o.kind == Option::Kind::Value) && o.name == a) match = &o;
        if (match) {
            if (match->kind == Option::Kind::Flag) match->take("");
            else if (i + 1 >= args.size() || !match->take(args[++i])) return a;
            continue;
        }
        for (const Option& o : table)
            if (o.kind == Option::Kind::Value && o.joined && a.size() > o.name.size() && a.compare(0, o.name.size(), o.name) == 0 &&
                a[o.name.size()] == '=')
                match = &o;
        if (match) {
            if (!match->take(a.substr(match->name.size() + 1))) return a;
            continue;
        }
        bool taken = false;
        for (const Option& o : table) {
            // An Operands entry takes any argument, even one beginning with '-'. An Operand takes
            // one only while its string is still empty, and takes an empty argument only with
            // acceptEmpty.
            if (o.kind == Option::Kind::Operands) taken = o.take(a);
            else if (o.kind == Option::Kind::Operand && o.filled->empty() && (a.empty() ? o.acceptEmpty : a[0] != '-'))
                taken = o.take(a);
            if (taken) break;
        }
        if (!taken) return a;
    }
    return std::nullopt;
}

std::string synopsis(const std::string& verb, const std::vector<Option>& table)
{
    std::string out = verb;
    for (size_t i = 0; i < table.size(); ++i) {
        const Option& o = table[i];
        std::string item = o.placeholder.empty() ? o.name : o.name + " " + o.placeholder;
        if (o.orPrevious && i > 0) {
            // An alternative is inserted into the previous item. If that item was optional it goes
            // before the closing bracket, giving "[--yes|--no]"; if it was required it goes at the
            // end, giving "--a|--b".
            out.insert(out.size() - (table[i - 1].required ? 0 : 1), "|" + item);
            continue;
        }
        out += " " + (o.required ? item : "[" + item + "]");
    }
    return out;
}

}  // namespace zephtool
