#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// What one run of halvane-pms is asked to do, checked so that every request it builds is one the
// server can serve.

enum class TPmsAction { Issue, Read, Erase, MemberRead, MemberWrite, Police, Send };

// The interface mode a request belongs to decides the port a run goes to by default.
constexpr uint16_t DoorlockDefaultPort = 8886;
constexpr uint16_t MemberDefaultPort = 8883;
constexpr uint16_t PoliceDefaultPort = 8885;

struct TPmsCommand {
    TPmsAction Action = TPmsAction::Read;
    std::string Host = "127.0.0.1";
    uint16_t Port = DoorlockDefaultPort;
    // 0 waits without limit.
    double TimeoutSeconds = 30;
    bool RawXml = false;

    // issue: the three codes exactly as given, the date and time texts as the server reads them.
    std::string RegisterId;
    std::string BuildingCode, FloorCode, RoomCode;
    std::string GuestName;
    std::string CheckInDate, CheckInTime, CheckOutDate, CheckOutTime;
    bool IsCopy = false;

    // member read and write
    int Flag = 0;
    std::optional<int> Channel;
    std::string CardNo, SecondValue, ThirdValue, FourthValue;

    // send: a file name, or "-" for standard input
    std::string RequestFile = "-";
};

// A command line that names no valid run; the text says what is wrong.
class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the command line asks for: a run, or a text to print before ending at once.
struct TParsedCommandLine {
    std::optional<TPmsCommand> Command;
    std::string Text; // --help or --version
};

// Throws TUsageError.
TParsedCommandLine ParsePmsCommandLine(const std::vector<std::string>& args);

extern const char* const PmsUsage;
