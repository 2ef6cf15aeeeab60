#pragma once

#include "shell/ActivityQueueUnit.h"
#include "shell/ActivityUnit.h"

#include <QWidget>

class QPushButton;
class QTableWidget;

// The requests of the running interface, newest on top, below the window's text box. Rows come
// from the connection threads through a queue that the GUI thread empties when it gets round to
// it: a window that is busy or not drawn at all never holds a request up; when it falls behind,
// the rows it could not take are dropped and counted.
class TActivityList final : public QWidget, public TActivitySink {
    Q_OBJECT
public:
    // Rows the list keeps; older ones leave at the bottom.
    static constexpr int MaxRows = 500;

    explicit TActivityList(QWidget* parent = nullptr);

    // Any thread; never waits for the GUI thread.
    void Report(const TActivity& activity) override;

    // The counts of today, and the rows dropped since start, for the status bar.
    TActivityQueue::TDayCounts TodayCounts() const;
    uint64_t Dropped() const { return Queue_.Dropped(); }

    // Moves what has been queued into the table; the GUI thread calls it on its own.
    void ShowQueued();

signals:
    // New rows are in the table.
    void RowsAdded();

private:
    void AddRow(const TActivity& activity);
    void btnOpenLogFolderClick();

    TActivityQueue Queue_;
    QTableWidget* ActivityTable = nullptr;
    QPushButton* btnOpenLogFolder = nullptr;
};
