/*
 * Opens a Jet database from a file or from bytes in memory and reads its catalog to list the user
 * tables. Open and OpenBytes build a State holding the page file, the tables and their definitions
 * in matching order, and wrap it in a JetDatabase only when the catalog read succeeds. ReadRows
 * maps a JetTable back to its definition by address and streams the table's rows through ScanRows,
 * which walks the pages named by the table's usage map. Errors are prefixed with where the damage
 * was found.
 */
#include "JetDatabaseUnit.h"

#include "JetDataPageUnit.h"
#include "JetPageFileUnit.h"
#include "JetRowUnit.h"
#include "JetTableDefinitionUnit.h"
#include "JetUsageMapUnit.h"

#include <fstream>

namespace {

// The catalog, MSysObjects, is always defined on page 2.
constexpr std::uint32_t kCatalogPage = 2;
// The catalog rows kept are those whose Type, in its low seven bits, equals this value and whose
// Flags have none of these bits set.
constexpr std::int64_t kLocalTable = 1;
constexpr std::uint32_t kSystemObjectFlags = 0x80000002;

// Only ASCII letters compare without regard to case; every other byte, such as the UTF-8 bytes of
// a non-ASCII name, must match exactly.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Every live row of a table in storage order: the pages its usage map names that the table
// owns, and on each the rows neither deleted nor moved (a moved row is read where it lives,
// on another page of the table).
bool ScanRows(JetPageFile& file, const JetTableDefinition& table,
              const std::function<bool(std::vector<JetValue>&)>& onRow, std::string& error) {
    std::vector<std::uint32_t> pages;
    if (!JetUsageMapPages(file, table.usedPages, pages, error))
        return false;
    JetPage page;
    std::vector<JetRowSlot> slots;
    std::vector<JetValue> values;
    for (const std::uint32_t number : pages) {
        if (!file.Read(number, page, error))
            return false;
        std::uint32_t owner = 0;
        // Pages that the map names but that are not data pages, or whose owner at byte 4 is not
        // the table's definition page, are skipped instead of failing the scan.
        if (page[0] != kJetDataPage || !JetU32(page, 4, owner) || owner != table.page)
            continue;
        if (!JetRowSlots(page, slots, error)) {
            error = "page " + std::to_string(number) + ": " + error;
            return false;
        }
        for (std::size_t slot = 0; slot < slots.size(); ++slot) {
            if (slots[slot].deleted || slots[slot].moved)
                continue;
            // slots, page and values are reused across pages and rows; values reaches onRow as a
            // mutable reference, so the callback may move it out, as ReadRows does.
            const JetBytes row =
                JetBytes(page).subspan(slots[slot].start, slots[slot].end - slots[slot].start);
            if (!JetDecodeRow(file, table, row, values, error)) {
                error = "page " + std::to_string(number) + ", row " + std::to_string(slot) + ": " +
                        error;
                return false;
            }
            // A false from onRow ends the scan early, and the scan still counts as a success.
            if (!onRow(values))
                return true;
        }
    }
    return true;
}

// Gives -1 when no column matches; when names differ only in case, the first match wins.
int ColumnIndex(const JetTableDefinition& table, std::string_view name) {
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (EqualIgnoringAsciiCase(table.columns[i].column.name, name))
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

struct JetDatabase::State {
    std::unique_ptr<JetPageFile> file;
    std::vector<JetTable> tables;
    std::vector<JetTableDefinition> definitions; // one per table, same order
};

JetDatabase::JetDatabase(std::unique_ptr<State> state) : state_(std::move(state)) {}
JetDatabase::~JetDatabase() = default;

namespace {

bool ReadCatalog(JetPageFile& file, std::vector<JetTable>& tables,
                 std::vector<JetTableDefinition>& definitions, std::string& error) {
    JetTableDefinition catalog;
    if (!JetReadTableDefinition(file, kCatalogPage, catalog, error)) {
        error = "the database is damaged: its catalog: " + error;
        return false;
    }
    const int idColumn = ColumnIndex(catalog, "Id");
    const int nameColumn = ColumnIndex(catalog, "Name");
    const int typeColumn = ColumnIndex(catalog, "Type");
    const int flagsColumn = ColumnIndex(catalog, "Flags");
    if (idColumn < 0 || nameColumn < 0 || typeColumn < 0 || flagsColumn < 0) {
        error = "the database is damaged: its catalog lacks the Id, Name, Type or Flags column";
        return false;
    }
    struct Entry {
        std::string name;
        std::uint32_t page;
    };
    std::vector<Entry> entries;
    // Values that are not integers, nulls among them, read as the default given, so a row without
    // a Type or Id fails the filter below.
    const auto number = [](const JetValue& value, std::int64_t otherwise) {
        const auto* n = std::get_if<std::int64_t>(&value);
        return n != nullptr ? *n : otherwise;
    };
    const bool scanned = ScanRows(
        file, catalog,
        [&](std::vector<JetValue>& values) {
            const auto* name =
                std::get_if<std::string>(&values[static_cast<std::size_t>(nameColumn)]);
            const std::int64_t type = number(values[static_cast<std::size_t>(typeColumn)], 0);
            const auto flags = static_cast<std::uint32_t>(
                number(values[static_cast<std::size_t>(flagsColumn)], 0));
            const std::int64_t id = number(values[static_cast<std::size_t>(idColumn)], 0);
            // A table's definition page is the low 24 bits of Id: Id 0x02000011 gives page 0x11.
            // Ids of zero or less are skipped.
            if (name != nullptr && (type & 0x7F) == kLocalTable &&
                (flags & kSystemObjectFlags) == 0 && id > 0)
                entries.push_back({*name, static_cast<std::uint32_t>(id & 0x00FFFFFF)});
            return true;
        },
        error);
    if (!scanned) {
        error = "the database is damaged: its catalog: " + error;
        return false;
    }
    // Definitions are read only after the catalog scan ends. One that cannot be read fails the
    // whole open, while one marked system is dropped silently.
    for (const Entry& entry : entries) {
        JetTableDefinition definition;
        if (!JetReadTableDefinition(file, entry.page, definition, error)) {
            error = "the database is damaged: table " + entry.name + ": " + error;
            return false;
        }
        if (definition.system)
            continue;
        JetTable table;
        table.name = entry.name;
        table.rowCount = definition.rowCount;
        // Tables exposes only each column's description; the full layouts stay in definitions for
        // decoding rows.
        for (const auto& layout : definition.columns)
            table.columns.push_back(layout.column);
        tables.push_back(std::move(table));
        definitions.push_back(std::move(definition));
    }
    return true;
}

} // namespace

bool HasJetHeader(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    // Only the first 32 bytes are read; a shorter file is not taken as a Jet file.
    std::uint8_t start[32] = {};
    stream.read(reinterpret_cast<char*>(start), sizeof start);
    return stream.gcount() == static_cast<std::streamsize>(sizeof start) &&
           JetHeaderNamesEngine(start, sizeof start);
}

std::unique_ptr<JetDatabase> JetDatabase::Open(const std::filesystem::path& path,
                                               std::string& error) {
    auto state = std::make_unique<State>();
    state->file = JetPageFile::OpenFile(path, error);
    // On failure, OpenFile or ReadCatalog has set error, and state is freed along with its file.
    if (state->file == nullptr ||
        !ReadCatalog(*state->file, state->tables, state->definitions, error))
        return nullptr;
    return std::unique_ptr<JetDatabase>(new JetDatabase(std::move(state)));
}

std::unique_ptr<JetDatabase> JetDatabase::OpenBytes(std::string bytes, std::string& error) {
    auto state = std::make_unique<State>();
    // The same as Open, except that the bytes are moved into JetPageFile::OpenBytes.
    state->file = JetPageFile::OpenBytes(std::move(bytes), error);
    if (state->file == nullptr ||
        !ReadCatalog(*state->file, state->tables, state->definitions, error))
        return nullptr;
    return std::unique_ptr<JetDatabase>(new JetDatabase(std::move(state)));
}

const std::vector<JetTable>& JetDatabase::Tables() const {
    return state_->tables;
}

const JetTable* JetDatabase::FindTable(std::string_view name) const {
    for (const JetTable& table : state_->tables) {
        if (EqualIgnoringAsciiCase(table.name, name))
            return &table;
    }
    return nullptr;
}

bool JetDatabase::ReadRows(const JetTable& table, const std::function<bool(const JetRow&)>& onRow,
                           std::string& error) {
    const auto& tables = state_->tables;
    std::size_t index = 0;
    // The table is found by its address, so it must be a reference into this database's Tables();
    // a copy, or a table of another database, is refused.
    while (index < tables.size() && &tables[index] != &table)
        ++index;
    if (index == tables.size()) {
        error = "table " + table.name + " is not one of this database's";
        return false;
    }
    JetRow row;
    const bool read = ScanRows(
        *state_->file, state_->definitions[index],
        [&](std::vector<JetValue>& values) {
            // The same JetRow is reused for every row: ordinal rises by one before each call, and
            // values is replaced, so onRow must copy anything it keeps.
            ++row.ordinal;
            row.values = std::move(values);
            return onRow(row);
        },
        error);
    if (!read)
        error = "the database is damaged: table " + table.name + ", " + error;
    return read;
}
