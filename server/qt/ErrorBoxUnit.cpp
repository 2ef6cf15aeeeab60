/*
 * Shows errors in a critical message box titled with the running mode's title. RunGuarded wraps a
 * handler so that any exception ends in that box and is not passed on.
 */
#include "qt/ErrorBoxUnit.h"

#include "shell/InterfaceModeUnit.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

QString ApplicationTitle() {
    const QString title = QString::fromStdString(InterfaceTitle(InterfaceMode));
    // An empty mode title falls back to the Qt application name.
    return title.isEmpty() ? QApplication::applicationName() : title;
}

void ShowErrorBox(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("ErrorMessageBox"));
    box.exec();
}

void RunGuarded(QWidget* parent, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        // The exception's what() text is read as UTF-8.
        ShowErrorBox(parent, QString::fromUtf8(error.what()));
    } catch (...) {
        // A device supplied by an installation may throw anything.
        ShowErrorBox(parent, QStringLiteral("发生未知错误。"));
    }
}
