/*
 * Builds the modal dialog where the operator types a new administrator password twice. Pressing OK
 * hands both texts to ChangeAdministratorPassword and shows the returned outcome; the dialog
 * closes only when that outcome asks it to. Cancel rejects. ChangePassword runs the form modally
 * on the stack.
 */
#include "qt/ChangePasswordFormUnit.h"

#include "qt/ShellDialogUnit.h"
#include "qt/icons/ShellIconsUnit.h"
#include "shell/AdministratorPasswordUnit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Makes a masked edit in the column both password fields share, so only the top differs between
// them; the parent dialog owns the edit and frees it with itself.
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
    // As the default button, OK is pressed by Enter in either edit.
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &TChangePasswordForm::btnOKClick);

    btnCancel = new QPushButton(CancelGlyph(), "取消", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(253, 120, 75, 25);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Tab runs through both edits, then OK, then Cancel; focus starts in the first edit.
    setTabOrder(edtPswd, edtConfirmPswd);
    setTabOrder(edtConfirmPswd, btnOK);
    setTabOrder(btnOK, btnCancel);
    edtPswd->setFocus();
}

// Both texts go to ChangeAdministratorPassword as typed; the dialog does not compare them itself.
// The outcome is shown in every case, and while Close is false the dialog stays open with what was
// typed.
void TChangePasswordForm::btnOKClick() {
    const TDialogOutcome outcome = ChangeAdministratorPassword(
        edtPswd->text().toStdString(), edtConfirmPswd->text().toStdString());
    ShowDialogOutcome(this, outcome);
    if (outcome.Close)
        accept();
}

// The result of exec is not used; the form is destroyed when this returns.
void ChangePassword(QWidget* owner) {
    TChangePasswordForm form(owner);
    form.exec();
}
