/*
 * Builds the fonts and message boxes that the program's windows share. InterfaceFont makes the one
 * family at a pixel size, and the two dialog fonts are fixed sizes of it. ShowDialogOutcome picks
 * a box for each TDialogNotice: ShowPrompt for information and refusals, the error box for errors,
 * and a plain box with the application title for messages.
 */
#include "qt/ShellDialogUnit.h"

#include "qt/ErrorBoxUnit.h"

#include <QApplication>
#include <QLabel>

#include <algorithm>

QFont InterfaceFont(int pixelSize) {
    QFont font(QString::fromLatin1(InterfaceFontFamily));
    font.setPixelSize(pixelSize);
    return font;
}

void UseInterfaceFont() {
    QFont font = QApplication::font();
    // Only the family list is replaced, so the application's size and style stay as they were.
    font.setFamilies({QString::fromLatin1(InterfaceFontFamily)});
    QApplication::setFont(font);
}

QFont ShellDialogFont() {
    return InterfaceFont(12);
}

QFont TestDialogFont() {
    return InterfaceFont(11);
}

void StandOnFieldLine(QLabel* label, const QWidget* field) {
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The left edge is kept, while the top and height are taken from the field. The width is the
    // larger of the designed width and the caption's size hint; for example, a label designed 40
    // wide whose caption needs 52 becomes 52 wide.
    label->setGeometry(label->x(), field->y(), std::max(label->width(), label->sizeHint().width()),
                       field->height());
}

void ShowPrompt(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, QString::fromUtf8(DialogPromptTitle), text, QMessageBox::Ok, parent);
    box.exec();
}

void ShowDialogOutcome(QWidget* parent, const TDialogOutcome& outcome) {
    const QString text = QString::fromStdString(outcome.Text);
    switch (outcome.Notice) {
    case TDialogNotice::None:
        return;
    case TDialogNotice::Information:
        ShowPrompt(parent, QMessageBox::Information, text);
        return;
    case TDialogNotice::Refusal:
        ShowPrompt(parent, QMessageBox::Critical, text);
        return;
    case TDialogNotice::Error:
        ShowErrorBox(parent, text);
        return;
    case TDialogNotice::Message: {
        QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok, parent);
        // The object name is what lets this plain box be found among the window's children.
        box.setObjectName(QStringLiteral("MessageBox"));
        box.exec();
        return;
    }
    }
}
