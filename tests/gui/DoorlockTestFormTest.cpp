// The door-lock test dialog on the offscreen platform, driving the real encoder stand-in and a
// real Client.db.
#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockSqliteStoreUnit.h"
#include "doorlock/HalvaneUnit.h"
#include "qt/DoorlockTestFormUnit.h"
#include "shell/LogFileUnit.h"
#include "shell/SysOptionUnit.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <sqlite3.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// Parses a fixed timestamp and dereferences the result without a check, so callers pass only
// well-formed literals.
TDateTime At(const char* text) {
    return *TDateTime::Parse(text);
}

// Runs `action` and answers the first modal window it opens with `answer`.
void WithModal(const std::function<void()>& action, const std::function<void(QWidget*)>& answer) {
    QTimer timer;
    bool answered = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // answered keeps later ticks, and any further modal windows, from being answered a second
        // time.
        if (QWidget* modal = QApplication::activeModalWidget(); modal && !answered) {
            answered = true;
            answer(modal);
        }
    });
    timer.start(10);
    action();
    timer.stop();
    // Fails when action returned without any modal window having appeared.
    QVERIFY2(answered, "no modal window opened");
}

// An encoder whose every operation fails with an exception, as a broken driver does.
class TThrowingDoorlock : public TBaseDoorlock {
public:
    bool OpenPort() override { throw Failure(); }
    void Beep() override { throw Failure(); }
    bool ClosePort() override { throw Failure(); }
    bool IssueCard(std::string, std::string, std::string, std::string, std::string, TDateTime,
                   TDateTime, TDateTime, TDateTime, bool, int64_t&) override {
        throw Failure();
    }
    bool ReadCard(int64_t&) override { throw Failure(); }
    bool EraseCard() override { throw Failure(); }

private:
    // Gives the text that the error-box test expects to see shown.
    static std::runtime_error Failure() { return std::runtime_error("编码器没有响应"); }
};

} // namespace

class DoorlockTestFormTest : public QObject {
    Q_OBJECT

private:
    // Created per test in init and freed in cleanup; the program's global pointers are aimed at
    // them for the test's duration.
    std::unique_ptr<TTempDir> Dir;
    std::unique_ptr<TLogFile> Log;
    std::unique_ptr<TSysOption> Options;
    std::unique_ptr<TDoorlockSqliteStore> Store;
    std::unique_ptr<THalvane> Device;

    std::string Journal() const { return ReadFile(Dir->File("tarnel-calls.log")); }
    std::string Card() const { return ReadFile(Dir->File("tarnel-card.txt")); }

    // Opens Client.db read-only on each call and returns one string per row, with columns joined
    // by '|' and SQL NULL shown as NULL. An empty text column shows as nothing between bars, as in
    // the leading RegisterId of the issue record.
    QStringList Rows(const char* sql) const {
        QStringList rows;
        sqlite3* db = nullptr;
        sqlite3_open_v2(Dir->File("Client.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        while (s && sqlite3_step(s) == SQLITE_ROW) {
            QStringList columns;
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
                columns << (text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
            }
            rows << columns.join('|');
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        return rows;
    }

private slots:
    void init() {
        Dir = std::make_unique<TTempDir>();
        ::setenv("TARNEL_SIM_DIR", Dir->Path().c_str(), 1);
        Log = std::make_unique<TLogFile>(Dir->File("test.LOG"));
        Options = std::make_unique<TSysOption>(Dir->File("Option.ini"));
        Store = std::make_unique<TDoorlockSqliteStore>(Dir->File("Client.db"));
        Store->Open();
        Device = std::make_unique<THalvane>();
        // The globals point at the objects above, and the code under test reaches them through
        // these.
        LogFile = Log.get();
        SysOption = Options.get();
        DoorlockRecordManager = Store.get();
        Doorlock = Device.get();
    }

    // Globals are cleared first so none points at a freed object. The objects then go in reverse
    // order of creation, with the directory last.
    void cleanup() {
        Doorlock = nullptr;
        DoorlockRecordManager = nullptr;
        SysOption = nullptr;
        LogFile = nullptr;
        Device.reset();
        Store.reset();
        Options.reset();
        Log.reset();
        Dir.reset();
        ::unsetenv("TARNEL_SIM_DIR");
    }

    void controlsStandWhereTheOperatorExpectsThem_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        // Each row is named after its control and gives the designed top-left, size and caption.
        auto row = [](const char* name, int x, int y, int w, int h, const char* caption) {
            QTest::newRow(name) << QString::fromLatin1(name) << QRect(x, y, w, h)
                                << QString::fromUtf8(caption);
        };
        row("OpenPortBtn", 144, 24, 75, 25, "打开串口");
        row("beepBtn", 280, 24, 75, 25, "Beep");
        row("ClosePortBtn", 424, 24, 75, 25, "关闭串口");
        row("Label2", 104, 152, 27, 13, "楼号:");
        row("RoomBuildingCodeTxt", 160, 152, 71, 21, "00");
        row("Label3", 248, 152, 27, 13, "楼层:");
        row("RoomFloorCodeTxt", 280, 152, 71, 21, "01");
        row("Label4", 392, 152, 27, 13, "房号:");
        row("RoomNoTxt", 424, 152, 71, 21, "01");
        row("Label7", 96, 200, 60, 13, "起始时间：");
        row("Label8", 304, 200, 12, 13, "到");
        row("WriteCardBtn", 424, 248, 75, 25, "写卡");
        row("IsCopyCheckBox", 320, 256, 57, 17, "复制");
        // 卡号 takes the top of its field, so that it reads on the field's line.
        row("Label1", 104, 304, 24, 13, "卡号");
        row("CardNoTxt", 160, 304, 121, 21, "");
        row("ReadCardBtn", 320, 304, 75, 25, "读卡");
        row("EraseCardBtn", 424, 304, 75, 25, "销卡");
    }

    void controlsStandWhereTheOperatorExpectsThem() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        TDoorlockTestForm form;
        QCOMPARE(form.windowTitle(), QStringLiteral("测试"));
        QCOMPARE(form.size(), QSize(599, 394));
        auto* control = form.findChild<QWidget*>(name);
        QVERIFY(control);
        // Position must match exactly for every control, labels included.
        QCOMPARE(control->pos(), geometry.topLeft());
        if (auto* label = qobject_cast<QLabel*>(control)) {
            // Labels fit their caption; never smaller than designed.
            QVERIFY(label->width() >= geometry.width() && label->height() >= geometry.height());
            QCOMPARE(label->text(), caption);
        } else {
            // Non-label controls keep exactly their designed size. Buttons are then checked by
            // caption and line edits by their starting text.
            QCOMPARE(control->size(), geometry.size());
            if (auto* button = qobject_cast<QAbstractButton*>(control))
                QCOMPARE(button->text(), caption);
            else if (auto* edit = qobject_cast<QLineEdit*>(control))
                QCOMPARE(edit->text(), caption);
        }
    }

    void opensWithAnHourBeforeAndTwoDaysAfter() {
        TDoorlockTestForm form;
        // FormCreate with a fixed moment puts check-in one hour before it and check-out two days
        // after it: 10:00 on the 6th gives 09:00 on the 6th and 10:00 on the 8th.
        form.FormCreate(At("2008-05-06 10:00:00"));
        QCOMPARE(form.CheckInDateTimeTxt->text(), QStringLiteral("2008-05-06 09:00:00"));
        QCOMPARE(form.CheckOutDateTimeTxt->text(), QStringLiteral("2008-05-08 10:00:00"));

        // A form built normally uses the current time, so its check-in is bracketed by clock
        // readings taken around construction.
        const TDateTime before = TDateTime::Now();
        TDoorlockTestForm opened;
        const TDateTime after = TDateTime::Now();
        const TDateTime in = At(opened.CheckInDateTimeTxt->text().toStdString().c_str());
        const TDateTime out = At(opened.CheckOutDateTimeTxt->text().toStdString().c_str());
        // One extra second of slack below, since the shown text holds whole seconds and drops the
        // milliseconds.
        QVERIFY(in >= before.IncMinute(-60).IncMilliseconds(-1000));
        QVERIFY(in <= after.IncMinute(-60));
        // Two days plus the hour before gives 49 h, which is 176,400,000 ms between the two.
        QCOMPARE(out.Milliseconds() - in.Milliseconds(), int64_t(49) * 3600 * 1000);
    }

    // The typed times go to the card as they stand: the delay settings are not applied.
    void writeReadEraseWithTheStandIn() {
        // Records are switched on and the delays are non-zero, yet the card below keeps the typed
        // start and end.
        Options->SaveDoorlockRecord = true;
        Options->DelayMinutes = 10;
        Options->DelayMinutes2 = 30;
        TDoorlockTestForm form;
        form.CheckInDateTimeTxt->setText("2008-05-06 14:35:20");
        form.CheckOutDateTimeTxt->setText("2008-05-08 12:00:00");
        QTest::mouseClick(form.WriteCardBtn, Qt::LeftButton);
        // Codes 00, 01 and 01 reach the card as 0, 1 and 1, and its times stop at the minute,
        // dropping the typed seconds.
        QCOMPARE(QString::fromStdString(Card()),
                 QStringLiteral("building=0\nfloor=1\nroom=1\ncopy=0\nstart=2008-05-06 14:35\n"
                                "end=2008-05-08 12:00\n"));
        // The record keeps the typed seconds. RoomNo 000101 is the three two-digit codes side by
        // side, and the guest name is Test.
        QCOMPARE(Rows("select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime,"
                      " CheckOutTime, IsCopy, GuestName from T_IssueCardRecord"),
                 QStringList{"|2008050614011|000101|1|2008-05-06 14:35:20|2008-05-06 14:35:20|"
                             "2008-05-08 12:00:00|0|Test"});

        QTest::mouseClick(form.ReadCardBtn, Qt::LeftButton);
        QCOMPARE(form.CardNoTxt->text(), QStringLiteral("2008050614011"));
        QTest::mouseClick(form.EraseCardBtn, Qt::LeftButton);
        // Erasing empties the card file. Reading the blank card then shows 0, with the driver
        // reporting -3.
        QCOMPARE(QString::fromStdString(Card()), QString());
        QTest::mouseClick(form.ReadCardBtn, Qt::LeftButton);
        QCOMPARE(form.CardNoTxt->text(), QStringLiteral("0"));
        QCOMPARE(QString::fromStdString(Journal()),
                 QStringLiteral("MakeGuestCard 1\nReadCard 1\nClearCardData 1\nReadCard -3\n"));
    }

    void portButtonsReachTheDevice() {
        TDoorlockTestForm form;
        QTest::mouseClick(form.OpenPortBtn, Qt::LeftButton);
        QTest::mouseClick(form.beepBtn, Qt::LeftButton);
        QTest::mouseClick(form.ClosePortBtn, Qt::LeftButton);
        // Only opening the port leaves a line in the journal; beep and close add none.
        QCOMPARE(QString::fromStdString(Journal()), QStringLiteral("MakeCardOpenPort 1\n"));
        // The log file must contain the initialization message.
        QVERIFY(ReadFile(Dir->File("test.LOG")).find("系统初始化成功") != std::string::npos);
    }

    void failedWriteIsRecordedWithCardZero() {
        Options->SaveDoorlockRecord = true;
        WriteFile(Dir->File("tarnel-result"), "-1");
        TDoorlockTestForm form;
        form.CardNoTxt->setText("123");
        QTest::mouseClick(form.WriteCardBtn, Qt::LeftButton);
        // Despite the typed 123, the failed write is stored with card number 0.
        QCOMPARE(Rows("select CardNo from T_IssueCardRecord"), QStringList{"0"});
        QTest::mouseClick(form.ReadCardBtn, Qt::LeftButton);
        QCOMPARE(form.CardNoTxt->text(), QStringLiteral("0"));
    }

    // With the native database a ticked copy for an unknown room opens its stay now.
    void copyForUnknownRoomAddsTheRoom() {
        // With the native database option on, a copy card for a room not yet known makes the write
        // add that room.
        Options->UseNativeDoorlockDb = true;
        TDoorlockTestForm form;
        form.IsCopyCheckBox->setChecked(true);
        form.RoomNoTxt->setText("7");
        QTest::mouseClick(form.WriteCardBtn, Qt::LeftButton);
        const QStringList rooms = Rows("select RoomNo from T_Room");
        // Room 7, with building 00 and floor 01, is stored as 00017.
        QCOMPARE(rooms, QStringList{"00017"});
        QVERIFY(Card().find("copy=1\n") != std::string::npos);
    }

    void errorsShowInAnErrorBoxAndIssueNothing_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // A thirteenth month makes the check-in text an invalid date.
        QTest::newRow("date") << "CheckInDateTimeTxt"
                              << "2008-13-01 00:00:00"
                              << "'2008-13-01 00:00:00' 不是有效的日期时间";
        // A non-numeric room code is refused, and the message names the allowed range of 0 to
        // 32767.
        QTest::newRow("code") << "RoomNoTxt"
                              << "x1"
                              << "发卡失败：房号\"x1\"不是0到32767之间的整数";
    }

    void errorsShowInAnErrorBoxAndIssueNothing() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        TDoorlockTestForm form;
        form.findChild<QLineEdit*>(field)->setText(text);
        QString shown;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        WithModal([&] { QTest::mouseClick(form.WriteCardBtn, Qt::LeftButton); },
                  [&](QWidget* modal) {
                      auto* box = qobject_cast<QMessageBox*>(modal);
                      QVERIFY(box);
                      shown = box->text();
                      icon = box->icon();
                      box->accept();
                  });
        QCOMPARE(shown, message);
        QCOMPARE(icon, QMessageBox::Critical);
        // An empty journal shows that no call reached the encoder before the error.
        QCOMPARE(QString::fromStdString(Journal()), QString());
    }

    void deviceErrorsShowInTheErrorBoxAndTheDialogStaysUsable_data() {
        QTest::addColumn<QString>("button");
        for (const char* button : {"OpenPortBtn", "beepBtn", "ClosePortBtn", "WriteCardBtn",
                                   "ReadCardBtn", "EraseCardBtn"})
            QTest::newRow(button) << QString::fromLatin1(button);
    }

    void deviceErrorsShowInTheErrorBoxAndTheDialogStaysUsable() {
        QFETCH(QString, button);
        // Swapped in for this test only, and restored below before the form is used again.
        TThrowingDoorlock broken;
        Doorlock = &broken;
        TDoorlockTestForm form;
        // Shown and exposed so the dialog is a live window when the error box opens over it.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QString shown;
        WithModal([&] { QTest::mouseClick(form.findChild<QPushButton*>(button), Qt::LeftButton); },
                  [&](QWidget* modal) {
                      auto* box = qobject_cast<QMessageBox*>(modal);
                      QVERIFY(box);
                      QCOMPARE(box->icon(), QMessageBox::Critical);
                      shown = box->text();
                      box->accept();
                  });
        QCOMPARE(shown, QStringLiteral("编码器没有响应"));

        // The lock of door-lock operations was given back and the dialog still answers.
        Doorlock = Device.get();
        QVERIFY(form.isVisible());
        QTest::mouseClick(form.WriteCardBtn, Qt::LeftButton);
        QTest::mouseClick(form.ReadCardBtn, Qt::LeftButton);
        QVERIFY(form.CardNoTxt->text() != QStringLiteral("0"));
    }

    void showOpensItModalWithNoOwnerAndFreesIt() {
        QPointer<QWidget> seen;
        WithModal([] { ShowDoorlockTestForm(); },
                  [&](QWidget* modal) {
                      seen = modal;
                      QVERIFY(qobject_cast<TDoorlockTestForm*>(modal));
                      // Opened with no owner, the modal window must have no parent widget.
                      QCOMPARE(modal->parentWidget(), nullptr);
                      qobject_cast<QDialog*>(modal)->reject();
                  });
        // QPointer becomes null only when the widget is destroyed, so the dialog was freed by the
        // time ShowDoorlockTestForm returned.
        QVERIFY(seen.isNull());
    }

    void screenshot() {
        TDoorlockTestForm form;
        // A fixed time and card number keep the grabbed fields from depending on the clock.
        form.FormCreate(At("2008-05-06 10:00:00"));
        form.CardNoTxt->setText("2008050614011");
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // SCREENSHOT_PATH comes from the build. Its folder is created if missing before the image
        // is saved.
        const QString path = QStringLiteral(SCREENSHOT_PATH);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QVERIFY(form.grab().save(path));
    }
};

QTEST_MAIN(DoorlockTestFormTest)
#include "DoorlockTestFormTest.moc"
