/*
 * Builds and runs the server's main window: a menu, a tool bar, a text box for the listener's
 * lines, a request list below a draggable splitter, and a six-part status bar. The constructor
 * makes the request listener first, creates the window with this object as its creation parameter,
 * builds the child controls and then starts the listener. WindowProc routes messages to Handle
 * through the pointer kept in the window's user data. Sizes are given at 96 DPI and are rescaled
 * by ApplyDpi and Layout on every DPI change. A half-second timer keeps the status bar current,
 * and destroying the window stops the listener and ends Run's loop.
 */
#include "WinMainFormUnit.h"

#include "InterfaceUnit.h"
#include "WinAboutFormUnit.h"
#include "WinChangePasswordFormUnit.h"
#include "WinCheckPasswordFormUnit.h"
#include "WinDialogUnit.h"
#include "WinDpiUnit.h"
#include "WinMessageBoxUnit.h"
#include "WinModeTestUnit.h"
#include "WinResourceIds.h"
#include "WinTextUnit.h"
#include "doorlock/HalvaneUnit.h"
#include "platform/PortHintUnit.h"
#include "shell/InterfaceModeUnit.h"
#include "shell/ListenerSettingsUnit.h"
#include "shell/LogFileUnit.h"
#include "shell/SysOptionUnit.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace {

const wchar_t* const WindowClass = L"HalvaneMainForm";

// Commands of the menus and the tool bar, one per action.
enum : int {
    // Commands start at 100 and controls at 200 and 300, so a command id never equals a child
    // control's id; ActivityListFirstId is the base handed to the request list.
    ExitAction = 100,
    OptionAction,
    ChangePasswordAction,
    AboutAction,
    TestAction,
    InfoMemoId = 200,
    ToolBarId,
    StatusBarId,
    ActivityListFirstId = 300,
};

// Posted once the window stands, to show why the listener could not start.
constexpr UINT ShowStartError = WM_APP + 2;
// Set in CreateComponents and killed in FormDestroy.
constexpr UINT_PTR StatusTimer = 1;
constexpr int SplitterHeight = 5; // at 96 DPI
constexpr int ToolIconSize = 24;  // at 96 DPI
// The value of the message Windows sends when the window's DPI changes; wParam's high word carries
// the new DPI and lParam a suggested window rectangle.
constexpr int WM_DPICHANGED_ = 0x02E0;

// Command doubles as the idFrom a tooltip request carries, which is how Handle finds Tip.
struct TToolButton {
    int Command;
    int Image; // -1: a separator
    const wchar_t* Tip;
};

// Image indexes the image list ApplyDpi builds from ToolImages, in that order; separators carry -1
// and no tip.
const TToolButton ToolButtons[] = {
    {OptionAction, 0, L"选项"}, {ChangePasswordAction, 1, L"更改管理员密码"},
    {0, -1, nullptr},           {AboutAction, 2, L"关于"},
    {0, -1, nullptr},           {ExitAction, 3, L"退出"},
};

const int ToolImages[] = {IDI_OPTION, IDI_KEY, IDI_ABOUT, IDI_EXIT};

void RegisterWindowClass(WNDPROC WindowProc) {
    // The static flag makes every later call return at once, so later forms reuse the class with
    // the first WindowProc.
    static bool registered = false;
    if (registered)
        return;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_HALVANE));
    windowClass.hIconSm = static_cast<HICON>(
        LoadImageW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_HALVANE), IMAGE_ICON,
                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // COLOR_BTNFACE + 1 is the system-colour form of a class brush: the background takes the
    // dialog face colour without a brush being created.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = WindowClass;
    RegisterClassExW(&windowClass);
    registered = true;
}

} // namespace

TWinMainForm::TWinMainForm() {
    const TSysOption& options = CurrentOptions();
    // Start-up has already ended the program when the access settings do not parse.
    Listener_ = std::make_unique<TRequestListener>(CreateMessageHandler, ListenerLimits(options),
                                                   ListenerAccess(options));
    RegisterWindowClass(WindowProc);
    // Passing this as the creation parameter lets WindowProc store the object on WM_NCCREATE, so
    // Handle_ is set before this call returns. The 873 × 500 size is replaced once
    // CreateComponents knows the DPI.
    CreateWindowExW(0, WindowClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                    CW_USEDEFAULT, 873, 500, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!Handle_)
        throw std::runtime_error("无法创建主窗口");
    // The controls must exist before FormCreate starts the listener, whose lines go into the text
    // box and whose activity goes to the list.
    CreateComponents();
    FormCreate();
}

TWinMainForm::~TWinMainForm() {
    // After a normal run Handle_ is already null, because WM_NCDESTROY clears it; otherwise
    // destroying here runs the WM_DESTROY teardown.
    if (Handle_)
        DestroyWindow(Handle_);
    if (ImageList)
        ImageList_Destroy(ImageList);
}

void TWinMainForm::CreateComponents() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // Dpi_ must be known before any scaled size. Until StatusBar exists below, Handle passes every
    // message to DefWindowProcW.
    Dpi_ = WindowDpi(Handle_);
    CreateMenus();
    CreateToolBar();
    InfoMemo = CreateWindowExW(
        WS_EX_CLIENTEDGE, WC_EDITW, L"",
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, 0, 0, 0,
        0, Handle_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(InfoMemoId)), instance, nullptr);
    ActivityList = std::make_unique<TWinActivityList>(Handle_, ActivityListFirstId);
    // The list is owned by the form; the listener only gets a pointer to report activity through.
    Listener_->SetActivitySink(ActivityList.get());
    StatusBar = CreateWindowExW(
        0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, Handle_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(StatusBarId)), instance, nullptr);
    // ApplyDpi needs all three controls, since it sets their fonts and the tool bar's images.
    ApplyDpi();

    // 873 × 500 at 96 DPI, in the middle of the work area of the monitor it opens on.
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(Handle_, MONITOR_DEFAULTTOPRIMARY), &info);
    // Capped by the work area: at 192 DPI the width 873 becomes 1746, which a 1366-pixel work area
    // cuts to 1366, placed at its left edge.
    const int width = std::min<int>(Scale(873, Dpi_), info.rcWork.right - info.rcWork.left);
    const int height = std::min<int>(Scale(500, Dpi_), info.rcWork.bottom - info.rcWork.top);
    SetWindowPos(Handle_, nullptr,
                 info.rcWork.left + (info.rcWork.right - info.rcWork.left - width) / 2,
                 info.rcWork.top + (info.rcWork.bottom - info.rcWork.top - height) / 2, width,
                 height, SWP_NOZORDER | SWP_NOACTIVATE);
    // Every 500 ms; each WM_TIMER refreshes the status bar.
    SetTimer(Handle_, StatusTimer, 500, nullptr);
}

void TWinMainForm::CreateMenus() {
    MainMenu = CreateMenu();
    HMENU fileMenu = CreatePopupMenu();
    AppendMenuW(fileMenu, MF_STRING, ExitAction, L"退出(&X)");
    HMENU toolsMenu = CreatePopupMenu();
    AppendMenuW(toolsMenu, MF_STRING, OptionAction, L"选项(&O)...");
    // The test action has a menu entry only; no tool bar button carries it.
    AppendMenuW(toolsMenu, MF_STRING, TestAction, L"测试(&T)");
    AppendMenuW(toolsMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(toolsMenu, MF_STRING, ChangePasswordAction, L"更改管理员密码(&C)");
    HMENU helpMenu = CreatePopupMenu();
    AppendMenuW(helpMenu, MF_STRING, AboutAction, L"关于(&A)...");
    AppendMenuW(MainMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(fileMenu), L"文件(&F)");
    AppendMenuW(MainMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(toolsMenu), L"工具(&T)");
    AppendMenuW(MainMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(helpMenu), L"帮助(&H)");
    SetMenu(Handle_, MainMenu);
}

void TWinMainForm::CreateToolBar() {
    ToolBar =
        CreateWindowExW(0, TOOLBARCLASSNAMEW, L"",
                        WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_TOP, 0, 0, 0,
                        0, Handle_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(ToolBarId)),
                        GetModuleHandleW(nullptr), nullptr);
    // This must precede the first added button, so the control reads TBBUTTON at this build's
    // size.
    SendMessageW(ToolBar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    for (const TToolButton& tool : ToolButtons) {
        TBBUTTON button{};
        // A separator's iBitmap is set to 0; its BTNS_SEP style is what makes it a gap.
        button.iBitmap = tool.Image < 0 ? 0 : tool.Image;
        button.idCommand = tool.Command;
        button.fsState = TBSTATE_ENABLED;
        button.fsStyle = tool.Image < 0 ? BTNS_SEP : BTNS_BUTTON;
        SendMessageW(ToolBar, TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&button));
    }
}

// Runs at creation and on every DPI change. It builds a fresh image list at the scaled size, hands
// it to the tool bar, and only then frees the previous list. Finally it gives the text box, status
// bar and list the font for this DPI.
void TWinMainForm::ApplyDpi() {
    // The tool bar's pictures at the size of this DPI.
    const int side = Scale(ToolIconSize, Dpi_);
    HIMAGELIST images = ImageList_Create(side, side, ILC_COLOR32 | ILC_MASK, 4, 0);
    for (int id : ToolImages) {
        if (auto icon =
                static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                              IMAGE_ICON, side, side, LR_DEFAULTCOLOR))) {
            ImageList_AddIcon(images, icon);
            // The image list keeps its own copy of the icon, so the loaded one is destroyed at
            // once.
            DestroyIcon(icon);
        }
    }
    SendMessageW(ToolBar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
    SendMessageW(ToolBar, TB_SETBITMAPSIZE, 0, MAKELPARAM(side, side));
    SendMessageW(ToolBar, TB_SETBUTTONSIZE, 0,
                 MAKELPARAM(side + Scale(8, Dpi_), side + Scale(8, Dpi_)));
    // The old list is freed only after the tool bar holds the new one.
    if (ImageList)
        ImageList_Destroy(ImageList);
    ImageList = images;
    SendMessageW(ToolBar, TB_AUTOSIZE, 0, 0);

    // InterfaceFont keeps the handle for the whole run, so it is never deleted here.
    HFONT font = InterfaceFont(12, Dpi_);
    SendMessageW(InfoMemo, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    SendMessageW(StatusBar, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    ActivityList->SetFont(font);
}

void TWinMainForm::Layout() {
    RECT client{};
    GetClientRect(Handle_, &client);
    // Both bars size themselves from the parent first; their window heights then bound the band
    // between them.
    SendMessageW(ToolBar, TB_AUTOSIZE, 0, 0);
    SendMessageW(StatusBar, WM_SIZE, 0, 0);
    RECT bar{};
    GetWindowRect(ToolBar, &bar);
    const int top = bar.bottom - bar.top;
    GetWindowRect(StatusBar, &bar);
    const int bottom = client.bottom - (bar.bottom - bar.top);

    // The status bar's parts: port, connections, requests, failures, dropped rows, the log.
    const int widths96[] = {130, 100, 100, 90, 140};
    int edges[6];
    int right = 0;
    for (int i = 0; i < 5; ++i)
        edges[i] = right += Scale(widths96[i], Dpi_);
    edges[5] = -1;
    SendMessageW(StatusBar, SB_SETPARTS, 6, reinterpret_cast<LPARAM>(edges));

    // The text box keeps the whole width on top; the requests take the room below it, at least
    // a few rows of it.
    const int splitter = Scale(SplitterHeight, Dpi_);
    const int room = std::max(0, bottom - top - splitter);
    // The height the operator dragged, at this DPI, kept between 24 pixels (or the whole room if
    // less) and the room minus 80 left for the list. At 96 DPI with 400 pixels of room and
    // MemoHeight_ 500, clamp(500, 24, 320) gives 320.
    const int memo = std::clamp(Scale(MemoHeight_, Dpi_), std::min(room, Scale(24, Dpi_)),
                                std::max(0, room - Scale(80, Dpi_)));
    SetWindowPos(InfoMemo, nullptr, 0, top, client.right, memo, SWP_NOZORDER);
    // Handle tests this band for the sizing cursor and for starting a drag.
    SplitBar_ = RECT{0, top + memo, client.right, top + memo + splitter};
    ActivityList->Layout(RECT{0, SplitBar_.bottom, client.right, bottom}, Dpi_);
}

void TWinMainForm::FormCreate() {
    // The handlers' dates and times do not depend on the desktop's regional settings: TDateTime
    // fixes the program's conventions in the core.
    const std::wstring title = Wide(InterfaceTitle(InterfaceMode));
    // An empty title leaves the empty caption given at creation.
    if (!title.empty())
        SetWindowTextW(Handle_, title.c_str());
    StartListener();
}

void TWinMainForm::StartListener() {
    const int port = ListenerPort(InterfaceMode, CurrentOptions());
    // The start line only once the port accepts: an operator takes it to mean the desk is served.
    try {
        Listener_->Start(port);
        AppendInfo(ListenerStartLine(InterfaceMode));
        AppendInfo(Listener_->ListeningLine());
    } catch (const std::exception& error) {
        AppendInfo(ListenerFailureLine(InterfaceMode, error.what()));
        // Shown once the window is up, so that it opens all the same behind the message.
        StartError_ = error.what();
        // Wine and Windows itself may call a port that another process holds "access denied":
        // the hint says what to look for.
        if (const auto* taken = dynamic_cast<const TListenerPortError*>(&error)) {
            AppendInfo(PortTakenHint(taken->Port));
            StartError_ += "\n\n" + PortTakenHint(taken->Port);
        }
        // This is posted rather than shown: the constructor runs before Run shows the window and
        // pumps messages, so the box appears once the loop starts.
        PostMessageW(Handle_, ShowStartError, 0, 0);
    }
    // An encoder library that cannot be loaded stops nothing (card requests are answered as the
    // device's failure), so it gets no box; the desk reads it here and in the status bar.
    EncoderFailure_ = DoorlockLibraryFailure();
    AppendInfo(EncoderFailure_);
    // The status bar is refreshed at once instead of waiting for the first timer tick.
    RefreshStatusBar();
}

void TWinMainForm::FormDestroy() {
    // The timer goes first, so no refresh reads the listener while it stops.
    KillTimer(Handle_, StatusTimer);
    StopListener();
}

void TWinMainForm::StopListener() {
    // Stop is given StopWait; a false result leads to the box below.
    if (Listener_->Stop(StopWait)) {
        AppendInfo(ListenerStopLine);
        return;
    }
    // The window is half destroyed by now: the box stands on its own.
    ShowErrorBox(nullptr, "仍有连接在处理请求，接口监听服务器未能及时停止。");
}

void TWinMainForm::AppendInfo(std::string_view line) {
    // Empty lines, and lines that arrive before the text box exists, are dropped.
    if (line.empty() || !InfoMemo)
        return;
    std::wstring text = Wide(line);
    if (GetWindowTextLengthW(InfoMemo) > 0)
        text.insert(0, L"\r\n");
    const int end = GetWindowTextLengthW(InfoMemo);
    // Moving the caret to the end first keeps a selection made by the operator from being
    // replaced.
    SendMessageW(InfoMemo, EM_SETSEL, end, end);
    // FALSE keeps the appended text out of the control's undo buffer.
    SendMessageW(InfoMemo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void TWinMainForm::RefreshStatusBar() {
    const auto setPart = [this](int part, const std::wstring& text) {
        SendMessageW(StatusBar, SB_SETTEXTW, part, reinterpret_cast<LPARAM>(text.c_str()));
    };
    const bool active = Listener_->Active();
    // While the listener is not active, the configured port is shown with a marker, so the
    // operator sees which port did not open.
    const int port = active ? Listener_->Port() : ListenerPort(InterfaceMode, CurrentOptions());
    setPart(0, L"端口 " + std::to_wstring(port) + (active ? L"" : L" 未监听"));
    setPart(1, L"当前连接 " + std::to_wstring(Listener_->OpenConnections()));
    const TActivityQueue::TDayCounts today = ActivityList->TodayCounts();
    setPart(2, L"今日请求 " + std::to_wstring(today.Requests));
    setPart(3, L"今日失败 " + std::to_wstring(today.Failures));
    const uint64_t dropped = ActivityList->Dropped();
    // Dropped rows take part 4 before a library failure; with neither the part is blank.
    setPart(4, dropped ? L"列表未及显示 " + std::to_wstring(dropped) + L" 条"
               : EncoderFailure_.empty() ? std::wstring()
                                         : L"发卡器的库未能载入");
    if (!LogFile) {
        setPart(5, L"");
        return;
    }
    // LogFailures_ decides the log part's text and hands the list only a failure it has not
    // reported before.
    const TLogFailureView::TLook log = LogFailures_.Look(*LogFile);
    setPart(5, Wide(log.StatusText));
    if (log.NewFailure)
        ActivityList->Report(*log.NewFailure);
}

int TWinMainForm::Run() {
    ShowWindow(Handle_, SW_SHOWNORMAL);
    UpdateWindow(Handle_);
    MSG message;
    // The loop ends on the WM_QUIT posted by WM_DESTROY, or when GetMessageW fails; Run returns 0
    // in either case.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab and the keyboard of a dialog work in the window too, between the text box, the
        // log-folder button and the request list.
        if (IsDialogMessageW(Handle_, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

void TWinMainForm::RequestShutdown() {
    // The flag is set first, so WM_CLOSE and a running password prompt give way; destroying the
    // window then runs FormDestroy.
    ShutdownRequested_ = true;
    TWinDialog::CancelAll();
    // At once: Windows may end the process soon after the session's end has been answered, and
    // the listener's stop must have run by then.
    if (Handle_)
        DestroyWindow(Handle_);
}

void TWinMainForm::RunCommand(int id) {
    // Every action runs inside RunGuarded with the window as owner; ids not listed here do
    // nothing.
    RunGuarded(Handle_, [this, id] {
        switch (id) {
        case ExitAction:
            ExitActionExecute();
            break;
        case OptionAction:
            OptionActionExecute();
            break;
        case ChangePasswordAction:
            ChangePasswordActionExecute();
            break;
        case AboutAction:
            AboutActionExecute();
            break;
        case TestAction:
            TestActionExecute();
            break;
        default:
            break;
        }
    });
}

void TWinMainForm::ExitActionExecute() {
    // Posted rather than destroyed at once, so exiting passes through WM_CLOSE and its password
    // check.
    PostMessageW(Handle_, WM_CLOSE, 0, 0);
}

void TWinMainForm::OptionActionExecute() {
    // Options and the password change open only after the administrator password has been checked.
    if (CheckPassword(Handle_))
        ShowModeOptionDialog();
}

void TWinMainForm::ChangePasswordActionExecute() {
    if (CheckPassword(Handle_))
        ChangePassword(Handle_);
}

void TWinMainForm::AboutActionExecute() {
    ShowAbout(Handle_);
}

void TWinMainForm::TestActionExecute() {
    ShowModeTest(Handle_);
}

LRESULT CALLBACK TWinMainForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE is the first message that carries the creation parameter, so the pointer is
    // stored there. Messages that come before it find user data 0 and get DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* form = static_cast<TWinMainForm*>(
            reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->Handle_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TWinMainForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return form ? form->Handle(message, wParam, lParam)
                : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT TWinMainForm::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    // Until its parts exist the window only takes the defaults.
    if (!ActivityList || !StatusBar)
        return DefWindowProcW(Handle_, message, wParam, lParam);
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // The request list sees commands first, since its controls also send WM_COMMAND; only ids
        // it does not claim reach RunCommand.
        if (!ActivityList->Command(id))
            RunCommand(id);
        return 0;
    }
    case WM_NOTIFY: {
        const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
        LRESULT result = 0;
        if (ActivityList->Notify(header, result))
            return result;
        // The tool bar's tooltips ask for text by the button's command id in idFrom; separators
        // have no tip and are never matched.
        if (header.code == TTN_GETDISPINFOW) {
            auto& tip = *reinterpret_cast<NMTTDISPINFOW*>(lParam);
            for (const TToolButton& tool : ToolButtons)
                if (tool.Tip && static_cast<UINT_PTR>(tool.Command) == header.idFrom)
                    tip.lpszText = const_cast<wchar_t*>(tool.Tip);
        }
        return 0;
    }
    case TWinActivityList::RowsWaiting:
        // Queued rows are moved into the list, and the counts in the status bar are brought up to
        // date with them.
        ActivityList->ShowQueued();
        RefreshStatusBar();
        return 0;
    case ShowStartError:
        ShowErrorBox(Handle_, StartError_);
        return 0;
    case WM_TIMER:
        // Connections open and close without a row, and the day turns at midnight.
        if (wParam == StatusTimer)
            RefreshStatusBar();
        return 0;
    case WM_SIZE:
        Layout();
        return 0;
    case WM_GETMINMAXINFO: {
        auto& limits = *reinterpret_cast<MINMAXINFO*>(lParam);
        // Minimum tracking size 400 × 300 at 96 DPI, scaled to the current DPI.
        limits.ptMinTrackSize = POINT{Scale(400, Dpi_), Scale(300, Dpi_)};
        return 0;
    }
    case WM_SETCURSOR:
        // Only over the client area's splitter band does the cursor become the up-down arrow;
        // elsewhere default handling sets it.
        if (LOWORD(lParam) == HTCLIENT) {
            POINT point{};
            GetCursorPos(&point);
            ScreenToClient(Handle_, &point);
            if (PtInRect(&SplitBar_, point)) {
                SetCursor(LoadCursorW(nullptr, IDC_SIZENS));
                return TRUE;
            }
        }
        break;
    case WM_LBUTTONDOWN: {
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (PtInRect(&SplitBar_, point)) {
            Splitting_ = true;
            // SplitGrab_ keeps the offset within the band where it was grabbed, so the band does
            // not jump to the pointer; capture keeps moves coming once the pointer leaves the
            // window.
            SplitGrab_ = point.y - SplitBar_.top;
            SetCapture(Handle_);
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (Splitting_) {
            RECT memo{};
            GetWindowRect(InfoMemo, &memo);
            POINT origin{memo.left, memo.top};
            ScreenToClient(Handle_, &origin);
            const int height = GET_Y_LPARAM(lParam) - SplitGrab_ - origin.y;
            // Stored at 96 DPI: at 144 DPI a dragged height of 150 pixels is kept as 100, so a
            // later DPI change keeps the same share.
            MemoHeight_ = MulDiv(std::max(0, height), 96, static_cast<int>(Dpi_));
            Layout();
        }
        return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
        if (Splitting_) {
            Splitting_ = false;
            // Losing capture also ends a drag; ReleaseCapture is only needed on button up, since
            // on WM_CAPTURECHANGED capture is already gone.
            if (message == WM_LBUTTONUP)
                ReleaseCapture();
        }
        return 0;
    case WM_DPICHANGED_: {
        // Images and fonts are rebuilt at the new DPI before the window takes the rectangle
        // Windows suggests, and the layout follows.
        Dpi_ = HIWORD(wParam);
        ApplyDpi();
        const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(Handle_, nullptr, suggested.left, suggested.top,
                     suggested.right - suggested.left, suggested.bottom - suggested.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        Layout();
        return 0;
    }
    case WM_CLOSE:
        // A shutdown wins over the password prompt's answer.
        if (ShutdownRequested_ || CheckPassword(Handle_) || ShutdownRequested_)
            DestroyWindow(Handle_);
        return 0;
    case WM_QUERYENDSESSION:
        // The session's end is never refused; the stop runs on WM_ENDSESSION.
        return TRUE;
    case WM_ENDSESSION:
        // Windows is logging off or shutting down: the listener stops and the program ends in
        // order without the password, as on SIGTERM under Linux.
        if (wParam)
            RequestShutdown();
        return 0;
    case WM_DESTROY:
        // FormDestroy stops the timer and the listener before the quit message ends Run's loop.
        FormDestroy();
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY: {
        HWND window = Handle_;
        // Clearing Handle_ on the window's last message lets the destructor see that no window
        // remains.
        Handle_ = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    default:
        break;
    }
    return DefWindowProcW(Handle_, message, wParam, lParam);
}
