// make-di8 OUT.di8 [COLUMN[:TYPE]=VALUE ...] [--omit COLUMN ...] [--null COLUMN ...] [--no-rows] [--table NAME]
// Writes a Jet 4 database with the descriptor table Properties and its one row: a dictionary
// database as the panel reads it, without dictionary data. Every column of the descriptor has a
// default; TYPE (text, long, date, double) changes a column's type, and an unknown COLUMN adds a
// column.
#include "jet_writer.h"

#include "platform/files.h"

#include <algorithm>
#include <cstring>
#include <iostream>

using zeph::jet::Column;
using zeph::jet::ColumnType;

namespace {

// Also printed after every argument error.
constexpr const char* kUsage =
    "usage: make-di8 OUT.di8 [COLUMN[:TYPE]=VALUE ...] [--omit COLUMN ...] [--null COLUMN ...] [--no-rows]"
    " [--table NAME]\n";

constexpr const char* kHelp =
    "Writes a dictionary database (Jet 4) with the descriptor table Properties and its one row.\n"
    "Columns and their defaults:\n"
    "  Version=8.0  LangCombination=0  Lang1ID=1  Lang2ID=0  LangShift=0  AvailableDicts=0,1,2\n"
    "  Date=2008-01-01T00:00:00  Name=Anglicko-český  UpdateVer=0\n"
    "Lang1ID: 1 English, 2 German, 3 French, 4 Russian, 5 Spanish (with Lang2ID, the languages\n"
    "  that \"Vlastnosti...\" names).\n"
    "LangCombination decides the flag in the control panel's list and tray menu: 0 English,\n"
    "  1 German, 2 French, 3 Russian, 4 Spanish, 5 Polish; Lang1ID does not change it.\n"
    "The start of Name chooses the edition: BAS, STA, PRO, anything else.\n"
    "TYPE is text, long, date or double; an unknown COLUMN adds a column.\n"
    "  --omit COLUMN  leave the column out     --null COLUMN  write NULL\n"
    "  --no-rows      the table without a row  --table NAME   another table name\n";

// Returns 2 so that callers can just return usage(...).
int usage(const std::string& why)
{
    std::cerr << "make-di8: " << why << "\n" << kUsage;
    return 2;
}

// The order here becomes the column order in the table. Added columns go after these.
std::vector<Column> defaults()
{
    return {{"Version", ColumnType::Text, "8.0"},
            {"LangCombination", ColumnType::Long, "0"},
            {"Lang1ID", ColumnType::Long, "1"},
            {"Lang2ID", ColumnType::Long, "0"},
            {"LangShift", ColumnType::Long, "0"},
            {"AvailableDicts", ColumnType::Text, "0,1,2"},
            {"Date", ColumnType::Date, "2008-01-01T00:00:00"},
            {"Name", ColumnType::Text, "Anglicko-český"},
            {"UpdateVer", ColumnType::Long, "0"}};
}

// The name match is exact and case-sensitive. The pointer becomes invalid once cols grows or
// shrinks.
Column* find(std::vector<Column>& cols, const std::string& name)
{
    auto it = std::find_if(cols.begin(), cols.end(), [&](const Column& c) { return c.name == name; });
    return it == cols.end() ? nullptr : &*it;
}

}  // namespace

int main(int argc, char** argv)
{
    // Help is recognised only as the first argument. Later, "--help" has no '=' and exits 2 as an
    // unknown argument.
    if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::cout << kUsage << kHelp;
        return 0;
    }
    if (argc < 2) return usage("no output file");
    std::string out = argv[1];
    std::string table = "Properties";
    bool withRow = true;
    std::vector<Column> cols = defaults();
    // Arguments apply in order, so later ones win. "Name=X --null Name" writes NULL, and "--omit
    // Name Name=X" adds Name back as Text at the end.
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--no-rows") {
            withRow = false;
        } else if (a == "--omit" || a == "--null" || a == "--table") {
            if (i + 1 >= argc) return usage(a + " needs a name");
            std::string name = argv[++i];
            if (a == "--table") {
                table = name;
                continue;
            }
            Column* c = find(cols, name);
            if (!c) return usage("no column " + name);
            if (a == "--null") c->value.reset();
            else cols.erase(cols.begin() + (c - cols.data()));
        } else if (auto eq = a.find('='); eq != std::string::npos && eq > 0) {
            std::string name = a.substr(0, eq), value = a.substr(eq + 1);
            std::optional<ColumnType> type;
            // The name is cut at the colon, so "Lang1ID:text=abc" changes the type of the existing
            // column.
            if (auto colon = name.find(':'); colon != std::string::npos) {
                std::string t = name.substr(colon + 1);
                name.resize(colon);
                if (t == "text") type = ColumnType::Text;
                else if (t == "long") type = ColumnType::Long;
                else if (t == "date") type = ColumnType::Date;
                else if (t == "double") type = ColumnType::Double;
                else return usage("unknown type " + t);
            }
            Column* c = find(cols, name);
            if (!c) {
                cols.push_back({name, ColumnType::Text, std::nullopt});
                c = &cols.back();
            }
            // Without a type suffix the column keeps its type, so "UpdateVer=abc" stays Long and
            // fails in encode with exit 1.
            if (type) c->type = *type;
            c->value = value;
        } else {
            return usage("unknown argument " + a);
        }
    }
    try {
        // A WriteError from a bad value and a failed write both end with exit 1, and no output is
        // written for a bad value.
        if (!zeph::fs::writeFile(out, zeph::jet::WriteDatabase(table, cols, withRow))) {
            std::cerr << "make-di8: cannot write " << out << "\n";
            return 1;
        }
    } catch (const zeph::jet::WriteError& e) {
        std::cerr << "make-di8: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
