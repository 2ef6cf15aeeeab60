// Reads and drives Halvane.exe's windows from another process under Wine, for the window tests:
// what the request list, the status bar and a dialog's fields show, and button presses.
//
//   window_probe.exe rows                      the request list, one row a line, cells by tabs
//   window_probe.exe status                    the status bar's parts, one a line
//   window_probe.exe text TITLE ID             the text of control ID in the window titled TITLE
//   window_probe.exe click TITLE ID            presses button ID there (posted: it may open a box)
//   window_probe.exe set TITLE ID TEXT         puts TEXT into control ID there
//   window_probe.exe close TITLE               closes the window titled TITLE (as its close box)
//   window_probe.exe controls PREFIX [FACE PT] every visible control of the top-level window
//                                              whose title starts with PREFIX, nested ones too,
//                                              one a line: handle, id, class, whether its text
//                                              fits it ("fits", "cut", "-" for no text), text;
//                                              FACE and PT stand in for a font it cannot read
//   window_probe.exe press HANDLE              presses the button of that handle (as above)
// The output is UTF-8. Exit status 0, or 1 with a message when a window is missing.
#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

void Print(const std::wstring& text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), size, nullptr, nullptr);
    std::fputs(utf8.c_str(), stdout);
}

HWND MainWindow() {
    return FindWindowW(L"HalvaneMainForm", nullptr);
}

HWND ChildOfClass(HWND parent, const wchar_t* className) {
    return FindWindowExW(parent, nullptr, className, nullptr);
}

// A buffer in the window's process, for the list view and status bar messages that carry
// pointers.
class TRemote {
public:
    TRemote(HWND window, size_t size) : Size_(size) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        Process_ =
            OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        Memory_ = VirtualAllocEx(Process_, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    }
    ~TRemote() {
        VirtualFreeEx(Process_, Memory_, 0, MEM_RELEASE);
        CloseHandle(Process_);
    }
    void* Address() const { return Memory_; }
    void Write(const void* data, size_t size, size_t offset = 0) {
        WriteProcessMemory(Process_, static_cast<char*>(Memory_) + offset, data, size, nullptr);
    }
    void Read(void* data, size_t size, size_t offset = 0) const {
        ReadProcessMemory(Process_, static_cast<char*>(Memory_) + offset, data, size, nullptr);
    }

private:
    size_t Size_;
    HANDLE Process_;
    void* Memory_;
};

int Rows(HWND list) {
    const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    const int columns = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    constexpr size_t TextChars = 512;
    TRemote remote(list, sizeof(LVITEMW) + TextChars * sizeof(wchar_t));
    for (int row = 0; row < rows; ++row) {
        std::wstring line;
        for (int column = 0; column < columns; ++column) {
            LVITEMW item{};
            item.iSubItem = column;
            item.cchTextMax = TextChars;
            item.pszText =
                reinterpret_cast<wchar_t*>(static_cast<char*>(remote.Address()) + sizeof(LVITEMW));
            remote.Write(&item, sizeof item);
            const auto length = SendMessageW(list, LVM_GETITEMTEXTW, row,
                                             reinterpret_cast<LPARAM>(remote.Address()));
            std::wstring text(static_cast<size_t>(length), L'\0');
            remote.Read(text.data(), text.size() * sizeof(wchar_t), sizeof(LVITEMW));
            line += (column ? L"\t" : L"") + text;
        }
        Print(line + L"\n");
    }
    return 0;
}

int Status(HWND bar) {
    const int parts = static_cast<int>(SendMessageW(bar, SB_GETPARTS, 0, 0));
    TRemote remote(bar, 1024 * sizeof(wchar_t));
    for (int part = 0; part < parts; ++part) {
        const auto length = LOWORD(SendMessageW(bar, SB_GETTEXTLENGTHW, part, 0));
        SendMessageW(bar, SB_GETTEXTW, part, reinterpret_cast<LPARAM>(remote.Address()));
        std::wstring text(std::min<size_t>(length, 1023), L'\0');
        remote.Read(text.data(), text.size() * sizeof(wchar_t));
        Print(text + L"\n");
    }
    return 0;
}

std::wstring FallbackFace = L"SimSun";
int FallbackSize = 9;

// Whether a static or button control shows all of its text in the control's own font: the text
// wrapped to the control's width must not need more height than the control has (a check box's
// or radio button's box taken off the width, on one line).
const wchar_t* Fit(HWND control, const std::wstring& text) {
    wchar_t className[64] = {};
    GetClassNameW(control, className, 64);
    const std::wstring kind = className;
    if (text.empty() || (kind != L"Static" && kind != L"Button"))
        return L"-";
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    const LONG type = style & BS_TYPEMASK;
    const bool box = kind == L"Button" &&
                     (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                      type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE);
    if (kind == L"Static" && (style & SS_TYPEMASK) > SS_RIGHT)
        return L"-"; // icons, bitmaps, frames
    RECT client{};
    GetClientRect(control, &client);
    HDC dc = GetDC(control);
    LOGFONTW font{};
    HFONT made = nullptr;
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(control, WM_GETFONT, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer);
    const auto handle = reinterpret_cast<HFONT>(answer);
    if (handle && GetObjectW(handle, sizeof font, &font) == sizeof font) {
        made = CreateFontIndirectW(&font);
    } else {
        // Another process's font cannot be read (Wine keeps GDI objects per process): the face
        // and size the caller names stand in, those of the window's language.
        made =
            CreateFontW(-MulDiv(FallbackSize, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0,
                        FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, FallbackFace.c_str());
    }
    const HGDIOBJ old = made ? SelectObject(dc, made) : nullptr;
    RECT need{0, 0, client.right - (box ? GetSystemMetrics(SM_CXMENUCHECK) + 4 : 0), 0};
    const UINT flags = DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS |
                       (box || kind == L"Button" ? DT_SINGLELINE : DT_WORDBREAK);
    const int width = need.right;
    DrawTextW(dc, text.c_str(), -1, &need, flags);
    if (old)
        SelectObject(dc, old);
    if (made)
        DeleteObject(made);
    ReleaseDC(control, dc);
    const bool fits = need.bottom <= client.bottom && need.right <= width;
    return fits ? L"fits" : L"cut";
}

struct TFound {
    std::wstring Prefix;
    HWND Window = nullptr;
};

BOOL CALLBACK FindByPrefix(HWND window, LPARAM data) {
    auto& found = *reinterpret_cast<TFound*>(data);
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    if (IsWindowVisible(window) && std::wstring(title).rfind(found.Prefix, 0) == 0) {
        found.Window = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK PrintControl(HWND control, LPARAM) {
    if (!IsWindowVisible(control))
        return TRUE;
    wchar_t className[64] = {};
    GetClassNameW(control, className, 64);
    // A window whose thread is busy (a page being built) is passed over rather than waited for.
    std::wstring text(4096, L'\0');
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(control, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 2000, &length))
        length = 0;
    text.resize(static_cast<size_t>(length));
    std::wstring shown = text;
    for (size_t at = 0; (at = shown.find_first_of(L"\r\n", at)) != std::wstring::npos;)
        shown.replace(at, 1, shown[at] == L'\r' ? L"" : L"\\n");
    wchar_t head[64];
    swprintf(head, 64, L"%llx\t%d\t",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(control)),
             GetDlgCtrlID(control));
    Print(std::wstring(head) + className + L"\t" + Fit(control, text) + L"\t" + shown + L"\n");
    return TRUE;
}

int Fail(const char* what) {
    std::fprintf(stdout, "%s\n", what);
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"rows" || command == L"status") {
        HWND main = MainWindow();
        if (!main)
            return Fail("no main window");
        HWND child = ChildOfClass(main, command == L"rows" ? WC_LISTVIEWW : STATUSCLASSNAMEW);
        if (!child)
            return Fail("no such control");
        return command == L"rows" ? Rows(child) : Status(child);
    }
    if ((command == L"text" || command == L"click") && argc == 4) {
        HWND window = FindWindowW(nullptr, argv[2]);
        if (!window)
            return Fail("no such window");
        HWND control = GetDlgItem(window, _wtoi(argv[3]));
        if (!control)
            return Fail("no such control");
        if (command == L"click") {
            // Posted: the button's work may open a message box that waits for the operator.
            PostMessageW(control, BM_CLICK, 0, 0);
            return 0;
        }
        wchar_t text[1024] = {};
        SendMessageW(control, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
        Print(std::wstring(text) + L"\n");
        return 0;
    }
    if (command == L"set" && argc == 5) {
        HWND window = FindWindowW(nullptr, argv[2]);
        HWND control = window ? GetDlgItem(window, _wtoi(argv[3])) : nullptr;
        if (!control)
            return Fail("no such window or control");
        SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[4]));
        return 0;
    }
    if (command == L"close" && argc == 3) {
        HWND window = FindWindowW(nullptr, argv[2]);
        if (!window)
            return Fail("no such window");
        PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    }
    if (command == L"controls" && (argc == 3 || argc == 5)) {
        if (argc == 5) {
            FallbackFace = argv[3];
            FallbackSize = _wtoi(argv[4]);
        }
        TFound found{argv[2]};
        EnumWindows(FindByPrefix, reinterpret_cast<LPARAM>(&found));
        if (!found.Window)
            return Fail("no such window");
        EnumChildWindows(found.Window, PrintControl, 0);
        return 0;
    }
    if (command == L"press" && argc == 3) {
        const auto control =
            reinterpret_cast<HWND>(static_cast<uintptr_t>(wcstoull(argv[2], nullptr, 16)));
        if (!IsWindow(control))
            return Fail("no such control");
        PostMessageW(control, BM_CLICK, 0, 0);
        return 0;
    }
    return Fail(
        "usage: window_probe rows | status | text TITLE ID | click TITLE ID | set TITLE ID TEXT | "
        "close TITLE | controls PREFIX | press HANDLE");
}
