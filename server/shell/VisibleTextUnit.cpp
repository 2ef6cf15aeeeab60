/*
 * Escapes text for display: ASCII bytes are judged directly, other bytes are measured as UTF-8 and
 * their code points judged, and escapes use uppercase hex.
 */
#include "VisibleTextUnit.h"

#include "UnicodeCategoryUnit.h"
#include "Utf8Unit.h"

namespace {

void AppendHex(std::string& out, char32_t value, int digits) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    // Writes exactly `digits` digits, most significant first: 0x1B with 2 gives 1B.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += Digits[value >> shift & 0xF];
}

} // namespace

std::string VisibleText(std::string_view text, bool keepLineFeeds) {
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if ((byte >= 0x20 && byte < 0x7F) || byte == '\t' || (byte == '\n' && keepLineFeeds)) {
                out += static_cast<char>(byte);
            } else {
                out += "\\x";
                AppendHex(out, byte, 2);
            }
            ++at;
            continue;
        }
        const size_t length = Utf8SequenceLength(text, at);
        // A byte that starts no well-formed sequence is escaped alone, so the valid text after it
        // survives.
        if (length == 0) {
            out += "\\x";
            AppendHex(out, byte, 2);
            ++at;
            continue;
        }
        const std::string_view sequence = text.substr(at, length);
        const char32_t point = Utf8CodePoint(sequence);
        // With ASCII handled above, only the C1 controls U+0080..U+009F reach this branch.
        if (point <= 0x9F) {
            out += "\\x";
            AppendHex(out, point, 2);
        } else if (point == 0x2028 || point == 0x2029 || IsFormatCharacter(point)) {
            out += point > 0xFFFF ? "\\U" : "\\u";
            AppendHex(out, point, point > 0xFFFF ? 8 : 4);
        } else {
            out += sequence;
        }
        at += length;
    }
    return out;
}
