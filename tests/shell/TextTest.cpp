// The byte-wise text helpers shared by the settings file, the address lists and the handlers.
#include "shell/TextUnit.h"

#include <gtest/gtest.h>

#include <string>

TEST(Text, TrimBlanksRemovesBlanksAndControlCharactersAtTheEndsOnly) {
    const struct {
        std::string Text;
        std::string Expected;
    } cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"  a b\t", "a b"},
        {"\x01\x1A x\x7F \f\v", "x\x7F"}, // DEL is no blank
        {std::string("\0k\0", 3), "k"},
        {"\xC2\xA0名字\xC2\xA0", "\xC2\xA0名字\xC2\xA0"}, // UTF-8 bytes are never blanks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(std::string(TrimBlanks(c.Text)), c.Expected);
    }
}

TEST(Text, EqualsIgnoringCaseFoldsAsciiLettersOnly) {
    const struct {
        const char* A;
        const char* B;
        bool Expected;
    } cases[] = {
        {"SysOption", "sysoption", true},
        {"DOORLOCKOPTION", "DoorlockOption", true},
        {"", "", true},
        {"True", "true ", false},
        {"[", "{", false}, // 0x5B and 0x7B differ by the case bit but are no letters
        {"@", "`", false},
        {"É", "é", false}, // only ASCII letters fold
        {"名字", "名字", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.A) + " / " + c.B);
        EXPECT_EQ(EqualsIgnoringCase(c.A, c.B), c.Expected);
        EXPECT_EQ(EqualsIgnoringCase(c.B, c.A), c.Expected);
    }
}
