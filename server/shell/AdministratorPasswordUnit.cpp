#include "shell/AdministratorPasswordUnit.h"

#include "shell/IniFileUnit.h"
#include "shell/SysOptionUnit.h"

#include <exception>

std::string TrimPassword(std::string_view entered) {
    // Every character up to U+0020 is one byte in UTF-8, and no byte of a longer character is
    // in that range, so trimming bytes trims characters.
    size_t first = 0;
    size_t last = entered.size();
    while (first < last && static_cast<unsigned char>(entered[first]) <= 0x20)
        ++first;
    while (last > first && static_cast<unsigned char>(entered[last - 1]) <= 0x20)
        --last;
    return std::string(entered.substr(first, last - first));
}

TDialogOutcome CheckAdministratorPassword(std::string_view entered) {
    if (SysOption && TrimPassword(entered) == SysOption->Password)
        return {TDialogNotice::None, {}, true};
    return {TDialogNotice::Refusal, WrongPasswordText, false};
}

TDialogOutcome ChangeAdministratorPassword(std::string_view entered, std::string_view confirmed) {
    const std::string password = TrimPassword(entered);
    if (password != TrimPassword(confirmed))
        return {TDialogNotice::Refusal, PasswordMismatchText, false};
    if (!TIniFile::ReadsBack(password))
        // Stored as typed, it would come back otherwise after a restart and lock the
        // administrator out.
        return {TDialogNotice::Refusal, PasswordWouldNotReadBack, false};
    if (!SysOption)
        return {};
    const std::string previous = SysOption->Password;
    SysOption->Password = password;
    try {
        SysOption->Save();
    } catch (const std::exception& error) {
        // The prompt must keep asking for the password the file holds: the old one when its key
        // could not be written, the new one when a later key failed after it.
        SysOption->Password =
            TIniFile(SysOption->FileName).ReadString("SysOption", "Password", previous);
        return {TDialogNotice::Error, error.what(), false};
    }
    return {TDialogNotice::Information, PasswordChangedText, true};
}
