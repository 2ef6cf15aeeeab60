/*
 * Drives the card encoder through the vendor library that TTarnelLibrary loads. Each card
 * operation checks that the library is loaded, packs or unpacks fixed-size byte areas of
 * little-endian 16-bit words, makes one library call, and turns any result other than
 * TARNEL_SUCCESS into a logged line through ErrorText. The card number is not stored on the card:
 * it is built from the start time's hour and the three room codes by CardNumberText, so IssueCard
 * and ReadCard produce the same number for the same card. Operations report by return value and
 * log lines; IssueCard also throws for codes or numbers it refuses before touching the encoder.
 */
#include "HalvaneUnit.h"

#include "platform/PathTextUnit.h"
#include "platform/ProgramFolderInputsUnit.h"
#include "shell/IntegerTextUnit.h"
#include "shell/LogFileUnit.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace {

// One card area as a zeroed byte buffer; each area's size comes from its TARNEL_*_SIZE constant.
template <size_t N> using TArea = std::array<uint8_t, N>;

// Writes the index-th word low byte first; only the low 16 bits survive, e.g. 2024 (0x07E8) at
// index 0 becomes bytes 0xE8, 0x07.
template <size_t N> void PutWord(TArea<N>& area, size_t index, int value) {
    area[2 * index] = static_cast<uint8_t>(value & 0xFF);
    area[2 * index + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

template <size_t N> int16_t GetWord(const TArea<N>& area, size_t index) {
    // Read back as signed, so a stored word above 32767 comes back negative, e.g. bytes 0xFF, 0xFF
    // give -1; ReadCard relies on this to spot codes it never wrote.
    return static_cast<int16_t>(area[2 * index] | (area[2 * index + 1] << 8));
}

// Year, month, day, hour, minute, then 0: seconds are not kept on the card.
TArea<TARNEL_AREA10_SIZE> StampArea(TDateTime when) {
    // Example: 2024-05-06 14:30:59 gives the words 2024, 5, 6, 14, 30, and every word after them
    // stays 0 from the zeroed area.
    const TDateParts parts = when.Decode();
    TArea<TARNEL_AREA10_SIZE> area{};
    PutWord(area, 0, parts.Year);
    PutWord(area, 1, parts.Month);
    PutWord(area, 2, parts.Day);
    PutWord(area, 3, parts.Hour);
    PutWord(area, 4, parts.Minute);
    return area;
}

// A room code as the encoder takes it. The encoder stores 16 bits and card numbers read them
// back signed, so only 0..32767 round-trips; anything else is refused before a card is written.
int16_t RoomCodeValue(const std::string& text, const char* what) {
    // The integer conversion of the codes takes leading blanks and a plus sign, never a minus.
    std::string_view digits = text;
    // Skips leading spaces and tabs; when the text is all blanks, find_first_not_of gives npos and
    // the min clamps it to the size, leaving an empty view.
    digits.remove_prefix(std::min(digits.find_first_not_of(" \t"), digits.size()));
    // A leading minus is refused here whatever the parser would make of it, so even "-0" fails.
    const std::optional<int32_t> value =
        digits.starts_with('-') ? std::nullopt : ParseInteger(digits);
    // The message names which code failed (`what`) and quotes the text as typed, blanks included;
    // it is logged before the throw so the log has it even if the caller drops the exception.
    if (!value || *value < 0 || *value > 32767) {
        const std::string message =
            std::string("发卡失败：") + what + "\"" + text + "\"不是0到32767之间的整数";
        WriteLog(message);
        throw std::invalid_argument(message);
    }
    return static_cast<int16_t>(*value);
}

// "yyyymmddhh" of the start, then the three codes in plain decimal, read as one number.
std::string CardNumberText(const TDateParts& start, int building, int floor, int room) {
    // Codes are printed without padding. Example: start 2024-05-06 14h with codes 0, 1, 1 gives
    // "2024050614" then "011", i.e. "2024050614011".
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%d%d%d", start.Year, start.Month, start.Day,
                  start.Hour, building, floor, room);
    return text;
}

std::optional<int64_t> CardNumber(const std::string& text) {
    int64_t value = 0;
    // from_chars reports out of range past the int64 limit of 19 digits. Example: codes 32767,
    // 32767, 32767 give 10 + 15 = 25 digits, so the result is nullopt.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed; a partial parse also counts as no number.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

// Maps the encoder library's negative result codes to the operator's text; any code not listed
// gets the generic unknown-error text.
std::string ErrorText(int code) {
    switch (code) {
    case -1:
        return "请检查IC卡是否正确放置！";
    case -2:
        return "请检查发卡机是否正确连接！";
    case -3:
        return "该IC卡不能在本系统使用！";
    case -4:
        return "卡类型不对！";
    case -5:
        return "IC卡读写失败！";
    case -6:
        return "串口未打开！";
    case -7:
        return "数据卡读取完成！";
    case -8:
        return "无效的参数！";
    case -9:
        return "不支持该操作！";
    case -10:
        return "其他错误！";
    case -11:
        return "端口正在使用！";
    case -12:
        return "通信错误！";
    case -13:
        return "卡片内容不为空！";
    case -14:
        return "密码不对！";
    case -15:
        return "操作失败！";
    default:
        return "未知错误";
    }
}

// Delegates to the list constructor with the candidate files EncoderLibraryFiles gives for the
// executable's folder.
THalvane::THalvane() : THalvane(EncoderLibraryFiles(ExecutableFolder())) {}

THalvane::THalvane(const std::vector<std::filesystem::path>& libraryFiles)
    : Library_(libraryFiles) {}

std::string THalvane::LibraryFailure() const {
    if (Library_.Loaded())
        return {};
    // The path is normalized and given native separators so the logged line shows it as the
    // platform writes paths.
    std::filesystem::path file = Library_.File().lexically_normal();
    file.make_preferred();
    return "端口初始化失败: 无法载入发卡器的库 " + PathUtf8(file) + "：" + Library_.Failure();
}

std::string DoorlockLibraryFailure() {
    // Doorlock is read under the door-lock lock, as the test dialog's encoder calls do;
    // dynamic_cast yields null for any other device type, which gives the empty string.
    const std::unique_lock<std::mutex> lock = LockDoorlockOperations();
    const auto* device = dynamic_cast<const THalvane*>(Doorlock);
    return device ? device->LibraryFailure() : std::string();
}

// Callers return false straight after a true result, so each card operation logs this one line
// instead of a library error.
bool THalvane::LibraryMissing(const char* operation) const {
    if (Library_.Loaded())
        return false;
    WriteLog(std::string(operation) + "发卡器的库未能载入，见启动时的记录");
    return true;
}

void THalvane::ShowOptionDialog() {}

bool THalvane::OpenPort() {
    // With no library, OpenPort logs and prints the line and returns false; the card operations
    // then fail one by one through LibraryMissing.
    if (!Library_.Loaded()) {
        // Not a reason to stop: the server starts and answers each card request as the
        // device's failure, so the operator reads this line in the log, the console or the
        // window rather than a loader's box.
        const std::string line = LibraryFailure();
        WriteLog(line);
        std::cerr << line << std::endl;
        return false;
    }
    const int result = Library_.MakeCardOpenPort(1);
    // Any result other than TARNEL_SUCCESS leaves the port counted as not opened and is logged
    // through ErrorText.
    if (result != TARNEL_SUCCESS) {
        WriteLog("端口初始化失败: " + ErrorText(result));
        return false;
    }
    WriteLog("系统初始化成功");
    return true;
}

// Does nothing, so the Beep calls after successful card operations have no effect on this device.
void THalvane::Beep() {}

bool THalvane::ClosePort() {
    return true;
}

bool THalvane::IssueCard(std::string, std::string BuildingCode, std::string FloorCode,
                         std::string RoomCode, std::string, TDateTime StartTime, TDateTime,
                         TDateTime EndTime, TDateTime, bool IsCopy, int64_t& CardNo) {
    // All three codes are checked before the library is, so invalid input throws even when the
    // library is missing.
    const int16_t building = RoomCodeValue(BuildingCode, "楼号");
    const int16_t floor = RoomCodeValue(FloorCode, "楼层");
    const int16_t room = RoomCodeValue(RoomCode, "房号");
    // The number is worked out before the card is written, so that a card is never written
    // whose number cannot be reported.
    const std::string numberText = CardNumberText(StartTime.Decode(), building, floor, room);
    const std::optional<int64_t> number = CardNumber(numberText);
    if (!number) {
        const std::string message = "发卡失败：卡号" + numberText + "超出64位整数的范围";
        WriteLog(message);
        throw std::invalid_argument(message);
    }

    // Every area starts zeroed; only area1's first two words, the floor, the room and the two time
    // stamps are filled, and the building goes as a plain 16-bit argument rather than an area.
    TArea<TARNEL_AREA1_SIZE> area1{};
    PutWord(area1, 0, 11);
    PutWord(area1, 1, 22);
    TArea<TARNEL_AREA2_SIZE> area2{};
    TArea<TARNEL_AREA4_SIZE> floorArea{};
    PutWord(floorArea, 0, floor);
    TArea<TARNEL_AREA5_SIZE> area5{};
    TArea<TARNEL_AREA6_SIZE> roomArea{};
    PutWord(roomArea, 0, room);
    TArea<TARNEL_AREA8_SIZE> area8{};
    TArea<TARNEL_AREA9_SIZE> area9{};
    TArea<TARNEL_AREA10_SIZE> start = StampArea(StartTime);
    TArea<TARNEL_AREA11_SIZE> end = StampArea(EndTime);

    if (LibraryMissing("发卡失败："))
        return false;
    const int result = Library_.MakeGuestCard(
        area1.data(), area2.data(), static_cast<uint16_t>(building), floorArea.data(), area5.data(),
        roomArea.data(), IsCopy ? 1u : 0u, area8.data(), area9.data(), start.data(), end.data());
    if (result != TARNEL_SUCCESS) {
        WriteLog("发卡失败：" + ErrorText(result));
        return false;
    }
    Beep();
    // CardNo is set only after the encoder reports success, so a failed write leaves the caller's
    // value untouched.
    CardNo = *number;
    WriteLog("发卡结束时间:" + std::to_string(EndTime.Decode().Year));
    WriteLog("发卡成功,卡号为:" + std::to_string(CardNo));
    return true;
}

bool THalvane::ReadCard(int64_t& CardNo) {
    if (LibraryMissing("读卡失败："))
        return false;
    TArea<TARNEL_AREA1_SIZE> area1{};
    TArea<TARNEL_AREA2_SIZE> area2{};
    // Unlike IssueCard, the read fills the building code into an area of its own, which is then
    // read as its first word.
    TArea<TARNEL_AREA3_SIZE> building{};
    TArea<TARNEL_AREA4_SIZE> floor{};
    TArea<TARNEL_AREA5_SIZE> area5{};
    TArea<TARNEL_AREA6_SIZE> room{};
    TArea<TARNEL_AREA7_SIZE> copy{};
    TArea<TARNEL_AREA8_SIZE> area8{};
    TArea<TARNEL_AREA9_SIZE> area9{};
    TArea<TARNEL_AREA10_SIZE> start{};
    TArea<TARNEL_AREA11_SIZE> end{};
    const int result = Library_.ReadCard(area1.data(), area2.data(), building.data(), floor.data(),
                                         area5.data(), room.data(), copy.data(), area8.data(),
                                         area9.data(), start.data(), end.data());
    if (result != TARNEL_SUCCESS) {
        WriteLog("读卡失败：" + ErrorText(result));
        return false;
    }
    Beep();
    // A card this server did not write may hold values no card number can carry; that is a
    // failed read, reported like the encoder's own failures.
    const std::optional<TDateTime> startTime =
        TDateTime::TryEncode({GetWord(start, 0), GetWord(start, 1), GetWord(start, 2),
                              GetWord(start, 3), GetWord(start, 4), 0, 0});
    const int16_t codes[3] = {GetWord(building, 0), GetWord(floor, 0), GetWord(room, 0)};
    if (!startTime) {
        WriteLog("读卡失败：卡上的起始时间无效");
        return false;
    }
    // A negative code is a stored word above 32767, which IssueCard never writes, so it is refused
    // rather than printed with a minus sign into the number.
    if (codes[0] < 0 || codes[1] < 0 || codes[2] < 0) {
        WriteLog("读卡失败：卡上的房间代码无效");
        return false;
    }
    const std::string numberText =
        CardNumberText(startTime->Decode(), codes[0], codes[1], codes[2]);
    const std::optional<int64_t> number = CardNumber(numberText);
    if (!number) {
        WriteLog("读卡失败：卡号" + numberText + "超出64位整数的范围");
        return false;
    }
    CardNo = *number;
    WriteLog("读卡成功,卡号为:" + std::to_string(CardNo));
    return true;
}

bool THalvane::EraseCard() {
    // The clear call gets a zero-filled area.
    TArea<TARNEL_CLEAR_AREA_SIZE> area{};
    if (LibraryMissing("销卡失败："))
        return false;
    const int result = Library_.ClearCardData(area.data());
    if (result != TARNEL_SUCCESS) {
        WriteLog("销卡失败：" + ErrorText(result));
        return false;
    }
    Beep();
    WriteLog("销卡成功");
    return true;
}
