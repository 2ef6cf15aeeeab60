#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The spellings of a 32-bit integer a reader takes. Every form allows one leading '+' or '-'
// and nothing else around the digits: no blank, no second sign, no fraction.
enum class TIntegerForms {
    // Decimal digits within the range of a signed 32-bit integer.
    Decimal,
    // Decimal as above, or "$", "0x" or "0X" and hex digits covering the full 32-bit pattern
    // ("$FFFFFFFF" is -1): the forms of the Windows profile functions, which Option.ini follows.
    DecimalOrHex,
};

// The integer the whole text spells, or nothing when it spells none in the given forms or
// lies outside 32 bits.
std::optional<int32_t> ParseInteger(std::string_view text,
                                    TIntegerForms forms = TIntegerForms::Decimal);
