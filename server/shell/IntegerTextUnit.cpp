/*
 * Turns the whole of a text into a 32-bit integer. One sign is taken off, a hex prefix is
 * recognised only for DecimalOrHex, the digits are read unsigned by std::from_chars, and the range
 * is checked by base.
 */
#include "IntegerTextUnit.h"

#include <charconv>
#include <limits>
#include <system_error>

std::optional<int32_t> ParseInteger(std::string_view text, TIntegerForms forms) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (forms == TIntegerForms::DecimalOrHex) {
        if (text.starts_with("$")) {
            base = 16;
            text.remove_prefix(1);
        } else if (text.size() > 2 && (text.starts_with("0x") || text.starts_with("0X"))) {
            base = 16;
            text.remove_prefix(2);
        }
    }
    // The magnitude is read unsigned, so a second sign is refused by from_chars itself.
    if (text.empty())
        return std::nullopt;
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    if (base == 16) {
        if (magnitude > 0xFFFF'FFFFu)
            return std::nullopt;
        const uint32_t pattern = static_cast<uint32_t>(magnitude);
        // Hex spells a bit pattern, and a sign negates it modulo 2^32: "-$1" gives 0xFFFFFFFF,
        // which is -1.
        return static_cast<int32_t>(negative ? 0u - pattern : pattern);
    }
    // The negative side reaches one further: "-2147483648" passes, but "2147483648" does not.
    const uint64_t limit = uint64_t{std::numeric_limits<int32_t>::max()} + (negative ? 1 : 0);
    if (magnitude > limit)
        return std::nullopt;
    return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                         : static_cast<int64_t>(magnitude));
}
