/*
 * Builds the About dialog on top of TWinDialog. The constructor hands over a 413×262 table: an OK
 * button, an owner-drawn picture, four labels and a disabled multi-line edit. FormCreate fills the
 * labels once the controls exist, and DrawItem paints the picture each time the dialog gets
 * WM_DRAWITEM. ShowAbout makes a stack instance and blocks in ShowModal until the box closes; the
 * box centres on the screen rather than over its owner.
 */
#include "WinAboutFormUnit.h"

#include "CommandLineUnit.h"
#include "WinDialogUnit.h"
#include "WinDpiUnit.h"
#include "WinResourceIds.h"
#include "WinTextUnit.h"
#include "shell/InterfaceModeUnit.h"

#include <commctrl.h>

namespace {

// Control ids run from 100 upward, so none of them clashes with IDOK or IDCANCEL.
enum : int { Image1 = 100, lblAppTitle, lblVersion, lblCopyright, lblCompany, mmo };

constexpr DWORD LabelStyle = SS_LEFT | SS_NOPREFIX;

class TAboutForm final : public TWinDialog {
public:
    TAboutForm()
        : TWinDialog(
              L"关于 " + Wide(InterfaceTitle(InterfaceMode)), {413, 262}, 12,
              {
                  {IDOK, WC_BUTTONW, L"确定(&O)", WS_TABSTOP | BS_DEFPUSHBUTTON, 326, 225, 75, 25},
                  {Image1, WC_STATICW, L"", SS_OWNERDRAW, 8, 12, 132, 238},
                  {lblAppTitle, WC_STATICW, L"", LabelStyle, 154, 14, 247, 22},
                  {lblVersion, WC_STATICW, L"", LabelStyle, 154, 46, 247, 18},
                  {lblCopyright, WC_STATICW, L"", LabelStyle, 154, 70, 247, 18},
                  {lblCompany, WC_STATICW, L"", LabelStyle, 154, 94, 247, 18},
                  {mmo, WC_EDITW, L"", ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | WS_DISABLED,
                   154, 122, 247, 90, 0, WS_EX_CLIENTEDGE},
              }) {}

private:
    void FormCreate() override {
        SetText(lblAppTitle, Wide(InterfaceTitle(InterfaceMode)));
        SetText(lblVersion, L"版本 " + Wide(HalvaneVersion()));
        SetText(lblCopyright, L"Copyright © 2026 Halvane");
        SetText(lblCompany, L"Halvane 开发组");
    }

    // Only IDOK is taken here. IDCANCEL (Esc or the close box) falls through to TWinDialog, which
    // closes the box with IDCANCEL.
    bool Command(int id, int) override {
        if (id != IDOK)
            return false;
        Close(IDOK);
        return true;
    }

    bool CentreOnScreen() const override { return true; }

    // Only the title label gets a 14-pixel font at the current DPI; every other control keeps the
    // dialog's 12-pixel font from the base class.
    HFONT FontFor(int id) const override {
        return id == lblAppTitle ? InterfaceFont(14, Dpi(), true) : TWinDialog::FontFor(id);
    }

    // A night sky over the sea with the program's key card.
    void DrawItem(const DRAWITEMSTRUCT& item) override {
        const RECT& area = item.rcItem;
        // This is a vertical gradient: the first vertex colours the top edge and the second the
        // bottom edge. TRIVERTEX channels are 16-bit, so 0x0F00 carries the 8-bit value 0x0F in
        // its high byte.
        TRIVERTEX ends[2] = {
            {area.left, area.top, 0x0F00, 0x2C00, 0x5200, 0xFF00},
            {area.right, area.bottom, 0x1D00, 0x7A00, 0x8C00, 0xFF00},
        };
        GRADIENT_RECT span{0, 1};
        GradientFill(item.hDC, ends, 2, &span, 1, GRADIENT_FILL_RECT_V);
        // The icon side follows the DPI, so the picture keeps its proportions on every monitor.
        const int side = Scale(96, Dpi());
        if (auto icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr),
                                                      MAKEINTRESOURCEW(IDI_HALVANE), IMAGE_ICON,
                                                      side, side, LR_DEFAULTCOLOR))) {
            // The icon is centred horizontally, with its middle one third of the way down. In a
            // 238-pixel-high picture the centre sits at y=79, so the icon's top is 79 - 48 = 31.
            DrawIconEx(item.hDC, (area.left + area.right - side) / 2,
                       area.top + (area.bottom - area.top) / 3 - side / 2, icon, side, side, 0,
                       nullptr, DI_NORMAL);
            // LoadImageW without LR_SHARED gives an icon that this call owns, so it is destroyed
            // after every paint.
            DestroyIcon(icon);
        }
        RECT name = area;
        // The name is drawn in the bottom third, starting two thirds of the way down the picture.
        name.top = area.top + (area.bottom - area.top) * 2 / 3;
        SetBkMode(item.hDC, TRANSPARENT);
        SetTextColor(item.hDC, RGB(0xFF, 0xFF, 0xFF));
        HGDIOBJ old = SelectObject(item.hDC, InterfaceFont(16, Dpi(), true));
        DrawTextW(item.hDC, L"Halvane", -1, &name, DT_CENTER | DT_TOP | DT_SINGLELINE);
        // The previous font goes back into the DC before the control's paint ends.
        SelectObject(item.hDC, old);
    }
};

} // namespace

// The dialog lives on the stack; ShowModal returns only once the box has closed.
void ShowAbout(HWND owner) {
    TAboutForm form;
    form.ShowModal(owner);
}
