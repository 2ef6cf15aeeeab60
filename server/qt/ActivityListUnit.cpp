/*
 * Shows request rows in a table on the GUI thread. Report queues a row from any thread and posts
 * ShowQueued only when the queue was empty. ShowQueued takes the whole batch, inserts each row at
 * the top, cuts the table back to MaxRows and emits RowsAdded. The log folder button opens the
 * folder of the log file through the desktop services.
 */
#include "qt/ActivityListUnit.h"

#include "qt/ErrorBoxUnit.h"
#include "shell/LogFileUnit.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Red text on a pale red ground: a failed request is seen at a glance among the others.
const QColor FailureText(0xB0, 0x00, 0x00);
const QColor FailureGround(0xFF, 0xE8, 0xE8);

// Answers empty when there is no log file, which leaves the button disabled.
QString LogFolder() {
    if (!LogFile)
        return {};
    return QFileInfo(QString::fromStdString(LogFile->FileName())).absolutePath();
}

} // namespace

TActivityList::TActivityList(QWidget* parent) : QWidget(parent) {
    setObjectName("ActivityList");

    auto* caption = new QLabel("请求记录", this);
    caption->setObjectName("lblActivity");
    btnOpenLogFolder = new QPushButton("打开日志文件夹", this);
    btnOpenLogFolder->setObjectName("btnOpenLogFolder");
    btnOpenLogFolder->setToolTip(LogFolder());
    btnOpenLogFolder->setEnabled(!LogFolder().isEmpty());
    connect(btnOpenLogFolder, &QPushButton::clicked, this,
            [this] { RunGuarded(this, [this] { btnOpenLogFolderClick(); }); });

    // Columns follow the order of TActivityColumn, with their titles taken from
    // ActivityColumnTitle.
    ActivityTable = new QTableWidget(0, ActivityColumnCount, this);
    ActivityTable->setObjectName("ActivityTable");
    QStringList titles;
    for (int column = 0; column < ActivityColumnCount; ++column)
        titles << ActivityColumnTitle(static_cast<TActivityColumn>(column));
    ActivityTable->setHorizontalHeaderLabels(titles);
    ActivityTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ActivityTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    ActivityTable->setWordWrap(false);
    ActivityTable->verticalHeader()->setVisible(false);
    ActivityTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows keep a fixed height of one text line plus 6 pixels.
    ActivityTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView* header = ActivityTable->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(int(TActivityColumn::Result), QHeaderView::Stretch);
    // Widths are counted in widths of the digit 0, so they scale with the font; the Result column
    // stretches over whatever is left.
    const int digit = fontMetrics().horizontalAdvance('0');
    ActivityTable->setColumnWidth(int(TActivityColumn::Time), digit * 22);
    ActivityTable->setColumnWidth(int(TActivityColumn::Client), digit * 17);
    ActivityTable->setColumnWidth(int(TActivityColumn::Request), digit * 17);
    ActivityTable->setColumnWidth(int(TActivityColumn::Subject), digit * 16);
    ActivityTable->setColumnWidth(int(TActivityColumn::Duration), digit * 10);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(4, 0, 0, 0);
    top->addWidget(caption);
    top->addStretch();
    top->addWidget(btnOpenLogFolder);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(4);
    layout->addLayout(top);
    layout->addWidget(ActivityTable);
}

void TActivityList::Report(const TActivity& activity) {
    // Only the row that finds the queue empty posts; the rest ride along with it.
    if (Queue_.Push(activity))
        QMetaObject::invokeMethod(this, &TActivityList::ShowQueued, Qt::QueuedConnection);
}

TActivityQueue::TDayCounts TActivityList::TodayCounts() const {
    return Queue_.Counts(TDateTime::Now().FormatDate());
}

void TActivityList::ShowQueued() {
    std::vector<TActivity> rows = Queue_.TakeAll();
    if (rows.empty())
        return;
    // Of a batch larger than the list only its newest rows would stay.
    const size_t skip = rows.size() > size_t{MaxRows} ? rows.size() - MaxRows : 0;
    // Updates are off while rows go in, so the table is redrawn once for the batch rather than
    // once per row.
    ActivityTable->setUpdatesEnabled(false);
    for (size_t i = skip; i < rows.size(); ++i)
        AddRow(rows[i]);
    // Trims the bottom, where the oldest rows are, back to MaxRows after the new rows went on top.
    ActivityTable->setRowCount(std::min(ActivityTable->rowCount(), MaxRows));
    ActivityTable->setUpdatesEnabled(true);
    emit RowsAdded();
}

void TActivityList::AddRow(const TActivity& activity) {
    // Row 0 is the top, so the last row of a batch ends up above the others.
    ActivityTable->insertRow(0);
    for (int index = 0; index < ActivityColumnCount; ++index) {
        const auto column = static_cast<TActivityColumn>(index);
        const QString text = QString::fromStdString(ActivityCell(activity, column));
        auto* item = new QTableWidgetItem(text);
        if (column == TActivityColumn::Duration)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (column == TActivityColumn::Result)
            item->setToolTip(text);
        // A failed request is coloured in every cell, not only in its Result cell.
        if (activity.IsFailure()) {
            item->setForeground(FailureText);
            item->setBackground(FailureGround);
        }
        ActivityTable->setItem(0, index, item);
    }
}

void TActivityList::btnOpenLogFolderClick() {
    const QString folder = LogFolder();
    // openUrl answers false when the folder could not be opened; the operator then gets an error
    // box naming the folder.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        ShowErrorBox(this, "无法用文件管理器打开日志文件夹：" + folder);
}
