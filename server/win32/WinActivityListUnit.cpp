/*
 * Shows the request log inside the owner window. The constructor makes a caption, an open-folder
 * button and a virtual report list view (LVS_OWNERDATA) that stores no text of its own. Report,
 * called from any thread, pushes into Queue_ and posts RowsWaiting. The owner's handler then calls
 * ShowQueued on the window thread, which turns queued activities into wide-string rows at the
 * front of Rows_, trims to MaxRows and resets the item count. The list asks for text through
 * LVN_GETDISPINFOW and for colours through NM_CUSTOMDRAW, both answered from Rows_, so Rows_ is
 * the only copy of what is shown.
 */
#include "WinActivityListUnit.h"

#include "WinDpiUnit.h"
#include "WinMessageBoxUnit.h"
#include "WinTextUnit.h"
#include "shell/LogFileUnit.h"

#include <shellapi.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

// Width at 96 DPI and alignment of each column, in the order of TActivityColumn; the result
// column takes what the others leave.
struct TColumnSpec {
    int Width;
    int Format;
};

// There are six entries, one per column. Layout rescales these widths for the DPI, and
// FitResultColumn then overrides the width of the result column.
const TColumnSpec Columns[ActivityColumnCount] = {
    {140, LVCFMT_LEFT}, {110, LVCFMT_LEFT}, {110, LVCFMT_LEFT},
    {100, LVCFMT_LEFT}, {220, LVCFMT_LEFT}, {70, LVCFMT_RIGHT},
};

// This is the index of the stretching column; FitResultColumn gives it the client width that the
// other columns leave.
constexpr int ResultColumn = static_cast<int>(TActivityColumn::Result);

// Red text on a pale red ground: a failed request is seen at a glance among the others.
constexpr COLORREF FailureText = RGB(0xB0, 0x00, 0x00);
constexpr COLORREF FailureGround = RGB(0xFF, 0xE8, 0xE8);

// Answers the folder of the log file, or an empty string when no log file is open.
std::wstring LogFolder() {
    if (!LogFile)
        return {};
    return std::filesystem::path(Wide(LogFile->FileName())).parent_path().wstring();
}

} // namespace

// The controls take ids firstId (caption), firstId + 1 (button) and firstId + 2 (list); Command
// relies on firstId + 1 to find the button. All three start at zero size until the first Layout.
TWinActivityList::TWinActivityList(HWND owner, int firstId) : Owner_(owner), FirstId_(firstId) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    Caption_ = CreateWindowExW(0, WC_STATICW, L"请求记录",
                               WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, 0, 0,
                               0, 0, owner, reinterpret_cast<HMENU>(static_cast<INT_PTR>(firstId)),
                               instance, nullptr);
    OpenLogButton_ = CreateWindowExW(
        0, WC_BUTTONW, L"打开日志文件夹", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0,
        0, 0, owner, reinterpret_cast<HMENU>(static_cast<INT_PTR>(firstId + 1)), instance, nullptr);
    // This is checked once, at construction; nothing else in the class enables or disables the
    // button later.
    EnableWindow(OpenLogButton_, !LogFolder().empty());
    Table_ = CreateWindowExW(
        WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, 0, 0,
        0, 0, owner, reinterpret_cast<HMENU>(static_cast<INT_PTR>(firstId + 2)), instance, nullptr);
    ListView_SetExtendedListViewStyle(Table_, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES |
                                                  LVS_EX_DOUBLEBUFFER | LVS_EX_INFOTIP);
    // Column titles are inserted in TActivityColumn order, which is also the index used for Cells
    // in every row.
    for (int column = 0; column < ActivityColumnCount; ++column) {
        std::wstring title = Wide(ActivityColumnTitle(static_cast<TActivityColumn>(column)));
        LVCOLUMNW lvColumn{};
        lvColumn.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        // `title` outlives the insert call, and the list view copies the text when the column is
        // inserted.
        lvColumn.pszText = title.data();
        lvColumn.cx = Columns[column].Width;
        lvColumn.fmt = Columns[column].Format;
        ListView_InsertColumn(Table_, column, &lvColumn);
    }
}

void TWinActivityList::Report(const TActivity& activity) {
    // Only the row that finds the queue empty posts; the rest ride along with it.
    if (Queue_.Push(activity))
        PostMessageW(Owner_, RowsWaiting, 0, 0);
}

TActivityQueue::TDayCounts TWinActivityList::TodayCounts() const {
    return Queue_.Counts(TDateTime::Now().FormatDate());
}

// TakeAll empties the queue in one step, so the next Report again finds it empty and posts another
// RowsWaiting.
void TWinActivityList::ShowQueued() {
    std::vector<TActivity> rows = Queue_.TakeAll();
    if (rows.empty())
        return;
    // Of a batch larger than the list only its newest rows would stay.
    const size_t skip = rows.size() > MaxRows ? rows.size() - MaxRows : 0;
    // Example: 700 queued rows with MaxRows 500 give skip 200 and added 500, so rows 200..699 are
    // inserted.
    const size_t added = rows.size() - skip;
    // Each row is pushed to the front in queue order, so the last one taken ends at index 0, which
    // keeps Rows_ newest first.
    for (size_t i = skip; i < rows.size(); ++i) {
        const TActivity& activity = rows[i];
        TRow row;
        for (int column = 0; column < ActivityColumnCount; ++column)
            row.Cells[column] = Wide(ActivityCell(activity, static_cast<TActivityColumn>(column)));
        row.Failure = activity.IsFailure();
        Rows_.push_front(std::move(row));
    }
    // Old rows fall off the back once the total passes MaxRows.
    if (Rows_.size() > MaxRows)
        Rows_.resize(MaxRows);

    // The selection stays on the rows the operator chose, which moved down.
    std::vector<int> selected;
    // The selected indexes are read before the count changes, because the new rows shift every
    // existing row down by `added`.
    for (int item = ListView_GetNextItem(Table_, -1, LVNI_SELECTED); item >= 0;
         item = ListView_GetNextItem(Table_, item, LVNI_SELECTED))
        selected.push_back(item);
    // LVSICF_NOSCROLL keeps the view where the operator left it instead of scrolling for the new
    // count.
    ListView_SetItemCountEx(Table_, static_cast<int>(Rows_.size()), LVSICF_NOSCROLL);
    if (!selected.empty()) {
        // Index -1 clears selection and focus on every item before the shifted indexes are set
        // again.
        ListView_SetItemState(Table_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        for (int item : selected) {
            // Example: a row selected at index 3 with 5 rows added is now at index 8. A row pushed
            // past the end of Rows_ has been dropped, so it is not reselected.
            const size_t moved = static_cast<size_t>(item) + added;
            if (moved < Rows_.size())
                ListView_SetItemState(Table_, static_cast<int>(moved), LVIS_SELECTED,
                                      LVIS_SELECTED);
        }
    }
    // With owner data nothing is stored in the control, so this repaint is what brings the new
    // text in.
    InvalidateRect(Table_, nullptr, FALSE);
}

void TWinActivityList::SetFont(HFONT font) {
    for (HWND control : {Caption_, OpenLogButton_, Table_})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

// Column widths are rescaled only when the DPI changes, so widths the operator dragged survive an
// ordinary resize.
void TWinActivityList::Layout(const RECT& area, UINT dpi) {
    if (dpi != Dpi_) {
        for (int column = 0; column < ActivityColumnCount; ++column)
            ListView_SetColumnWidth(Table_, column, Scale(Columns[column].Width, dpi));
        Dpi_ = dpi;
    }
    const int width = area.right - area.left;
    const int buttonWidth = Scale(120, dpi);
    const int barHeight = Scale(25, dpi);
    const int gap = Scale(4, dpi);
    // The caption fills the bar to the left of the button; std::max keeps its width from going
    // negative in a very narrow window.
    SetWindowPos(Caption_, nullptr, area.left + gap, area.top + gap,
                 std::max(0, width - buttonWidth - 2 * gap), barHeight, SWP_NOZORDER);
    SetWindowPos(OpenLogButton_, nullptr, area.right - buttonWidth, area.top + gap, buttonWidth,
                 barHeight, SWP_NOZORDER);
    // The table fills everything below the bar and the gaps above and below it.
    const int top = area.top + gap + barHeight + gap;
    SetWindowPos(Table_, nullptr, area.left, top, width, std::max(0, int(area.bottom) - top),
                 SWP_NOZORDER);
    FitResultColumn();
}

// This runs after every Layout, because the table's client width has just changed.
void TWinActivityList::FitResultColumn() {
    RECT client{};
    GetClientRect(Table_, &client);
    int others = 0;
    for (int column = 0; column < ActivityColumnCount; ++column)
        if (column != ResultColumn)
            others += ListView_GetColumnWidth(Table_, column);
    // The result column takes whatever client width the other columns leave, but never less than
    // the scaled 120. When the window is too narrow, the columns overflow instead of shrinking the
    // result column.
    ListView_SetColumnWidth(Table_, ResultColumn,
                            std::max(Scale(120, Dpi_), int(client.right) - others));
}

// Only the button's id is claimed; every other command goes back to the owner.
bool TWinActivityList::Command(int id) {
    if (id != FirstId_ + 1)
        return false;
    RunGuarded(Owner_, [this] { OpenLogFolder(); });
    return true;
}

void TWinActivityList::OpenLogFolder() {
    const std::wstring folder = LogFolder();
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(Owner_, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports failure as a value of 32 or less; the folder name is shown in the
    // error box as UTF-8.
    if (result <= 32)
        ShowErrorBox(Owner_, "无法用文件管理器打开日志文件夹：" + Utf8(folder));
}

// Only the list's own notifications are claimed. `result` starts at zero for the cases that set no
// other value.
bool TWinActivityList::Notify(const NMHDR& header, LRESULT& result) {
    if (header.hwndFrom != Table_)
        return false;
    result = 0;
    switch (header.code) {
    case LVN_GETDISPINFOW: {
        auto& info = const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header));
        const auto item = static_cast<size_t>(info.item.iItem);
        // Only text requests are answered, and only for indexes inside Rows_. lstrcpynW cuts the
        // cell to the buffer the list supplies and always ends it with a null.
        if ((info.item.mask & LVIF_TEXT) && item < Rows_.size() && info.item.iSubItem < 6) {
            const std::wstring& text = Rows_[item].Cells[info.item.iSubItem];
            lstrcpynW(info.item.pszText, text.c_str(), info.item.cchTextMax);
        }
        return true;
    }
    case NM_CUSTOMDRAW: {
        auto& draw = const_cast<NMLVCUSTOMDRAW&>(reinterpret_cast<const NMLVCUSTOMDRAW&>(header));
        // Asking for item notifications at prepaint is what makes the list send CDDS_ITEMPREPAINT
        // for each row.
        if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) {
            result = CDRF_NOTIFYITEMDRAW;
        } else if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
            const auto item = static_cast<size_t>(draw.nmcd.dwItemSpec);
            // Only failed rows change colour; the other rows draw with the list's default colours.
            if (item < Rows_.size() && Rows_[item].Failure) {
                draw.clrText = FailureText;
                draw.clrTextBk = FailureGround;
            }
            result = CDRF_DODEFAULT;
        }
        return true;
    }
    case LVN_KEYDOWN: {
        const auto& key = reinterpret_cast<const NMLVKEYDOWN&>(header);
        // A negative GetKeyState means Ctrl is held down. Ctrl+A selects every item by setting
        // LVIS_SELECTED on index -1.
        if (GetKeyState(VK_CONTROL) < 0 && key.wVKey == 'C')
            CopySelection();
        else if (GetKeyState(VK_CONTROL) < 0 && key.wVKey == 'A')
            ListView_SetItemState(Table_, -1, LVIS_SELECTED, LVIS_SELECTED);
        return true;
    }
    default:
        return false;
    }
}

// Each selected row becomes its cells joined by tabs and ended by CRLF, in list order from the
// top.
void TWinActivityList::CopySelection() {
    std::wstring text;
    for (int item = ListView_GetNextItem(Table_, -1, LVNI_SELECTED); item >= 0;
         item = ListView_GetNextItem(Table_, item, LVNI_SELECTED)) {
        // The loop stops at any index beyond Rows_ rather than reading past its end.
        if (static_cast<size_t>(item) >= Rows_.size())
            break;
        const TRow& row = Rows_[static_cast<size_t>(item)];
        for (int column = 0; column < ActivityColumnCount; ++column) {
            text += row.Cells[column];
            text += column + 1 < ActivityColumnCount ? L"\t" : L"\r\n";
        }
    }
    // When nothing is selected, or the clipboard cannot be opened, the clipboard is left as it
    // was.
    if (text.empty() || !OpenClipboard(Owner_))
        return;
    EmptyClipboard();
    // The byte count includes the terminating null, which CF_UNICODETEXT requires.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        memcpy(GlobalLock(memory), text.c_str(), bytes);
        GlobalUnlock(memory);
        // On success the clipboard owns the memory, so it is freed here only when SetClipboardData
        // fails.
        if (!SetClipboardData(CF_UNICODETEXT, memory))
            GlobalFree(memory);
    }
    CloseClipboard();
}
