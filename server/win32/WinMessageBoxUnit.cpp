#include "WinMessageBoxUnit.h"

#include "WinTextUnit.h"
#include "shell/InterfaceModeUnit.h"

#include <exception>

std::wstring ApplicationTitle() {
    const std::string title = InterfaceTitle(InterfaceMode);
    return title.empty() ? std::wstring(L"Halvane") : Wide(title);
}

void ShowErrorBox(HWND owner, std::string_view utf8Text) {
    MessageBoxW(owner, Wide(utf8Text).c_str(), ApplicationTitle().c_str(),
                MB_OK | MB_ICONERROR | (owner ? 0 : MB_TASKMODAL));
}

void ShowPrompt(HWND owner, UINT icon, const wchar_t* text) {
    MessageBoxW(owner, text, L"提示", MB_OK | icon);
}

void RunGuarded(HWND owner, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowErrorBox(owner, error.what());
    } catch (...) {
        // A device supplied by an installation may throw anything.
        ShowErrorBox(owner, "发生未知错误。");
    }
}
