// The one integer reader behind Option.ini, the address lists, room codes, gender codes and the
// member-card flag and channel.
#include "shell/IntegerTextUnit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

TEST(IntegerText, FormsSignsAndRange) {
    using enum TIntegerForms;
    const struct {
        const char* Text;
        TIntegerForms Forms;
        std::optional<int32_t> Expected;
    } cases[] = {
        {"0", Decimal, 0},
        {"8886", Decimal, 8886},
        {"+8886", Decimal, 8886},
        {"-5", Decimal, -5},
        {"007", Decimal, 7},
        {"2147483647", Decimal, 2147483647},
        {"-2147483648", Decimal, -2147483647 - 1},
        {"2147483648", Decimal, std::nullopt},
        {"-2147483649", Decimal, std::nullopt},
        {"99999999999999999999999", Decimal, std::nullopt},
        {"", Decimal, std::nullopt},
        {"+", Decimal, std::nullopt},
        {"-", Decimal, std::nullopt},
        {"+-5", Decimal, std::nullopt},
        {"-+5", Decimal, std::nullopt},
        {"--5", Decimal, std::nullopt},
        {" 5", Decimal, std::nullopt},
        {"5 ", Decimal, std::nullopt},
        {"1.5", Decimal, std::nullopt},
        {"12abc", Decimal, std::nullopt},
        {"$22B6", Decimal, std::nullopt},
        {"0x22B6", Decimal, std::nullopt},
        {"８８", Decimal, std::nullopt}, // full-width digits are no digits

        {"8886", DecimalOrHex, 8886},
        {"-5", DecimalOrHex, -5},
        {"0x22B6", DecimalOrHex, 8886},
        {"0X22b6", DecimalOrHex, 8886},
        {"$22B6", DecimalOrHex, 8886},
        {"-$1", DecimalOrHex, -1},
        {"+0x10", DecimalOrHex, 16},
        {"$FFFFFFFF", DecimalOrHex, -1},
        {"0x80000000", DecimalOrHex, -2147483647 - 1},
        {"-$FFFFFFFF", DecimalOrHex, 1},
        {"$100000000", DecimalOrHex, std::nullopt},
        {"2147483648", DecimalOrHex, std::nullopt},
        {"0x", DecimalOrHex, std::nullopt},
        {"$", DecimalOrHex, std::nullopt},
        {"$-1", DecimalOrHex, std::nullopt},
        {"0x+1", DecimalOrHex, std::nullopt},
        {"$$1", DecimalOrHex, std::nullopt},
        {"0x1G", DecimalOrHex, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Text) + (c.Forms == Decimal ? " decimal" : " with hex"));
        EXPECT_EQ(ParseInteger(c.Text, c.Forms), c.Expected);
    }
}
