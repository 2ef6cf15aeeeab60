#pragma once

#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/TarnelLibraryUnit.h"

#include <filesystem>
#include <string>
#include <vector>

// The door-lock device of this server: the lock vendor's encoder library (Tarnel.dll,
// libtarnel.so), loaded when the device is made. It keeps no state; the encoder's state lives in
// the library. A library that cannot be loaded is an encoder that failed to open: OpenPort says
// why, and every card operation fails as the device's failure.
class THalvane : public TBaseDoorlock {
public:
    // The library where the program finds it, beside the executable.
    THalvane();
    // The library from the first of these files that exists.
    explicit THalvane(const std::vector<std::filesystem::path>& libraryFiles);

    void ShowOptionDialog() override;
    bool OpenPort() override;
    void Beep() override;
    bool ClosePort() override;
    // Throws std::invalid_argument, before the encoder is touched and after logging why, when a
    // code is no integer in 0..32767 or the card number would not fit a signed 64-bit integer.
    bool IssueCard(std::string RegisterId, std::string BuildingCode, std::string FloorCode,
                   std::string RoomCode, std::string GuestName, TDateTime StartTime,
                   TDateTime StartTime2, TDateTime EndTime, TDateTime EndTime2, bool IsCopy,
                   int64_t& CardNo) override;
    bool ReadCard(int64_t& CardNo) override;
    bool EraseCard() override;

    // The line OpenPort logged about the library, empty while it is loaded.
    std::string LibraryFailure() const;

private:
    // Logs that `operation` cannot reach the encoder when the library is not loaded.
    bool LibraryMissing(const char* operation) const;

    TTarnelLibrary Library_;
};

// The line about the encoder library of the active door-lock device when it could not be loaded;
// empty when it was, or when the device is another.
std::string DoorlockLibraryFailure();

// The operator's text for a library result code other than 1.
std::string ErrorText(int code);
