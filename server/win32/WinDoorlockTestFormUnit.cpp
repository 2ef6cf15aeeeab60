/*
 * Runs a test dialog for the door-lock functions. It has buttons to open and close the serial port
 * and to beep, fields for building, floor and room codes and a check-in to check-out range, a copy
 * check box, and a card-number field with read and erase buttons. FormCreate fills the two times
 * from DoorlockTestOpening for the present moment. Each button calls one DoorlockTest function and
 * shows its outcome with ShowDialogOutcome, and the dialog stays open after every button. Ids
 * start at 100, so none of them equals IDOK or IDCANCEL.
 */
#include "WinDoorlockTestFormUnit.h"

#include "WinDialogUnit.h"
#include "WinMessageBoxUnit.h"
#include "WinTextUnit.h"
#include "doorlock/DoorlockTestUnit.h"

#include <commctrl.h>

namespace {

enum : int {
    OpenPortBtn = 100,
    beepBtn,
    ClosePortBtn,
    RoomBuildingCodeTxt,
    RoomFloorCodeTxt,
    RoomNoTxt,
    CheckInDateTimeTxt,
    CheckOutDateTimeTxt,
    WriteCardBtn,
    IsCopyCheckBox,
    CardNoTxt,
    ReadCardBtn,
    EraseCardBtn,
    Label1,
    Label2,
    Label3,
    Label4,
    Label7,
    Label8,
};

constexpr DWORD Button = WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD Edit = WS_TABSTOP | ES_AUTOHSCROLL;
// Labels are centred vertically and show any '&' literally instead of underlining the next letter.
constexpr DWORD Label = SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX;

class TDoorlockTestForm final : public TWinDialog {
public:
    TDoorlockTestForm()
        : TWinDialog(
              L"测试", {599, 394}, 11,
              {
                  {OpenPortBtn, WC_BUTTONW, L"打开串口", Button, 144, 24, 75, 25},
                  {beepBtn, WC_BUTTONW, L"Beep", Button, 280, 24, 75, 25},
                  {ClosePortBtn, WC_BUTTONW, L"关闭串口", Button, 424, 24, 75, 25},
                  {Label2, WC_STATICW, L"楼号:", Label, 104, 152, 27, 21},
                  {RoomBuildingCodeTxt, WC_EDITW, L"00", Edit, 160, 152, 71, 21, 0,
                   WS_EX_CLIENTEDGE},
                  {Label3, WC_STATICW, L"楼层:", Label, 248, 152, 27, 21},
                  {RoomFloorCodeTxt, WC_EDITW, L"01", Edit, 280, 152, 71, 21, 0, WS_EX_CLIENTEDGE},
                  {Label4, WC_STATICW, L"房号:", Label, 392, 152, 27, 21},
                  {RoomNoTxt, WC_EDITW, L"01", Edit, 424, 152, 71, 21, 0, WS_EX_CLIENTEDGE},
                  {Label7, WC_STATICW, L"起始时间：", Label, 96, 200, 60, 21},
                  {CheckInDateTimeTxt, WC_EDITW, L"", Edit, 160, 200, 121, 21, 0, WS_EX_CLIENTEDGE},
                  {Label8, WC_STATICW, L"到", Label, 304, 200, 12, 21},
                  {CheckOutDateTimeTxt, WC_EDITW, L"", Edit, 336, 200, 121, 21, 0,
                   WS_EX_CLIENTEDGE},
                  {WriteCardBtn, WC_BUTTONW, L"写卡", Button, 424, 248, 75, 25},
                  {IsCopyCheckBox, WC_BUTTONW, L"复制", WS_TABSTOP | BS_AUTOCHECKBOX, 320, 256, 57,
                   17},
                  {Label1, WC_STATICW, L"卡号", Label, 104, 304, 24, 21},
                  {CardNoTxt, WC_EDITW, L"", Edit, 160, 304, 121, 21, 0, WS_EX_CLIENTEDGE},
                  {ReadCardBtn, WC_BUTTONW, L"读卡", Button, 320, 304, 75, 25},
                  {EraseCardBtn, WC_BUTTONW, L"销卡", Button, 424, 304, 75, 25},
              }) {}

private:
    // Only the two date-time fields are filled here; the room codes keep their defaults from the
    // table.
    void FormCreate() override {
        const TDoorlockTestCard opening = DoorlockTestOpening(TDateTime::Now());
        SetText(CheckInDateTimeTxt, Wide(opening.CheckIn));
        SetText(CheckOutDateTimeTxt, Wide(opening.CheckOut));
    }

    // A device error shows the error box and the dialog stays open.
    bool Command(int id, int notifyCode) override {
        // Only clicks count; other button notifications go back unhandled.
        if (notifyCode != BN_CLICKED)
            return false;
        switch (id) {
        case IDOK:
            // Enter in a field presses no button behind the operator's back.
            return true;
        case OpenPortBtn:
            ShowDialogOutcome(Handle(), DoorlockTestOpenPort());
            return true;
        case beepBtn:
            ShowDialogOutcome(Handle(), DoorlockTestBeep());
            return true;
        case ClosePortBtn:
            ShowDialogOutcome(Handle(), DoorlockTestClosePort());
            return true;
        case EraseCardBtn:
            ShowDialogOutcome(Handle(), DoorlockTestEraseCard());
            return true;
        case ReadCardBtn: {
            std::string cardNo = Utf8(Text(CardNoTxt));
            // cardNo goes in as a non-const string. It is written back to the field before the
            // outcome box appears, whatever the outcome.
            const TDialogOutcome outcome = DoorlockTestReadCard(cardNo);
            SetText(CardNoTxt, Wide(cardNo));
            ShowDialogOutcome(Handle(), outcome);
            return true;
        }
        case WriteCardBtn: {
            // No field is checked here; all five are sent as typed, converted to UTF-8.
            TDoorlockTestCard card;
            card.BuildingCode = Utf8(Text(RoomBuildingCodeTxt));
            card.FloorCode = Utf8(Text(RoomFloorCodeTxt));
            card.RoomCode = Utf8(Text(RoomNoTxt));
            card.CheckIn = Utf8(Text(CheckInDateTimeTxt));
            card.CheckOut = Utf8(Text(CheckOutDateTimeTxt));
            // The copy flag is true only when the box is fully checked.
            card.IsCopy = SendMessageW(Control(IsCopyCheckBox), BM_GETCHECK, 0, 0) == BST_CHECKED;
            ShowDialogOutcome(Handle(), DoorlockTestWriteCard(card));
            return true;
        }
        // Anything else, IDCANCEL included, goes to the base class, so Esc and the close box still
        // close the dialog.
        default:
            return false;
        }
    }
};

} // namespace

// Blocks until the test dialog is closed; its result is not used.
void ShowDoorlockTestForm(HWND owner) {
    TDoorlockTestForm form;
    form.ShowModal(owner);
}
