/*
 * Drives the main window end to end in each interface mode: its title, geometry, menus and tool
 * bar, the start and stop lines in InfoMemo, and the password prompt that guards closing and the
 * tool actions. Each test builds TProgramObjects and zeroes the ports so the window's listener
 * binds a free port, then constructs TMainForm. Dialogs are answered by callbacks registered with
 * WhenModal before the action that opens them, since that action blocks in the dialog's modal
 * loop. Exchange talks to the listener over loopback with NUL-terminated requests, and
 * TEchoHandler's echo tells a live listener from a stopped one.
 */
#include "GuiTestSupport.h"

#include "qt/AboutFormUnit.h"
#include "qt/ChangePasswordFormUnit.h"
#include "qt/CheckPasswordFormUnit.h"
#include "qt/ErrorBoxUnit.h"
#include "qt/MainFormUnit.h"

#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <arpa/inet.h>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One request over loopback: sends bytes, then reads until the server closes.
std::string Exchange(uint16_t port, const std::string& bytes) {
    // The descriptor is closed on both paths below; a refused connection yields the marker string
    // rather than an empty answer, so a stopped listener can be told from one that sent nothing.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "<no connection>";
    }
    // A five-second receive timeout ends the read loop if the server never closes, so a hung
    // listener fails the comparison instead of hanging the test.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // MSG_NOSIGNAL keeps a peer that already closed from raising SIGPIPE and ending the process;
    // only the answer is compared, so the byte count is not checked.
    [[maybe_unused]] ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[1024];
    ssize_t n;
    // recv returns 0 once the server closes and -1 on the timeout, and either ends the loop with
    // what arrived so far.
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, size_t(n));
    ::close(fd);
    return answer;
}

class TEchoHandler : public TMessageHandler {
public:
    void HandleMessage(TConnection& connection, const std::string& text) override {
        // Replies end with a NUL byte as requests do; std::string(1, '\0') appends it where a "\0"
        // literal would add nothing, so "still" gives "echo:still" plus NUL, 11 bytes.
        connection.Write("echo:" + text + std::string(1, '\0'));
    }
};

// Ports of every mode at 0, so each window listens on a free port of its own.
void UseFreePorts() {
    // Each test calls this after constructing TProgramObjects and before the window, which takes
    // these ports when its listener starts.
    SysOption->DoorlockPortNo = 0;
    SysOption->PolicePortNo = 0;
    SysOption->MemberPortNo = 0;
}

// Separators become "|" so a menu's or tool bar's layout, gaps included, compares as one list of
// object names.
QStringList ActionNames(const QList<QAction*>& actions) {
    QStringList names;
    for (QAction* action : actions)
        names << (action->isSeparator() ? QString("|") : action->objectName());
    return names;
}

// Collects what InfoMemo shows, also while the window is being destroyed.
struct TMemoWatch {
    QStringList Lines;
    // Lines is filled at once, so the watch holds the current text even if nothing changes later.
    explicit TMemoWatch(TMainForm& form) {
        auto* memo = Child<QPlainTextEdit>(&form, "InfoMemo");
        Lines = memo->toPlainText().split('\n');
        // With memo as context the connection drops when the memo is destroyed, but the lambda
        // still writes through this, so the window must be destroyed before the watch, as the
        // tests do by resetting it first.
        QObject::connect(memo, &QPlainTextEdit::textChanged, memo,
                         [this, memo] { Lines = memo->toPlainText().split('\n'); });
    }
};

// Answers the password prompt that closing the window raises: with the password, or cancelled.
void AnswerPrompt(const QString* password, bool* missed) {
    // The lambda copies the pointer, not the string, so the caller's password must stay alive
    // until the prompt appears; the tests assert missed stays false after every prompt they
    // expect.
    WhenModal<TCheckPasswordForm>(
        [=](TCheckPasswordForm* prompt) {
            if (!password) {
                Child<QPushButton>(prompt, "btnCancel")->click();
                return;
            }
            Child<QLineEdit>(prompt, "edtPswd")->setText(*password);
            Child<QPushButton>(prompt, "btnOK")->click();
        },
        missed);
}

} // namespace

class MainFormTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { StopModalWatches(); }

    // Each row pairs a mode with the title and first memo line its window must show.
    void windowByMode_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("startLine");
        QTest::newRow("door lock") << 1 << "CorvelHostra门锁接口"
                                   << "门锁接口监听服务器已经启动...";
        QTest::newRow("police") << 2 << "CorvelHostra公安接口"
                                << "公安接口监听服务器已经启动...";
        QTest::newRow("member card") << 3 << "CorvelHostra会员卡接口"
                                     << "会员卡接口监听服务器已经启动...";
    }

    void windowByMode() {
        QFETCH(int, mode);
        QFETCH(QString, title);
        QFETCH(QString, startLine);
        // The row's mode goes to TProgramObjects before the window is built, so title and start
        // line follow it.
        TProgramObjects objects(mode);
        UseFreePorts();
        auto form = std::make_unique<TMainForm>();
        QCOMPARE(form->windowTitle(), title);
        QCOMPARE(ApplicationTitle(), title);
        // Centring on the available screen area can round by a pixel, so under 4 pixels of
        // Manhattan distance counts as centred.
        QCOMPARE(form->size(), QSize(873, 500));
        const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
        QVERIFY((form->geometry().center() - screenCentre).manhattanLength() < 4);
        QVERIFY(!form->windowIcon().isNull());
        // Construction alone starts the listener; no show() is needed.
        QVERIFY(form->Listener().Active());
        // Dates that Qt shows follow the program's year-month-day convention, whatever the desktop.
        QCOMPARE(QLocale().toString(QDate(2026, 3, 4), QLocale::ShortFormat),
                 QString("2026-03-04"));
        QCOMPARE(QLocale().toString(QTime(13, 5, 9), "HH:mm:ss"), QString("13:05:09"));
        QCOMPARE(QLocale().toString(8886), QString("8886"));

        // The listener was given port 0, so the expected second line is built from the port it
        // actually took.
        auto* memo = Child<QPlainTextEdit>(form.get(), "InfoMemo");
        // The start line, then where the listener took its port.
        const QString listening =
            QString("监听地址 0.0.0.0:%1（本机所有地址）").arg(form->Listener().Port());
        QCOMPARE(memo->toPlainText(), startLine + "\n" + listening);
        QVERIFY(!memo->isReadOnly());
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // The memo on top across the whole width, the activity list below it.
        auto* splitter = Child<QSplitter>(form.get(), "MainSplitter");
        QCOMPARE(form->centralWidget(), splitter);
        QCOMPARE(splitter->orientation(), Qt::Vertical);
        QCOMPARE(splitter->widget(0), memo);
        QCOMPARE(splitter->widget(1)->objectName(), QString("ActivityList"));
        QCOMPARE(form->statusBar()->objectName(), QString("StatusBar"));
        QVERIFY(form->statusBar()->currentMessage().isEmpty());

        // Destroying the window stops the listener and says so below the start line.
        TMemoWatch watch(*form);
        // The port is saved first, since the window and its listener are gone after the reset.
        const uint16_t port = form->Listener().Port();
        form.reset();
        QCOMPARE(watch.Lines, (QStringList{startLine, listening, "接口监听服务器已经停止。"}));
        // The explicit length 2 keeps the NUL byte; after the stop the connection is refused, so
        // Exchange returns its marker.
        QCOMPARE(Exchange(port, std::string("x\0", 2)), std::string("<no connection>"));
    }

    void menusToolBarAndActions() {
        TProgramObjects objects;
        UseFreePorts();
        TMainForm form;
        auto* menuBar = Child<QMenuBar>(&form, "MainMenu");
        QCOMPARE(form.menuBar(), menuBar);
        QStringList menus;
        for (QAction* action : menuBar->actions())
            menus << action->text();
        QCOMPARE(menus, (QStringList{"文件(&F)", "工具(&T)", "帮助(&H)"}));
        const QList<QAction*> top = menuBar->actions();
        QCOMPARE(ActionNames(top[0]->menu()->actions()), QStringList{"ExitAction"});
        QCOMPARE(ActionNames(top[1]->menu()->actions()),
                 (QStringList{"OptionAction", "TestAction", "|", "ChangePasswordAction"}));
        QCOMPARE(ActionNames(top[2]->menu()->actions()), QStringList{"AboutAction"});

        // Every action but TestAction carries an icon.
        const struct {
            const char* Name;
            const char* Caption;
            bool HasImage;
        } actions[] = {{"ExitAction", "退出(&X)", true},
                       {"OptionAction", "选项(&O)...", true},
                       {"ChangePasswordAction", "更改管理员密码(&C)", true},
                       {"AboutAction", "关于(&A)...", true},
                       {"TestAction", "测试(&T)", false}};
        for (const auto& expected : actions) {
            auto* action = Child<QAction>(&form, expected.Name);
            // QVERIFY2 reports the missing name before the null action would be dereferenced.
            QVERIFY2(action, expected.Name);
            QCOMPARE(action->text(), QString(expected.Caption));
            QCOMPARE(!action->icon().isNull(), expected.HasImage);
        }

        auto* toolBar = Child<QToolBar>(&form, "ToolBar");
        QVERIFY(toolBar);
        QCOMPARE(form.toolBarArea(toolBar), Qt::TopToolBarArea);
        QCOMPARE(ActionNames(toolBar->actions()),
                 (QStringList{"OptionAction", "ChangePasswordAction", "|", "AboutAction", "|",
                              "ExitAction"}));
        // Each tool button's default action supplies its icon and trigger; HelpButton is the one
        // whose name differs from its action's.
        const struct {
            const char* Button;
            const char* Action;
        } buttons[] = {{"OptionButton", "OptionAction"},
                       {"ChangePasswordButton", "ChangePasswordAction"},
                       {"HelpButton", "AboutAction"},
                       {"ExitButton", "ExitAction"}};
        for (const auto& expected : buttons) {
            auto* button = Child<QToolButton>(&form, expected.Button);
            QVERIFY2(button, expected.Button);
            QCOMPARE(button->defaultAction()->objectName(), QString(expected.Action));
            QVERIFY(button->autoRaise());
            QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        }
    }

    void closingNeedsThePassword() {
        TProgramObjects objects;
        UseFreePorts();
        SysOption->Password = "Secret";
        TMainForm form([] { return std::make_unique<TEchoHandler>(); });
        form.show();
        bool missed = false;

        // The answer is registered before close(), which shows the prompt and returns only once it
        // is answered.
        AnswerPrompt(nullptr, &missed);
        QVERIFY(!form.close());
        QVERIFY(!missed);
        QVERIFY(form.isVisible());
        QVERIFY(form.Listener().Active());
        // Explicit lengths keep the NUL terminators; an echo proves the listener kept serving
        // after the cancelled close.
        QCOMPARE(Exchange(form.Listener().Port(), std::string("still\0", 6)),
                 std::string("echo:still\0", 11));

        // The Exit action goes the same way.
        AnswerPrompt(nullptr, &missed);
        Child<QAction>(&form, "ExitAction")->trigger();
        QVERIFY(!missed);
        QVERIFY(form.isVisible());

        // Spaces around the entry are still accepted against the stored Secret.
        const QString password = " Secret ";
        AnswerPrompt(&password, &missed);
        QVERIFY(form.close());
        QVERIFY(!missed);
        QVERIFY(!form.isVisible());
    }

    void shutdownClosesWithoutPrompt() {
        TProgramObjects objects;
        UseFreePorts();
        TMainForm form;
        form.show();
        bool prompted = false;
        RejectAnyModal(&prompted, 500);
        form.RequestShutdown();
        QVERIFY(!form.isVisible());
        // The 100 ms wait gives a late modal time to appear and be recorded before prompted is
        // checked.
        QTest::qWait(100);
        QVERIFY(!prompted);
    }

    // RequestShutdown is called from inside the open prompt, within close()'s modal loop; the
    // window must still end hidden with no modal widget left.
    void shutdownWhilePromptIsOpen() {
        TProgramObjects objects;
        UseFreePorts();
        TMainForm form;
        form.show();
        bool missed = false;
        WhenModal<TCheckPasswordForm>([&](TCheckPasswordForm*) { form.RequestShutdown(); },
                                      &missed);
        form.close();
        QVERIFY(!missed);
        QVERIFY(!form.isVisible());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void actionsByGuard() {
        TProgramObjects objects;
        UseFreePorts();
        SysOption->Password = "Secret";
        TMainForm form;
        form.show();
        bool missed = false;
        bool otherDialog = false;

        // A cancelled prompt opens nothing after it.
        for (const char* name : {"ChangePasswordAction", "OptionAction"}) {
            AnswerPrompt(nullptr, &missed);
            // The 350 ms wait below outlasts the 300 passed here, so this watch has run its course
            // before the next action is tried.
            WhenModal<QDialog>(
                [&](QDialog* dialog) {
                    // The first modal widget is the prompt itself; anything after it is not.
                    if (!qobject_cast<TCheckPasswordForm*>(dialog))
                        otherDialog = true;
                },
                nullptr, 300);
            Child<QAction>(&form, name)->trigger();
            QTest::qWait(350);
            QVERIFY2(!missed, name);
            QVERIFY2(!otherDialog, name);
        }

        // Confirmed, the change dialog follows.
        const QString password = "Secret";
        bool changeShown = false;
        WhenModal<TCheckPasswordForm>(
            [&](TCheckPasswordForm* prompt) {
                // Registered inside the prompt's callback and before OK is clicked, so the watch
                // is in place when accepting the prompt opens the change dialog.
                WhenModal<TChangePasswordForm>(
                    [&](TChangePasswordForm* change) {
                        changeShown = true;
                        change->reject();
                    },
                    &missed);
                Child<QLineEdit>(prompt, "edtPswd")->setText(password);
                Child<QPushButton>(prompt, "btnOK")->click();
            },
            &missed);
        Child<QAction>(&form, "ChangePasswordAction")->trigger();
        QVERIFY(!missed);
        QVERIFY(changeShown);

        // About asks for nothing.
        QString aboutTitle;
        WhenModal<TAboutForm>(
            [&](TAboutForm* about) {
                aboutTitle = about->windowTitle();
                about->accept();
            },
            &missed);
        Child<QAction>(&form, "AboutAction")->trigger();
        QVERIFY(!missed);
        // The About title is built from the default mode's application title.
        QCOMPARE(aboutTitle, QString("关于 CorvelHostra门锁接口"));
        form.RequestShutdown();
    }

    void servesRequestsThroughTheWindowsListener() {
        TProgramObjects objects;
        UseFreePorts();
        SysOption->ReadTimeoutSeconds = 7;
        TMainForm form([] { return std::make_unique<TEchoHandler>(); });
        QVERIFY(form.Listener().Active());
        QVERIFY(form.Listener().Port() != 0);
        // sizeof minus 1 keeps the embedded NUL and the trailing bytes, dropping only the
        // literal's terminator; the reply holds just the part up to the NUL, and size() + 1 adds
        // the one NUL the echo ends with.
        QCOMPARE(Exchange(form.Listener().Port(),
                          std::string("你好\0trailing", sizeof "你好\0trailing" - 1)),
                 std::string("echo:你好\0", std::string("echo:你好").size() + 1));
    }

    void portTakenShowsErrorAndWindowOpens() {
        TProgramObjects objects;
        UseFreePorts();
        // A second listener, whose factory makes no handlers, holds a free port; the door-lock
        // port is then set to it, so the window's own start must fail.
        TRequestListener occupant([] { return std::unique_ptr<TMessageHandler>(); });
        occupant.Start(0);
        SysOption->DoorlockPortNo = occupant.Port();

        bool missed = false;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool windowShown = false;
        QStringList memoLines;
        auto form = std::make_unique<TMainForm>();
        // The callback records whether the window is already visible while the box is up, and the
        // test requires that it is.
        WhenModal<QMessageBox>(
            [&](QMessageBox* box) {
                text = box->text();
                icon = box->icon();
                windowShown = form->isVisible();
                memoLines =
                    Child<QPlainTextEdit>(form.get(), "InfoMemo")->toPlainText().split('\n');
                box->button(QMessageBox::Ok)->click();
            },
            &missed);
        form->show();
        // Events are processed for up to 6 s, letting the box open and the callback run.
        QTRY_VERIFY_WITH_TIMEOUT(!text.isEmpty() || missed, 6000);
        QVERIFY(!missed);
        QCOMPARE(icon, QMessageBox::Critical);
        QVERIFY2(text.contains(QString::number(occupant.Port())), qPrintable(text));
        QVERIFY(windowShown);
        // The failure, never the start line, with the reason the box gives.
        QCOMPARE(memoLines.size(), 1);
        QVERIFY2(memoLines[0].startsWith("门锁接口监听服务器未能启动："), qPrintable(memoLines[0]));
        // The memo line ends with the box's text, so both report the same reason.
        QVERIFY2(memoLines[0].endsWith(text), qPrintable(memoLines[0]));
        QVERIFY(!form->Listener().Active());
        form.reset();
    }

    // A request that outlasts the stop wait: an error box instead of the stop line, and the
    // window's destruction still completes once the request ends.
    void stopWithBusyConnection() {
        TProgramObjects objects;
        UseFreePorts();
        std::mutex lock;
        std::condition_variable changed;
        bool started = false, release = false;
        // Body blocks inside HandleMessage until release is set, keeping the connection busy past
        // the window's stop wait.
        class TBusyHandler : public TMessageHandler {
        public:
            std::function<void()> Body;
            void HandleMessage(TConnection&, const std::string&) override { Body(); }
        };
        // The factory and Body capture lock, changed, started and release by reference; the form
        // is reset before these locals leave scope.
        auto form = std::make_unique<TMainForm>([&] {
            auto handler = std::make_unique<TBusyHandler>();
            handler->Body = [&] {
                std::unique_lock guard(lock);
                started = true;
                changed.notify_all();
                changed.wait(guard, [&] { return release; });
            };
            return handler;
        });
        // The client runs on its own thread because Exchange blocks until the server closes, which
        // happens only after the handler is released.
        std::thread client(
            [port = form->Listener().Port()] { Exchange(port, std::string("busy\0", 5)); });
        {
            std::unique_lock guard(lock);
            // Waiting for started makes sure the request is inside the handler before destruction
            // begins; false after 5 s fails the test.
            QVERIFY(changed.wait_for(guard, std::chrono::seconds(5), [&] { return started; }));
        }
        TMemoWatch watch(*form);
        bool missed = false;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Release is set under the lock and notified before OK is clicked, so the handler returns
        // and the window's destruction can finish once the box is gone.
        WhenModal<QMessageBox>(
            [&](QMessageBox* box) {
                text = box->text();
                icon = box->icon();
                {
                    std::lock_guard guard(lock);
                    release = true;
                }
                changed.notify_all();
                box->button(QMessageBox::Ok)->click();
            },
            &missed, 10000);
        // The reset blocks: the stop wait runs out, the box above is raised and answered, then
        // destruction completes after the handler ends.
        form.reset();
        client.join();
        QVERIFY(!missed);
        QCOMPARE(icon, QMessageBox::Critical);
        QVERIFY(!text.isEmpty());
        // Only the start line and the listening line; no stop line is added.
        QCOMPARE(watch.Lines.size(), 2);
        QCOMPARE(watch.Lines[0], QString("门锁接口监听服务器已经启动..."));
    }
};

QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
