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

enum TColumn {
    TimeColumn,
    ClientColumn,
    RequestColumn,
    SubjectColumn,
    ResultColumn,
    DurationColumn
};

// Red text on a pale red ground: a failed request is seen at a glance among the others.
const QColor FailureText(0xB0, 0x00, 0x00);
const QColor FailureGround(0xFF, 0xE8, 0xE8);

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

    ActivityTable = new QTableWidget(0, 6, this);
    ActivityTable->setObjectName("ActivityTable");
    ActivityTable->setHorizontalHeaderLabels(
        {"时间", "客户端", "请求", "房间/卡号", "结果", "耗时(ms)"});
    ActivityTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ActivityTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    ActivityTable->setWordWrap(false);
    ActivityTable->verticalHeader()->setVisible(false);
    ActivityTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ActivityTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView* header = ActivityTable->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(ResultColumn, QHeaderView::Stretch);
    const int digit = fontMetrics().horizontalAdvance('0');
    ActivityTable->setColumnWidth(TimeColumn, digit * 22);
    ActivityTable->setColumnWidth(ClientColumn, digit * 17);
    ActivityTable->setColumnWidth(RequestColumn, digit * 17);
    ActivityTable->setColumnWidth(SubjectColumn, digit * 16);
    ActivityTable->setColumnWidth(DurationColumn, digit * 10);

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
    ActivityTable->setUpdatesEnabled(false);
    for (size_t i = skip; i < rows.size(); ++i)
        AddRow(rows[i]);
    ActivityTable->setRowCount(std::min(ActivityTable->rowCount(), MaxRows));
    ActivityTable->setUpdatesEnabled(true);
    emit RowsAdded();
}

void TActivityList::AddRow(const TActivity& activity) {
    ActivityTable->insertRow(0);
    const QString cells[] = {
        QString::fromStdString(activity.Time.Format()), QString::fromStdString(activity.Client),
        QString::fromStdString(activity.Request),       QString::fromStdString(activity.Subject),
        QString::fromStdString(ResultText(activity)),   QString::number(activity.DurationMs),
    };
    for (int column = 0; column < 6; ++column) {
        auto* item = new QTableWidgetItem(cells[column]);
        if (column == DurationColumn)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (column == ResultColumn)
            item->setToolTip(cells[column]);
        if (activity.IsFailure()) {
            item->setForeground(FailureText);
            item->setBackground(FailureGround);
        }
        ActivityTable->setItem(0, column, item);
    }
}

void TActivityList::btnOpenLogFolderClick() {
    const QString folder = LogFolder();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        ShowErrorBox(this, "无法用文件管理器打开日志文件夹：" + folder);
}
