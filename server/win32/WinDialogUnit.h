#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

// One control of a dialog as the window descriptions give it: position and size in pixels at
// 96 DPI. The dialog makes its controls in the order of its table, which is also their tab order.
struct TDialogControl {
    int Id;
    const wchar_t* ClassName; // WC_BUTTONW, WC_EDITW, WC_STATICW, WC_COMBOBOXW
    const wchar_t* Text;
    DWORD Style; // besides WS_CHILD and WS_VISIBLE
    int X, Y, Width, Height;
    int Icon = 0; // a picture's icon, or a button's glyph (resource id)
    DWORD ExStyle = 0;
};

// A fixed-size modal dialog with the standard keyboard of Windows dialogs (Tab, Enter for the
// default button IDOK, Esc and the close box for IDCANCEL, Alt with an underlined letter). Its
// controls are laid out from their 96-DPI table at the DPI of the monitor it is on, and again
// when it moves to a monitor of another DPI.
class TWinDialog {
public:
    TWinDialog(const TWinDialog&) = delete;
    TWinDialog& operator=(const TWinDialog&) = delete;

    // Shows the dialog over `owner`, which stays disabled while it is open, and answers the id it
    // closed with (IDOK, IDCANCEL).
    INT_PTR ShowModal(HWND owner);

    // Closes every dialog still open (the session is ending), answering IDCANCEL.
    static void CancelAll();

protected:
    // client: the client area at 96 DPI; fontPixels: the dialog's font height at 96 DPI.
    TWinDialog(std::wstring caption, SIZE client, int fontPixels,
               std::vector<TDialogControl> controls);
    virtual ~TWinDialog() = default;

    // After the controls exist, before the dialog is first shown.
    virtual void FormCreate() {}
    // A command from a control (or IDOK, IDCANCEL from the keyboard); answers whether it was
    // handled. IDCANCEL closes the dialog unless handled here.
    virtual bool Command(int id, int notifyCode);
    // Where the dialog stands: centred over its owner; the About box centres on the screen.
    virtual bool CentreOnScreen() const { return false; }
    // The font of one control; the dialog's font unless a dialog says otherwise.
    virtual HFONT FontFor(int id) const;
    // An owner-drawn picture.
    virtual void DrawItem(const DRAWITEMSTRUCT&) {}

    HWND Handle() const { return Handle_; }
    HWND Control(int id) const { return GetDlgItem(Handle_, id); }
    UINT Dpi() const { return Dpi_; }
    std::wstring Text(int id) const;
    void SetText(int id, std::wstring_view text);
    void Close(INT_PTR result) { EndDialog(Handle_, result); }

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    void Layout();
    void FreeIcons();

    std::wstring Caption_;
    SIZE Client_;
    int FontPixels_;
    std::vector<TDialogControl> Controls_;
    HWND Handle_ = nullptr;
    HWND Owner_ = nullptr;
    UINT Dpi_ = 96;
    std::vector<HICON> Icons_;
};
