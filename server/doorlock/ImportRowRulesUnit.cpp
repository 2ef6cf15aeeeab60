/*
 * Turns each row read from an old desk's file into the values the store keeps, or refuses the row.
 * Room and Record clear RowBad_, build one TCell per column in the order of ImportRoomColumns or
 * ImportRecordColumns, and hand each cell to a converter (Text, Key, CardNo, Time, Integer or
 * Flag). A converter that rejects a value calls Fault, which sets RowBad_ and sends a "table row
 * N, column: reason" line to Bad_. Every cell of a row is judged before the row is dropped, so one
 * row can report several faults. Shown renders values for these messages, and a whole number taken
 * from a floating value above 2^53 goes to Warning_ but is still kept.
 */
#include "ImportRowRulesUnit.h"

#include "doorlock/DoorlockRecordManagerUnit.h"
#include "shell/Utf8Unit.h"
#include "shell/VisibleTextUnit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

// Room() reads index 0 as the room number and index 1 as the last check-in time, so this order
// must match it.
const std::vector<std::string> ImportRoomColumns = {"RoomNo", "LastCheckInTime"};
// Record() takes them in the stored order.
const std::vector<std::string> ImportRecordColumns = [] {
    std::vector<std::string> names;
    // Record() reads cells 0 to 9 by position, so IssueCardRecordColumns must list at least ten
    // columns in the order Record() assigns them.
    for (const TRecordColumn& column : IssueCardRecordColumns)
        names.emplace_back(column.Name);
    return names;
}();

namespace {

using TKind = TImportValue::TKind;

// Doubles hold every whole number up to here exactly; above it a stored value may already be
// another number than the one written.
constexpr double ExactDoubleLimit = 9007199254740992.0; // 2^53

// The shortest text that reads back as the same double, e.g. 0.1 gives "0.1"; "?" appears only if
// to_chars fails.
std::string RealText(double value) {
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

// A whole double exactly as stored, digit for digit.
std::string WholeRealText(double value) {
    char buffer[400];
    // Fixed format with precision 0 prints every integer digit, e.g. 1e20 gives
    // "100000000000000000000"; 400 bytes hold even the largest double's 309 digits. RealText is
    // the fallback if this fails.
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
    return ec == std::errc() ? std::string(buffer, end) : RealText(value);
}

// A value as a message shows it: text quoted, escaped as the log escapes what a client sent, and
// cut, so that a hostile value can neither flood nor disguise the output.
std::string Shown(const TImportValue& value) {
    switch (value.Kind) {
    case TKind::Null:
        return "NULL";
    case TKind::Boolean:
        return value.Integer ? "Yes" : "No";
    case TKind::Integer:
        return std::to_string(value.Integer);
    case TKind::Real:
        return RealText(value.Real);
    case TKind::Exact:
    case TKind::Time:
        return value.Text;
    case TKind::Binary:
        return "(" + value.TypeName + ")";
    case TKind::Unread:
        return "(longer than " + std::to_string(ImportReadLimit) + " bytes, not read)";
    case TKind::Text:
        break;
    }
    // The cut counts UTF-8 characters, not bytes; the max with 1 makes a byte that starts no valid
    // sequence still advance, so the loop ends. A 61-character text shows its first 60 characters,
    // then "... (N bytes)".
    constexpr size_t ShownCharacters = 60;
    const std::string_view bytes = value.Text;
    size_t at = 0;
    for (size_t count = 0; at < bytes.size() && count < ShownCharacters; ++count)
        at += std::max<size_t>(Utf8SequenceLength(bytes, at), 1);
    // Appended rather than "'" + ...: GCC 12 sees a false overlap (-Wrestrict) in the inlined
    // operator+ at -O3 for 32-bit Windows.
    std::string text = "'";
    text += VisibleText(bytes.substr(0, at));
    text += '\'';
    if (at < bytes.size())
        text += "... (" + std::to_string(bytes.size()) + " bytes)";
    return text;
}

// Accepts one optional leading minus followed by at least one ASCII digit: "" and "-" fail, "-0"
// and "007" pass.
bool IsWholeDecimal(std::string_view text) {
    if (text.starts_with('-'))
        text.remove_prefix(1);
    if (text.empty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The whole text must be consumed, so "12a", " 12" and "+12" fail, as does any value past the
// range of long long.
std::optional<long long> IntegerText(const std::string& text) {
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "101.0000" to "101"; nothing when a digit after the point is not 0.
std::optional<std::string> WholeExact(const std::string& text) {
    // For example, "101.0000" gives "101", "101.5" gives nothing, ".0" gives "0", and text without
    // a point comes back unchanged.
    const size_t point = text.find('.');
    std::string whole = text.substr(0, point);
    if (point != std::string::npos && text.find_first_not_of('0', point + 1) != std::string::npos)
        return std::nullopt;
    // An empty integer part, a bare sign or negative zero all become "0", e.g. "-0.00" gives "0".
    if (whole.empty() || whole == "-" || whole == "-0")
        return std::string(1, '0');
    return whole;
}

} // namespace

// Column and Value are references into the vectors passed to Room or Record, so a TCell is valid
// only during that call.
struct TImportRowRules::TCell {
    const char* Table;
    int64_t Row;
    const std::string& Column;
    const TImportValue& Value;
};

// RowBad_ stays set until the next Room or Record call, which then refuses the row.
void TImportRowRules::Fault(const TCell& cell, const std::string& reason) {
    RowBad_ = true;
    Bad_(std::string(cell.Table) + " row " + std::to_string(cell.Row) + ", " + cell.Column + ": " +
         reason);
}

// `number` decides whether Exact and Real values are accepted as whole numbers (keys, card
// numbers, RegisterId) or refused as non-text (GuestName). Integer always becomes decimal text,
// NULL yields nothing without a fault, and Boolean, Binary and Time reach the final fault.
std::optional<std::string> TImportRowRules::Text(const TCell& cell, bool number) {
    const TImportValue& value = cell.Value;
    switch (value.Kind) {
    case TKind::Null:
        return std::nullopt;
    case TKind::Integer:
        return std::to_string(value.Integer);
    case TKind::Unread:
        Fault(cell, "a " + value.TypeName + " value " + Shown(value));
        return std::nullopt;
    case TKind::Text:
        // Tests run in this order (length, then NUL, then UTF-8), and only the first failure is
        // reported.
        if (value.Text.size() > ImportTextLimit) {
            Fault(cell,
                  Shown(value) + " is longer than " + std::to_string(ImportTextLimit) + " bytes");
            return std::nullopt;
        }
        if (value.Text.find('\0') != std::string::npos) {
            Fault(cell, Shown(value) + " holds a NUL character, which the store cannot keep");
            return std::nullopt;
        }
        if (!IsValidUtf8(value.Text)) {
            Fault(cell, Shown(value) + " is not UTF-8 text");
            return std::nullopt;
        }
        return value.Text;
    case TKind::Exact:
        if (number) {
            if (auto whole = WholeExact(value.Text))
                return whole;
            Fault(cell, Shown(value) + " is not a whole number");
            return std::nullopt;
        }
        break;
    case TKind::Real:
        if (number) {
            // For example, 101.0 passes and gives "101", while 101.5, NaN and infinity are faults.
            if (!std::isfinite(value.Real) || value.Real != std::floor(value.Real)) {
                Fault(cell, Shown(value) + " is not a whole number");
                return std::nullopt;
            }
            const std::string whole = WholeRealText(value.Real);
            // For example, 1e17 is above the limit: a warning is sent, and "100000000000000000" is
            // still returned.
            if (std::fabs(value.Real) > ExactDoubleLimit)
                Warning_(std::string(cell.Table) + " row " + std::to_string(cell.Row) + ", " +
                         cell.Column + ": " + RealText(value.Real) +
                         " is a floating-point number above 2^53, already inexact in the file;"
                         " imported as stored, " +
                         whole);
            return whole;
        }
        break;
    default:
        break;
    }
    Fault(cell, "a " + value.TypeName + " value " + Shown(value) + " where text belongs");
    return std::nullopt;
}

// RowBad_ is cleared so that this call can tell whether Text faulted. Only if it did not is a NULL
// or empty value reported as a missing room number, so one bad value never gives two messages.
// Earlier faults of the row are restored afterwards. Text holding only spaces counts as not empty.
std::optional<std::string> TImportRowRules::Key(const TCell& cell) {
    const bool wasBad = RowBad_;
    RowBad_ = false;
    std::optional<std::string> text = Text(cell, true);
    if (!RowBad_ && (!text || text->empty()))
        Fault(cell, Shown(cell.Value) + " is empty; a room number is needed");
    RowBad_ = RowBad_ || wasBad;
    return text;
}

// Same pattern as Key. A value that passed Text must still be an optional minus followed by
// digits, so "12-3" and "" fail, while a Real 5.0 becomes "5" and passes.
std::optional<std::string> TImportRowRules::CardNo(const TCell& cell) {
    const bool wasBad = RowBad_;
    RowBad_ = false;
    std::optional<std::string> text = Text(cell, true);
    if (!RowBad_ && (!text || !IsWholeDecimal(*text)))
        Fault(cell, (text ? "'" + *text + "'" : std::string("NULL")) +
                        " is neither 0 nor a whole decimal number");
    RowBad_ = RowBad_ || wasBad;
    return text;
}

// NULL, and text that is empty or all spaces, give no time and succeed. A stored time outside
// years 1 to 9999, a non-time kind, or unparsable text is a fault.
bool TImportRowRules::Time(const TCell& cell, std::optional<TDateTime>& time) {
    const TImportValue& value = cell.Value;
    time.reset();
    std::string text;
    switch (value.Kind) {
    case TKind::Null:
        return true;
    case TKind::Time:
        if (!value.TimeInRange) {
            Fault(cell, Shown(value) + " lies outside the years 1 to 9999");
            return false;
        }
        text = value.Text;
        break;
    case TKind::Text:
        if (value.Text.find_first_not_of(' ') == std::string::npos)
            return true;
        text = value.Text;
        break;
    default:
        Fault(cell,
              "a " + value.TypeName + " value " + Shown(value) + " where a date and time belongs");
        return false;
    }
    // Text longer than 64 bytes is refused without being handed to Parse.
    const std::optional<TDateTime> parsed =
        text.size() <= 64 ? TDateTime::Parse(text) : std::nullopt;
    if (!parsed) {
        Fault(cell, Shown(value) + " is not a date and time in the years 1 to 9999");
        return false;
    }
    // The zero time is the store's "no time".
    if (!parsed->IsZero())
        time = *parsed;
    return true;
}

// Only Integer values and decimal text are read; any other kind leaves `number` empty and faults,
// so even Real 3.0 is refused. For example, 2147483648 exceeds int and faults.
bool TImportRowRules::Integer(const TCell& cell, std::optional<int>& result) {
    const TImportValue& value = cell.Value;
    result.reset();
    std::optional<long long> number;
    if (value.Kind == TKind::Null)
        return true;
    if (value.Kind == TKind::Integer)
        number = value.Integer;
    else if (value.Kind == TKind::Text)
        number = IntegerText(value.Text);
    if (!number || *number < std::numeric_limits<int>::min() ||
        *number > std::numeric_limits<int>::max()) {
        // Text and Integer values are shown bare; other kinds get their type name added, since
        // their shown form alone may not say what they are.
        Fault(cell, (value.Kind == TKind::Text || value.Kind == TKind::Integer
                         ? Shown(value)
                         : "a " + value.TypeName + " value " + Shown(value)) +
                        " is not a whole number of 32 bits");
        return false;
    }
    result = static_cast<int>(*number);
    return true;
}

// Boolean and Integer map nonzero to true. Text must be decimal, so "0" gives false and "2" gives
// true, while "Yes" is a fault.
bool TImportRowRules::Flag(const TCell& cell, std::optional<bool>& result) {
    const TImportValue& value = cell.Value;
    result.reset();
    switch (value.Kind) {
    case TKind::Null:
        return true;
    case TKind::Boolean:
    case TKind::Integer:
        result = value.Integer != 0;
        return true;
    case TKind::Text:
        if (const auto number = IntegerText(value.Text)) {
            result = *number != 0;
            return true;
        }
        Fault(cell, Shown(value) + " is neither Yes/No nor a number");
        return false;
    default:
        Fault(cell, "a " + value.TypeName + " value " + Shown(value) +
                        " where Yes/No or a number belongs");
        return false;
    }
}

// `values` must hold at least two entries, in ImportRoomColumns order. Both cells are judged even
// when the first fails, so every fault of the row is reported.
std::optional<TImportRoom> TImportRowRules::Room(int64_t row,
                                                 const std::vector<TImportValue>& values) {
    RowBad_ = false;
    auto cell = [&](size_t i) { return TCell{"T_Room", row, ImportRoomColumns[i], values[i]}; };
    TImportRoom room;
    // A missing key becomes "", but Key has then already marked the row bad, so the empty room is
    // never returned.
    room.RoomNo = Key(cell(0)).value_or("");
    Time(cell(1), room.LastCheckInTime);
    if (RowBad_)
        return std::nullopt;
    return room;
}

// `values` must hold at least ten entries, in ImportRecordColumns order. RowBad_ is cleared here
// because the converters only ever set it.
std::optional<TImportRecord> TImportRowRules::Record(int64_t row,
                                                     const std::vector<TImportValue>& values) {
    RowBad_ = false;
    auto cell = [&](size_t i) {
        return TCell{"T_IssueCardRecord", row, ImportRecordColumns[i], values[i]};
    };
    TImportRecord record;
    // Read as a number-capable text, so a numeric RegisterId is stored as its decimal text; NULL
    // stays NULL.
    record.RegisterId = Text(cell(0), true);
    record.CardNo = CardNo(cell(1)).value_or("");
    record.RoomNo = Key(cell(2)).value_or("");
    Integer(cell(3), record.CardType);
    Time(cell(4), record.LastCheckInTime);
    Time(cell(5), record.CheckInTime);
    Time(cell(6), record.CheckOutTime);
    Flag(cell(7), record.IsCopy);
    // number=false: a decimal or floating value in this column is a fault, not text.
    record.GuestName = Text(cell(8), false);
    Time(cell(9), record.OpratingTime);
    if (RowBad_)
        return std::nullopt;
    return record;
}
