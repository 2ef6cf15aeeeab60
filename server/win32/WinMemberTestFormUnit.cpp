/*
 * Builds the member-card test dialog from a control table and wires each button to one call of the
 * member core, showing that call's outcome in the box the core chose. FormCreate fills the
 * card-kind combo box once the dialog exists. Command then turns each click into a single device
 * call. It reads the edits and the combo box's text as UTF-8 and, after a card read, writes the
 * values read back into the edits. ShowMemberTestForm is the one way in from outside, since the
 * dialog class is local to this file.
 */
#include "WinMemberTestFormUnit.h"

#include "WinDialogUnit.h"
#include "WinMessageBoxUnit.h"
#include "WinTextUnit.h"
#include "member/MemberTestUnit.h"

#include <commctrl.h>

namespace {

// Control and Text find each control by its id here, so every entry of the table below needs its
// own distinct id.
enum : int {
    OpenPortBtn = 100,
    ClosePortBtn,
    CardNoEdit,
    PasswordEdit,
    ReadCardBtn,
    WriteCardBtn,
    beepBtn,
    ChannelCmb,
    Label1,
    Label2,
    Label3,
};

constexpr DWORD Button = WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD Edit = WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD Label = SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX;

// The table is in tab order.
class TMemberTestForm final : public TWinDialog {
public:
    TMemberTestForm()
        : TWinDialog(
              L"测试", {441, 311}, 11,
              {
                  {OpenPortBtn, WC_BUTTONW, L"打开串口", Button, 24, 16, 75, 25},
                  {ClosePortBtn, WC_BUTTONW, L"关闭串口", Button, 296, 16, 75, 25},
                  {CardNoEdit, WC_EDITW, L"", Edit, 150, 125, 169, 21, 0, WS_EX_CLIENTEDGE},
                  {PasswordEdit, WC_EDITW, L"", Edit, 150, 165, 169, 21, 0, WS_EX_CLIENTEDGE},
                  {ReadCardBtn, WC_BUTTONW, L"读卡", Button, 118, 221, 75, 25},
                  {WriteCardBtn, WC_BUTTONW, L"写卡", Button, 238, 221, 75, 25},
                  {beepBtn, WC_BUTTONW, L"Beep", Button, 160, 16, 75, 25},
                  {ChannelCmb, WC_COMBOBOXW, L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN, 150, 77,
                   169, 21},
                  {Label3, WC_STATICW, L"类型", Label, 94, 77, 32, 21},
                  {Label1, WC_STATICW, L"卡号", Label, 94, 125, 24, 21},
                  {Label2, WC_STATICW, L"密码:", Label, 94, 165, 27, 21},
              }) {}

private:
    // Lists both card kinds and selects the first, so a read or write sent before the operator
    // picks one still carries the first kind's text.
    void FormCreate() override {
        HWND combo = Control(ChannelCmb);
        for (const char* kind : {MemberTestHotelCard, MemberTestAllianceCard}) {
            const std::wstring text = Wide(kind);
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
    }

    // A device error shows the error box and the dialog stays open.
    bool Command(int id, int notifyCode) override {
        if (id == IDOK)
            return true; // Enter in an edit presses no button
        // Only clicks act; other notifications, such as the combo box's selection or edit changes,
        // answer false.
        if (notifyCode != BN_CLICKED)
            return false;
        switch (id) {
        case OpenPortBtn:
            ShowDialogOutcome(Handle(), MemberTestOpenPort());
            return true;
        case ClosePortBtn:
            ShowDialogOutcome(Handle(), MemberTestClosePort());
            return true;
        case beepBtn:
            ShowDialogOutcome(Handle(), MemberTestBeep());
            return true;
        // The read starts from what the edits hold, and MemberTestReadCard may overwrite both
        // fields; the edits are refilled before the box appears, so the operator sees the card's
        // values even beside an error.
        case ReadCardBtn: {
            TMemberTestRead read{Utf8(Text(CardNoEdit)), Utf8(Text(PasswordEdit))};
            const TDialogOutcome outcome = MemberTestReadCard(Utf8(Text(ChannelCmb)), read);
            SetText(CardNoEdit, Wide(read.CardNo));
            SetText(PasswordEdit, Wide(read.Password));
            ShowDialogOutcome(Handle(), outcome);
            return true;
        }
        // A write sends only the kind and the card number; the password edit plays no part in it.
        case WriteCardBtn:
            ShowDialogOutcome(Handle(),
                              MemberTestWriteCard(Utf8(Text(ChannelCmb)), Utf8(Text(CardNoEdit))));
            return true;
        default:
            return false;
        }
    }
};

} // namespace

// The dialog lives in this frame and is destroyed when ShowModal returns.
void ShowMemberTestForm(HWND owner) {
    TMemberTestForm form;
    form.ShowModal(owner);
}
