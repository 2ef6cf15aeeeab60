#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The operator's dialog for trying the member-card device by hand. Every button forwards to
// one operation of MemberTestUnit.
class TMemberTestForm : public QDialog {
    Q_OBJECT

public:
    explicit TMemberTestForm(QWidget* parent = nullptr);

    QPushButton* OpenPortBtn;
    QPushButton* beepBtn;
    QPushButton* ClosePortBtn;
    QLabel* Label3;
    QComboBox* ChannelCmb;
    QLabel* Label1;
    QLineEdit* CardNoEdit;
    QLabel* Label2;
    QLineEdit* PasswordEdit;
    QPushButton* ReadCardBtn;
    QPushButton* WriteCardBtn;

public slots:
    void OpenPortBtnClick();
    void ClosePortBtnClick();
    void beepBtnClick();
    void ReadCardBtnClick();
    void WriteCardBtnClick();
};

// The Test action of the member-card interface: a fresh dialog without owner, shown modally and
// freed when it closes.
void ShowMemberTestForm();
