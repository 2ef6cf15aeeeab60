#pragma once

#include <QString>

#include <functional>

class QWidget;

// How every window shows an error that one of its handlers raised: the toolkit's error message
// box, titled with the application's title, over the window whose handler failed.

// The title of the running interface mode, e.g. "CorvelHostra门锁接口"; the program's name
// before a mode is set. Message boxes that speak for the program carry it.
QString ApplicationTitle();

// A modal error box with `text` and one OK button.
void ShowErrorBox(QWidget* parent, const QString& text);

// Runs one handler of a window; whatever it throws is shown in the error box and goes no
// further, so the window stays usable. An exception must never leave a Qt event handler: the
// toolkit cannot unwind through its event loop and the program would end.
void RunGuarded(QWidget* parent, const std::function<void()>& handler);
