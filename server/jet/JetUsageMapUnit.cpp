/*
 * Turns a table's usage map into the sorted list of page numbers it marks. JetUsageMapPages reads
 * the map's row through JetRowAt, then picks a layout by the row's first byte. Type 0 is a bitmap
 * after a four-byte start page. Type 1 is a list of map pages, each read and its bitmap walked.
 * AddBits walks the bits for both layouts and stops at the first bit past the file's end.
 */
#include "JetUsageMapUnit.h"

#include "JetDataPageUnit.h"

#include <algorithm>

namespace {

// A set bit for a page the file does not have is damage: the table's rows there are lost,
// and reading on would import less than the file held without a word.
bool AddBits(JetBytes bits, std::uint64_t first, std::uint32_t pageCount,
             std::vector<std::uint32_t>& pages, std::string& error) {
    for (std::size_t byte = 0; byte < bits.size(); ++byte) {
        if (bits[byte] == 0)
            continue;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if ((bits[byte] >> bit & 1) == 0)
                continue;
            // Bit b of byte n stands for page first + 8n + b: with first 100, bit 3 of byte 2
            // names page 119.
            const std::uint64_t page = first + byte * 8 + bit;
            // Pages count from 0, so a page equal to pageCount is already one past the last.
            if (page >= pageCount) {
                error = "its usage map names page " + std::to_string(page) + " but the file has " +
                        std::to_string(pageCount) + " pages";
                return false;
            }
            pages.push_back(static_cast<std::uint32_t>(page));
        }
    }
    return true;
}

} // namespace

bool JetUsageMapPages(JetPageFile& file, std::uint32_t pointer, std::vector<std::uint32_t>& pages,
                      std::string& error) {
    // Pages found before a failure stay in the list, so it is complete only when true is answered.
    pages.clear();
    JetPage page;
    JetBytes row;
    if (!JetRowAt(file, pointer, page, row, error)) {
        error = "its usage map: " + error;
        return false;
    }
    if (row.empty()) {
        error = "its usage map is empty";
        return false;
    }
    if (row[0] == 0) {
        std::uint32_t first = 0;
        if (!JetU32(row, 1, first)) {
            error = "its usage map is cut short";
            return false;
        }
        if (!AddBits(row.subspan(5), first, file.PageCount(), pages, error))
            return false;
    } else if (row[0] == 1) {
        // A map page gives its first four bytes to its header and the rest to bits, so list entry
        // i covers the pages from i * pagesPerMap on.
        const std::uint64_t pagesPerMap = (kJetPageSize - 4) * 8;
        JetPage map;
        // Entries are four bytes each after the type byte; a trailing partial entry is not read.
        for (std::size_t i = 0; 1 + 4 * i + 4 <= row.size(); ++i) {
            std::uint32_t mapPage = 0;
            JetU32(row, 1 + 4 * i, mapPage);
            // A zero entry covers nothing but keeps its place, so later entries keep their offsets
            // i * pagesPerMap.
            if (mapPage == 0)
                continue;
            if (!file.Read(mapPage, map, error))
                return false;
            if (map[0] != kJetUsageMapPage) {
                error = "its usage map names page " + std::to_string(mapPage) +
                        ", which is not a map page";
                return false;
            }
            if (!AddBits(JetBytes(map).subspan(4), i * pagesPerMap, file.PageCount(), pages, error))
                return false;
        }
    } else {
        error = "its usage map is of unknown type " + std::to_string(row[0]);
        return false;
    }
    // Sorting and dropping repeats gives ascending order with each page once.
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return true;
}
