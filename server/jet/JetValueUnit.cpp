/*
 * Decodes Jet 4's stored forms of the fixed-size column types into the reader's values, and names
 * the types. Type codes map to JetColumnType, and JetFixedSize gives the bytes a type takes in a
 * row. JetFixedValue dispatches on the column's type to the integer, float, currency, date, GUID
 * or decimal decoding here, and hands any other type back as raw bytes. Currency and Decimal build
 * their text from integers, never through floating point.
 */
#include "JetValueUnit.h"

#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

// The names Access shows for each type; Unknown and any value outside the enumerators fall through
// to "unknown type".
std::string_view JetColumnTypeName(JetColumnType type) {
    switch (type) {
    case JetColumnType::Boolean:
        return "Yes/No";
    case JetColumnType::Byte:
        return "Byte";
    case JetColumnType::Integer:
        return "Integer";
    case JetColumnType::Long:
        return "Long Integer";
    case JetColumnType::Currency:
        return "Currency";
    case JetColumnType::Single:
        return "Single";
    case JetColumnType::Double:
        return "Double";
    case JetColumnType::DateTime:
        return "Date/Time";
    case JetColumnType::Binary:
        return "Binary";
    case JetColumnType::Text:
        return "Text";
    case JetColumnType::OleObject:
        return "OLE Object";
    case JetColumnType::Memo:
        return "Memo";
    case JetColumnType::Guid:
        return "Replication ID";
    case JetColumnType::Decimal:
        return "Decimal";
    case JetColumnType::Unknown:
        break;
    }
    return "unknown type";
}

// Codes with no case here, such as 0x0D, 0x0E or anything above 0x10, come back Unknown.
JetColumnType JetColumnTypeFromCode(std::uint32_t code) {
    switch (code) {
    case 0x01:
        return JetColumnType::Boolean;
    case 0x02:
        return JetColumnType::Byte;
    case 0x03:
        return JetColumnType::Integer;
    case 0x04:
        return JetColumnType::Long;
    case 0x05:
        return JetColumnType::Currency;
    case 0x06:
        return JetColumnType::Single;
    case 0x07:
        return JetColumnType::Double;
    case 0x08:
        return JetColumnType::DateTime;
    case 0x09:
        return JetColumnType::Binary;
    case 0x0A:
        return JetColumnType::Text;
    case 0x0B:
        return JetColumnType::OleObject;
    case 0x0C:
        return JetColumnType::Memo;
    case 0x0F:
        return JetColumnType::Guid;
    case 0x10:
        return JetColumnType::Decimal;
    default:
        return JetColumnType::Unknown;
    }
}

// Boolean, the variable-size types and Unknown all reach the default and take 0 bytes.
std::size_t JetFixedSize(JetColumnType type) {
    switch (type) {
    case JetColumnType::Byte:
        return 1;
    case JetColumnType::Integer:
        return 2;
    case JetColumnType::Long:
    case JetColumnType::Single:
        return 4;
    case JetColumnType::Currency:
    case JetColumnType::Double:
    case JetColumnType::DateTime:
        return 8;
    case JetColumnType::Guid:
        return 16;
    case JetColumnType::Decimal:
        return 17;
    default:
        return 0;
    }
}

JetDateTime JetDateTimeFromDays(double days) {
    JetDateTime result;
    result.raw = days;
    // Years 1..9999 lie well within +-3.7 million days of 1899; beyond that (or NaN) the value
    // cannot be a date any store holds.
    if (!std::isfinite(days) || std::fabs(days) > 3.7e6)
        return result;
    // Truncation splits toward zero and the fraction is taken as a magnitude: -1.25 gives day -1
    // (1899-12-29) and 0.25 day, which is 21600 seconds or 06:00:00.
    const double whole = std::trunc(days);
    long long seconds = std::llround(std::fabs(days - whole) * 86400.0);
    long long dayNumber = static_cast<long long>(whole);
    // Rounding can reach a full day: 0.999999 * 86400 is 86399.91, which rounds to 86400 and
    // becomes 00:00:00 of the next day number.
    if (seconds >= 86400) {
        seconds -= 86400;
        ++dayNumber;
    }
    using namespace std::chrono;
    // Day numbers are added to 1899-12-30 in the proleptic Gregorian calendar of std::chrono.
    const sys_days epoch = year{1899} / December / 30;
    const year_month_day date{epoch + std::chrono::days{dayNumber}};
    const int yearNumber = static_cast<int>(date.year());
    // A year outside 1..9999 leaves inRange false, so Text prints the raw number instead of a
    // date.
    if (yearNumber < 1 || yearNumber > 9999)
        return result;
    result.inRange = true;
    result.year = yearNumber;
    result.month = static_cast<int>(static_cast<unsigned>(date.month()));
    result.day = static_cast<int>(static_cast<unsigned>(date.day()));
    result.hour = static_cast<int>(seconds / 3600);
    result.minute = static_cast<int>(seconds / 60 % 60);
    result.second = static_cast<int>(seconds % 60);
    return result;
}

std::string JetDateTime::Text() const {
    char text[64];
    // The fallback %.17g prints enough digits to give back the same double.
    if (inRange)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour,
                      minute, second);
    else
        std::snprintf(text, sizeof text, "%.17g", raw);
    return text;
}

// Prints the count of ten-thousandths with a four-digit fraction: -12345 gives -1.2345, and 5
// gives 0.0005.
std::string JetCurrency::Text() const {
    const bool negative = tenThousandths < 0;
    // Through unsigned arithmetic so that the most negative value has a magnitude too.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(tenThousandths)
                                             : static_cast<std::uint64_t>(tenThousandths);
    char text[40];
    std::snprintf(text, sizeof text, "%s%llu.%04llu", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 10000),
                  static_cast<unsigned long long>(magnitude % 10000));
    return text;
}

JetDecimal JetDecimalFromBytes(JetBytes bytes, int scale) {
    // The unscaled magnitude as four 32-bit words, most significant first, turned into decimal
    // digits by repeated division by ten.
    std::array<std::uint32_t, 4> words{};
    for (std::size_t i = 0; i < words.size(); ++i)
        JetU32(bytes, 1 + 4 * i, words[i]);
    // Digits come least significant first and are put in order at the end; the text is built
    // by appending, as GCC 12 warns falsely (-Wrestrict) about inserts into a std::string.
    std::string reversed;
    // Each pass divides the 128-bit number by ten, carrying the remainder from word to word, and
    // the last remainder is the next digit. For 123 the passes give 3, 2, 1, then stop once the
    // quotient is zero, so zero itself still yields one digit.
    for (;;) {
        bool zero = true;
        std::uint64_t remainder = 0;
        for (auto& word : words) {
            // The remainder is below 10, so remainder << 32 | word stays under 10 * 2^32 and fits
            // 64 bits.
            const std::uint64_t value = remainder << 32 | word;
            word = static_cast<std::uint32_t>(value / 10);
            remainder = value % 10;
            zero = zero && word == 0;
        }
        reversed.push_back(static_cast<char>('0' + remainder));
        if (zero)
            break;
    }
    const std::size_t places = scale > 0 ? static_cast<std::size_t>(scale) : 0;
    // Pads so at least one digit stands before the point: the single digit 5 with scale 2 pads to
    // "500" reversed and prints as 0.05.
    while (reversed.size() <= places)
        reversed.push_back('0');
    // A sign byte marking negative on a zero magnitude prints as plain zeros, with no minus.
    const bool negative = !bytes.empty() && (bytes[0] & 0x80) != 0;
    const bool allZero = reversed.find_first_not_of('0') == std::string::npos;
    std::string text = negative && !allZero ? "-" : "";
    for (std::size_t i = reversed.size(); i-- > 0;) {
        text.push_back(reversed[i]);
        if (i == places && places > 0)
            text.push_back('.');
    }
    return JetDecimal{text};
}

// Answers empty text when fewer than 16 bytes are given.
std::string JetGuidText(JetBytes bytes) {
    char text[48];
    if (bytes.size() < 16)
        return {};
    // The first group is bytes 3 to 0 and the next two are byte-swapped pairs; bytes 8 to 15 print
    // in stored order.
    std::snprintf(
        text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
        bytes[3], bytes[2], bytes[1], bytes[0], bytes[5], bytes[4], bytes[7], bytes[6], bytes[8],
        bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

// Byte stays unsigned 0..255, Integer and Long are sign-extended through int16 and int32, and
// Single is widened to double. Currency is the 64-bit count of ten-thousandths as stored.
JetValue JetFixedValue(const JetColumn& column, JetBytes bytes) {
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    switch (column.type) {
    case JetColumnType::Byte:
        JetU8(bytes, 0, u32);
        return static_cast<std::int64_t>(u32);
    case JetColumnType::Integer:
        JetU16(bytes, 0, u32);
        return static_cast<std::int64_t>(static_cast<std::int16_t>(u32));
    case JetColumnType::Long:
        JetU32(bytes, 0, u32);
        return static_cast<std::int64_t>(static_cast<std::int32_t>(u32));
    case JetColumnType::Single:
        JetU32(bytes, 0, u32);
        return static_cast<double>(std::bit_cast<float>(u32));
    case JetColumnType::Currency:
        JetU64(bytes, 0, u64);
        return JetCurrency{static_cast<std::int64_t>(u64)};
    case JetColumnType::Double:
        JetU64(bytes, 0, u64);
        return std::bit_cast<double>(u64);
    case JetColumnType::DateTime:
        JetU64(bytes, 0, u64);
        return JetDateTimeFromDays(std::bit_cast<double>(u64));
    case JetColumnType::Guid:
        return JetGuidText(bytes);
    case JetColumnType::Decimal:
        return JetDecimalFromBytes(bytes, column.scale);
    default:
        return JetBinary(bytes.begin(), bytes.end());
    }
}
