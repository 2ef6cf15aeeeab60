/*
 * Converts between TDateTime's millisecond count from 1899-12-30, calendar parts, text and system
 * time points. TryEncode checks the ranges and turns parts into days times MsPerDay plus the time
 * of day. Decode reverses this with floor division, so counts before the origin still split into
 * valid parts. Parse reads the fields and leaves range checks to TryEncode. IncMinute refuses
 * overflow and years outside 1 to 9999.
 */
#include "DateTimeUnit.h"

#include "platform/LocalTimeUnit.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace {

using namespace std::chrono;

// 24 × 60 × 60 × 1000.
constexpr int64_t MsPerDay = 86'400'000;

sys_days Origin() {
    return sys_days{year{1899} / December / 30};
}

// Rounds toward negative infinity: FloorDiv(-1, 1000) gives 0 − 1 = −1, where plain division would
// give 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Reads 1 to maxDigits decimal digits at pos.
bool ReadNumber(std::string_view text, size_t& pos, int maxDigits, int& value) {
    size_t end = pos;
    while (end < text.size() && end - pos < static_cast<size_t>(maxDigits) && text[end] >= '0' &&
           text[end] <= '9')
        ++end;
    if (end == pos)
        return false;
    // Only digits are read, at most four of them, so the value is at most 9999 and always fits an
    // int; the result needs no check.
    std::from_chars(text.data() + pos, text.data() + end, value);
    pos = end;
    return true;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

TDateTime TDateTime::Now() {
    return FromTimePoint(system_clock::now());
}

TDateTime TDateTime::FromTimePoint(system_clock::time_point when) {
    const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
    // Floored, so an instant just before the Unix epoch falls in second −1 and not second 0.
    const time_t secs = static_cast<time_t>(FloorDiv(ms, 1000));
    const std::tm local = LocalCalendarTime(secs);
    TDateParts parts{local.tm_year + 1900,
                     local.tm_mon + 1,
                     local.tm_mday,
                     local.tm_hour,
                     local.tm_min,
                     std::min(local.tm_sec, 59),
                     static_cast<int>(ms - FloorDiv(ms, 1000) * 1000)};
    return Encode(parts);
}

std::optional<TDateTime> TDateTime::TryEncode(const TDateParts& p) {
    if (p.Year < 1 || p.Year > 9999 || p.Hour < 0 || p.Hour > 23 || p.Minute < 0 || p.Minute > 59 ||
        p.Second < 0 || p.Second > 59 || p.Millisecond < 0 || p.Millisecond > 999)
        return std::nullopt;
    const year_month_day date{year{p.Year}, month{static_cast<unsigned>(p.Month)},
                              day{static_cast<unsigned>(p.Day)}};
    // Month and day are checked only here, by the calendar, which also refuses day 29 of February
    // in a non-leap year.
    if (!date.ok())
        return std::nullopt;
    // Negative for days before the origin: the day before it is −1.
    const int64_t days = (sys_days{date} - Origin()).count();
    // 1000LL makes the arithmetic 64-bit before it could overflow an int.
    return TDateTime(days * MsPerDay + ((p.Hour * 60 + p.Minute) * 60 + p.Second) * 1000LL +
                     p.Millisecond);
}

TDateTime TDateTime::Encode(const TDateParts& parts) {
    if (auto value = TryEncode(parts))
        return *value;
    throw std::invalid_argument("Invalid date or time");
}

TDateParts TDateTime::Decode() const {
    // Ms_ = −1 gives days −1 and rest 86,399,999, which is 23:59:59.999 on the day before the
    // origin.
    const int64_t days = FloorDiv(Ms_, MsPerDay);
    int64_t rest = Ms_ - days * MsPerDay;
    const year_month_day date{Origin() + sys_days::duration{days}};
    TDateParts p;
    p.Year = static_cast<int>(date.year());
    p.Month = static_cast<int>(static_cast<unsigned>(date.month()));
    p.Day = static_cast<int>(static_cast<unsigned>(date.day()));
    p.Millisecond = static_cast<int>(rest % 1000);
    rest /= 1000;
    p.Second = static_cast<int>(rest % 60);
    rest /= 60;
    p.Minute = static_cast<int>(rest % 60);
    p.Hour = static_cast<int>(rest / 60);
    return p;
}

std::string TDateTime::Format() const {
    const TDateParts p = Decode();
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day,
                  p.Hour, p.Minute, p.Second);
    return text;
}

std::string TDateTime::FormatDate() const {
    // The first ten characters of Format are the date part.
    return Format().substr(0, 10);
}

std::optional<TDateTime> TDateTime::Parse(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);

    TDateParts p;
    size_t pos = 0;
    // Each field takes 1 to its maximum number of digits, so short fields pass and are
    // range-checked later.
    if (!ReadNumber(text, pos, 4, p.Year) || pos >= text.size() || text[pos++] != '-' ||
        !ReadNumber(text, pos, 2, p.Month) || pos >= text.size() || text[pos++] != '-' ||
        !ReadNumber(text, pos, 2, p.Day))
        return std::nullopt;
    if (pos < text.size()) {
        // The time follows a 'T' or a blank; any further blanks after that are skipped.
        if (text[pos] != 'T' && !IsBlank(text[pos]))
            return std::nullopt;
        ++pos;
        while (pos < text.size() && IsBlank(text[pos]))
            ++pos;
        if (!ReadNumber(text, pos, 2, p.Hour) || pos >= text.size() || text[pos++] != ':' ||
            !ReadNumber(text, pos, 2, p.Minute))
            return std::nullopt;
        if (pos < text.size() && text[pos] == ':') {
            ++pos;
            if (!ReadNumber(text, pos, 2, p.Second))
                return std::nullopt;
            if (pos < text.size() && text[pos] == '.') {
                ++pos;
                const size_t start = pos;
                if (!ReadNumber(text, pos, 3, p.Millisecond))
                    return std::nullopt;
                // Scales a short fraction to milliseconds: ".5" gives 500 and ".05" gives 50.
                for (size_t digits = pos - start; digits < 3; ++digits)
                    p.Millisecond *= 10;
            }
        }
        // Anything left after the time makes the whole text invalid.
        if (pos != text.size())
            return std::nullopt;
    }
    // Out-of-range fields such as month 13 or hour 24 give nothing here, not an exception.
    return TryEncode(p);
}

TDateTime TDateTime::IncMinute(int64_t minutes) const {
    // The bounds of years 1 and 9999 are computed only once.
    static const int64_t first = Encode({1, 1, 1, 0, 0, 0, 0}).Ms_;
    static const int64_t last = Encode({9999, 12, 31, 23, 59, 59, 999}).Ms_;
    // Any 32-bit count of minutes fits in 64-bit milliseconds; what may not fit is the calendar.
    constexpr int64_t limit = INT64_MAX / 60'000 / 2;
    // The limit is tested first, and || stops early, so minutes × 60'000 is computed only when it
    // cannot overflow.
    if (minutes > limit || minutes < -limit || Ms_ + minutes * 60'000 < first ||
        Ms_ + minutes * 60'000 > last)
        throw std::out_of_range("date out of range");
    return TDateTime(Ms_ + minutes * 60'000);
}
