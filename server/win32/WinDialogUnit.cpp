/*
 * Implements a modal dialog from an in-memory template that has no controls. ShowModal passes
 * `this` through DialogBoxIndirectParamW; DialogProc stores it in DWLP_USER at WM_INITDIALOG and
 * routes every later message to Handle. On WM_INITDIALOG the dialog joins OpenDialogs and creates
 * its controls from the table. Layout then scales the window, fonts, positions and icons to the
 * DPI before the dialog is placed and FormCreate runs. WM_DPICHANGED repeats Layout, and
 * WM_DESTROY removes the dialog from OpenDialogs and destroys the icons Layout loaded.
 */
#include "WinDialogUnit.h"

#include "WinDpiUnit.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>

namespace {

// The dialogs open now, innermost last; main thread only.
std::vector<HWND> OpenDialogs;

// An empty dialog template: the controls are made at run time in pixels, not dialog units.
struct alignas(4) TEmptyTemplate {
    // DLGTEMPLATE must sit on a DWORD boundary, hence the alignment. cdit stays zero, so the
    // template itself lists no controls.
    DLGTEMPLATE Header;
    // These zero words after the header mean no menu, the standard dialog class and an empty
    // title; SetWindowTextW sets the caption later.
    WORD Menu = 0;
    WORD Class = 0;
    WORD Title = 0;
};

// Static controls of type SS_LEFT, SS_CENTER or SS_RIGHT hold text. Pictures such as SS_ICON or
// SS_OWNERDRAW have larger type values and are never widened.
bool IsTextLabel(const TDialogControl& control) {
    return std::wcscmp(control.ClassName, WC_STATICW) == 0 &&
           (control.Style & SS_TYPEMASK) <= SS_RIGHT;
}

bool IsComboBox(const TDialogControl& control) {
    return std::wcscmp(control.ClassName, WC_COMBOBOXW) == 0;
}

// Measures the control's current text in `font`, in pixels, on the control's own DC. The buffer
// has room for the terminator, but only `length` characters are measured.
int TextWidth(HWND control, HFONT font) {
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(control, text.data(), length + 1);
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), length, &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size.cx;
}

} // namespace

TWinDialog::TWinDialog(std::wstring caption, SIZE client, int fontPixels,
                       std::vector<TDialogControl> controls)
    : Caption_(std::move(caption)), Client_(client), FontPixels_(fontPixels),
      Controls_(std::move(controls)) {}

// Owner_ is set before the dialog exists, because WM_INITDIALOG reads it to choose the DPI and the
// placement. The template lives on this frame, and the call returns only after the dialog has
// ended.
INT_PTR TWinDialog::ShowModal(HWND owner) {
    Owner_ = owner;
    TEmptyTemplate dialog{};
    dialog.Header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    dialog.Header.dwExtendedStyle = WS_EX_DLGMODALFRAME;
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &dialog.Header, owner, DialogProc,
                                   reinterpret_cast<LPARAM>(this));
}

// Ends the dialogs innermost first. EndDialog only marks each dialog, and its ShowModal returns
// IDCANCEL once control unwinds to its own loop.
void TWinDialog::CancelAll() {
    // Copied: each EndDialog takes its dialog off the list once its loop ends.
    for (HWND dialog : std::vector<HWND>(OpenDialogs.rbegin(), OpenDialogs.rend()))
        EndDialog(dialog, IDCANCEL);
}

INT_PTR CALLBACK TWinDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages that arrive before WM_INITDIALOG find DWLP_USER still zero and get FALSE, the
    // default handling.
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        reinterpret_cast<TWinDialog*>(lParam)->Handle_ = window;
    }
    auto* dialog = reinterpret_cast<TWinDialog*>(GetWindowLongPtrW(window, DWLP_USER));
    return dialog ? dialog->Handle(message, wParam, lParam) : FALSE;
}

INT_PTR TWinDialog::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        OpenDialogs.push_back(Handle_);
        SetWindowTextW(Handle_, Caption_.c_str());
        // The DPI comes from the owner when there is one, since the dialog itself has not been
        // placed yet.
        Dpi_ = WindowDpi(Owner_ ? Owner_ : Handle_);
        CreateControls();
        Layout();
        // Placed at the size of its client area, over its owner or in the middle of the screen.
        RECT frame{};
        GetWindowRect(Handle_, &frame);
        const int width = frame.right - frame.left;
        const int height = frame.bottom - frame.top;
        RECT area{};
        // The monitor is the owner's when centring over the owner, otherwise the dialog's own,
        // with the primary monitor as the fallback.
        HMONITOR monitor = MonitorFromWindow(Owner_ && !CentreOnScreen() ? Owner_ : Handle_,
                                             MONITOR_DEFAULTTOPRIMARY);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        GetMonitorInfoW(monitor, &info);
        area = info.rcWork;
        // A hidden or minimised owner gives no useful rectangle, so the dialog centres in the
        // monitor's work area instead.
        if (Owner_ && !CentreOnScreen() && IsWindowVisible(Owner_) && !IsIconic(Owner_))
            GetWindowRect(Owner_, &area);
        int left = area.left + (area.right - area.left - width) / 2;
        int top = area.top + (area.bottom - area.top - height) / 2;
        // The position is clamped into the work area; if the dialog is wider than the area, the
        // max makes the upper bound equal the lower one. Example: with a work area of 0..1000, a
        // width of 400 and an owner centred at 900, left is 700, clamped to 600.
        left = std::clamp<int>(left, info.rcWork.left,
                               std::max<int>(info.rcWork.left, info.rcWork.right - width));
        top = std::clamp<int>(top, info.rcWork.top,
                              std::max<int>(info.rcWork.top, info.rcWork.bottom - height));
        SetWindowPos(Handle_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        // FormCreate runs after placement and before focus is set, so any text it fills in is
        // already there when the dialog first appears.
        FormCreate();
        if (HWND first = GetNextDlgTabItem(Handle_, nullptr, FALSE))
            SetFocus(first);
        // Returning FALSE tells the dialog manager that focus was set here and must not be moved
        // again.
        return FALSE;
    }
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // A subclass sees every command first. IDCANCEL closes the dialog only when the subclass
        // did not handle it, so a subclass can keep the dialog open on Esc.
        if (Command(id, HIWORD(wParam)))
            return TRUE;
        if (id == IDCANCEL) {
            Close(IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    case WM_DRAWITEM:
        DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    // The new DPI is in the high word of wParam, and lParam points at the rectangle Windows
    // suggests. Only its position is used, because Layout has already sized the window for the new
    // DPI.
    case 0x02E0: { // WM_DPICHANGED
        Dpi_ = HIWORD(wParam);
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        Layout();
        SetWindowPos(Handle_, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
    }
    case WM_DESTROY:
        // Removes this dialog wherever it stands in the list, not only at the end.
        OpenDialogs.erase(std::remove(OpenDialogs.begin(), OpenDialogs.end(), Handle_),
                          OpenDialogs.end());
        FreeIcons();
        return FALSE;
    default:
        return FALSE;
    }
}

bool TWinDialog::Command(int, int) {
    return false;
}

HFONT TWinDialog::FontFor(int) const {
    return InterfaceFont(FontPixels_, Dpi_);
}

std::wstring TWinDialog::Text(int id) const {
    HWND control = Control(id);
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

void TWinDialog::SetText(int id, std::wstring_view text) {
    SetWindowTextW(Control(id), std::wstring(text).c_str());
}

// Controls are created at their unscaled table positions; Layout moves and sizes them for the DPI
// straight afterwards.
void TWinDialog::CreateControls() {
    for (const TDialogControl& item : Controls_) {
        // A drop-down's height includes its list.
        const int height = IsComboBox(item) ? item.Height * 8 : item.Height;
        HWND control =
            CreateWindowExW(item.ExStyle, item.ClassName, item.Text,
                            WS_CHILD | WS_VISIBLE | item.Style, item.X, item.Y, item.Width, height,
                            Handle_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.Id)),
                            GetModuleHandleW(nullptr), nullptr);
        // Every password box shows '*', whatever the system's default mask character is.
        if (item.Style & ES_PASSWORD)
            SendMessageW(control, EM_SETPASSWORDCHAR, L'*', 0);
    }
}

void TWinDialog::FreeIcons() {
    for (HICON icon : Icons_)
        DestroyIcon(icon);
    Icons_.clear();
}

// The window size is derived from the scaled client size and the frame's styles, so the client
// area matches Client_ at the current DPI.
void TWinDialog::Layout() {
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(Handle_, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(Handle_, GWL_EXSTYLE));
    const SIZE size = WindowSizeForClient({Scale(Client_.cx, Dpi_), Scale(Client_.cy, Dpi_)}, style,
                                          exStyle, false, Dpi_);
    SetWindowPos(Handle_, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Icons are reloaded at the size for the current DPI on every layout; the previous set is
    // destroyed first.
    FreeIcons();
    for (const TDialogControl& item : Controls_) {
        HWND control = Control(item.Id);
        HFONT font = FontFor(item.Id);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        int width = Scale(item.Width, Dpi_);
        // A caption is never cut: the label grows to the right when the font needs it.
        if (IsTextLabel(item))
            width = std::max(width, TextWidth(control, font) + Scale(2, Dpi_));
        // Example: a combo box with a table height of 22 is scaled from 176.
        const int height = Scale(IsComboBox(item) ? item.Height * 8 : item.Height, Dpi_);
        SetWindowPos(control, nullptr, Scale(item.X, Dpi_), Scale(item.Y, Dpi_), width, height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        if (!item.Icon)
            continue;
        // A static control shows its icon at its own scaled width; a button gets a glyph of 16
        // pixels at 96 DPI.
        const bool picture = std::wcscmp(item.ClassName, WC_STATICW) == 0;
        const int side = picture ? Scale(item.Width, Dpi_) : Scale(16, Dpi_);
        auto icon =
            static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(item.Icon),
                                          IMAGE_ICON, side, side, LR_DEFAULTCOLOR));
        // If an icon fails to load, the control simply shows none.
        if (!icon)
            continue;
        Icons_.push_back(icon);
        if (picture)
            SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        else
            SendMessageW(control, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
    }
    // Repaints the whole dialog and erases its background, so nothing remains from the old layout.
    InvalidateRect(Handle_, nullptr, TRUE);
}
