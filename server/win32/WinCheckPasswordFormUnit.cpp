/*
 * Asks for the administrator password in a small TWinDialog. OK passes the entry, as UTF-8, to
 * CheckAdministratorPassword, shows its outcome, and closes with IDOK only when the outcome says
 * so. Cancel, Esc and the close box end the dialog with IDCANCEL through the base class.
 * CheckPassword turns that id into true or false.
 */
#include "WinCheckPasswordFormUnit.h"

#include "WinDialogUnit.h"
#include "WinMessageBoxUnit.h"
#include "WinResourceIds.h"
#include "WinTextUnit.h"
#include "shell/AdministratorPasswordUnit.h"

#include <commctrl.h>

namespace {

enum : int { edtPswd = 100, Label1, Image1 };

class TCheckPasswordForm final : public TWinDialog {
public:
    TCheckPasswordForm()
        : TWinDialog(L"请输入管理员密码", {306, 140}, 12,
                     {
                         {edtPswd, WC_EDITW, L"", WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, 116,
                          30, 170, 22, 0, WS_EX_CLIENTEDGE},
                         {IDOK, WC_BUTTONW, L"确定", WS_TABSTOP | BS_DEFPUSHBUTTON, 124, 96, 75, 25,
                          IDI_CHECK},
                         {IDCANCEL, WC_BUTTONW, L"取消", WS_TABSTOP | BS_PUSHBUTTON, 211, 96, 75,
                          25, IDI_CROSS},
                         {Label1, WC_STATICW, L"密码：", SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, 68,
                          30, 44, 22},
                         {Image1, WC_STATICW, L"", SS_ICON, 20, 24, 32, 32, IDI_PADLOCK},
                     }) {}

private:
    bool Command(int id, int) override {
        if (id != IDOK)
            return false;
        btnOKClick();
        return true;
    }

    void btnOKClick() {
        const TDialogOutcome outcome = CheckAdministratorPassword(Utf8(Text(edtPswd)));
        ShowDialogOutcome(Handle(), outcome);
        if (outcome.Close) {
            Close(IDOK);
            return;
        }
        // Focus returns to the password box so the operator can type again at once; the previous
        // entry is left in place.
        SetFocus(Control(edtPswd));
    }
};

} // namespace

bool CheckPassword(HWND owner) {
    TCheckPasswordForm form;
    return form.ShowModal(owner) == IDOK;
}
