/*
 * Builds the door-lock test dialog from controls at fixed pixel positions. Each button calls one
 * DoorlockTest function and hands its outcome to ShowDialogOutcome. FormCreate seeds the two time
 * fields from DoorlockTestOpening. A write gathers every field's raw text and the copy box into a
 * TDoorlockTestCard. A read writes the card number back into its field.
 */
#include "qt/DoorlockTestFormUnit.h"

#include "doorlock/DoorlockTestUnit.h"
#include "qt/ShellDialogUnit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>
#include <string>

namespace {

// T must have a (text, parent) constructor, which QPushButton, QLabel, QLineEdit and QCheckBox all
// have; the empty default text leaves an edit blank. The parent owns the control.
template <typename T>
T* Place(QWidget* parent, const char* name, int x, int y, int width, int height,
         const QString& text = {}) {
    auto* control = new T(text, parent);
    // The object names passed in are plain ASCII literals, so Latin-1 conversion keeps them
    // intact.
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(x, y, width, height);
    return control;
}

} // namespace

TDoorlockTestForm::TDoorlockTestForm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("DoorlockTestForm"));
    setWindowTitle(QStringLiteral("测试"));
    setFixedSize(599, 394);
    setFont(TestDialogFont());

    OpenPortBtn = Place<QPushButton>(this, "OpenPortBtn", 144, 24, 75, 25, "打开串口");
    beepBtn = Place<QPushButton>(this, "beepBtn", 280, 24, 75, 25, "Beep");
    ClosePortBtn = Place<QPushButton>(this, "ClosePortBtn", 424, 24, 75, 25, "关闭串口");
    Label2 = Place<QLabel>(this, "Label2", 104, 152, 27, 13, "楼号:");
    // The room fields start as "00", "01", "01", so a card can be written without typing a room.
    RoomBuildingCodeTxt = Place<QLineEdit>(this, "RoomBuildingCodeTxt", 160, 152, 71, 21, "00");
    Label3 = Place<QLabel>(this, "Label3", 248, 152, 27, 13, "楼层:");
    RoomFloorCodeTxt = Place<QLineEdit>(this, "RoomFloorCodeTxt", 280, 152, 71, 21, "01");
    Label4 = Place<QLabel>(this, "Label4", 392, 152, 27, 13, "房号:");
    RoomNoTxt = Place<QLineEdit>(this, "RoomNoTxt", 424, 152, 71, 21, "01");
    Label7 = Place<QLabel>(this, "Label7", 96, 200, 60, 13, "起始时间：");
    // Left empty here; FormCreate fills both time fields at the end of the constructor.
    CheckInDateTimeTxt = Place<QLineEdit>(this, "CheckInDateTimeTxt", 160, 200, 121, 21);
    Label8 = Place<QLabel>(this, "Label8", 304, 200, 12, 13, "到");
    CheckOutDateTimeTxt = Place<QLineEdit>(this, "CheckOutDateTimeTxt", 336, 200, 121, 21);
    WriteCardBtn = Place<QPushButton>(this, "WriteCardBtn", 424, 248, 75, 25, "写卡");
    IsCopyCheckBox = Place<QCheckBox>(this, "IsCopyCheckBox", 320, 256, 57, 17, "复制");
    Label1 = Place<QLabel>(this, "Label1", 104, 312, 24, 13, "卡号");
    CardNoTxt = Place<QLineEdit>(this, "CardNoTxt", 160, 304, 121, 21);
    ReadCardBtn = Place<QPushButton>(this, "ReadCardBtn", 320, 304, 75, 25, "读卡");
    EraseCardBtn = Place<QPushButton>(this, "EraseCardBtn", 424, 304, 75, 25, "销卡");

    StandOnFieldLine(Label2, RoomBuildingCodeTxt);
    StandOnFieldLine(Label3, RoomFloorCodeTxt);
    StandOnFieldLine(Label4, RoomNoTxt);
    StandOnFieldLine(Label7, CheckInDateTimeTxt);
    StandOnFieldLine(Label8, CheckOutDateTimeTxt);
    StandOnFieldLine(Label1, CardNoTxt);

    // Enter in a field must not press a button behind the operator's back.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);

    connect(OpenPortBtn, &QPushButton::clicked, this, &TDoorlockTestForm::OpenPortBtnClick);
    connect(beepBtn, &QPushButton::clicked, this, &TDoorlockTestForm::beepBtnClick);
    connect(ClosePortBtn, &QPushButton::clicked, this, &TDoorlockTestForm::ClosePortBtnClick);
    connect(WriteCardBtn, &QPushButton::clicked, this, &TDoorlockTestForm::WriteCardBtnClick);
    connect(ReadCardBtn, &QPushButton::clicked, this, &TDoorlockTestForm::ReadCardBtnClick);
    connect(EraseCardBtn, &QPushButton::clicked, this, &TDoorlockTestForm::EraseCardBtnClick);

    // The current time is passed in; FormCreate takes it as a parameter, so any instant can be
    // given.
    FormCreate(TDateTime::Now());
}

// The strings DoorlockTestOpening returns are shown as they are; the operator may edit them before
// writing.
void TDoorlockTestForm::FormCreate(TDateTime now) {
    const TDoorlockTestCard opening = DoorlockTestOpening(now);
    CheckInDateTimeTxt->setText(QString::fromStdString(opening.CheckIn));
    CheckOutDateTimeTxt->setText(QString::fromStdString(opening.CheckOut));
}

void TDoorlockTestForm::OpenPortBtnClick() {
    ShowDialogOutcome(this, DoorlockTestOpenPort());
}

void TDoorlockTestForm::beepBtnClick() {
    ShowDialogOutcome(this, DoorlockTestBeep());
}

void TDoorlockTestForm::ClosePortBtnClick() {
    ShowDialogOutcome(this, DoorlockTestClosePort());
}

// Every field is read as typed with no checks here; any validation of codes or times is left to
// DoorlockTestWriteCard.
void TDoorlockTestForm::WriteCardBtnClick() {
    TDoorlockTestCard card;
    card.BuildingCode = RoomBuildingCodeTxt->text().toStdString();
    card.FloorCode = RoomFloorCodeTxt->text().toStdString();
    card.RoomCode = RoomNoTxt->text().toStdString();
    card.CheckIn = CheckInDateTimeTxt->text().toStdString();
    card.CheckOut = CheckOutDateTimeTxt->text().toStdString();
    card.IsCopy = IsCopyCheckBox->isChecked();
    ShowDialogOutcome(this, DoorlockTestWriteCard(card));
}

void TDoorlockTestForm::ReadCardBtnClick() {
    // cardNo starts as the field's text, and the field is refreshed from it before the outcome box
    // opens.
    std::string cardNo = CardNoTxt->text().toStdString();
    const TDialogOutcome outcome = DoorlockTestReadCard(cardNo);
    CardNoTxt->setText(QString::fromStdString(cardNo));
    ShowDialogOutcome(this, outcome);
}

void TDoorlockTestForm::EraseCardBtnClick() {
    ShowDialogOutcome(this, DoorlockTestEraseCard());
}

void ShowDoorlockTestForm() {
    // Made with no owner and freed by the unique_ptr when exec returns.
    auto form = std::make_unique<TDoorlockTestForm>(nullptr);
    form->exec();
}
