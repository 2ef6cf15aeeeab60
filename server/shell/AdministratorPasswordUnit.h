#pragma once

#include "shell/DialogOutcomeUnit.h"

#include <string>
#include <string_view>

// The administrator password of Option.ini as the window front ends ask for it and change it.
// It guards the Options action, the password change and closing the window.

// An entry without the leading and trailing spaces and control characters (every character up
// to U+0020) that an operator may have typed by accident. Inner ones, and wider blanks such as
// the full-width space, stay.
std::string TrimPassword(std::string_view entered);

inline constexpr const char* WrongPasswordText = "密码错误 ！";

// Whether `entered` (UTF-8, as typed) is the current password of SysOption, compared case
// sensitively after trimming. Refused with WrongPasswordText; refused too while no settings are
// loaded.
TDialogOutcome CheckAdministratorPassword(std::string_view entered);

inline constexpr const char* PasswordMismatchText = "您两次输入的密码不一致，请重新输入！";
// Shown for a password that Option.ini could not give back as typed.
inline constexpr const char* PasswordWouldNotReadBack =
    "此密码保存后无法原样读出（不能由一对引号括起，不能超过2047字节），请重新输入！";
inline constexpr const char* PasswordChangedText = "管理员密码更改成功！";

// Makes the trimmed `entered` the password of SysOption and saves Option.ini, when `confirmed`
// trims to the same text and the file will give it back as typed. When the save fails the
// password in force is the one the file now holds (the old one when its key could not be
// written), and the error is the outcome. Nothing happens while no settings are loaded.
TDialogOutcome ChangeAdministratorPassword(std::string_view entered, std::string_view confirmed);
