#pragma once

#include "shell/DialogOutcomeUnit.h"

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

// The program's title for its message boxes: the interface mode's title ("CorvelHostra门锁接口"),
// or "Halvane" before a mode is set.
std::wstring ApplicationTitle();

// The standard error box: the error icon, one OK button and the application's title.
void ShowErrorBox(HWND owner, std::string_view utf8Text);

// Shows what the core answered to a dialog's action, in the box the core chose: "提示" with the
// information or the error icon, the error box, or the application's title without an icon.
void ShowDialogOutcome(HWND owner, const TDialogOutcome& outcome);

// Runs an operator's command; an error it raises is shown in the error box and the window that
// asked stays usable.
void RunGuarded(HWND owner, const std::function<void()>& handler);
