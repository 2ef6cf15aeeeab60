/*
 * Runs IsValidUtf8 and DecodeRequestText over a table of byte strings, each marked valid or not,
 * as one parameterized test per case. Valid bytes must decode unchanged and invalid ones to an
 * empty string, so decoding never keeps part of bad input. The invalid cases cover truncation,
 * stray continuation bytes, overlong forms, surrogates, values past the highest code point and a
 * bad byte after 5000 good ones.
 */
#include "shell/Utf8Unit.h"

#include <gtest/gtest.h>

#include <ostream>

// Name becomes the test's name through the generator below, so each must be unique and hold only
// letters, digits and underscores.
struct TUtf8Case {
    const char* Name;
    std::string Bytes;
    bool Valid;
};

// Names the case in test names and failure messages.
inline void PrintTo(const TUtf8Case& c, std::ostream* out) {
    *out << c.Name;
}

class Utf8Decoding : public testing::TestWithParam<TUtf8Case> {};

TEST_P(Utf8Decoding, ValidTextPassesWholeAndInvalidTextBecomesEmpty) {
    const TUtf8Case& c = GetParam();
    EXPECT_EQ(IsValidUtf8(c.Bytes), c.Valid);
    EXPECT_EQ(DecodeRequestText(c.Bytes), c.Valid ? c.Bytes : std::string());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decoding,
    testing::Values(
        TUtf8Case{"empty", "", true}, TUtf8Case{"ascii", "<x type=\"ReadCard\"/>", true},
        TUtf8Case{"chinese", "发卡成功", true}, TUtf8Case{"four_byte", "\xF0\x9F\x98\x80", true},
        TUtf8Case{"highest_code_point", "\xF4\x8F\xBF\xBF", true},
        TUtf8Case{"lead_without_continuation",
                  "a\xE5"
                  "b",
                  false},
        TUtf8Case{"cut_at_end", "\xE5\x8F", false}, TUtf8Case{"lone_continuation", "\x80", false},
        TUtf8Case{"overlong_two_byte", "\xC0\xAF", false},
        TUtf8Case{"overlong_three_byte", "\xE0\x80\xAF", false},
        TUtf8Case{"surrogate", "\xED\xA0\x80", false},
        TUtf8Case{"beyond_unicode", "\xF4\x90\x80\x80", false},
        TUtf8Case{"invalid_lead_ff", "ok\xFF", false},
        TUtf8Case{"invalid_deep_inside", std::string(5000, 'a') + "\xC3", false}),
    [](const testing::TestParamInfo<TUtf8Case>& info) { return std::string(info.param.Name); });
