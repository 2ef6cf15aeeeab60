/*
 * Splits a Jet data page into row slots from its row table, and finds one row by a page-and-row
 * pointer. JetRowSlots bounds each row by the start of the row before it, so rows fill the page
 * from its end downward. JetRowAt reads the page, runs JetRowSlots on it and slices out the named
 * row.
 */
#include "JetDataPageUnit.h"

namespace {

// The row count is at byte 12, and 16-bit row-table entries follow from byte 14. The low 13 bits
// of an entry give the row's start, and the top two bits mark it deleted or moved.
constexpr std::size_t kRowCount = 12;
constexpr std::size_t kRowTable = 14;
constexpr std::uint32_t kDeleted = 0x8000;
constexpr std::uint32_t kMoved = 0x4000;
constexpr std::uint32_t kOffset = 0x1FFF;

} // namespace

bool JetRowSlots(const JetPage& page, std::vector<JetRowSlot>& slots, std::string& error) {
    slots.clear();
    std::uint32_t count = 0;
    if (page.size() != kJetPageSize || page[0] != kJetDataPage || !JetU16(page, kRowCount, count)) {
        error = "not a data page";
        return false;
    }
    // For example, 3 rows need bytes 14 to 19, so the table must end within the page.
    if (kRowTable + 2 * static_cast<std::size_t>(count) > page.size()) {
        error = "its row table runs past the page";
        return false;
    }
    std::size_t end = page.size();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t entry = 0;
        JetU16(page, kRowTable + 2 * i, entry);
        const std::size_t start = entry & kOffset;
        JetRowSlot slot;
        slot.deleted = (entry & kDeleted) != 0;
        // A deleted row is never also marked moved.
        slot.moved = !slot.deleted && (entry & kMoved) != 0;
        if (!slot.deleted) {
            // A live row must start after the row table and before the start of the row before it,
            // so every live row holds at least one byte.
            if (start < kRowTable + 2 * static_cast<std::size_t>(count) || start >= end) {
                error = "row " + std::to_string(i) + " lies outside the page's row area";
                return false;
            }
            slot.start = start;
            slot.end = end;
        }
        // The next row ends where this one starts, deleted or not (a deleted row's offset that
        // points into the row table is no boundary).
        if (start >= kRowTable + 2 * static_cast<std::size_t>(count) && start < end)
            end = start;
        slots.push_back(slot);
    }
    return true;
}

bool JetRowAt(JetPageFile& file, std::uint32_t pointer, JetPage& page, JetBytes& row,
              std::string& error) {
    // For example, pointer 0x00012A03 names page 0x12A, row 3.
    const std::uint32_t pageNumber = pointer >> 8;
    const std::uint32_t rowNumber = pointer & 0xFF;
    if (!file.Read(pageNumber, page, error))
        return false;
    std::vector<JetRowSlot> slots;
    if (!JetRowSlots(page, slots, error)) {
        error = "page " + std::to_string(pageNumber) + ": " + error;
        return false;
    }
    if (rowNumber >= slots.size() || slots[rowNumber].deleted) {
        error = "page " + std::to_string(pageNumber) + " has no row " + std::to_string(rowNumber);
        return false;
    }
    const JetRowSlot& slot = slots[rowNumber];
    row = JetBytes(page).subspan(slot.start, slot.end - slot.start);
    return true;
}
