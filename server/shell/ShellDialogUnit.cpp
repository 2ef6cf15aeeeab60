/*
 * Gives the shell's Qt dialogs one font family at fixed pixel sizes, places a label level with a
 * field, and provides a modal prompt and password trimming.
 */
#include "shell/ShellDialogUnit.h"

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
    // Only the family changes; the application's size stays.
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
    // The label takes the field's top and height, and grows to its size hint but never shrinks.
    label->setGeometry(label->x(), field->y(), std::max(label->width(), label->sizeHint().width()),
                       field->height());
}

void ShowPrompt(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, "提示", text, QMessageBox::Ok, parent);
    box.exec();
}

// Strips code units up to U+0020 from both ends: " pw\t" gives "pw", and all-blank text gives
// empty.
QString TrimPassword(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= 0x20)
        ++first;
    while (last > first && text[last - 1].unicode() <= 0x20)
        --last;
    return text.mid(first, last - first);
}
