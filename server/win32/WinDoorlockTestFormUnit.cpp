#include "WinDoorlockTestFormUnit.h"

#include "WinDialogUnit.h"
#include "WinMessageBoxUnit.h"
#include "WinTextUnit.h"
#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockIssueUnit.h"

#include <commctrl.h>

#include <stdexcept>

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
                  {RoomFloorCodeTxt, WC_EDITW, L"01", Edit, 280, 152, 71, 21, 0,
                   WS_EX_CLIENTEDGE},
                  {Label4, WC_STATICW, L"房号:", Label, 392, 152, 27, 21},
                  {RoomNoTxt, WC_EDITW, L"01", Edit, 424, 152, 71, 21, 0, WS_EX_CLIENTEDGE},
                  {Label7, WC_STATICW, L"起始时间：", Label, 96, 200, 60, 21},
                  {CheckInDateTimeTxt, WC_EDITW, L"", Edit, 160, 200, 121, 21, 0,
                   WS_EX_CLIENTEDGE},
                  {Label8, WC_STATICW, L"到", Label, 304, 200, 12, 21},
                  {CheckOutDateTimeTxt, WC_EDITW, L"", Edit, 336, 200, 121, 21, 0,
                   WS_EX_CLIENTEDGE},
                  {WriteCardBtn, WC_BUTTONW, L"写卡", Button, 424, 248, 75, 25},
                  {IsCopyCheckBox, WC_BUTTONW, L"复制", WS_TABSTOP | BS_AUTOCHECKBOX, 320, 256,
                   57, 17},
                  {Label1, WC_STATICW, L"卡号", Label, 104, 304, 24, 21},
                  {CardNoTxt, WC_EDITW, L"", Edit, 160, 304, 121, 21, 0, WS_EX_CLIENTEDGE},
                  {ReadCardBtn, WC_BUTTONW, L"读卡", Button, 320, 304, 75, 25},
                  {EraseCardBtn, WC_BUTTONW, L"销卡", Button, 424, 304, 75, 25},
              }) {}

private:
    void FormCreate() override {
        const TDateTime now = TDateTime::Now();
        SetText(CheckInDateTimeTxt, Wide(now.IncMinute(-60).Format()));
        SetText(CheckOutDateTimeTxt, Wide(now.IncMinute(2 * 24 * 60).Format()));
    }

    bool Command(int id, int notifyCode) override {
        if (notifyCode != BN_CLICKED)
            return false;
        switch (id) {
        case IDOK:
            // Enter in a field presses no button behind the operator's back.
            return true;
        case OpenPortBtn:
            DeviceCall([] { Doorlock->OpenPort(); });
            return true;
        case beepBtn:
            DeviceCall([] { Doorlock->Beep(); });
            return true;
        case ClosePortBtn:
            DeviceCall([] { Doorlock->ClosePort(); });
            return true;
        case EraseCardBtn:
            DeviceCall([] { Doorlock->EraseCard(); });
            return true;
        case ReadCardBtn:
            ReadCardBtnClick();
            return true;
        case WriteCardBtn:
            WriteCardBtnClick();
            return true;
        default:
            return false;
        }
    }

    // One encoder call under the encoder's lock; a device error shows the error box and the
    // dialog stays open.
    template <typename TCall>
    void DeviceCall(TCall call) {
        RunGuarded(Handle(), [&] {
            auto guard = LockDoorlockOperations();
            if (Doorlock)
                call();
        });
    }

    TDateTime Typed(int id) const {
        const std::string text = Utf8(Text(id));
        if (auto value = TDateTime::Parse(text))
            return *value;
        throw std::invalid_argument("'" + text + "' 不是有效的日期时间");
    }

    void ReadCardBtnClick() {
        RunGuarded(Handle(), [this] {
            int64_t cardNo = 0;
            {
                auto guard = LockDoorlockOperations();
                if (Doorlock)
                    Doorlock->ReadCard(cardNo);
            }
            SetText(CardNoTxt, std::to_wstring(cardNo));
        });
    }

    void WriteCardBtnClick() {
        RunGuarded(Handle(), [this] {
            TCardIssue issue;
            issue.BuildingCode = Utf8(Text(RoomBuildingCodeTxt));
            issue.FloorCode = Utf8(Text(RoomFloorCodeTxt));
            issue.RoomCode = Utf8(Text(RoomNoTxt));
            issue.GuestName = "Test";
            // As typed: the delay settings are for the hotel system's times, not the operator's.
            issue.CheckIn = Typed(CheckInDateTimeTxt);
            issue.CheckOut = Typed(CheckOutDateTimeTxt);
            issue.IsCopy = SendMessageW(Control(IsCopyCheckBox), BM_GETCHECK, 0, 0) == BST_CHECKED;
            int64_t cardNo = 0;
            IssueGuestCard(issue, cardNo);
        });
    }
};

} // namespace

void ShowDoorlockTestForm(HWND owner) {
    TDoorlockTestForm form;
    form.ShowModal(owner);
}
