#pragma once

#include "shell/DialogOutcomeUnit.h"

#include <QFont>
#include <QMessageBox>
#include <QString>

class QLabel;
class QWidget;

// What the program's windows share: their font, their message boxes, how a label stands beside
// its field.

// Every window writes in this one family, which has the Chinese and the Latin captions alike, so
// that no window mixes a serif fallback with a sans one.
inline constexpr const char* InterfaceFontFamily = "Noto Sans CJK SC";

// The interface family at `pixelSize`.
QFont InterfaceFont(int pixelSize);

// Gives the whole application the interface family at its own size, so that windows without a
// font of their own (the main window, its menus, message boxes) use it too.
void UseInterfaceFont();

// The password and About dialogs' 12-pixel font.
QFont ShellDialogFont();

// The test dialogs' 11-pixel font.
QFont TestDialogFont();

// Puts a label's caption on the line of its field's text. A field centres its text line in its
// height; the label spans the same rows and centres its caption the same way, so both read on
// one line whatever the font's line height. The left edge stays; the label is as wide as its
// caption needs, never narrower than designed.
void StandOnFieldLine(QLabel* label, const QWidget* field);

// A modal message box titled "提示" with one OK button.
void ShowPrompt(QWidget* parent, QMessageBox::Icon icon, const QString& text);

// Shows what the core answered to a dialog's action over `parent`: the "提示" box, the error
// box, or a plain box titled with the mode's title; nothing for TDialogNotice::None.
void ShowDialogOutcome(QWidget* parent, const TDialogOutcome& outcome);
