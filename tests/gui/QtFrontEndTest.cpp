// The window program's refused start on the offscreen platform: a message box titled with the
// mode's title, also when the start was refused before the application existed, closed by a
// stop request as well as by the operator.
#include "platform/StopSourceUnit.h"
#include "qt/QtFrontEndUnit.h"
#include "shell/InterfaceModeUnit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

struct TSeenBox {
    bool Seen = false;
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
};

TSeenBox Seen;
// What to do with the box once it is seen: press OK, or ask the process to stop.
std::function<void(QMessageBox*)> Answer;

// Polls for the box from the moment an application exists; installed by the application's
// construction, which the front end does itself on a start refused before Prepare.
void WatchForBox() {
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            Seen = {true, box->windowTitle(), box->text(), box->icon()};
            poll->stop();
            poll->deleteLater();
            Answer(box);
        }
    });
    poll->start(10);
}

int Failures = 0;

void Expect(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "FAIL: %s\n", what);
        ++Failures;
    }
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchForBox)

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TStopSource stop;
    TQtFrontEnd frontEnd(argc, argv, stop);

    // Refused before Prepare: no application exists yet.
    Answer = [](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); };
    frontEnd.ShowStartError(MemberInterface, "Option.ini [SysOption] MemberPortNo is not valid");
    Expect(QApplication::instance() != nullptr, "the front end made the application");
    Expect(Seen.Seen, "a box was shown");
    Expect(Seen.Title == QStringLiteral("CorvelHostra会员卡接口"), "titled with the mode's title");
    Expect(Seen.Text == QStringLiteral("Option.ini [SysOption] MemberPortNo is not valid"),
           "the refusal's text");
    Expect(Seen.Icon == QMessageBox::Critical, "the error icon");

    // Refused once the application exists; a stop request closes the box.
    Seen = {};
    Answer = [](QMessageBox*) { ::kill(::getpid(), SIGTERM); };
    WatchForBox();
    QTimer::singleShot(5000, qApp, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
        Expect(false, "the stop request closed the box");
    });
    frontEnd.ShowStartError(DoorlockInterface, "Option.ini cannot be read");
    Expect(Seen.Seen && Seen.Title == QStringLiteral("CorvelHostra门锁接口"),
           "the door-lock mode's title");
    if (Failures == 0)
        std::printf("PASS\n");
    return Failures == 0 ? 0 : 1;
}
