/*
 * Runs the chosen interface mode in the native main window. Prepare registers the common-control
 * classes the tool bar, status bar and list need, and Serve records the mode and returns when the
 * window's loop ends. A failed start is reported in an error box under the mode's title.
 */
#include "WinFrontEndUnit.h"

#include "WinMainFormUnit.h"
#include "WinTextUnit.h"
#include "shell/InterfaceModeUnit.h"

#include <windows.h>

#include <commctrl.h>

void TWinFrontEnd::Prepare() {
    INITCOMMONCONTROLSEX classes{};
    classes.dwSize = sizeof classes;
    classes.dwICC =
        ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES | ICC_WIN95_CLASSES;
    InitCommonControlsEx(&classes);
}

// The program object has published the mode's device for the time this runs.
int TWinFrontEnd::Serve(int mode, TBaseDoorlock*) {
    // The main window reads this for its title and its port.
    InterfaceMode = mode;
    TWinMainForm form;
    return form.Run();
}

void TWinFrontEnd::ShowStartError(int mode, const std::string& message) {
    const std::string title = InterfaceTitle(mode);
    MessageBoxW(nullptr, Wide(message).c_str(), Wide(title.empty() ? "Halvane" : title).c_str(),
                MB_OK | MB_ICONERROR);
}
