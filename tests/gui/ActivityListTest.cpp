// The activity list below the main window's text box and the status bar that counts with it.

#include "GuiTestSupport.h"

#include "qt/ActivityListUnit.h"
#include "qt/MainFormUnit.h"
#include "shell/LogFileUnit.h"
#include "support/LoopbackClient.h"

#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTest>
#include <QUrl>

#include <thread>

namespace {

TActivity Row(int n, TActivityOutcome outcome = TActivityOutcome::Succeeded) {
    TActivity activity;
    activity.Time = TDateTime::Now();
    activity.Client = "192.168.1." + std::to_string(n % 250);
    activity.Request = "IssueCard";
    activity.Subject = "1-2-" + std::to_string(n);
    activity.Outcome = outcome;
    activity.DurationMs = n;
    return activity;
}

// Reads the text of each column of one row. Every cell must have an item, or the call on a null
// item fails.
QStringList Cells(QTableWidget* table, int row) {
    QStringList cells;
    for (int column = 0; column < table->columnCount(); ++column)
        cells << table->item(row, column)->text();
    return cells;
}

// Answers "ok ROOM" with success and "fail ROOM" with failure; "hold" waits for the client.
class TScriptedHandler final : public TMessageHandler {
public:
    // The room is whatever follows the first space, so "ok 1-12-5" gives 1-12-5. With no space,
    // find returns npos and npos + 1 wraps to 0, giving the whole text. The request and outcome
    // are noted before the reply is written.
    void HandleMessage(TConnection& connection, const std::string& text) override {
        const bool ok = text.starts_with("ok ");
        connection.NoteRequest("IssueCard", text.substr(text.find(' ') + 1));
        connection.NoteOutcome(ok ? TActivityOutcome::Succeeded : TActivityOutcome::Failed);
        // The reply is "x" and a NUL, two bytes. The length argument is needed because a plain
        // literal would stop at the NUL.
        connection.Write(std::string("x\0", 2));
    }
};

QString LabelText(QWidget* form, const char* name) {
    return Child<QLabel>(form, name)->text();
}

} // namespace

class ActivityListTest : public QObject {
    Q_OBJECT

public slots:
    // Stands in for the desktop's file manager.
    void OpenUrl(const QUrl& url) { Opened << url; }

private slots:
    void cleanup() { StopModalWatches(); }

    void rowsNewestFirstWithTheirColumns() {
        TProgramObjects objects;
        TActivityList list;
        auto* table = Child<QTableWidget>(&list, "ActivityTable");
        QStringList headers;
        for (int column = 0; column < table->columnCount(); ++column)
            headers << table->horizontalHeaderItem(column)->text();
        QCOMPARE(headers, (QStringList{"时间", "客户端", "请求", "房间/卡号", "结果", "耗时(ms)"}));

        TActivity refused = Row(3, TActivityOutcome::Refused);
        refused.Request = refused.Subject = "-";
        refused.Reason = "not in AllowedClients";
        list.Report(Row(1));
        list.Report(Row(2, TActivityOutcome::Failed));
        list.Report(refused);
        // Report does not add rows at once: the count stays 0 until the event loop runs, which
        // QTRY_COMPARE lets happen while it polls.
        QCOMPARE(table->rowCount(), 0); // nothing before the GUI thread gets round to it
        QTRY_COMPARE(table->rowCount(), 3);
        const QString time = QString::fromStdString(refused.Time.Format());
        // Row 0 is the last one reported, the refused one. Its outcome cell carries the reason
        // after a colon, and its duration is 3 because it came from Row(3).
        QCOMPARE(Cells(table, 0),
                 (QStringList{time, "192.168.1.3", "-", "-", "拒绝:not in AllowedClients", "3"}));
        QCOMPARE(Cells(table, 1).mid(1),
                 (QStringList{"192.168.1.2", "IssueCard", "1-2-2", "失败", "2"}));
        QCOMPARE(Cells(table, 2).mid(1),
                 (QStringList{"192.168.1.1", "IssueCard", "1-2-1", "成功", "1"}));
    }

    void failureRowsStandOut() {
        TProgramObjects objects;
        TActivityList list;
        auto* table = Child<QTableWidget>(&list, "ActivityTable");
        const TActivityOutcome outcomes[] = {TActivityOutcome::Succeeded, TActivityOutcome::Failed,
                                             TActivityOutcome::NoAnswer, TActivityOutcome::Refused};
        for (TActivityOutcome outcome : outcomes)
            list.Report(Row(1, outcome));
        QTRY_COMPARE(table->rowCount(), 4);
        const QColor plainText = table->palette().color(QPalette::Text);
        // Newest first: the success is at the bottom.
        for (int row = 0; row < 4; ++row) {
            // Newest first puts Refused, NoAnswer and Failed in rows 0 to 2 and the success in row
            // 3. The red test means, for example, red 200 and green 40 passes (200 > 140), while
            // plain black does not.
            const bool failure = row < 3;
            for (int column = 0; column < 6; ++column) {
                QTableWidgetItem* item = table->item(row, column);
                // An item with no foreground brush is drawn in the palette's text colour, so that
                // colour is what gets checked.
                const QColor text = item->foreground().style() == Qt::NoBrush
                                        ? plainText
                                        : item->foreground().color();
                QCOMPARE(text.red() > 2 * text.green() + 60, failure);
                QCOMPARE(item->background().style() != Qt::NoBrush, failure);
            }
        }
    }

    void keepsTheLast500() {
        TProgramObjects objects;
        TActivityList list;
        auto* table = Child<QTableWidget>(&list, "ActivityTable");
        for (int n = 0; n < 300; ++n)
            list.Report(Row(n));
        QTRY_COMPARE(table->rowCount(), 300);
        for (int n = 300; n < 520; ++n)
            list.Report(Row(n));
        // 520 reports leave 519 at the top. With MaxRows at 500, as the test name has it, the
        // bottom row is 519 - 499 = 20.
        QTRY_COMPARE(table->item(0, 3)->text(), QString("1-2-519"));
        QCOMPARE(table->rowCount(), TActivityList::MaxRows);
        QCOMPARE(table->item(TActivityList::MaxRows - 1, 3)->text(), QString("1-2-20"));
        // The day's count covers every report, including the 20 whose rows were pushed out.
        QCOMPARE(list.TodayCounts().Requests, 520u);
    }

    // The window is never given the chance to take its rows: reporting goes on regardless,
    // and what did not fit is dropped and counted.
    void aWindowThatFallsBehindDropsAndCounts() {
        TProgramObjects objects;
        SysOption->DoorlockPortNo = 0;
        TMainForm form;
        auto* list = Child<TActivityList>(&form, "ActivityList");
        // All 3000 reports are made and the thread joined before the event loop runs at all, so
        // the window cannot drain its rows in time. Every n divisible by 3 (0, 3, ..., 2997) is a
        // failure, 1000 in all.
        std::thread reporter([list] {
            for (int n = 0; n < 3000; ++n)
                list->Report(
                    Row(n, n % 3 ? TActivityOutcome::Succeeded : TActivityOutcome::Failed));
        });
        reporter.join();
        QVERIFY(list->Dropped() > 0);
        QCOMPARE(list->TodayCounts().Requests, 3000u);
        QCOMPARE(list->TodayCounts().Failures, 1000u);
        QTRY_COMPARE(LabelText(&form, "lblRequests"), QString("今日请求 3000"));
        QCOMPARE(LabelText(&form, "lblFailures"), QString("今日失败 1000"));
        auto* dropped = Child<QLabel>(&form, "lblDropped");
        QVERIFY(dropped->isVisibleTo(&form));
        QCOMPARE(dropped->text(), "列表未及显示 " + QString::number(list->Dropped()) + " 条");
        QCOMPARE(Child<QTableWidget>(&form, "ActivityTable")->rowCount(), TActivityList::MaxRows);
        form.RequestShutdown();
    }

    // Through the window's own listener: each request a row, the status bar counting live.
    void windowShowsRequestsAsTheyCome() {
        TProgramObjects objects;
        SysOption->DoorlockPortNo = 0;
        // The window is given a factory for the scripted handler in place of its default one.
        TMainForm form([] { return std::make_unique<TScriptedHandler>(); });
        const uint16_t port = form.Listener().Port();
        QCOMPARE(LabelText(&form, "lblPort"), "端口 " + QString::number(port));
        QCOMPARE(LabelText(&form, "lblConnections"), QString("当前连接 0"));
        QCOMPARE(LabelText(&form, "lblRequests"), QString("今日请求 0"));
        QCOMPARE(LabelText(&form, "lblFailures"), QString("今日失败 0"));
        QVERIFY(!Child<QLabel>(&form, "lblDropped")->isVisibleTo(&form));

        // Each request ends with a NUL byte, appended separately because a literal would end
        // there.
        TLoopbackClient::Exchange(port, std::string("ok 1-12-5") + '\0');
        TLoopbackClient::Exchange(port, std::string("fail 2-3-4") + '\0');
        auto* table = Child<QTableWidget>(&form, "ActivityTable");
        QTRY_COMPARE(table->rowCount(), 2);
        QCOMPARE(Cells(table, 0).mid(1, 4),
                 (QStringList{"127.0.0.1", "IssueCard", "2-3-4", "失败"}));
        QCOMPARE(Cells(table, 1).mid(1, 4),
                 (QStringList{"127.0.0.1", "IssueCard", "1-12-5", "成功"}));
        QTRY_COMPARE(LabelText(&form, "lblRequests"), QString("今日请求 2"));
        QCOMPARE(LabelText(&form, "lblFailures"), QString("今日失败 1"));

        // A client that is still sending holds a connection, and the bar shows it.
        {
            // "ok 1-" is sent without its closing NUL, so the request stays open. When the client
            // is destroyed the connection drops, and this produces a third row, NoAnswer with the
            // incomplete-request reason, which counts as a second failure.
            TLoopbackClient client(port);
            client.Send("ok 1-");
            QTRY_COMPARE(LabelText(&form, "lblConnections"), QString("当前连接 1"));
        }
        QTRY_COMPARE(LabelText(&form, "lblConnections"), QString("当前连接 0"));
        QTRY_COMPARE(table->rowCount(), 3);
        QCOMPARE(table->item(0, 4)->text(), QString("无应答:请求不完整"));
        QCOMPARE(LabelText(&form, "lblFailures"), QString("今日失败 2"));
        // The memo keeps its lines.
        QVERIFY(Child<QPlainTextEdit>(&form, "InfoMemo")
                    ->toPlainText()
                    .startsWith("门锁接口监听服务器已经启动...\n监听地址 "));
        form.RequestShutdown();
    }

    // A log that cannot be written shows in the status bar while it lasts, and once in the list,
    // not counted as a request.
    void logThatCannotBeWrittenIsShown() {
        TProgramObjects objects;
        SysOption->DoorlockPortNo = 0;
        const QString log = QString::fromStdString(objects.File("test.LOG"));
        // A directory at the log file's path makes opening the file fail with "Is a directory".
        QVERIFY(QDir().mkpath(log)); // a folder where the file should be
        TMainForm form([] { return std::make_unique<TScriptedHandler>(); });
        auto* label = Child<QLabel>(&form, "lblLog");
        QVERIFY(!label->isVisibleTo(&form));
        WriteLog("lost");
        WriteLog("lost too");
        QTRY_VERIFY(label->isVisibleTo(&form));
        QCOMPARE(label->text(), QString("日志无法写入：打开失败：Is a directory"));
        auto* table = Child<QTableWidget>(&form, "ActivityTable");
        // Two failed writes give one row: the failure is listed once while it lasts, and it is not
        // counted among the requests.
        QTRY_COMPARE(table->rowCount(), 1);
        QCOMPARE(Cells(table, 0).mid(2, 3),
                 (QStringList{"写日志", "-", "失败:" + log + "：打开失败：Is a directory"}));
        QCOMPARE(LabelText(&form, "lblRequests"), QString("今日请求 0"));

        QVERIFY(QDir(log).removeRecursively());
        // Once the folder is removed the write succeeds and the label hides again. No further row
        // is added.
        WriteLog("back");
        QTRY_VERIFY(!label->isVisibleTo(&form));
        QCOMPARE(table->rowCount(), 1);
        form.RequestShutdown();
    }

    void portThatCouldNotBeTakenIsShownAsSuch() {
        TProgramObjects objects;
        // This listener holds a free port, with a factory that yields no handler. Giving the
        // window that same port makes its own listen fail.
        TRequestListener occupant([] { return std::unique_ptr<TMessageHandler>(); });
        occupant.Start(0);
        SysOption->DoorlockPortNo = occupant.Port();
        bool missed = false;
        // The failed listen raises a message box. The watch accepts it so the test is not blocked.
        WhenModal<QMessageBox>([](QMessageBox* box) { box->accept(); }, &missed);
        TMainForm form;
        QCOMPARE(LabelText(&form, "lblPort"),
                 "端口 " + QString::number(occupant.Port()) + " 未监听");
        QTRY_VERIFY(!QApplication::activeModalWidget());
        form.RequestShutdown();
    }

    void buttonOpensTheLogsFolder() {
        TProgramObjects objects;
        TActivityList list;
        // File URLs go to this object's public OpenUrl slot instead of a file manager. The handler
        // is removed straight after so nothing else is routed here.
        QDesktopServices::setUrlHandler("file", this, "OpenUrl");
        Child<QPushButton>(&list, "btnOpenLogFolder")->click();
        QDesktopServices::unsetUrlHandler("file");
        // The expected URL is the absolute folder that holds the log file.
        const QString folder =
            QFileInfo(QString::fromStdString(objects.File("test.LOG"))).absolutePath();
        QCOMPARE(Opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
    }

private:
    // URLs received by OpenUrl, in the order the list asked for them.
    QList<QUrl> Opened;
};

QTEST_MAIN(ActivityListTest)
#include "ActivityListTest.moc"
