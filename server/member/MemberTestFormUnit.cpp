/*
 * Builds the Qt test dialog for the member-card device. It has port and beep buttons, a card-kind
 * combo box, card number and password edits, and read and write buttons, all at fixed pixel
 * positions. Each button's slot runs its call on the global MemberCard through RunGuarded, and the
 * combo box's current text picks the channel. A read fills the two edits with what the device
 * handed out; a write sends the card number edit with three empty values. ShowMemberTestForm runs
 * the dialog modally.
 */
#include "MemberTestFormUnit.h"

#include "member/BaseMemberUnit.h"
#include "shell/ErrorBoxUnit.h"
#include "shell/ShellDialogUnit.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

namespace {

// Compared by text with the editable combo box, so only this exact text selects channel -1.
const char* const HotelCardKind = "酒店会员卡";

// Sets the object name and fixed geometry and hands the same widget back with its own type, so the
// result can be stored straight into a typed member.
template <typename TWidget>
TWidget* Place(TWidget* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// A null output from the device becomes an empty QString; other texts are read as UTF-8.
QString Text(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

} // namespace

TMemberTestForm::TMemberTestForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MemberTestForm"));
    setWindowTitle(QStringLiteral("测试"));
    setFixedSize(441, 311);
    setFont(TestDialogFont());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    OpenPortBtn =
        Place(new QPushButton(QStringLiteral("打开串口"), this), "OpenPortBtn", 24, 16, 75, 25);
    beepBtn = Place(new QPushButton(QStringLiteral("Beep"), this), "beepBtn", 160, 16, 75, 25);
    ClosePortBtn =
        Place(new QPushButton(QStringLiteral("关闭串口"), this), "ClosePortBtn", 296, 16, 75, 25);
    Label3 = Place(new QLabel(QStringLiteral("类型"), this), "Label3", 94, 83, 32, 13);
    ChannelCmb = Place(new QComboBox(this), "ChannelCmb", 150, 77, 169, 21);
    ChannelCmb->setEditable(true);
    // The hotel card comes first, so the default index 0 selects channel -1.
    ChannelCmb->addItems({QString::fromUtf8(HotelCardKind), QStringLiteral("Corvel联盟卡")});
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

    // Tab runs from the port buttons through the edits, read and write, then Beep, and ends on the
    // combo box.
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

// Any text other than the hotel card's, whether the alliance item or something typed, gives
// channel 11.
int TMemberTestForm::ChannelOf(const QString& cardKind) {
    return cardKind == QString::fromUtf8(HotelCardKind) ? -1 : 11;
}

// The main window opens the dialog only while a device is installed; the checks below keep a
// dialog opened some other way from calling through a null device. What a device throws is shown
// in the error box and the dialog stays open.
void TMemberTestForm::OpenPortBtnClick() {
    RunGuarded(this, [] {
        if (MemberCard)
            MemberCard->OpenPort();
    });
}

void TMemberTestForm::ClosePortBtnClick() {
    RunGuarded(this, [] {
        if (MemberCard)
            MemberCard->ClosePort();
    });
}

void TMemberTestForm::beepBtnClick() {
    RunGuarded(this, [] {
        if (MemberCard)
            MemberCard->Beep();
    });
}

void TMemberTestForm::ReadCardBtnClick() {
    RunGuarded(this, [this] {
        if (!MemberCard)
            return;
        // Read on each click, so text typed into the combo box takes effect at once.
        const int channel = ChannelOf(ChannelCmb->currentText());
        // The outputs start as empty text, so a device that sets none leaves both edits cleared.
        const char* cardNo = "";
        const char* password = "";
        const char* expireDate = "";
        const char* guestName = "";
        const char* score = "";
        // The result does not matter here: the edits show whatever the device handed out.
        MemberCard->ReadCard(false, cardNo, password, expireDate, guestName, score, channel);
        CardNoEdit->setText(Text(cardNo));
        PasswordEdit->setText(Text(password));
    });
}

void TMemberTestForm::WriteCardBtnClick() {
    RunGuarded(this, [this] {
        if (!MemberCard)
            return;
        const int channel = ChannelOf(ChannelCmb->currentText());
        // The card number goes to the device as UTF-8; the other three values are always empty.
        MemberCard->WriteCard(CardNoEdit->text().toStdString(), std::string(), std::string(),
                              std::string(), channel);
    });
}

// The form has no parent and lives on the stack; exec blocks until it closes.
void ShowMemberTestForm() {
    TMemberTestForm form;
    form.exec();
}
