#pragma once

#include "WinActivityListUnit.h"
#include "shell/LogFailureViewUnit.h"
#include "shell/RequestListenerUnit.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

// The program's one window on Windows: it owns the listener through which the hotel system
// reaches the server and gives the operator the commands of the running interface mode, as the
// Qt window does on Linux.
class TWinMainForm {
public:
    // How long closing the window waits for requests still being served.
    static constexpr std::chrono::milliseconds StopWait{5000};

    TWinMainForm();
    ~TWinMainForm();
    TWinMainForm(const TWinMainForm&) = delete;
    TWinMainForm& operator=(const TWinMainForm&) = delete;

    HWND Handle() const { return Handle_; }
    // Shows the window and runs it until it is closed; answers the exit status.
    int Run();

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    void CreateComponents();
    void CreateMenus();
    void CreateToolBar();
    void ApplyDpi();
    void Layout();
    void FormCreate();
    void FormDestroy();
    void StartListener();
    void StopListener();
    void AppendInfo(std::string_view line);
    // Port, connections open now, today's requests and failures, rows the list had to drop, and
    // a log that cannot be written (each new failure also as a row of the list).
    void RefreshStatusBar();
    void RunCommand(int id);
    // Closes the window without asking for the password: the Windows session is ending.
    void RequestShutdown();

    void ExitActionExecute();
    void OptionActionExecute();
    void ChangePasswordActionExecute();
    void AboutActionExecute();
    void TestActionExecute();

    HWND Handle_ = nullptr;
    HWND ToolBar = nullptr;
    HWND InfoMemo = nullptr;
    HWND StatusBar = nullptr;
    HMENU MainMenu = nullptr;
    HIMAGELIST ImageList = nullptr;
    std::unique_ptr<TWinActivityList> ActivityList;
    UINT Dpi_ = 96;
    // The text box's height at 96 DPI; the splitter bar below it moves it.
    int MemoHeight_ = 72;
    bool Splitting_ = false;
    int SplitGrab_ = 0;
    RECT SplitBar_{};

    std::unique_ptr<TRequestListener> Listener_;
    std::string StartError_;
    // The line about an encoder library that could not be loaded; empty when it was.
    std::string EncoderFailure_;
    TLogFailureView LogFailures_;
    bool ShutdownRequested_ = false;
};
