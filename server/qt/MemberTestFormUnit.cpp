/*
 * Builds the member card test dialog at fixed positions. Each button calls one MemberTest function
 * and passes the outcome to ShowDialogOutcome. The channel combo's current text is passed to both
 * the read and the write. A read fills the card number and password fields back from what the call
 * returns.
 */
#include "qt/MemberTestFormUnit.h"

#include "member/MemberTestUnit.h"
#include "qt/ShellDialogUnit.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

namespace {

// Unlike a constructing helper, this takes a widget already built, so QComboBox and QLineEdit,
// made without text, fit too; it only names and places it.
template <typename TWidget>
TWidget* Place(TWidget* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

} // namespace

TMemberTestForm::TMemberTestForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MemberTestForm"));
    setWindowTitle(QStringLiteral("测试"));
    setFixedSize(441, 311);
    setFont(TestDialogFont());
    // Replaces the default flags with a dialog showing only a title and close button, with the
    // fixed-size hint for Windows.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    OpenPortBtn =
        Place(new QPushButton(QStringLiteral("打开串口"), this), "OpenPortBtn", 24, 16, 75, 25);
    beepBtn = Place(new QPushButton(QStringLiteral("Beep"), this), "beepBtn", 160, 16, 75, 25);
    ClosePortBtn =
        Place(new QPushButton(QStringLiteral("关闭串口"), this), "ClosePortBtn", 296, 16, 75, 25);
    Label3 = Place(new QLabel(QStringLiteral("类型"), this), "Label3", 94, 83, 32, 13);
    ChannelCmb = Place(new QComboBox(this), "ChannelCmb", 150, 77, 169, 21);
    // Editable, so the operator may type a channel not in the list; currentText then sends that
    // typed text.
    ChannelCmb->setEditable(true);
    // The two channels come from the MemberTest constants, read as UTF-8; the first is selected.
    ChannelCmb->addItems(
        {QString::fromUtf8(MemberTestHotelCard), QString::fromUtf8(MemberTestAllianceCard)});
    ChannelCmb->setCurrentIndex(0);
    Label1 = Place(new QLabel(QStringLiteral("卡号"), this), "Label1", 94, 133, 24, 13);
    CardNoEdit = Place(new QLineEdit(this), "CardNoEdit", 150, 125, 169, 21);
    Label2 = Place(new QLabel(QStringLiteral("密码:"), this), "Label2", 94, 173, 27, 13);
    PasswordEdit = Place(new QLineEdit(this), "PasswordEdit", 150, 165, 169, 21);
    ReadCardBtn =
        Place(new QPushButton(QStringLiteral("读卡"), this), "ReadCardBtn", 118, 221, 75, 25);
    WriteCardBtn =
        Place(new QPushButton(QStringLiteral("写卡"), this), "WriteCardBtn", 238, 221, 75, 25);

    StandOnFieldLine(Label3, ChannelCmb);
    StandOnFieldLine(Label1, CardNoEdit);
    StandOnFieldLine(Label2, PasswordEdit);
    // No button closes the dialog when Enter is pressed in an edit.
    for (QPushButton* button : {OpenPortBtn, beepBtn, ClosePortBtn, ReadCardBtn, WriteCardBtn})
        button->setAutoDefault(false);

    // Tab runs open, close, card number, password, read, write, beep, then channel.
    QWidget::setTabOrder(OpenPortBtn, ClosePortBtn);
    QWidget::setTabOrder(ClosePortBtn, CardNoEdit);
    QWidget::setTabOrder(CardNoEdit, PasswordEdit);
    QWidget::setTabOrder(PasswordEdit, ReadCardBtn);
    QWidget::setTabOrder(ReadCardBtn, WriteCardBtn);
    QWidget::setTabOrder(WriteCardBtn, beepBtn);
    QWidget::setTabOrder(beepBtn, ChannelCmb);

    connect(OpenPortBtn, &QPushButton::clicked, this, &TMemberTestForm::OpenPortBtnClick);
    connect(ClosePortBtn, &QPushButton::clicked, this, &TMemberTestForm::ClosePortBtnClick);
    connect(beepBtn, &QPushButton::clicked, this, &TMemberTestForm::beepBtnClick);
    connect(ReadCardBtn, &QPushButton::clicked, this, &TMemberTestForm::ReadCardBtnClick);
    connect(WriteCardBtn, &QPushButton::clicked, this, &TMemberTestForm::WriteCardBtnClick);
}

// The main window opens the dialog only while a device is installed; the core does nothing
// without one, so a dialog opened some other way never calls through a null device. What a device
// throws is shown in the error box and the dialog stays open.
void TMemberTestForm::OpenPortBtnClick() {
    ShowDialogOutcome(this, MemberTestOpenPort());
}

void TMemberTestForm::ClosePortBtnClick() {
    ShowDialogOutcome(this, MemberTestClosePort());
}

void TMemberTestForm::beepBtnClick() {
    ShowDialogOutcome(this, MemberTestBeep());
}

// read starts with the fields' current text. After MemberTestReadCard, both fields are refreshed
// from read before the outcome is shown, so what the call leaves there is visible behind the
// message.
void TMemberTestForm::ReadCardBtnClick() {
    TMemberTestRead read{CardNoEdit->text().toStdString(), PasswordEdit->text().toStdString()};
    const TDialogOutcome outcome =
        MemberTestReadCard(ChannelCmb->currentText().toStdString(), read);
    CardNoEdit->setText(QString::fromStdString(read.CardNo));
    PasswordEdit->setText(QString::fromStdString(read.Password));
    ShowDialogOutcome(this, outcome);
}

// Only the channel and card number are sent; the password field plays no part in a write.
void TMemberTestForm::WriteCardBtnClick() {
    ShowDialogOutcome(this, MemberTestWriteCard(ChannelCmb->currentText().toStdString(),
                                                CardNoEdit->text().toStdString()));
}

void ShowMemberTestForm() {
    // Made on the stack with no owner and destroyed when exec returns.
    TMemberTestForm form;
    form.exec();
}
