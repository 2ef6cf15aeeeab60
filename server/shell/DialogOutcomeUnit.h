#pragma once

#include <functional>
#include <string>

// What a dialog shows after it handed an operator's action to the core. The core decides the
// text and the kind of box; every window front end draws it its own way, so that each shows the
// operator exactly the same.
enum class TDialogNotice {
    None,        // nothing to show
    Information, // the "提示" box with the information icon
    Refusal,     // the "提示" box with the error icon: the entry was refused
    Error,       // the error box titled with the mode's title: an operation failed
    Message,     // a box titled with the mode's title, no icon: text for the operator to read
};

// The title of the Information and Refusal boxes.
inline constexpr const char* DialogPromptTitle = "提示";

// Shown when an operation raised something that is no std::exception.
inline constexpr const char* UnknownErrorText = "发生未知错误。";

struct TDialogOutcome {
    TDialogNotice Notice = TDialogNotice::None;
    std::string Text;
    // The dialog has done its work and closes once the operator has seen the notice; otherwise
    // it stays open for another try.
    bool Close = false;
};

// Runs one operation a dialog asked for; what it throws becomes an Error outcome and goes no
// further, so the dialog stays usable (a device supplied by an installation may throw anything).
TDialogOutcome RunDialogOperation(const std::function<void()>& operation);
