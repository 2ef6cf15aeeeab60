/*
 * Shows the dialog for setting the administrator password: two password boxes, OK and Cancel
 * buttons with glyphs, and a padlock picture, all laid out by TWinDialog. OK hands both entries,
 * as UTF-8, to ChangeAdministratorPassword and shows the outcome it returns. The dialog closes
 * only when that outcome says so; Cancel is left to the base class.
 */
#include "WinChangePasswordFormUnit.h"

#include "WinDialogUnit.h"
#include "WinMessageBoxUnit.h"
#include "WinResourceIds.h"
#include "WinTextUnit.h"
#include "shell/AdministratorPasswordUnit.h"

#include <commctrl.h>

namespace {

// Ids run from 100 upward, clear of IDOK and IDCANCEL.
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

    // When the outcome does not close the dialog, both entries stay as typed so the operator can
    // correct them and press OK again.
    void btnOKClick() {
        const TDialogOutcome outcome =
            ChangeAdministratorPassword(Utf8(Text(edtPswd)), Utf8(Text(edtConfirmPswd)));
        ShowDialogOutcome(Handle(), outcome);
        if (outcome.Close)
            Close(IDOK);
    }
};

} // namespace

// Blocks until the dialog closes; the result it closed with is not used.
void ChangePassword(HWND owner) {
    TChangePasswordForm form;
    form.ShowModal(owner);
}
