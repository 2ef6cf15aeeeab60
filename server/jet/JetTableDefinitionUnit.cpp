/*
 * Reads a table's definition from its chain of definition pages into a JetTableDefinition.
 * CollectPages joins the pages into one byte buffer. JetReadTableDefinition then reads the header
 * fields, skips the real-index entries, reads one 25-byte entry per column, and finally reads the
 * column names, which follow all the entries in the same order. Every count is bounded by the
 * buffer before it is used, and any short or inconsistent read ends with false and a reason in
 * error.
 */
#include "JetTableDefinitionUnit.h"

#include "JetBytesUnit.h"
#include "JetDataPageUnit.h"
#include "JetTextUnit.h"
#include "JetValueUnit.h"

#include <set>

namespace {

// Access allows 255 columns and 32 indexes; their definitions fill a few pages. A chain longer
// than this is a damaged file, not a table, and is not read into memory.
constexpr std::size_t kMaxDefinitionPages = 64;

// Offsets into the joined definition bytes, counted from the start of the first page.
constexpr std::size_t kRowCount = 0x10;
constexpr std::size_t kTableType = 0x28;
constexpr std::size_t kVarColumns = 0x2B;
constexpr std::size_t kColumnCount = 0x2D;
constexpr std::size_t kRealIndexCount = 0x33;
constexpr std::size_t kUsedPages = 0x37;
constexpr std::size_t kRealIndexes = 0x3F;
constexpr std::size_t kRealIndexSize = 12;
// Each column entry takes these bytes; its fields are read at offsets 0, 5, 7, 11, 15, 21 and 23
// within it.
constexpr std::size_t kColumnSize = 25;

constexpr std::uint32_t kFixedColumn = 0x01;
constexpr std::uint32_t kNullableColumn = 0x02;
constexpr std::uint32_t kAutoLong = 0x04;

// The definition's bytes over all its pages: the first page whole, each further one after its
// 8-byte header, as if they were one.
bool CollectPages(JetPageFile& file, std::uint32_t first, std::vector<std::uint8_t>& bytes,
                  std::string& error) {
    // Each page number is recorded before its page is read, so a chain that returns to a page
    // stops there; together with the cap, at most 64 pages are read.
    std::set<std::uint32_t> seen;
    JetPage page;
    for (std::uint32_t number = first; number != 0;) {
        if (!seen.insert(number).second) {
            error = "its definition pages run in a circle at page " + std::to_string(number);
            return false;
        }
        if (seen.size() > kMaxDefinitionPages) {
            error = "its definition runs over more than " + std::to_string(kMaxDefinitionPages) +
                    " pages";
            return false;
        }
        if (!file.Read(number, page, error))
            return false;
        if (page[0] != kJetTableDefinitionPage) {
            error = "page " + std::to_string(number) + " is not a table definition page";
            return false;
        }
        // A chain of pages 7, 9, then 0 gives 4096 + 4088 = 8184 bytes. Later pages drop their
        // 8-byte header so that offsets carry on as if the definition were one page.
        bytes.insert(bytes.end(), page.begin() + (number == first ? 0 : 8), page.end());
        // Bytes 4 to 7 of each page name the next page, and zero ends the loop; Read has just
        // filled page with 4096 bytes, so this read succeeds.
        JetU32(page, 4, number);
    }
    return true;
}

} // namespace

bool JetReadTableDefinition(JetPageFile& file, std::uint32_t page, JetTableDefinition& table,
                            std::string& error) {
    // Reset first, so a failed read leaves no columns from an earlier table in the caller's
    // object.
    table = JetTableDefinition{};
    table.page = page;
    std::vector<std::uint8_t> storage;
    if (!CollectPages(file, page, storage, error))
        return false;
    const JetBytes bytes(storage);
    std::uint32_t rowCount = 0, tableType = 0, varColumns = 0, columnCount = 0, realIndexes = 0;
    if (!JetU32(bytes, kRowCount, rowCount) || !JetU8(bytes, kTableType, tableType) ||
        !JetU16(bytes, kVarColumns, varColumns) || !JetU16(bytes, kColumnCount, columnCount) ||
        !JetU32(bytes, kRealIndexCount, realIndexes) ||
        !JetU32(bytes, kUsedPages, table.usedPages)) {
        error = "its definition is cut short";
        return false;
    }
    table.rowCount = rowCount;
    table.system = tableType == 0x53;
    table.varColumnCount = varColumns;
    // Counts bounded by the bytes they describe before any multiplication or allocation.
    if (bytes.size() < kRealIndexes || realIndexes > bytes.size() / kRealIndexSize ||
        columnCount > (bytes.size() - kRealIndexes) / kColumnSize) {
        error = "its definition names more columns or indexes than it holds";
        return false;
    }
    // Column entries start after the real-index entries of 12 bytes each; the check above keeps
    // realIndexes * 12 from overflowing.
    std::size_t at = kRealIndexes + realIndexes * kRealIndexSize;
    for (std::uint32_t i = 0; i < columnCount; ++i, at += kColumnSize) {
        std::uint32_t code = 0, number = 0, varIndex = 0, misc = 0, flags = 0, fixedOffset = 0,
                      length = 0;
        if (!JetU8(bytes, at, code) || !JetU16(bytes, at + 5, number) ||
            !JetU16(bytes, at + 7, varIndex) || !JetU16(bytes, at + 11, misc) ||
            !JetU8(bytes, at + 15, flags) || !JetU16(bytes, at + 21, fixedOffset) ||
            !JetU16(bytes, at + 23, length)) {
            error = "its column list is cut short";
            return false;
        }
        JetColumnLayout layout;
        layout.column.type = JetColumnTypeFromCode(code);
        layout.column.size = static_cast<int>(length);
        layout.column.nullable = (flags & kNullableColumn) != 0;
        layout.column.autoNumber = (flags & kAutoLong) != 0;
        if (layout.column.type == JetColumnType::Decimal) {
            // Precision is the low byte and scale the high byte: misc 0x0212 gives precision 18
            // and scale 2.
            layout.column.precision = static_cast<int>(misc & 0xFF);
            layout.column.scale = static_cast<int>(misc >> 8);
        }
        layout.number = number;
        layout.varIndex = varIndex;
        layout.fixed = (flags & kFixedColumn) != 0;
        layout.fixedOffset = fixedOffset;
        const std::size_t size = JetFixedSize(layout.column.type);
        // Where JetFixedSize answers 0 for the type, the column's own stored length becomes the
        // fixed size.
        layout.fixedSize = static_cast<std::uint32_t>(size != 0 ? size : length);
        table.columns.push_back(layout);
    }
    // Each name is a 2-byte length followed by that many bytes, in column order; at carries on
    // from the end of the entry loop.
    for (auto& layout : table.columns) {
        std::uint32_t nameLength = 0;
        if (!JetU16(bytes, at, nameLength) || !JetHas(bytes, at + 2, nameLength)) {
            error = "its column names are cut short";
            return false;
        }
        // JetHas has checked that the whole name lies in the buffer, so this subspan is in range.
        layout.column.name = JetTextToUtf8(bytes.subspan(at + 2, nameLength));
        at += 2 + nameLength;
    }
    return true;
}
