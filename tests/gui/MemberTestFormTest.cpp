/*
 * Checks the member-card test dialog against a TSimulatedMember keeping its card file in a
 * temporary folder, with the log there too, so each button's effect is read back from the card
 * file or the log. init points the MemberCard and LogFile globals at fresh objects before every
 * test, and cleanup clears them before freeing those objects. TThrowingMember replaces the device
 * to show that exceptions from any button end in an error box, and CloseMessageBoxOf notes and
 * closes that box while the click is still running.
 */
#include "member/SimulatedMemberUnit.h"
#include "qt/MemberTestFormUnit.h"
#include "shell/InterfaceModeUnit.h"
#include "shell/LogFileUnit.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// A device whose every operation fails with an exception, as a broken port or driver does.
class TThrowingMember : public TBaseMember {
public:
    // When set, Fail throws a plain int instead of a std::runtime_error, reaching the dialog's
    // handling of non-standard exceptions.
    bool ThrowNonStandard = false;
    void ShowOptionDialog() override { Fail(); }
    void OpenPort() override { Fail(); }
    void ClosePort() override { Fail(); }
    void Beep() override { Fail(); }
    bool WriteCard(std::string, std::string, std::string, std::string, int) override {
        // Fail always throws; the return only satisfies the signature.
        Fail();
        return false;
    }
    bool ReadCard(bool, const char*&, const char*&, const char*&, const char*&, const char*&,
                  int) override {
        Fail();
        return false;
    }

private:
    void Fail() const {
        if (ThrowNonStandard)
            throw 42;
        throw std::runtime_error("串口 COM3 不存在");
    }
};

struct TSeenBox {
    bool Seen = false;
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
};

// Runs `action`; the first message box it opens is noted and closed.
TSeenBox CloseMessageBoxOf(const std::function<void()>& action) {
    TSeenBox seen;
    // The timer lives on this stack frame and fires from the nested loop of the message box, while
    // action() is still blocked in it.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            box && !seen.Seen) {
            seen = {true, box->windowTitle(), box->text(), box->icon()};
            box->accept();
        }
    });
    poll.start(10);
    action();
    poll.stop();
    return seen;
}

} // namespace

// The dialog against the simulated device on a temp folder: what the buttons do shows in the
// device's card file and log.
class MemberTestFormTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TTempDir> Dir;
    std::unique_ptr<TLogFile> Log;
    std::unique_ptr<TSimulatedMember> Device;

    // The next widget that Tab reaches; labels and the combo box's inner edit are no stops.
    static QWidget* NextTabStop(QWidget* widget) {
        // Walks the focus chain past widgets without Tab focus, widgets with a focus proxy and
        // children of a combo box; if none qualifies it comes back to widget itself.
        QWidget* next = widget->nextInFocusChain();
        while (next != widget && (!(next->focusPolicy() & Qt::TabFocus) || next->focusProxy() ||
                                  qobject_cast<QComboBox*>(next->parentWidget())))
            next = next->nextInFocusChain();
        return next;
    }

    std::string CardFile() const { return ReadFile(Dir->File("member-card.txt")); }

private slots:
    void init() {
        Dir = std::make_unique<TTempDir>();
        Log = std::make_unique<TLogFile>(Dir->File("test.LOG"));
        Device = std::make_unique<TSimulatedMember>(Dir->Path().string());
        // The globals are set only after their objects exist.
        LogFile = Log.get();
        MemberCard = Device.get();
    }
    void cleanup() {
        // Globals are cleared first, then device, log and folder freed in reverse order of
        // creation.
        MemberCard = nullptr;
        LogFile = nullptr;
        Device.reset();
        Log.reset();
        Dir.reset();
    }

    void startsWithEmptyEditsAndTheHotelCard() {
        TMemberTestForm form;
        QCOMPARE(form.objectName(), QStringLiteral("MemberTestForm"));
        QCOMPARE(form.windowTitle(), QStringLiteral("测试"));
        QCOMPARE(form.size(), QSize(441, 311));
        QCOMPARE(form.ChannelCmb->count(), 2);
        QCOMPARE(form.ChannelCmb->itemText(0), QStringLiteral("酒店会员卡"));
        QCOMPARE(form.ChannelCmb->itemText(1), QStringLiteral("Corvel联盟卡"));
        QCOMPARE(form.ChannelCmb->currentText(), QStringLiteral("酒店会员卡"));
        QVERIFY(form.ChannelCmb->isEditable());
        QVERIFY(form.CardNoEdit->text().isEmpty());
        QVERIFY(form.PasswordEdit->text().isEmpty());
        QCOMPARE(form.OpenPortBtn->geometry(), QRect(24, 16, 75, 25));
        QCOMPARE(form.WriteCardBtn->geometry(), QRect(238, 221, 75, 25));
        // Tab order: ports, the two edits, read, write, beep, card kind.
        const QList<QWidget*> tabOrder = {form.OpenPortBtn,  form.ClosePortBtn, form.CardNoEdit,
                                          form.PasswordEdit, form.ReadCardBtn,  form.WriteCardBtn,
                                          form.beepBtn,      form.ChannelCmb};
        // Each adjacent pair is checked, so the eight widgets form one unbroken Tab sequence.
        for (qsizetype i = 0; i + 1 < tabOrder.size(); ++i)
            QCOMPARE(NextTabStop(tabOrder[i]), tabOrder[i + 1]);
    }

    void cardKindGivesTheChannel_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("channelLine");
        // Index -1 leaves the selection alone. The rows show the channel following the combo's
        // text: the hotel card's text, selected or typed, gives -1, any other text 11.
        QTest::newRow("initial selection") << -1 << QString() << QByteArray("Channel=-1");
        QTest::newRow("alliance card") << 1 << QString() << QByteArray("Channel=11");
        QTest::newRow("typed text") << -1 << QStringLiteral("储值卡") << QByteArray("Channel=11");
        QTest::newRow("hotel card typed")
            << -1 << QStringLiteral("酒店会员卡") << QByteArray("Channel=-1");
    }
    void cardKindGivesTheChannel() {
        QFETCH(int, index);
        QFETCH(QString, typed);
        QFETCH(QByteArray, channelLine);
        TMemberTestForm form;
        if (index >= 0)
            form.ChannelCmb->setCurrentIndex(index);
        // Key clicks cannot type Chinese; the operator's typing ends in the edit text all the same.
        if (!typed.isEmpty())
            form.ChannelCmb->setEditText(typed);
        QTest::keyClicks(form.CardNoEdit, QStringLiteral("A100"));
        QTest::keyClicks(form.PasswordEdit, QStringLiteral("ignored"));
        QTest::mouseClick(form.WriteCardBtn, Qt::LeftButton);
        // Only the card number is written; the password edit is not read.
        QCOMPARE(QByteArray::fromStdString(CardFile()),
                 "CardNo=A100\nSecondValue=\nThirdValue=\nFourthValue=\n" + channelLine + "\n");
    }

    void readShowsNumberAndPasswordWhateverTheResult() {
        // Read fills both edits from the card file's CardNo and Password.
        WriteFile(Dir->File("member-card.txt"), "CardNo=8001\nPassword=pw9\nScore=5\n");
        TMemberTestForm form;
        QTest::mouseClick(form.ReadCardBtn, Qt::LeftButton);
        QCOMPARE(form.CardNoEdit->text(), QStringLiteral("8001"));
        QCOMPARE(form.PasswordEdit->text(), QStringLiteral("pw9"));

        // A card without number or password empties both edits.
        WriteFile(Dir->File("member-card.txt"), "Score=5\n");
        QTest::mouseClick(form.ReadCardBtn, Qt::LeftButton);
        QVERIFY(form.CardNoEdit->text().isEmpty());
        QVERIFY(form.PasswordEdit->text().isEmpty());

        // So does a failed read.
        form.CardNoEdit->setText(QStringLiteral("old"));
        // Removing the card file makes the next read fail.
        std::filesystem::remove(Dir->File("member-card.txt"));
        QTest::mouseClick(form.ReadCardBtn, Qt::LeftButton);
        QVERIFY(form.CardNoEdit->text().isEmpty());
    }

    void portButtonsReachTheDevice() {
        TMemberTestForm form;
        QTest::mouseClick(form.OpenPortBtn, Qt::LeftButton);
        QTest::mouseClick(form.beepBtn, Qt::LeftButton);
        QTest::mouseClick(form.ClosePortBtn, Qt::LeftButton);
        // The simulated device logs each port and beep call, so the log shows all three clicks
        // reached it.
        const std::string log = ReadFile(Dir->File("test.LOG"));
        QVERIFY(log.find("打开串口") != std::string::npos);
        QVERIFY(log.find("Beep") != std::string::npos);
        QVERIFY(log.find("关闭串口") != std::string::npos);
    }

    // An exception must not leave a button's handler: Qt cannot unwind through its event loop.
    void deviceErrorsShowInTheErrorBoxAndTheDialogStaysUsable_data() {
        // One row per button carrying the std::exception's message, plus a non-standard throw
        // whose box shows a generic text.
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("nonStandard");
        QTest::addColumn<QString>("message");
        const QString portMissing = QStringLiteral("串口 COM3 不存在");
        for (const char* button :
             {"OpenPortBtn", "ClosePortBtn", "beepBtn", "ReadCardBtn", "WriteCardBtn"})
            QTest::newRow(button) << QString::fromLatin1(button) << false << portMissing;
        QTest::newRow("not a std::exception")
            << QStringLiteral("ReadCardBtn") << true << QStringLiteral("发生未知错误。");
    }
    void deviceErrorsShowInTheErrorBoxAndTheDialogStaysUsable() {
        QFETCH(QString, button);
        QFETCH(bool, nonStandard);
        QFETCH(QString, message);
        // Member mode gives the box the member-card application title; it is reset right after the
        // click, before any check can fail.
        InterfaceMode = MemberInterface;
        TThrowingMember broken;
        broken.ThrowNonStandard = nonStandard;
        MemberCard = &broken;
        TMemberTestForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const TSeenBox seen = CloseMessageBoxOf(
            [&] { QTest::mouseClick(form.findChild<QPushButton*>(button), Qt::LeftButton); });
        InterfaceMode = 0;
        QVERIFY(seen.Seen);
        QCOMPARE(seen.Text, message);
        QCOMPARE(seen.Icon, QMessageBox::Critical);
        QCOMPARE(seen.Title, QStringLiteral("CorvelHostra会员卡接口"));

        // Still open and answering: the next press reaches a working device.
        MemberCard = Device.get();
        WriteFile(Dir->File("member-card.txt"), "CardNo=8001\nPassword=pw9\n");
        QVERIFY(form.isVisible());
        QTest::mouseClick(form.ReadCardBtn, Qt::LeftButton);
        QCOMPARE(form.CardNoEdit->text(), QStringLiteral("8001"));
    }

    void showRunsAFreshModalDialogEachTime() {
        for (int opening = 0; opening < 2; ++opening) {
            QString cardNo = QStringLiteral("unset");
            QString kind;
            bool modal = false;
            // A zero timer fires once the modal loop of ShowMemberTestForm runs, finding the
            // dialog as the active modal widget; cardNo starts as "unset", so a dialog never found
            // fails the check.
            QTimer::singleShot(0, [&] {
                auto* form = qobject_cast<TMemberTestForm*>(QApplication::activeModalWidget());
                if (!form)
                    return;
                modal = form->isModal() && form->parentWidget() == nullptr;
                cardNo = form->CardNoEdit->text();
                kind = form->ChannelCmb->currentText();
                // Leave something behind that a reused dialog would show next time.
                form->CardNoEdit->setText(QStringLiteral("typed"));
                form->ChannelCmb->setCurrentIndex(1);
                // Rejecting ends the modal loop, so ShowMemberTestForm returns.
                form->reject();
            });
            ShowMemberTestForm();
            QVERIFY(modal);
            // On the second pass, an empty card number and the first card kind show a new dialog
            // was built, not the one left with "typed".
            QCOMPARE(cardNo, QString());
            QCOMPARE(kind, QStringLiteral("酒店会员卡"));
        }
    }
};

QTEST_MAIN(MemberTestFormTest)
#include "MemberTestFormTest.moc"
