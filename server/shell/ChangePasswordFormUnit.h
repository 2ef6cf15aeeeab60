#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Takes a new administrator password twice and stores it in Option.ini.
class TChangePasswordForm : public QDialog {
    Q_OBJECT
public:
    explicit TChangePasswordForm(QWidget* owner);

private:
    void btnOKClick();

    QLabel* Image1;
    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* edtPswd;
    QLineEdit* edtConfirmPswd;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

// Shown for a password that Option.ini could not give back as typed.
inline constexpr const char* PasswordWouldNotReadBack =
    "此密码保存后无法原样读出（不能由一对引号括起，不能超过2047字节），请重新输入！";

// Shows the password change dialog over owner; the caller asks for the current password first.
void ChangePassword(QWidget* owner);
