#include "JetRowUnit.h"

#include "JetDataPageUnit.h"
#include "JetTextUnit.h"
#include "JetValueUnit.h"

#include <algorithm>
#include <set>

namespace {

constexpr std::uint32_t kLongValueInline = 0x80000000;
constexpr std::uint32_t kLongValueOwnPage = 0x40000000;
constexpr std::uint32_t kLongValueLength = 0x3FFFFFFF;
constexpr std::size_t kLongValueHeader = 12;
// The most one row's values may take in memory. A row's own bytes fit in a page, but Memo and
// OLE values live elsewhere, and a damaged definition may point many columns at one long value:
// without a bound one row could ask for its length many times over.
constexpr std::size_t kMaxRowValueBytes = 64u << 20;

// The bytes of a Memo or OLE value from its 12-byte field: length and kind, a row pointer, and
// (inline) the bytes themselves. A chain's parts each begin with the pointer to the next part;
// each page is read once, so a chain in a circle ends, and nothing is held beyond what the
// pages hold.
bool ReadLongValue(JetPageFile& file, JetBytes field, std::size_t room,
                   std::vector<std::uint8_t>& out, std::string& error) {
    std::uint32_t header = 0, pointer = 0;
    if (!JetU32(field, 0, header) || !JetU32(field, 4, pointer) ||
        field.size() < kLongValueHeader) {
        error = "a long value's field is cut short";
        return false;
    }
    const std::size_t length = header & kLongValueLength;
    if (length > room) {
        error = "the row's values would take more than " + std::to_string(kMaxRowValueBytes >> 20) +
                " MiB; they are not read into memory";
        return false;
    }
    if ((header & kLongValueInline) != 0) {
        if (!JetHas(field, kLongValueHeader, length)) {
            error = "a long value runs past its row";
            return false;
        }
        const auto bytes = field.subspan(kLongValueHeader, length);
        out.assign(bytes.begin(), bytes.end());
        return true;
    }
    if (length == 0)
        return true;
    JetPage page;
    JetBytes row;
    if ((header & kLongValueOwnPage) != 0) {
        if (!JetRowAt(file, pointer, page, row, error))
            return false;
        if (row.size() < length) {
            error = "a long value is shorter than its length";
            return false;
        }
        out.assign(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(length));
        return true;
    }
    std::set<std::uint32_t> seen;
    while (out.size() < length) {
        if (pointer == 0) {
            error = "a long value's chain ends before its length";
            return false;
        }
        if (!seen.insert(pointer).second) {
            error = "a long value's chain runs in a circle";
            return false;
        }
        if (!JetRowAt(file, pointer, page, row, error))
            return false;
        if (!JetU32(row, 0, pointer)) {
            error = "a long value's part is cut short";
            return false;
        }
        // Every part adds bytes, so a chain has at most as many parts as its value has bytes.
        const std::size_t take = std::min(row.size() - 4, length - out.size());
        if (take == 0) {
            error = "a long value's chain has an empty part";
            return false;
        }
        out.insert(out.end(), row.begin() + 4, row.begin() + 4 + static_cast<std::ptrdiff_t>(take));
    }
    return true;
}

} // namespace

bool JetDecodeRow(JetPageFile& file, const JetTableDefinition& table, JetBytes row,
                  std::vector<JetValue>& values, std::string& error) {
    values.assign(table.columns.size(), JetValue{});
    std::uint32_t columnCount = 0;
    if (!JetU16(row, 0, columnCount)) {
        error = "the row is cut short";
        return false;
    }
    const std::size_t maskSize = (columnCount + 7) / 8;
    if (row.size() < 2 + maskSize) {
        error = "the row is shorter than its null mask";
        return false;
    }
    const std::size_t maskAt = row.size() - maskSize;
    const auto present = [&](std::uint32_t number) {
        return number < columnCount && (row[maskAt + number / 8] >> (number % 8) & 1) != 0;
    };
    // Offsets of the variable-size values, and the end of the last, read from the row's end.
    std::vector<std::uint32_t> varStarts;
    std::uint32_t varEnd = 0;
    if (table.varColumnCount > 0) {
        std::uint32_t varCount = 0;
        if (maskAt < 2 || !JetU16(row, maskAt - 2, varCount) || maskAt < 4 + 2 * varCount) {
            error = "the row's table of offsets runs past the row";
            return false;
        }
        const std::size_t eodAt = maskAt - 4 - 2 * varCount;
        JetU16(row, eodAt, varEnd);
        if (varEnd > eodAt) {
            error = "the row's values run into its table of offsets";
            return false;
        }
        for (std::uint32_t i = 0; i < varCount; ++i) {
            std::uint32_t start = 0;
            JetU16(row, maskAt - 4 - 2 * i, start);
            varStarts.push_back(start);
        }
    }
    std::size_t held = 0;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const JetColumnLayout& layout = table.columns[i];
        const JetColumn& column = layout.column;
        if (column.type == JetColumnType::Boolean) {
            values[i] = present(layout.number);
            continue;
        }
        if (!present(layout.number))
            continue;
        if (layout.fixed) {
            const std::size_t at = 2 + static_cast<std::size_t>(layout.fixedOffset);
            if (!JetHas(row, at, layout.fixedSize)) {
                error = "column " + column.name + " runs past the row";
                return false;
            }
            values[i] = JetFixedValue(column, row.subspan(at, layout.fixedSize));
            continue;
        }
        if (layout.varIndex >= varStarts.size())
            continue; // the column came after the row was written
        const std::uint32_t start = varStarts[layout.varIndex];
        const std::uint32_t end =
            layout.varIndex + 1 < varStarts.size() ? varStarts[layout.varIndex + 1] : varEnd;
        if (start > end || end > varEnd) {
            error = "column " + column.name + " has its bytes out of order";
            return false;
        }
        const JetBytes bytes = row.subspan(start, end - start);
        switch (column.type) {
        case JetColumnType::Text:
            values[i] = JetTextToUtf8(bytes);
            break;
        case JetColumnType::Memo:
        case JetColumnType::OleObject: {
            std::vector<std::uint8_t> longValue;
            if (!ReadLongValue(file, bytes, kMaxRowValueBytes - held, longValue, error)) {
                error = "column " + column.name + ": " + error;
                return false;
            }
            held += longValue.size();
            if (column.type == JetColumnType::Memo)
                values[i] = JetTextToUtf8(longValue);
            else
                values[i] = JetBinary(std::move(longValue));
            break;
        }
        default:
            values[i] = JetBinary(bytes.begin(), bytes.end());
            break;
        }
    }
    return true;
}
