/*
 * Checks the two classifiers that VisibleText relies on. IsFormatCharacter follows the Unicode
 * category Cf and IsSpaceSeparator follows Zs. They are checked at the edges of each table range
 * and, when the system's UnicodeData.txt is present, against every code point. VisibleText is then
 * tested on what it escapes: control bytes, bytes that are not UTF-8, and invisible or
 * direction-changing characters. Printable text such as the no-break space and emoji stays as
 * written.
 */
#include "shell/UnicodeCategoryUnit.h"
#include "shell/VisibleTextUnit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Code points at the edges of each range of the table, and just outside them.
struct TPointCase {
    // The code point under test.
    char32_t Point;
    // Whether the point should be Cf and whether it should be Zs. No case expects both.
    bool Format, Space;
};

// Pairs sit on each side of a range edge. For example, 0x0600 to 0x0605 are Cf and 0x0606 is not,
// and 0x200A is Zs, 0x200B to 0x200F are Cf, and 0x2010 is neither. Tab and 0x10FFFF fall in
// neither category.
constexpr TPointCase PointCases[] = {
    {0x00AC, false, false}, {0x00AD, true, false},    {0x00AE, false, false},
    {0x05FF, false, false}, {0x0600, true, false},    {0x0605, true, false},
    {0x0606, false, false}, {0x061C, true, false},    {0x06DD, true, false},
    {0x070F, true, false},  {0x0890, true, false},    {0x0891, true, false},
    {0x0892, false, false}, {0x08E2, true, false},    {0x180E, true, false},
    {0x200A, false, true},  {0x200B, true, false},    {0x200F, true, false},
    {0x2010, false, false}, {0x2029, false, false},   {0x202A, true, false},
    {0x202E, true, false},  {0x202F, false, true},    {0x205F, false, true},
    {0x2060, true, false},  {0x2064, true, false},    {0x2065, false, false},
    {0x2066, true, false},  {0x2069, true, false},    {0x206F, true, false},
    {0x2070, false, false}, {0xFEFE, false, false},   {0xFEFF, true, false},
    {0xFFF8, false, false}, {0xFFF9, true, false},    {0xFFFB, true, false},
    {0xFFFC, false, false}, {0x110BD, true, false},   {0x110CD, true, false},
    {0x13430, true, false}, {0x1343F, true, false},   {0x13440, false, false},
    {0x1BCA0, true, false}, {0x1BCA3, true, false},   {0x1D173, true, false},
    {0x1D17A, true, false}, {0x1D17B, false, false},  {0xE0000, false, false},
    {0xE0001, true, false}, {0xE0002, false, false},  {0xE001F, false, false},
    {0xE0020, true, false}, {0xE007F, true, false},   {0xE0080, false, false},
    {0x0020, false, true},  {0x0021, false, false},   {0x00A0, false, true},
    {0x1680, false, true},  {0x2000, false, true},    {0x3000, false, true},
    {0x3001, false, false}, {0x0009, false, false},   {0x0041, false, false},
    {0x623F, false, false}, {0x10FFFF, false, false},
};

} // namespace

TEST(UnicodeCategory, EdgesOfEveryRange) {
    for (const TPointCase& c : PointCases) {
        SCOPED_TRACE(testing::Message() << std::hex << "U+" << static_cast<uint32_t>(c.Point));
        EXPECT_EQ(IsFormatCharacter(c.Point), c.Format);
        EXPECT_EQ(IsSpaceSeparator(c.Point), c.Space);
    }
}

// The whole table against the Unicode data it was taken from, where Debian's unicode-data is
// installed (scripts/install-deps.sh installs it for the tests).
TEST(UnicodeCategory, TableMatchesUnicodeData) {
    std::ifstream data("/usr/share/unicode/UnicodeData.txt");
    if (!data)
        GTEST_SKIP() << "/usr/share/unicode/UnicodeData.txt is not installed";
    // Every code point starts as neither category, so a point that the file does not list is
    // expected to be in neither.
    std::vector<bool> format(0x110000), space(0x110000);
    std::string line;
    while (std::getline(data, line)) {
        std::istringstream fields(line);
        std::string point, name, category;
        std::getline(fields, point, ';');
        std::getline(fields, name, ';');
        std::getline(fields, category, ';');
        // The first field is the code point in hexadecimal.
        const unsigned long value = std::stoul(point, nullptr, 16);
        // Neither category has ranges given by their first and last lines.
        ASSERT_FALSE((category == "Cf" || category == "Zs") && name.ends_with("First>"));
        format[value] = category == "Cf";
        space[value] = category == "Zs";
    }
    // ASSERT stops at the first mismatch instead of reporting up to 0x110000 failures.
    for (char32_t point = 0; point < 0x110000; ++point) {
        ASSERT_EQ(IsFormatCharacter(point), format[point])
            << std::hex << static_cast<uint32_t>(point);
        ASSERT_EQ(IsSpaceSeparator(point), space[point])
            << std::hex << static_cast<uint32_t>(point);
    }
}

TEST(VisibleText, EscapesWhatCouldHideOrReorderTextAndKeepsTheRest) {
    const struct {
        std::string Text, Shown;
    } cases[] = {
        {"房间 101\t成功", "房间 101\t成功"},
        {"\x1b]0;title\x07\x1b[2J", "\\x1B]0;title\\x07\\x1B[2J"},
        {"a\rb\nc", "a\\x0Db\\x0Ac"},
        {"\xc2\x9b\xc2\xa0", "\\x9B\xc2\xa0"}, // C1 control escaped; the no-break space kept
        {"\xff\xc3(", "\\xFF\\xC3("},
        {"Issue\u202ECard", "Issue\\u202ECard"},
        {"\u2066x\u2069\u200B\u200D\uFEFF\u00AD", "\\u2066x\\u2069\\u200B\\u200D\\uFEFF\\u00AD"},
        {"\U000E0041\U000E007F", "\\U000E0041\\U000E007F"},
        {"x\u2028y", "x\\u2028y"},
        {"\U0001F600", "\U0001F600"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VisibleText(c.Text), c.Shown) << c.Text;
    // With the second argument true, a line feed is kept as written while a carriage return is
    // still escaped as \x0D.
    EXPECT_EQ(VisibleText("a\r\nb\n", true), "a\\x0D\nb\n");
}
