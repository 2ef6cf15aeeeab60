// The simulated encoder: one card kept in a text file so that tests and operators can see and
// prepare what is "on the encoder", with fault injection through a second file.
#include "tarnel.h"
#include "tarnel_platform.h"

#include "FileUnit.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// Result codes of the exported calls; a forced result from tarnel-result can return any other
// int16 as well.
constexpr int16_t Success = 1;
constexpr int16_t BlankCard = -3;
constexpr int16_t InvalidArgument = -8;
constexpr int16_t OtherError = -10;

// One encoder per process: calls from several threads take turns, as on the real device.
std::mutex EncoderLock;

// What tarnel-card.txt holds; every field must be present for a card to load.
struct TCard {
    int16_t Building = 0, Floor = 0, Room = 0;
    int16_t Copy = 0;
    int16_t Start[5] = {}; // year, month, day, hour, minute
    int16_t End[5] = {};
};

// The folder named by the environment wins and an empty one falls back to the default; all three
// state files live in the same folder.
std::filesystem::path StatePath(const char* name) {
    std::filesystem::path folder = tarnel::FolderFromEnvironment();
    if (folder.empty())
        folder = tarnel::DefaultFolder();
    return folder / name;
}

// Reads word index as two little-endian bytes: bytes 0x0B,0x00 give 11, and 0xFF,0xFF give -1.
int16_t GetWord(const uint8_t* area, int index) {
    return static_cast<int16_t>(area[2 * index] | (area[2 * index + 1] << 8));
}

// Writes the low 16 bits of value in little-endian order; -3 is stored as 0xFD,0xFF.
void PutWord(uint8_t* area, int index, int value) {
    area[2 * index] = static_cast<uint8_t>(value & 0xFF);
    area[2 * index + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// Succeeds only when the whole text is one number in T's range: "12" passes, while "12a", "" and
// "70000" for an int16 fail.
template <typename T> bool ParseInt(std::string_view text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Drops bytes up to space from both ends, which also removes the \r that getline leaves on CRLF
// lines.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

// A tarnel-result that cannot be read, or whose trimmed text is not a whole int16, leaves the
// simulation in charge; a file holding " -3 " forces -3.
std::optional<int16_t> ForcedResult() {
    std::string text;
    int16_t value = 0;
    if (ReadWholeFile(StatePath("tarnel-result"), text) || !ParseInt(Trim(text), value))
        return std::nullopt;
    return value;
}

// Lines read like "ReadCard -3".
void Journal(const char* function, int16_t result) {
    // One write per line, so that the journal never holds half a line.
    AppendToFile(StatePath("tarnel-calls.log"),
                 std::string(function) + " " + std::to_string(result) + "\n");
}

// Ranges are checked before DaysInMonth is indexed, so s[1] - 1 stays within 0 to 11. February
// gets 28 days unless the year is a leap year: 2000-02-29 passes, 1900-02-29 and 2023-02-29 fail.
bool IsValidStamp(const int16_t (&s)[5]) {
    static constexpr int DaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (s[0] < 1 || s[1] < 1 || s[1] > 12 || s[2] < 1 || s[3] < 0 || s[3] > 23 || s[4] < 0 ||
        s[4] > 59)
        return false;
    const bool leap = (s[0] % 4 == 0 && s[0] % 100 != 0) || s[0] % 400 == 0;
    const int days = (s[1] == 2 && !leap) ? 28 : DaysInMonth[s[1] - 1];
    return s[2] <= days;
}

// 40 bytes leave room even for five negative values with their separators.
std::string FormatStamp(const int16_t (&s)[5]) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", s[0], s[1], s[2], s[3], s[4]);
    return text;
}

bool ParseStamp(std::string_view text, int16_t (&s)[5]) {
    // YYYY-MM-DD HH:MM
    if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':')
        return false;
    // Positions are fixed, so "2024-3-05 14:07" already fails on length; each field must then
    // parse whole, and the stamp must pass IsValidStamp.
    return ParseInt(text.substr(0, 4), s[0]) && ParseInt(text.substr(5, 2), s[1]) &&
           ParseInt(text.substr(8, 2), s[2]) && ParseInt(text.substr(11, 2), s[3]) &&
           ParseInt(text.substr(14, 2), s[4]) && IsValidStamp(s);
}

// The card on the encoder, or nothing for a blank (or unreadable) card.
std::optional<TCard> LoadCard() {
    std::string text;
    if (ReadWholeFile(StatePath("tarnel-card.txt"), text))
        return std::nullopt;
    std::istringstream in(text);
    TCard card;
    // Each key sets one bit of seen, and all six give 63. A bad value blanks the whole card; copy
    // must also be 0 or 1. Lines without '=' and unknown keys are skipped, and a repeated key's
    // last value wins. "building =5" leaves the key "building " with its space, which matches
    // nothing, so building counts as missing.
    unsigned seen = 0;
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view text = Trim(line);
        const auto eq = text.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view key = text.substr(0, eq), value = Trim(text.substr(eq + 1));
        bool ok = false;
        unsigned bit = 0;
        if (key == "building")
            ok = ParseInt(value, card.Building), bit = 1;
        else if (key == "floor")
            ok = ParseInt(value, card.Floor), bit = 2;
        else if (key == "room")
            ok = ParseInt(value, card.Room), bit = 4;
        else if (key == "copy")
            ok = ParseInt(value, card.Copy) && (card.Copy == 0 || card.Copy == 1), bit = 8;
        else if (key == "start")
            ok = ParseStamp(value, card.Start), bit = 16;
        else if (key == "end")
            ok = ParseStamp(value, card.End), bit = 32;
        else
            continue;
        if (!ok)
            return std::nullopt;
        seen |= bit;
    }
    if (seen != 63)
        return std::nullopt;
    return card;
}

// Replaces the card file in one step, so that neither a reader nor a crash ever sees half a card.
bool StoreCard(const std::optional<TCard>& card) {
    const std::filesystem::path path = StatePath("tarnel-card.txt");
    // A blank card is no file at all. Removing a file that is already gone is no error, so
    // clearing a blank card still succeeds.
    if (!card) {
        std::error_code error;
        std::filesystem::remove(path, error);
        return !error;
    }
    // Uses the same keys and stamp format that LoadCard reads, so a stored card loads back
    // unchanged.
    std::ostringstream out;
    out << "building=" << card->Building << "\n"
        << "floor=" << card->Floor << "\n"
        << "room=" << card->Room << "\n"
        << "copy=" << card->Copy << "\n"
        << "start=" << FormatStamp(card->Start) << "\n"
        << "end=" << FormatStamp(card->End) << "\n";
    return static_cast<bool>(ReplaceFileAtomically(path, out.str()));
}

// Runs one call: the forced result wins, then the simulation; every call is journalled.
template <typename F> int16_t Call(const char* function, F&& simulate) {
    // The lock covers the forced-result check, the simulation and the journal, so journal lines
    // follow the order in which calls ran.
    std::lock_guard guard(EncoderLock);
    int16_t result = OtherError;
    try {
        // A forced result skips the simulation entirely: a forced 1 on MakeGuestCard reports
        // success yet writes no card.
        if (auto forced = ForcedResult())
            result = *forced;
        else
            result = simulate();
    } catch (...) {
        result = OtherError; // nothing may leave a C function
    }
    Journal(function, result);
    return result;
}

} // namespace

extern "C" {

TARNEL_EXPORT int16_t TARNEL_CALL MakeCardOpenPort(int32_t port) {
    // Only port 1 opens; any other number is an invalid argument.
    return Call("MakeCardOpenPort",
                [&]() -> int16_t { return port == 1 ? Success : InvalidArgument; });
}

TARNEL_EXPORT int16_t TARNEL_CALL MakeGuestCard(uint8_t* area1, uint8_t* area2, uint32_t building,
                                                uint8_t* floor18, uint8_t* area5, uint8_t* room14,
                                                uint32_t isCopy, uint8_t* area8, uint8_t* area9,
                                                uint8_t* start12, uint8_t* end12) {
    return Call("MakeGuestCard", [&]() -> int16_t {
        if (!area1 || !area2 || !floor18 || !area5 || !room14 || !area8 || !area9 || !start12 ||
            !end12)
            return InvalidArgument;
        // The first two words of area1 must be 11 and 22, and isCopy must be 0 or 1; area2, area5,
        // area8 and area9 are only checked for null.
        if (GetWord(area1, 0) != 11 || GetWord(area1, 1) != 22 || isCopy > 1)
            return InvalidArgument;
        TCard card;
        // Only the low 16 bits of building are kept: 0x10005 becomes 5.
        card.Building = static_cast<int16_t>(building & 0xFFFF);
        card.Floor = GetWord(floor18, 0);
        card.Room = GetWord(room14, 0);
        card.Copy = static_cast<int16_t>(isCopy);
        for (int i = 0; i < 5; ++i) {
            card.Start[i] = GetWord(start12, i);
            card.End[i] = GetWord(end12, i);
        }
        // Both stamps, read as five words each, must be valid before anything is stored, so a
        // rejected call leaves the previous card in place.
        if (!IsValidStamp(card.Start) || !IsValidStamp(card.End))
            return InvalidArgument;
        return StoreCard(card) ? Success : OtherError;
    });
}

TARNEL_EXPORT int16_t TARNEL_CALL ReadCard(uint8_t* area1, uint8_t* area2, uint8_t* building2,
                                           uint8_t* floor18, uint8_t* area5, uint8_t* room14,
                                           uint8_t* copy2, uint8_t* area8, uint8_t* area9,
                                           uint8_t* start12, uint8_t* end12) {
    return Call("ReadCard", [&]() -> int16_t {
        if (!area1 || !area2 || !building2 || !floor18 || !area5 || !room14 || !copy2 || !area8 ||
            !area9 || !start12 || !end12)
            return InvalidArgument;
        // A blank card returns before any buffer is touched.
        const std::optional<TCard> card = LoadCard();
        if (!card)
            return BlankCard;
        // building2 and copy2 are not cleared here; only their first word is written below.
        std::memset(area1, 0, TARNEL_AREA1_SIZE);
        std::memset(area2, 0, TARNEL_AREA2_SIZE);
        std::memset(floor18, 0, TARNEL_AREA4_SIZE);
        std::memset(area5, 0, TARNEL_AREA5_SIZE);
        std::memset(room14, 0, TARNEL_AREA6_SIZE);
        std::memset(area8, 0, TARNEL_AREA8_SIZE);
        std::memset(area9, 0, TARNEL_AREA9_SIZE);
        std::memset(start12, 0, TARNEL_AREA10_SIZE);
        std::memset(end12, 0, TARNEL_AREA11_SIZE);
        // area1 gets the same two words that MakeGuestCard requires.
        PutWord(area1, 0, 11);
        PutWord(area1, 1, 22);
        PutWord(building2, 0, card->Building);
        PutWord(floor18, 0, card->Floor);
        PutWord(room14, 0, card->Room);
        PutWord(copy2, 0, card->Copy);
        for (int i = 0; i < 5; ++i) {
            PutWord(start12, i, card->Start[i]);
            PutWord(end12, i, card->End[i]);
        }
        return Success;
    });
}

TARNEL_EXPORT int16_t TARNEL_CALL ClearCardData(uint8_t* area18) {
    return Call("ClearCardData", [&]() -> int16_t {
        if (!area18)
            return InvalidArgument;
        // The caller's area is zeroed first, even when removing the card file then fails.
        std::memset(area18, 0, TARNEL_CLEAR_AREA_SIZE);
        return StoreCard(std::nullopt) ? Success : OtherError;
    });
}

} // extern "C"
