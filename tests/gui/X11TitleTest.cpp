// Window titles as an X11 desktop shows them, read back with xprop from the private Xvfb server
// of the test run. The offscreen platform cannot show what Qt does to a title on X11.
#include "GuiTestSupport.h"

#include "qt/AboutFormUnit.h"
#include "qt/ChangePasswordFormUnit.h"
#include "qt/CheckPasswordFormUnit.h"
#include "qt/DoorlockTestFormUnit.h"
#include "qt/ErrorBoxUnit.h"
#include "qt/MainFormUnit.h"
#include "qt/MemberTestFormUnit.h"
#include "qt/ShellDialogUnit.h"
#include "support/FreePort.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

QString Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C.UTF-8"); // xprop prints UTF-8 titles as they are
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("<%1 did not finish>").arg(program);
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The title the X server holds for a window: its _NET_WM_NAME, which desktops show.
QString X11Title(WId window) {
    const QString out =
        Run("xprop", {"-id", QString::number(window), "-notype", "_NET_WM_NAME"}).trimmed();
    const qsizetype open = out.indexOf('"');
    const qsizetype close = out.lastIndexOf('"');
    if (open < 0 || close <= open)
        return "<no title: " + out + ">";
    return out.mid(open + 1, close - open - 1);
}

QString ShownTitle(QWidget* window) {
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return QStringLiteral("<not shown>");
    return X11Title(window->winId());
}

QStringList VisibleWindows(qint64 pid) {
    return Run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)})
        .split('\n', Qt::SkipEmptyParts);
}

// The titles of the visible windows of process `pid`, sorted.
QStringList VisibleTitles(qint64 pid) {
    QStringList titles;
    for (const QString& id : VisibleWindows(pid))
        titles << X11Title(id.toULongLong());
    titles.sort();
    return titles;
}

// Waits until the visible windows of `pid` have exactly `expected` as titles; answers the titles
// they have then, joined by " | ".
QString WaitForTitles(qint64 pid, QStringList expected) {
    expected.sort();
    QStringList titles;
    const QDeadlineTimer deadline(10000);
    do {
        titles = VisibleTitles(pid);
        if (titles == expected)
            break;
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return titles.join(" | ");
}

QString Sorted(QStringList titles) {
    titles.sort();
    return titles.join(" | ");
}

void Keys(const QStringList& keys) {
    Run("xdotool", QStringList{"key"} + keys);
}

// Gives the keyboard to the visible window of `pid` titled `title`; there is no window manager
// to do it.
void Focus(qint64 pid, const QString& title) {
    for (const QString& id : VisibleWindows(pid)) {
        if (X11Title(id.toULongLong()) == title)
            Run("xdotool", {"windowfocus", "--sync", id});
    }
}

// Opens a menu of the window that has the keyboard and, once it is up, chooses an item.
void ChooseFromMenu(qint64 pid, const QString& menuKey, const QString& itemKey) {
    const qsizetype before = VisibleWindows(pid).size();
    Keys({menuKey});
    const QDeadlineTimer deadline(10000);
    while (VisibleWindows(pid).size() <= before && !deadline.hasExpired())
        QThread::msleep(50);
    Keys({itemKey});
}

} // namespace

class X11TitleTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { StopModalWatches(); }

    void mainWindowCarriesTheModeTitle_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("title");
        QTest::newRow("door lock") << int(DoorlockInterface) << "CorvelHostra门锁接口";
        QTest::newRow("police") << int(PoliceInterface) << "CorvelHostra公安接口";
        QTest::newRow("member card") << int(MemberInterface) << "CorvelHostra会员卡接口";
    }
    void mainWindowCarriesTheModeTitle() {
        QFETCH(int, mode);
        QFETCH(QString, title);
        TProgramObjects objects(mode);
        SysOption->DoorlockPortNo = SysOption->PolicePortNo = SysOption->MemberPortNo = 0;
        TMainForm main;
        QCOMPARE(ShownTitle(&main), title);
    }

    // Each dialog is made while the main window stands, as in the program, and carries exactly
    // its own title: nothing is appended to it.
    void dialogsCarryExactlyTheirOwnTitle_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("title");
        QTest::newRow("password prompt") << "check"
                                         << "请输入管理员密码";
        QTest::newRow("password change") << "change"
                                         << "更改管理员密码";
        QTest::newRow("about") << "about"
                               << "关于 CorvelHostra门锁接口";
        QTest::newRow("door-lock test") << "doorlock"
                                        << "测试";
        QTest::newRow("member test") << "member"
                                     << "测试";
    }
    void dialogsCarryExactlyTheirOwnTitle() {
        QFETCH(QString, dialog);
        QFETCH(QString, title);
        TProgramObjects objects(DoorlockInterface);
        SysOption->DoorlockPortNo = 0;
        TMainForm main;
        main.show();
        std::unique_ptr<QWidget> window;
        if (dialog == "check")
            window = std::make_unique<TCheckPasswordForm>(&main);
        else if (dialog == "change")
            window = std::make_unique<TChangePasswordForm>(&main);
        else if (dialog == "about")
            window = std::make_unique<TAboutForm>();
        else if (dialog == "doorlock")
            window = std::make_unique<TDoorlockTestForm>();
        else
            window = std::make_unique<TMemberTestForm>();
        QCOMPARE(ShownTitle(window.get()), title);
    }

    void messageBoxesCarryExactlyTheirOwnTitle_data() {
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("title");
        QTest::newRow("prompt") << false << "提示";
        QTest::newRow("error") << true << "CorvelHostra门锁接口";
    }
    void messageBoxesCarryExactlyTheirOwnTitle() {
        QFETCH(bool, error);
        QFETCH(QString, title);
        TProgramObjects objects(DoorlockInterface);
        SysOption->DoorlockPortNo = 0;
        TMainForm main;
        main.show();
        QString shown = QStringLiteral("<no box>");
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            shown = ShownTitle(box);
            box->accept();
        });
        if (error)
            ShowErrorBox(&main, "端口已被占用");
        else
            ShowPrompt(&main, QMessageBox::Critical, "密码错误 ！");
        QCOMPARE(shown, title);
    }

    // The real program, driven from the keyboard as an operator does: its main window, the
    // password prompt, the wrong-password box and the test dialog.
    void programWindowsCarryExactlyTheirOwnTitle() {
        QTemporaryDir home;
        QFile options(home.filePath("Option.ini"));
        QVERIFY(options.open(QIODevice::WriteOnly));
        options.write(QByteArray("[SysOption]\nDoorlockPortNo=") + QByteArray::number(FreePort()) +
                      "\n");
        options.close();
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TARNEL_SIM_DIR", home.path());
        program.setProcessEnvironment(environment);
        program.start(HALVANE_BIN, {"--home", home.path()});
        QVERIFY(program.waitForStarted());
        const qint64 pid = program.processId();
        const QString main = QStringLiteral("CorvelHostra门锁接口");

        QCOMPARE(WaitForTitles(pid, {main}), Sorted({main}));
        Focus(pid, main);
        ChooseFromMenu(pid, "alt+t", "t"); // Tools, Test
        QCOMPARE(WaitForTitles(pid, {main, "测试"}), Sorted({main, "测试"}));
        Focus(pid, "测试");
        Keys({"Escape"});
        QCOMPARE(WaitForTitles(pid, {main}), Sorted({main}));

        Focus(pid, main);
        ChooseFromMenu(pid, "alt+f", "x"); // File, Exit: the password prompt
        const QString prompt = QStringLiteral("请输入管理员密码");
        QCOMPARE(WaitForTitles(pid, {main, prompt}), Sorted({main, prompt}));
        Focus(pid, prompt);
        Keys({"w", "Return"}); // a wrong password
        QCOMPARE(WaitForTitles(pid, {main, prompt, "提示"}), Sorted({main, prompt, "提示"}));
        Focus(pid, "提示");
        Keys({"Return"});
        QCOMPARE(WaitForTitles(pid, {main, prompt}), Sorted({main, prompt}));
        Focus(pid, prompt);
        Keys({"Escape"});
        QCOMPARE(WaitForTitles(pid, {main}), Sorted({main}));

        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

// The X server is the one the test run started; its display is in the fixture's folder.
int main(int argc, char** argv) {
    QFile display(qEnvironmentVariable("HALVANE_XVFB_DIR") + "/display");
    if (!display.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no X server: %s\n", qPrintable(display.fileName()));
        return 1;
    }
    qputenv("DISPLAY", display.readAll().trimmed());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    X11TitleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "X11TitleTest.moc"
