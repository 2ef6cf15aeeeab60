#include "WinChangePasswordFormUnit.h"

#include "WinDialogUnit.h"
#include "WinMessageBoxUnit.h"
#include "WinPasswordTextUnit.h"
#include "WinResourceIds.h"
#include "WinTextUnit.h"
#include "shell/IniFileUnit.h"
#include "shell/SysOptionUnit.h"

#include <commctrl.h>

#include <exception>

namespace {

enum : int { edtPswd = 100, edtConfirmPswd, Label1, Label2, Image1 };

constexpr DWORD PasswordStyle = WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL;
constexpr DWORD LabelStyle = SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX;

class TChangePasswordForm final : public TWinDialog {
public:
    TChangePasswordForm()
        : TWinDialog(
              L"更改管理员密码", {346, 163}, 12,
              {
                  {edtPswd, WC_EDITW, L"", PasswordStyle, 164, 25, 164, 22, 0, WS_EX_CLIENTEDGE},
                  {edtConfirmPswd, WC_EDITW, L"", PasswordStyle, 164, 61, 164, 22, 0,
                   WS_EX_CLIENTEDGE},
                  {IDOK, WC_BUTTONW, L"确定", WS_TABSTOP | BS_DEFPUSHBUTTON, 172, 120, 75, 25,
                   IDI_CHECK},
                  {IDCANCEL, WC_BUTTONW, L"取消", WS_TABSTOP | BS_PUSHBUTTON, 253, 120, 75, 25,
                   IDI_CROSS},
                  {Label1, WC_STATICW, L"新密码：", LabelStyle, 80, 25, 80, 22},
                  {Label2, WC_STATICW, L"新密码确认：", LabelStyle, 80, 61, 80, 22},
                  {Image1, WC_STATICW, L"", SS_ICON, 16, 22, 48, 48, IDI_PADLOCK},
              }) {}

private:
    bool Command(int id, int) override {
        if (id != IDOK)
            return false;
        btnOKClick();
        return true;
    }

    void btnOKClick() {
        const std::wstring password = TrimPassword(Text(edtPswd));
        if (password != TrimPassword(Text(edtConfirmPswd))) {
            ShowPrompt(Handle(), MB_ICONERROR, L"您两次输入的密码不一致，请重新输入！");
            return;
        }
        const std::string stored = Utf8(password);
        if (!TIniFile::ReadsBack(stored)) {
            // Stored as typed, it would come back otherwise after a restart and lock the
            // administrator out.
            ShowPrompt(Handle(), MB_ICONERROR,
                       L"此密码保存后无法原样读出（不能由一对引号括起，不能超过2047字节），请重新输入！");
            return;
        }
        if (!SysOption)
            return;
        const std::string previous = SysOption->Password;
        SysOption->Password = stored;
        try {
            SysOption->Save();
        } catch (const std::exception& error) {
            // The prompt must keep asking for the password the file holds: the old one when its
            // key could not be written, the new one when a later key failed after it.
            SysOption->Password =
                TIniFile(SysOption->FileName).ReadString("SysOption", "Password", previous);
            ShowErrorBox(Handle(), error.what());
            return;
        }
        ShowPrompt(Handle(), MB_ICONINFORMATION, L"管理员密码更改成功！");
        Close(IDOK);
    }
};

} // namespace

void ChangePassword(HWND owner) {
    TChangePasswordForm form;
    form.ShowModal(owner);
}
