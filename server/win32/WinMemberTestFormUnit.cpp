#include "WinMemberTestFormUnit.h"

#include "WinDialogUnit.h"
#include "WinMessageBoxUnit.h"
#include "WinTextUnit.h"
#include "member/BaseMemberUnit.h"

#include <commctrl.h>

namespace {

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

constexpr const wchar_t* HotelCardKind = L"酒店会员卡";
constexpr DWORD Button = WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD Edit = WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD Label = SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX;

std::wstring DeviceText(const char* text) {
    return text ? Wide(text) : std::wstring();
}

// The table is in tab order.
class TMemberTestForm final : public TWinDialog {
public:
    TMemberTestForm()
        : TWinDialog(L"测试", {441, 311}, 11,
                     {
                         {OpenPortBtn, WC_BUTTONW, L"打开串口", Button, 24, 16, 75, 25},
                         {ClosePortBtn, WC_BUTTONW, L"关闭串口", Button, 296, 16, 75, 25},
                         {CardNoEdit, WC_EDITW, L"", Edit, 150, 125, 169, 21, 0,
                          WS_EX_CLIENTEDGE},
                         {PasswordEdit, WC_EDITW, L"", Edit, 150, 165, 169, 21, 0,
                          WS_EX_CLIENTEDGE},
                         {ReadCardBtn, WC_BUTTONW, L"读卡", Button, 118, 221, 75, 25},
                         {WriteCardBtn, WC_BUTTONW, L"写卡", Button, 238, 221, 75, 25},
                         {beepBtn, WC_BUTTONW, L"Beep", Button, 160, 16, 75, 25},
                         {ChannelCmb, WC_COMBOBOXW, L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN,
                          150, 77, 169, 21},
                         {Label3, WC_STATICW, L"类型", Label, 94, 77, 32, 21},
                         {Label1, WC_STATICW, L"卡号", Label, 94, 125, 24, 21},
                         {Label2, WC_STATICW, L"密码:", Label, 94, 165, 27, 21},
                     }) {}

    // -1 for the hotel's own card, 11 for any other text, typed or chosen.
    static int ChannelOf(const std::wstring& cardKind) { return cardKind == HotelCardKind ? -1 : 11; }

private:
    void FormCreate() override {
        HWND combo = Control(ChannelCmb);
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(HotelCardKind));
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Corvel联盟卡"));
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
    }

    bool Command(int id, int notifyCode) override {
        if (id == IDOK)
            return true; // Enter in an edit presses no button
        if (notifyCode != BN_CLICKED)
            return false;
        switch (id) {
        case OpenPortBtn:
            DeviceCall([] { MemberCard->OpenPort(); });
            return true;
        case ClosePortBtn:
            DeviceCall([] { MemberCard->ClosePort(); });
            return true;
        case beepBtn:
            DeviceCall([] { MemberCard->Beep(); });
            return true;
        case ReadCardBtn:
            DeviceCall([this] { ReadCardBtnClick(); });
            return true;
        case WriteCardBtn:
            DeviceCall([this] {
                MemberCard->WriteCard(Utf8(Text(CardNoEdit)), std::string(), std::string(),
                                      std::string(), ChannelOf(Text(ChannelCmb)));
            });
            return true;
        default:
            return false;
        }
    }

    // The main window opens the dialog only while a device is installed; the check keeps a
    // dialog opened some other way from calling through a null device.
    template <typename TCall>
    void DeviceCall(TCall call) {
        RunGuarded(Handle(), [&] {
            if (MemberCard)
                call();
        });
    }

    void ReadCardBtnClick() {
        const char* cardNo = "";
        const char* password = "";
        const char* expireDate = "";
        const char* guestName = "";
        const char* score = "";
        // The result does not matter here: the edits show whatever the device handed out.
        MemberCard->ReadCard(false, cardNo, password, expireDate, guestName, score,
                             ChannelOf(Text(ChannelCmb)));
        SetText(CardNoEdit, DeviceText(cardNo));
        SetText(PasswordEdit, DeviceText(password));
    }

};

} // namespace

void ShowMemberTestForm(HWND owner) {
    TMemberTestForm form;
    form.ShowModal(owner);
}
