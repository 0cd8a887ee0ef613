/*
 * Reads the first row of a database's Properties table through mdbtools, which is loaded at run
 * time, and packs the result into a length-prefixed reply that DecodeReply turns back into a
 * PropertiesRow. Each column value keeps the difference between NULL and empty text, using the
 * row's null mask where it can be read. EncodeReply and DecodeReply must use the same stage
 * letters and field order, and DecodeReply refuses any reply that is cut short, has extra bytes or
 * carries columns without a row.
 */
#include "catalogue/properties_row.h"

#include "platform/on_demand.h"

#include <cstdint>
#include <cstring>
#include <mdbsql.h>
#include <vector>

namespace zeph::cat {

namespace {

// Only the bits under this mask of the row start are passed as the row's offset.
constexpr int kOffsetMask = 0x1fff;

// mdbtools' entry points, looked up when the first database is read (libmdbsql brings libmdb).
struct Jet {
    decltype(&::mdb_read_pg) readPg;
    decltype(&::mdb_find_row) findRow;
    decltype(&::mdb_crack_row) crackRow;
    decltype(&::mdb_set_date_fmt) setDateFmt;
    decltype(&::mdb_sql_init) sqlInit;
    decltype(&::mdb_sql_open) sqlOpen;
    decltype(&::mdb_sql_exit) sqlExit;
    decltype(&::mdb_sql_run_query) sqlRunQuery;
    decltype(&::mdb_sql_bind_column) sqlBindColumn;
    decltype(&::mdb_sql_fetch_row) sqlFetchRow;
};

// The function-local static loads the library and binds the symbols once, even with concurrent
// callers; a failure is cached as nullptr and never retried.
const Jet* jetLibrary()
{
    static const Jet* const loaded = [] {
        static Jet j;
        void* lib = ondemand::open("libmdbsql.so.3");
        // The && chain stops at the first symbol that cannot be bound, and any missing one makes
        // the whole table unusable.
        bool ready = ondemand::bind(lib, "mdb_read_pg", j.readPg) &&
                     ondemand::bind(lib, "mdb_find_row", j.findRow) &&
                     ondemand::bind(lib, "mdb_crack_row", j.crackRow) &&
                     ondemand::bind(lib, "mdb_set_date_fmt", j.setDateFmt) &&
                     ondemand::bind(lib, "mdb_sql_init", j.sqlInit) &&
                     ondemand::bind(lib, "mdb_sql_open", j.sqlOpen) &&
                     ondemand::bind(lib, "mdb_sql_exit", j.sqlExit) &&
                     ondemand::bind(lib, "mdb_sql_run_query", j.sqlRunQuery) &&
                     ondemand::bind(lib, "mdb_sql_bind_column", j.sqlBindColumn) &&
                     ondemand::bind(lib, "mdb_sql_fetch_row", j.sqlFetchRow);
        return ready ? &j : nullptr;
    }();
    return loaded;
}

// NULL flags of the row just fetched, by column name: the bound text of a NULL and of an empty
// text are alike, the row's null mask tells them apart.
std::map<std::string, bool> nullFlags(const Jet* jet, MdbTableDef* table)
{
    std::map<std::string, bool> out;
    MdbHandle* mdb = table->entry->mdb;
    // cur_row counts rows already fetched, so 0 means no row; the fetched row is cur_row - 1 on
    // the current page.
    if (table->cur_row == 0 || !jet->readPg(mdb, table->cur_phys_pg)) return out;
    int start = 0;
    size_t len = 0;
    if (jet->findRow(mdb, int(table->cur_row) - 1, &start, &len) != 0 || len == 0) return out;
    // At least 256 fields are given to crackRow, or num_cols when that is larger.
    std::vector<MdbField> fields(std::max<size_t>(table->num_cols, 256));
    if (jet->crackRow(table, start & kOffsetMask, len, fields.data()) < 0) return out;
    for (unsigned i = 0; i < table->num_cols && i < table->columns->len; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
        out[col->name] = fields[i].is_null != 0;
    }
    return out;
}

// Each string is written as a 4-byte length in host byte order, followed by its bytes.
void putString(std::string& out, const std::string& s)
{
    auto n = uint32_t(s.size());
    out.append(reinterpret_cast<const char*>(&n), 4);
    out += s;
}

bool getString(const std::string& in, size_t& pos, std::string& s)
{
    uint32_t n;
    // Written as a subtraction so a huge n cannot wrap the comparison; pos never passes in.size().
    if (in.size() - pos < 4) return false;
    std::memcpy(&n, in.data() + pos, 4);
    pos += 4;
    if (n > in.size() - pos) return false;
    s.assign(in, pos, n);
    pos += n;
    return true;
}

}  // namespace

PropertiesRow ReadPropertiesRow(const std::string& path)
{
    PropertiesRow r;
    const Jet* jet = jetLibrary();
    if (!jet) {
        r.error = "Knihovnu mdbtools nelze načíst, databázi nelze číst.";
        return r;
    }
    MdbSQL* sql = jet->sqlInit();
    // A NUL-terminated copy, because sqlOpen takes a non-const char*.
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    if (!jet->sqlOpen(sql, name.data())) {
        r.error = "Soubor nelze otevřít jako databázi.";
        jet->sqlExit(sql);
        return r;
    }
    // Dates as text in a fixed, locale-independent form.
    jet->setDateFmt(sql->mdb, "%Y-%m-%d %H:%M:%S");
    jet->sqlRunQuery(sql, "SELECT * FROM Properties");
    // A query error and a missing result table both count as QueryFailed; an empty error text is
    // replaced by a fixed message.
    if (mdb_sql_has_error(sql) || !sql->cur_table) {
        r.stage = PropertiesRow::QueryFailed;
        r.error = mdb_sql_has_error(sql) ? mdb_sql_last_error(sql) : "Tabulku Properties nelze číst.";
        if (r.error.empty()) r.error = "Tabulku Properties nelze číst.";
        jet->sqlExit(sql);
        return r;
    }
    unsigned n = sql->num_columns;
    std::vector<int> lens(n);
    // Columns are bound with no buffer, so only the lengths in lens are used here.
    for (unsigned i = 0; i < n; ++i) jet->sqlBindColumn(sql, int(i) + 1, nullptr, &lens[i]);
    if (!jet->sqlFetchRow(sql, sql->cur_table)) {
        r.stage = PropertiesRow::NoRow;
        jet->sqlExit(sql);
        return r;
    }
    r.stage = PropertiesRow::Row;
    // Read right after the fetch, while cur_row and the page still belong to this row.
    auto nulls = nullFlags(jet, sql->cur_table);
    for (unsigned i = 0; i < n && i < sql->columns->len && i < sql->bound_values->len; ++i) {
        auto* col = static_cast<MdbSQLColumn*>(g_ptr_array_index(sql->columns, i));
        auto* val = static_cast<const char*>(g_ptr_array_index(sql->bound_values, i));
        auto known = nulls.find(col->name);
        // A column missing from the mask map counts as NULL when its bound length is 0, so an
        // empty text there also becomes NULL.
        bool isNull = known != nulls.end() ? known->second : lens[i] == 0;
        // A present value with a null pointer becomes empty text.
        r.columns[col->name] = isNull ? std::nullopt : std::optional<std::string>(val ? val : "");
    }
    jet->sqlExit(sql);
    return r;
}

std::string EncodeReply(const PropertiesRow& row)
{
    std::string out;
    // The stage's numeric value picks one letter of "OQNR"; DecodeReply turns the letter's
    // position back into the stage.
    putString(out, std::string(1, "OQNR"[row.stage]));
    putString(out, row.error);
    putString(out, std::to_string(row.columns.size()));  // so that a cut reply never passes as whole
    for (auto& [name, value] : row.columns) {
        putString(out, name);
        putString(out, value ? "V" + *value : "N");
    }
    return out;
}

std::optional<PropertiesRow> DecodeReply(const std::string& reply)
{
    PropertiesRow r;
    size_t pos = 0;
    std::string stage;
    // The stage must be exactly one character long.
    if (!getString(reply, pos, stage) || !getString(reply, pos, r.error) || stage.size() != 1) return std::nullopt;
    const char* at = std::strchr("OQNR", stage[0]);
    // strchr also finds the string's terminator, so a NUL stage byte is refused by the second
    // test.
    if (!at || !*at) return std::nullopt;
    r.stage = PropertiesRow::Stage(at - "OQNR");
    std::string count;
    // At most six digits, so std::stoul cannot overflow and a reply claims at most 999999 columns.
    if (!getString(reply, pos, count) || count.empty() || count.size() > 6 ||
        count.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    for (size_t i = 0, n = std::stoul(count); i < n; ++i) {
        std::string name, value;
        // Each value is tagged: "V" followed by the text, or exactly "N" for NULL; an empty or
        // other tag refuses the reply.
        if (!getString(reply, pos, name) || !getString(reply, pos, value) || value.empty()) return std::nullopt;
        if (value[0] == 'V') r.columns[name] = value.substr(1);
        else if (value == "N") r.columns[name] = std::nullopt;
        else return std::nullopt;
    }
    // Bytes left after the last column mean a malformed reply.
    if (pos != reply.size()) return std::nullopt;
    // Only the Row stage may carry columns.
    if (r.stage != PropertiesRow::Row && !r.columns.empty()) return std::nullopt;
    return r;
}

}  // namespace zeph::cat
