/*
 * Works out the DPI a window is drawn at and the outer window size a client area needs at that
 * DPI. It also picks the one font family every window uses and hands out cached fonts in it. Calls
 * that only newer user32 releases export are looked up by name once; without them the system DPI
 * and the classic rectangle adjustment apply. The family is chosen on first use, and each font is
 * created once per size, DPI and weight, then handed out again.
 */
#include "WinDpiUnit.h"

#include <map>
#include <mutex>
#include <tuple>

namespace {

// Looks up an export of the already loaded user32 by name and gives null when the module or the
// export is absent, so callers must test the result before calling it. The module handle is
// fetched once per instantiation.
template <typename T> T UserCall(const char* name) {
    static HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(user32, name)))
                  : nullptr;
}

UINT SystemDpi() {
    HDC screen = GetDC(nullptr);
    // The screen DC's LOGPIXELSY is the system DPI; 96 applies when no DC is had or the value is
    // not positive.
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

int CALLBACK FoundFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    // Any family reported at all means the name exists, and returning 0 stops the enumeration
    // after that first report.
    return 0;
}

bool HasFamily(const wchar_t* family) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    // At most LF_FACESIZE - 1 characters are copied, so the zeroed last slot keeps the face name
    // terminated.
    wcsncpy(wanted.lfFaceName, family, LF_FACESIZE - 1);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &wanted, FoundFamily, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

std::wstring ChooseFamily() {
    // Chinese Windows lists the family under its Chinese name, other releases under its English
    // one; either names the same font.
    for (const wchar_t* family : {L"宋体", L"SimSun"})
        if (HasFamily(family))
            return family;
    // Neither name is installed: the system's message-font family applies, and a fixed family if
    // even that query fails.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return metrics.lfMessageFont.lfFaceName;
    return L"Segoe UI";
}

} // namespace

UINT WindowDpi(HWND window) {
    using TGetDpiForWindow = UINT(WINAPI*)(HWND);
    // Looked up once. Without the call, for a null window, or when it returns 0, the system DPI
    // measured once below applies.
    static const auto getDpiForWindow = UserCall<TGetDpiForWindow>("GetDpiForWindow");
    if (getDpiForWindow && window) {
        if (const UINT dpi = getDpiForWindow(window))
            return dpi;
    }
    static const UINT system = SystemDpi();
    return system;
}

SIZE WindowSizeForClient(SIZE client, DWORD style, DWORD exStyle, bool menu, UINT dpi) {
    using TAdjust = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = UserCall<TAdjust>("AdjustWindowRectExForDpi");
    RECT rect{0, 0, client.cx, client.cy};
    // The DPI-aware variant sizes the frame for `dpi`; the fallback sizes it for the system DPI
    // and ignores `dpi`.
    if (adjustForDpi)
        adjustForDpi(&rect, style, menu, exStyle, dpi);
    else
        AdjustWindowRectEx(&rect, style, menu, exStyle);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

const std::wstring& InterfaceFontFamily() {
    static const std::wstring family = ChooseFamily();
    return family;
}

HFONT InterfaceFont(int pixelSize, UINT dpi, bool bold) {
    static std::mutex lock;
    static std::map<std::tuple<int, UINT, bool>, HFONT> fonts;
    std::lock_guard guard(lock);
    // operator[] inserts a null handle the first time a key is seen, which the test below reads as
    // not yet created.
    HFONT& font = fonts[{pixelSize, dpi, bold}];
    if (!font) {
        LOGFONTW logFont{};
        // A negative height asks for the character height rather than the cell: 12 pixels at 144
        // DPI gives -18.
        logFont.lfHeight = -Scale(pixelSize, dpi);
        logFont.lfWeight = bold ? FW_BOLD : FW_NORMAL;
        logFont.lfCharSet = DEFAULT_CHARSET;
        logFont.lfQuality = CLEARTYPE_QUALITY;
        wcsncpy(logFont.lfFaceName, InterfaceFontFamily().c_str(), LF_FACESIZE - 1);
        font = CreateFontIndirectW(&logFont);
    }
    return font;
}
