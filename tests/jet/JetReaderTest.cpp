// The Jet 4 reader against files of our own writer, with mdbtools' mdb-export as the second
// reader: every fixture must read the same through both.

#include "JetDatabaseUnit.h"
#include "JetPageFileUnit.h"
#include "JetRowUnit.h"
#include "JetTableDefinitionUnit.h"
#include "JetTextUnit.h"
#include "JetValueUnit.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <set>

namespace {

// JET_FIXTURES names the fixture folder; every .mdb in it is compared in the first test.
const std::filesystem::path kFixtures = JET_FIXTURES;

// Runs a shell command through popen and gathers its whole standard output in 64 KiB reads. A
// command that cannot start yields an empty string, which the first test takes as mdb-export
// missing.
std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    std::array<char, 65536> buffer;
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), got);
    ::pclose(pipe);
    return out;
}

// Always one more part than separators. A trailing separator gives a final empty part, which
// callers drop, and empty text gives one empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// Marks the test failed with the reader's error but still returns, so callers ASSERT on null to
// stop.
std::unique_ptr<JetDatabase> OpenOrFail(const std::filesystem::path& path) {
    std::string error;
    auto database = JetDatabase::Open(path, error);
    EXPECT_NE(database, nullptr) << path << ": " << error;
    return database;
}

// Collects every row through ReadRows' callback, which returns true for each. A read error fails
// the test, and the rows collected so far are returned.
std::vector<JetRow> ReadAll(JetDatabase& database, const JetTable& table) {
    std::vector<JetRow> rows;
    std::string error;
    EXPECT_TRUE(database.ReadRows(
        table,
        [&](const JetRow& row) {
            rows.push_back(row);
            return true;
        },
        error))
        << table.name << ": " << error;
    return rows;
}

// Upper-case digit pairs, as mdb-export's -b hex prints them. The three-byte buffer holds two
// digits and the terminator.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char digits[3];
    for (auto byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        out += digits;
    }
    return out;
}

// Takes two hex digits at a time, and an odd last digit is dropped. It turns mdb-export's hex form
// of a GUID back into characters.
std::string Unhex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string WithoutDashes(std::string text) {
    std::erase(text, '-');
    return text;
}

// Whether mdb-export's field (quoted text between \x02, NULL empty and unquoted) holds the value
// we read, compared the way each type prints: numbers as numbers, GUIDs without their dashes
// (mdbtools leaves one out), binary in hex.
bool SameAsExported(const JetColumn& column, const JetValue& value, const std::string& field) {
    // mdb-export is given \x02 as its quote character, so a quoted field starts and ends with it.
    const bool quoted = field.size() >= 2 && field.front() == '\x02' && field.back() == '\x02';
    const std::string inner = quoted ? field.substr(1, field.size() - 2) : field;
    // mdb-export prints empty text and binary as it prints NULL.
    const auto* text = std::get_if<std::string>(&value);
    const auto* binary = std::get_if<JetBinary>(&value);
    // An empty field stands for empty text or binary too, except in a GUID column, which is
    // compared below.
    if (field.empty() &&
        ((text != nullptr && text->empty() && column.type != JetColumnType::Guid) ||
         (binary != nullptr && binary->empty())))
        return true;
    // From here an empty field matches only NULL, and NULL only an empty field.
    if (std::holds_alternative<std::monostate>(value) || field.empty())
        return std::holds_alternative<std::monostate>(value) && field.empty();
    if (const auto* b = std::get_if<bool>(&value))
        return inner == (*b ? "1" : "0");
    if (const auto* n = std::get_if<std::int64_t>(&value))
        return inner == std::to_string(*n);
    // A Single is compared after narrowing both sides to float. Other reals may differ by 1e-15 of
    // their size, so 1000.0 accepts up to 1e-12 either way.
    if (const auto* d = std::get_if<double>(&value)) {
        const double theirs = std::strtod(inner.c_str(), nullptr);
        return column.type == JetColumnType::Single
                   ? static_cast<float>(theirs) == static_cast<float>(*d)
                   : std::fabs(theirs - *d) <= 1e-15 * std::fabs(*d);
    }
    if (const auto* c = std::get_if<JetCurrency>(&value))
        return inner == c->Text();
    if (const auto* d = std::get_if<JetDecimal>(&value))
        return inner == d->text;
    // Dates and text must be quoted. A date's Text() must match the -T '%Y-%m-%d %H:%M:%S' form
    // mdb-export prints.
    if (const auto* t = std::get_if<JetDateTime>(&value))
        return quoted && inner == t->Text();
    if (const auto* s = std::get_if<std::string>(&value)) {
        // mdb-export prints a GUID in hex. Unhexed and stripped of dashes on both sides, the two
        // forms compare even though the dash counts differ.
        if (column.type == JetColumnType::Guid)
            return WithoutDashes(Unhex(inner)) == WithoutDashes(*s);
        return quoted && inner == *s;
    }
    // Only binary is left, compared as upper-case hex.
    return quoted && inner == Hex(std::get<JetBinary>(value));
}

// Used only in failure messages. Text is quoted so an empty string is visible, and doubles print
// through std::to_string with six decimals.
std::string Describe(const JetValue& value) {
    struct Visitor {
        std::string operator()(std::monostate) const { return "NULL"; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int64_t n) const { return std::to_string(n); }
        std::string operator()(double d) const { return std::to_string(d); }
        std::string operator()(const JetCurrency& c) const { return c.Text(); }
        std::string operator()(const JetDecimal& d) const { return d.text; }
        std::string operator()(const JetDateTime& t) const { return t.Text(); }
        std::string operator()(const std::string& s) const { return '"' + s + '"'; }
        std::string operator()(const JetBinary& b) const { return Hex(b); }
    };
    return std::visit(Visitor{}, value);
}

// Sorted, so files are checked in the same order on every run.
std::vector<std::filesystem::path> Fixtures() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(kFixtures)) {
        if (entry.path().extension() == ".mdb")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(JetReader, EveryFixtureReadsAsMdbExportReadsIt) {
    // command -v prints a path only when mdb-export is on PATH.
    ASSERT_FALSE(Output("command -v mdb-export").empty())
        << "mdb-export (Debian's mdbtools) is the second reader: scripts/install-deps.sh "
           "installs it";
    const auto files = Fixtures();
    // At least five files, so an empty or partial folder cannot pass with nothing compared.
    ASSERT_GE(files.size(), 5u) << "the fixture folder " << kFixtures << " is incomplete";
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        auto database = OpenOrFail(file);
        ASSERT_NE(database, nullptr);

        std::set<std::string> theirTables;
        // mdb-tables -1 prints one name per line; the empty part after the last newline is
        // skipped.
        for (const auto& name : Split(Output("mdb-tables -1 '" + file.string() + "'"), '\n')) {
            if (!name.empty())
                theirTables.insert(name);
        }
        std::set<std::string> ourTables;
        for (const auto& table : database->Tables())
            ourTables.insert(table.name);
        EXPECT_EQ(ourTables, theirTables);

        for (const auto& table : database->Tables()) {
            SCOPED_TRACE(table.name);
            // The unit and record separators serve as field and row ends, with \x02 as the quote.
            // Commas, quotes and newlines inside values therefore cannot split a field.
            const std::string exported = Output("mdb-export -b hex -d '\x1f' -R '\x1e' -q '\x02' "
                                                "-T '%Y-%m-%d %H:%M:%S' '" +
                                                file.string() + "' '" + table.name + "'");
            // A record separator after the last row leaves an empty part, which is dropped.
            auto lines = Split(exported, '\x1e');
            if (!lines.empty() && lines.back().empty())
                lines.pop_back();
            ASSERT_FALSE(lines.empty());
            const auto header = Split(lines.front(), '\x1f');
            ASSERT_EQ(header.size(), table.columns.size());
            for (std::size_t c = 0; c < header.size(); ++c)
                EXPECT_EQ(header[c], table.columns[c].name);

            const auto rows = ReadAll(*database, table);
            // The first line is the header, so there is one more line than rows.
            ASSERT_EQ(rows.size(), lines.size() - 1);
            for (std::size_t r = 0; r < rows.size(); ++r) {
                const auto fields = Split(lines[r + 1], '\x1f');
                ASSERT_EQ(fields.size(), table.columns.size()) << "row " << r + 1;
                for (std::size_t c = 0; c < fields.size(); ++c) {
                    EXPECT_TRUE(SameAsExported(table.columns[c], rows[r].values[c], fields[c]))
                        << "row " << r + 1 << ", column " << table.columns[c].name << ": we read "
                        << Describe(rows[r].values[c]) << ", mdb-export has " << fields[c];
                }
            }
        }
    }
}

// What the import relies on, stated outright rather than through the second reader.
TEST(JetReader, ClientFilesHoldTheOldDesksRowsWithTheirTypes) {
    struct Variant {
        const char* file;
        JetColumnType room, card, cardType, isCopy, guest;
    };
    using T = JetColumnType;
    const Variant variants[] = {
        {"client-as-made.mdb", T::Text, T::Text, T::Byte, T::Boolean, T::Text},
        {"client-long-double.mdb", T::Long, T::Double, T::Integer, T::Integer, T::Memo},
        {"client-decimal-currency.mdb", T::Decimal, T::Currency, T::Long, T::Byte, T::Memo},
        {"client-double-decimal.mdb", T::Double, T::Decimal, T::Byte, T::Boolean, T::Text},
    };
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.file);
        auto database = OpenOrFail(kFixtures / variant.file);
        ASSERT_NE(database, nullptr);
        // The lower-case name must still find the room table.
        const JetTable* rooms = database->FindTable("t_room");
        const JetTable* records = database->FindTable("T_IssueCardRecord");
        ASSERT_NE(rooms, nullptr);
        ASSERT_NE(records, nullptr);
        // Twelve columns: an AutoNumber first and Remark last. Indexes 2, 3, 4, 8 and 9 hold the
        // columns whose types the variants list.
        ASSERT_EQ(records->columns.size(), 12u);
        EXPECT_TRUE(records->columns.front().autoNumber);
        EXPECT_EQ(records->columns.back().name, "Remark");
        EXPECT_EQ(records->columns[2].type, variant.card);
        EXPECT_EQ(records->columns[3].type, variant.room);
        EXPECT_EQ(records->columns[4].type, variant.cardType);
        EXPECT_EQ(records->columns[8].type, variant.isCopy);
        EXPECT_EQ(records->columns[9].type, variant.guest);

        // The deleted room (ID 4) is gone, room 105 is there twice, the start a hair before
        // the second reads as the second; ordinals count live rows.
        const auto roomRows = ReadAll(*database, *rooms);
        // 33 rooms made, less deleted ID 4, leaves 32.
        ASSERT_EQ(roomRows.size(), 32u);
        std::map<std::int64_t, const JetRow*> byId;
        for (std::size_t i = 0; i < roomRows.size(); ++i) {
            // Ordinals run 1 to 32 over the live rows, with no gap where the IDs skip 4.
            EXPECT_EQ(roomRows[i].ordinal, static_cast<std::int64_t>(i + 1));
            byId[std::get<std::int64_t>(roomRows[i].values[0])] = &roomRows[i];
        }
        EXPECT_EQ(byId.count(4), 0u);
        // A column the user deleted is gone; one added later is NULL in the rows before it.
        ASSERT_EQ(rooms->columns.size(), 4u);
        EXPECT_EQ(rooms->columns[2].name, "LastCheckInTime");
        EXPECT_TRUE(std::holds_alternative<std::monostate>(byId.at(1)->values[3]));
        EXPECT_EQ(std::get<std::string>(byId.at(13)->values[3]), "room 113");
        // IDs 5 and 31 carry the same room number: room 105, named twice.
        EXPECT_EQ(byId.at(5)->values[1], byId.at(31)->values[1]);
        // ID 32's start, stored a hair before the second, reads as 14:35:00.
        EXPECT_EQ(std::get<JetDateTime>(byId.at(32)->values[2]).Text(), "2024-03-01 14:35:00");
        EXPECT_TRUE(std::holds_alternative<std::monostate>(byId.at(33)->values[2]));
        EXPECT_EQ(std::get<std::string>(byId.at(33)->values[3]), "备注: 空房");

        const auto recordRows = ReadAll(*database, *records);
        // 42 records made, less deleted ID 6.
        ASSERT_EQ(recordRows.size(), 41u);
        std::map<std::int64_t, const JetRow*> recordById;
        for (const auto& row : recordRows)
            recordById[std::get<std::int64_t>(row.values[0])] = &row;
        EXPECT_EQ(recordById.count(6), 0u);
        // ID 41 holds NULLs in the listed columns, and ID 42 holds empty strings where ID 41 has
        // NULLs.
        const JetRow& nulls = *recordById.at(41);
        const JetRow& empties = *recordById.at(42);
        for (std::size_t c : {1, 2, 3, 5, 9, 11})
            EXPECT_TRUE(std::holds_alternative<std::monostate>(nulls.values[c])) << c;
        EXPECT_EQ(std::get<std::string>(empties.values[1]), "");
        EXPECT_EQ(std::get<std::string>(empties.values[9]), "");
        EXPECT_EQ(std::get<JetDateTime>(empties.values[10]).Text(), "2024-03-01 23:59:59");
        EXPECT_EQ(std::get<std::string>(recordById.at(1)->values[9]), "张伟");
        EXPECT_EQ(std::get<std::string>(recordById.at(11)->values[9]), "Ünal Şahin");
        // ID 18's Remark is a long value stored in parts. Its decoded size must equal 400 copies
        // of the phrase, so no part is lost or read twice.
        const auto& chained = std::get<std::string>(recordById.at(18)->values[11]);
        EXPECT_EQ(chained.size(), 400 * std::string("长备注 long remark ").size());
    }
}

std::string FixtureBytes(const char* name) {
    return ReadFile((kFixtures / name).string());
}

// Copies four bytes at an offset into a uint32 in host byte order; PutU32 writes them back the
// same way.
std::uint32_t U32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// Pages of a given type (and, for data pages, whose owner field holds owner).
std::vector<std::size_t> PagesOf(const std::string& bytes, std::uint8_t type,
                                 const char* owner = nullptr) {
    std::vector<std::size_t> pages;
    // Walks the file in 4096-byte pages. A page's first byte is its type, and for a data page the
    // four bytes at offset 4 are compared with owner, such as "LVAL".
    for (std::size_t page = 0; page * 4096 < bytes.size(); ++page) {
        if (static_cast<std::uint8_t>(bytes[page * 4096]) == type &&
            (owner == nullptr || bytes.compare(page * 4096 + 4, 4, owner) == 0))
            pages.push_back(page);
    }
    return pages;
}

// Opens from memory, then reads every row of every table, so damage met only while reading rows is
// reported too. Returns the first error, or "" when all reads pass.
std::string OpenError(std::string bytes) {
    std::string error;
    auto database = JetDatabase::OpenBytes(std::move(bytes), error);
    if (database == nullptr)
        return error;
    for (const auto& table : database->Tables()) {
        if (!database->ReadRows(
                table, [](const JetRow&) { return true; }, error))
            return error;
    }
    return "";
}

TEST(JetReader, RefusesWhatIsNotAJet4DatabaseWithTheReason) {
    const std::string good = FixtureBytes("client-as-made.mdb");
    ASSERT_EQ(OpenError(good), "");
    // Copies the good file and overwrites with.size() bytes at the offset, keeping the file's
    // length.
    const auto patched = [&](std::size_t at, std::string with) {
        std::string bytes = good;
        bytes.replace(at, with.size(), with);
        return bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* says;
    };
    // Each case alters one header field or the file's size, and only the reason in says is
    // checked, as a substring. The SQLite case is padded to 8192 bytes, so length is not what
    // refuses it. "two pages" keeps the first 8192 bytes of a good file and must be called
    // damaged.
    const Case cases[] = {
        {"Jet 3", patched(0x14, std::string("\0", 1)), "Access 97"},
        {"ACE", patched(4, "Standard ACE DB"), "Access 2007"},
        {"Access 2010", patched(0x14, "\x03"), "Access 2007"},
        {"encrypted", patched(0x3E, "\x01"), "encrypted"},
        {"SQLite", "SQLite format 3" + std::string(8192, '\0'), "not an Access database"},
        {"empty", "", "not an Access database"},
        {"two pages", good.substr(0, 8192), "damaged"},
    };
    for (const auto& c : cases)
        EXPECT_NE(OpenError(c.bytes).find(c.says), std::string::npos)
            << c.what << ": " << OpenError(c.bytes);

    TTempDir dir;
    WriteFile(dir.File("a.mdb"), good);
    WriteFile(dir.File("b.db"), "SQLite format 3" + std::string(100, '\0'));
    // HasJetHeader takes a path and answers false for a file that is missing rather than failing.
    EXPECT_TRUE(HasJetHeader(dir.File("a.mdb")));
    EXPECT_FALSE(HasJetHeader(dir.File("b.db")));
    EXPECT_FALSE(HasJetHeader(dir.File("missing.mdb")));
    std::string error;
    EXPECT_EQ(JetDatabase::Open(dir.File("missing.mdb"), error), nullptr);
    EXPECT_FALSE(error.empty());
}

// Damage that would make a trusting reader loop for ever, read outside the file or past a
// page: each gives an error that names the damage.
TEST(JetReader, DamagedFilesGiveAnErrorNotAHangOrACrash) {
    const std::string good = FixtureBytes("all-types.mdb");
    ASSERT_EQ(OpenError(good), "");

    // A table definition whose next page is itself (the wide table's runs over two pages).
    const auto definitions = PagesOf(good, 0x02);
    // The last definition page whose next-page field at offset 4 is non-zero is chosen; writing
    // its own number there makes the loop.
    std::size_t continued = 0;
    for (auto page : definitions) {
        if (U32(good, page * 4096 + 4) != 0)
            continued = page;
    }
    ASSERT_NE(continued, 0u);
    std::string circle = good;
    PutU32(circle, continued * 4096 + 4, static_cast<std::uint32_t>(continued));
    EXPECT_NE(OpenError(circle).find("circle"), std::string::npos) << OpenError(circle);

    // A long value's chain that points back at its own part.
    std::string memoCircle = good;
    bool found = false;
    // A data page's first row starts at the low 13 bits of its bytes 14 and 15. Its first four
    // bytes point to the next part: the page in the upper 24 bits and the row in the low 8. The
    // first part pointing to row 0 of another LVAL page is made to point to row 0 of its own page.
    const auto longValuePages = PagesOf(good, 0x01, "LVAL");
    for (auto page : longValuePages) {
        const std::size_t start = page * 4096;
        const std::size_t row = start + (static_cast<std::uint8_t>(good[start + 14]) |
                                         (static_cast<std::uint8_t>(good[start + 15]) & 0x1F) << 8);
        const std::uint32_t next = U32(good, row);
        if ((next & 0xFF) == 0 && std::count(longValuePages.begin(), longValuePages.end(),
                                             static_cast<std::size_t>(next >> 8)) != 0) {
            PutU32(memoCircle, row, static_cast<std::uint32_t>(page << 8));
            found = true;
            break;
        }
    }
    ASSERT_TRUE(found);
    EXPECT_NE(OpenError(memoCircle).find("circle"), std::string::npos) << OpenError(memoCircle);

    // A data page claiming more rows than a page holds; a row starting past its page's end; a
    // usage map naming a page beyond the file.
    const auto data = PagesOf(good, 0x01);
    // A row count of 0x7FFF is more rows than a 4096-byte page can hold, and a first-row start of
    // 0x1FFF, which is 8191, lies past the page's end.
    std::string manyRows = good;
    const std::size_t lastData = data.back() * 4096;
    manyRows[lastData + 12] = '\xFF';
    manyRows[lastData + 13] = '\x7F';
    std::string pastEnd = good;
    pastEnd[lastData + 14] = '\xFF';
    pastEnd[lastData + 15] = '\x1F';
    std::string beyond = good;
    // The low byte of the value named catalogMap selects a row of page 1, whose start is found
    // like the data rows above. 0x7FFFFFF0 is written after that row's first byte and names a page
    // far past the file.
    const std::size_t catalogMap = U32(good, 2 * 4096 + 0x37);
    const std::size_t mapRow =
        4096 + (static_cast<std::uint8_t>(good[4096 + 14 + 2 * (catalogMap & 0xFF)]) |
                (static_cast<std::uint8_t>(good[4096 + 15 + 2 * (catalogMap & 0xFF)]) & 0x1F) << 8);
    PutU32(beyond, mapRow + 1, 0x7FFFFFF0);
    for (const auto& [what, bytes] :
         {std::pair{"row count", manyRows}, std::pair{"row start", pastEnd},
          std::pair{"usage map", beyond}}) {
        // For these three, only that some error is given is checked, not its wording.
        const std::string error = OpenError(bytes);
        EXPECT_NE(error, "") << what;
    }
}

// A definition that points many Memo columns at one long value: each column would hold the
// value again, so one row would take its length times the columns. The reader refuses the row
// once its values pass a bound instead.
TEST(JetReader, ARowWhoseColumnsShareOneLongValueIsBounded) {
    // 1,200,000 bytes decode two bytes to three, giving 1,800,000 bytes per column. Sixty columns
    // then make 108,000,000, past 64 MiB (67,108,864), while three make 5,400,000.
    constexpr std::uint32_t parts = 300, partBytes = 4000, columns = 60;
    // Only the first page of a real file is kept, for its header; pages 1 to 300 follow, so a
    // pointer's page number is the page's index.
    std::string bytes = FixtureBytes("all-types.mdb").substr(0, 4096); // a Jet 4 header
    for (std::uint32_t page = 1; page <= parts; ++page) {
        // A data page whose one row is a part of the value: the next part's pointer, then bytes.
        std::string data(4096, 'm');
        data[0] = '\x01';
        data[12] = 1;
        data[13] = 0;
        // A start of 92 means four pointer bytes plus 4000 value bytes reach exactly the page's
        // end.
        const std::uint32_t start = 4096 - 4 - partBytes;
        data[14] = static_cast<char>(start & 0xFF);
        data[15] = static_cast<char>(start >> 8);
        // Each part points to row 0 of the next page, and the last holds 0, which ends the chain.
        PutU32(data, start, page < parts ? (page + 1) << 8 : 0);
        bytes += data;
    }
    std::string error;
    const auto file = JetPageFile::OpenBytes(bytes, error);
    ASSERT_TRUE(file) << error;

    JetTableDefinition table;
    // All sixty columns share variable slot 0, so every one reads the same 12-byte field.
    table.varColumnCount = 1;
    for (std::uint32_t i = 0; i < columns; ++i) {
        JetColumnLayout layout;
        layout.column.type = JetColumnType::Memo;
        // Appended: GCC 12 at -O3 sees a false overlap (-Wrestrict) in "M" + std::to_string.
        layout.column.name = "M";
        layout.column.name += std::to_string(i);
        layout.number = i;
        layout.varIndex = 0;
        table.columns.push_back(layout);
    }
    // Column count, the 12-byte field (length, pointer to page 1 row 0), the end of the values,
    // the value's start, one variable value, and every column present.
    std::string row(2, '\0');
    row[0] = static_cast<char>(columns);
    std::string field(12, '\0');
    PutU32(field, 0, parts * partBytes);
    // The field holds the length 1,200,000 at 0, and at 4 page 1, row 0, as the first part.
    PutU32(field, 4, 1 << 8);
    row += field;
    // 0x0E is 2 + 12, where the values end; 2 is where the one value starts, just after the column
    // count; 1 is the variable value count.
    row += std::string{'\x0E', '\0', '\x02', '\0', '\x01', '\0'};
    // (60 + 7) / 8 = 8 bytes of presence bits, all set.
    row += std::string((columns + 7) / 8, '\xFF');

    std::vector<JetValue> values;
    const JetBytes rowBytes(reinterpret_cast<const std::uint8_t*>(row.data()), row.size());
    EXPECT_FALSE(JetDecodeRow(*file, table, rowBytes, values, error));
    EXPECT_NE(error.find("more than 64 MiB"), std::string::npos) << error;

    // The same value in a few columns is read whole.
    table.columns.resize(3);
    ASSERT_TRUE(JetDecodeRow(*file, table, rowBytes, values, error)) << error;
    // Each pair of 'm' bytes is U+6D6D, three bytes of UTF-8.
    EXPECT_EQ(std::get<std::string>(values[2]).size(), std::size_t{parts} * partBytes / 2 * 3);
}

TEST(JetValues, DatesRoundToTheNearestSecondAcrossDayAndEpoch) {
    // Days count from 1899-12-30, as the 0.0 case shows, with the time of day as the fraction.
    const auto at = [](int days, double seconds) { return days + seconds / 86400.0; };
    struct Case {
        double days;
        const char* text;
    };
    // 45352 days is 2024-03-01, and 59.9999 seconds rounds up to the next minute. 86399.9999 rolls
    // into the next day. With negative values the whole days count back while the fraction counts
    // forward, so -1.25 is 1899-12-29 06:00.
    const Case cases[] = {
        {at(45352, 14 * 3600 + 34 * 60 + 59.9999), "2024-03-01 14:35:00"},
        {at(45352, 14 * 3600 + 34 * 60 + 59.4), "2024-03-01 14:34:59"},
        {at(45352, 86399.9999), "2024-03-02 00:00:00"},
        {0.0, "1899-12-30 00:00:00"},
        {-1.25, "1899-12-29 06:00:00"},
        {-0.5, "1899-12-30 12:00:00"},
        {-657434.0, "0100-01-01 00:00:00"},
        {at(2958465, 86399.4), "9999-12-31 23:59:59"},
    };
    for (const auto& c : cases) {
        const JetDateTime date = JetDateTimeFromDays(c.days);
        EXPECT_TRUE(date.inRange) << c.text;
        EXPECT_EQ(date.Text(), c.text);
    }
    // The first of these rounds past 9999-12-31 23:59:59, and 1e7 days lies past it too. NaN and
    // infinity are out of range as well.
    for (double outside :
         {at(2958465, 86399.9), 1e7, -1e300, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(JetDateTimeFromDays(outside).inRange) << outside;
}

TEST(JetValues, TextDecimalsAndCurrencyReadExactly) {
    const auto text = [](std::initializer_list<int> bytes) {
        std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
        return JetTextToUtf8(raw);
    };
    // Compressed runs with a switch to two-byte characters and back; UTF-16 with a surrogate
    // pair, an unpaired surrogate and a trailing half character.
    EXPECT_EQ(text({0xFF, 0xFE, 'a', 'b', 0, 0x2D, 0x4E, 0, 'c'}), "ab\u4E2Dc");
    EXPECT_EQ(text({0xFF, 0xFE}), "");
    EXPECT_EQ(text({0x34, 0xD8, 0x1E, 0xDD, 'x', 0}), "\U0001D11Ex");
    // An unpaired high surrogate becomes U+FFFD, and the lone trailing byte of B is dropped.
    EXPECT_EQ(text({0x34, 0xD8, 'A', 0, 'B'}), "\uFFFDA");

    // A sign byte, then four little-endian 32-bit words. The last word is the lowest and the
    // second the highest, so {0, 0, 1, 0} is 2^32 and three all-ones words are 2^96 - 1.
    const auto decimal = [](bool negative, std::array<std::uint32_t, 4> words, int scale) {
        std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(negative ? 0x80 : 0)};
        for (auto word : words) {
            for (int i = 0; i < 4; ++i)
                bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
        }
        return JetDecimalFromBytes(bytes, scale).text;
    };
    EXPECT_EQ(decimal(false, {0, 0, 0, 12345}, 2), "123.45");
    // -5 at scale 3 prints as -0.005, and a negative zero prints as plain 0.
    EXPECT_EQ(decimal(true, {0, 0, 0, 5}, 3), "-0.005");
    EXPECT_EQ(decimal(true, {0, 0, 0, 0}, 0), "0");
    EXPECT_EQ(decimal(false, {0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 0),
              "79228162514264337593543950335");
    EXPECT_EQ(decimal(false, {0, 0, 1, 0}, 0), "4294967296");

    // Currency counts ten-thousandths in an int64, so even its minimum prints exactly with four
    // decimals.
    EXPECT_EQ(JetCurrency{std::numeric_limits<std::int64_t>::min()}.Text(),
              "-922337203685477.5808");
    EXPECT_EQ(JetCurrency{-1}.Text(), "-0.0001");
    EXPECT_EQ(JetCurrency{123450000}.Text(), "12345.0000");
}

} // namespace
