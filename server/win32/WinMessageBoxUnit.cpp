/*
 * Turns text from the core into Windows message boxes, titling the program's own boxes with the
 * interface mode's title. ShowDialogOutcome picks the box from the outcome's notice, and
 * RunGuarded feeds it the outcome of a command.
 */
#include "WinMessageBoxUnit.h"

#include "WinTextUnit.h"
#include "shell/InterfaceModeUnit.h"

std::wstring ApplicationTitle() {
    const std::string title = InterfaceTitle(InterfaceMode);
    return title.empty() ? std::wstring(L"Halvane") : Wide(title);
}

// With no owner window the box is task-modal, so it still blocks the thread's other windows.
void ShowErrorBox(HWND owner, std::string_view utf8Text) {
    MessageBoxW(owner, Wide(utf8Text).c_str(), ApplicationTitle().c_str(),
                MB_OK | MB_ICONERROR | (owner ? 0 : MB_TASKMODAL));
}

void ShowDialogOutcome(HWND owner, const TDialogOutcome& outcome) {
    const std::wstring text = Wide(outcome.Text);
    switch (outcome.Notice) {
    // None shows nothing; Error goes through ShowErrorBox, so it too becomes task-modal when there
    // is no owner.
    case TDialogNotice::None:
        return;
    case TDialogNotice::Information:
        MessageBoxW(owner, text.c_str(), Wide(DialogPromptTitle).c_str(),
                    MB_OK | MB_ICONINFORMATION);
        return;
    case TDialogNotice::Refusal:
        MessageBoxW(owner, text.c_str(), Wide(DialogPromptTitle).c_str(), MB_OK | MB_ICONERROR);
        return;
    case TDialogNotice::Error:
        ShowErrorBox(owner, outcome.Text);
        return;
    case TDialogNotice::Message:
        MessageBoxW(owner, text.c_str(), ApplicationTitle().c_str(), MB_OK);
        return;
    }
}

void RunGuarded(HWND owner, const std::function<void()>& handler) {
    ShowDialogOutcome(owner, RunDialogOperation(handler));
}
