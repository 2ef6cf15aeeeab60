#pragma once

#include "shell/ActivityQueueUnit.h"
#include "shell/ActivityUnit.h"

#include <windows.h>

#include <commctrl.h>

#include <deque>

// The requests of the running interface below the main window's text box, newest on top, with
// the button that opens the log folder. Rows come from the connection threads through a queue
// that the window thread empties when it gets round to it: a window that is busy or not drawn at
// all never holds a request up; when it falls behind, the rows it could not take are dropped
// and counted. Selected rows are copied with Ctrl+C, tab-separated, one line each.
class TWinActivityList final : public TActivitySink {
public:
    // Rows the list keeps; older ones leave at the bottom.
    static constexpr size_t MaxRows = 500;
    // Posted to the owner window when rows wait in the queue; the owner calls ShowQueued.
    static constexpr UINT RowsWaiting = WM_APP + 1;

    // Makes the controls as children of `owner`, with ids from `firstId` on.
    TWinActivityList(HWND owner, int firstId);

    // Any thread; never waits for the window thread.
    void Report(const TActivity& activity) override;
    // Moves what has been queued into the list; window thread.
    void ShowQueued();

    TActivityQueue::TDayCounts TodayCounts() const;
    uint64_t Dropped() const { return Queue_.Dropped(); }

    // Places the caption, the button and the list in `area` (client pixels of the owner).
    void Layout(const RECT& area, UINT dpi);
    void SetFont(HFONT font);
    // The owner's WM_COMMAND and WM_NOTIFY for the list's controls; answers whether they were
    // its own, with the result in `result`.
    bool Command(int id);
    bool Notify(const NMHDR& header, LRESULT& result);

    HWND Table() const { return Table_; }
    size_t RowCount() const { return Rows_.size(); }

private:
    void OpenLogFolder();
    void CopySelection();
    void FitResultColumn();

    HWND Owner_;
    int FirstId_;
    HWND Caption_ = nullptr;
    HWND OpenLogButton_ = nullptr;
    HWND Table_ = nullptr;
    UINT Dpi_ = 96;
    TActivityQueue Queue_;
    struct TRow {
        std::wstring Cells[ActivityColumnCount];
        bool Failure = false;
    };
    std::deque<TRow> Rows_; // newest first
};
