/*
 * Builds the dialog that takes a new administrator password twice and stores it. The layout is
 * fixed in pixels, with two masked edits and OK and Cancel buttons. OK trims both entries and
 * refuses them when they differ or when Option.ini could not give the text back. Otherwise it puts
 * the password into SysOption and saves. If the save fails, the password in force falls back to
 * what the file now holds.
 */
#include "shell/ChangePasswordFormUnit.h"

#include "shell/ErrorBoxUnit.h"
#include "shell/IniFileUnit.h"
#include "shell/ShellDialogUnit.h"
#include "shell/SysOptionUnit.h"
#include "shell/icons/ShellIconsUnit.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <stdexcept>

namespace {

// Each edit sits at x 164 and is 164 by 22 pixels; only its top differs, so the two rows line up
// under their labels.
QLineEdit* NewPasswordEdit(const char* name, int top, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(164, top, 164, 22);
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet("lineedit-password-character: 42"); // '*' in every style
    return edit;
}

} // namespace

TChangePasswordForm::TChangePasswordForm(QWidget* owner) : QDialog(owner) {
    setObjectName("ChangePasswordForm");
    setWindowTitle("更改管理员密码");
    setFont(ShellDialogFont());
    setFixedSize(346, 163);

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(16, 22, 48, 48);
    Image1->setPixmap(PadlockPicture(48));

    Label1 = new QLabel("新密码：", this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(80, 26, 80, 20);
    Label2 = new QLabel("新密码确认：", this);
    Label2->setObjectName("Label2");
    Label2->setGeometry(80, 62, 80, 20);

    edtPswd = NewPasswordEdit("edtPswd", 25, this);
    edtConfirmPswd = NewPasswordEdit("edtConfirmPswd", 61, this);

    btnOK = new QPushButton(OkGlyph(), "确定", this);
    btnOK->setObjectName("btnOK");
    btnOK->setGeometry(172, 120, 75, 25);
    // Enter in either edit clicks OK, so the entries are checked the same way as with the mouse.
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &TChangePasswordForm::btnOKClick);

    btnCancel = new QPushButton(CancelGlyph(), "取消", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(253, 120, 75, 25);
    // Cancel closes the dialog without touching SysOption or the file.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(edtPswd, edtConfirmPswd);
    setTabOrder(edtConfirmPswd, btnOK);
    setTabOrder(btnOK, btnCancel);
    edtPswd->setFocus();
}

void TChangePasswordForm::btnOKClick() {
    // Both entries are trimmed the same way before the comparison, so a stray trailing space in
    // only one of them does not count as a mismatch.
    const QString password = TrimPassword(edtPswd->text());
    if (password != TrimPassword(edtConfirmPswd->text())) {
        ShowPrompt(this, QMessageBox::Critical, "您两次输入的密码不一致，请重新输入！");
        return;
    }
    if (!TIniFile::ReadsBack(password.toStdString())) {
        // Stored as typed, it would come back otherwise after a restart and lock the
        // administrator out.
        ShowPrompt(this, QMessageBox::Critical, PasswordWouldNotReadBack);
        return;
    }
    // With no settings loaded the dialog stays open and shows nothing.
    if (!SysOption)
        return;
    const std::string previous = SysOption->Password;
    // SysOption has to hold the new password before Save runs.
    SysOption->Password = password.toStdString();
    try {
        SysOption->Save();
    } catch (const std::exception& error) {
        // The prompt must keep asking for the password the file holds: the old one when its key
        // could not be written, the new one when a later key failed after it.
        SysOption->Password =
            TIniFile(SysOption->FileName).ReadString("SysOption", "Password", previous);
        ShowErrorBox(this, QString::fromUtf8(error.what()));
        return;
    }
    ShowPrompt(this, QMessageBox::Information, "管理员密码更改成功！");
    // The dialog closes only after a successful save.
    accept();
}

void ChangePassword(QWidget* owner) {
    TChangePasswordForm form(owner);
    // Runs modally; the form lives on the stack and is destroyed when exec returns.
    form.exec();
}
