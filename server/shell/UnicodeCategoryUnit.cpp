#include "UnicodeCategoryUnit.h"

#include <algorithm>
#include <iterator>

namespace {

struct TRange {
    char32_t First, Last;
};

// Taken from UnicodeData.txt of Unicode 15.0.0 (Debian's unicode-data 15.0.0,
// /usr/share/unicode/UnicodeData.txt): every code point whose third field is Cf, joined into
// ranges. The shell tests compare the table with that file when it is installed.
constexpr TRange FormatRanges[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// The same file's code points of category Zs.
constexpr TRange SpaceRanges[] = {
    {0x0020, 0x0020}, {0x00A0, 0x00A0}, {0x1680, 0x1680}, {0x2000, 0x200A},
    {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

template <size_t N> bool InRanges(const TRange (&ranges)[N], char32_t point) {
    // The first range that does not end before the point is the only one that can hold it.
    const TRange* range = std::lower_bound(std::begin(ranges), std::end(ranges), point,
                                           [](const TRange& r, char32_t p) { return r.Last < p; });
    return range != std::end(ranges) && range->First <= point;
}

} // namespace

bool IsFormatCharacter(char32_t point) {
    return InRanges(FormatRanges, point);
}

bool IsSpaceSeparator(char32_t point) {
    return InRanges(SpaceRanges, point);
}
