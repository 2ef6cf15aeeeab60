#include "qt/QtFrontEndUnit.h"

#include "platform/StopSourceUnit.h"
#include "qt/StartInterfaceUnit.h"
#include "shell/InterfaceModeUnit.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSocketNotifier>

TQtFrontEnd::TQtFrontEnd(int& argc, char** argv, TStopSource& stop)
    : Argc_(argc), Argv_(argv), Stop_(stop) {}

TQtFrontEnd::~TQtFrontEnd() = default;

void TQtFrontEnd::Prepare() {
    if (QApplication::instance())
        return;
    Application_ = std::make_unique<QApplication>(Argc_, Argv_);
    // Qt's own texts (message-box buttons and the like) in Chinese, as the rest of the
    // operator's texts are.
    if (QtTexts_.load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        Application_->installTranslator(&QtTexts_);
}

void TQtFrontEnd::ShowStartError(int mode, const std::string& message) {
    // Without a display Qt would abort the process instead of ending it with the refusal's own
    // status; standard error and the log have the message already.
    if (!QApplication::instance() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    Prepare();
    // The title says which interface refused to start; the program's name before a mode is known.
    QString title = QString::fromStdString(InterfaceTitle(mode));
    if (title.isEmpty())
        title = QApplication::applicationName();
    QMessageBox box(QMessageBox::Critical, title, QString::fromStdString(message), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("StartErrorBox"));
    // A stop request ends the program as it would a running one, box or not.
    QSocketNotifier stopNotifier(static_cast<qintptr>(Stop_.Waitable()), QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &box, [&] {
        if (Stop_.TakeRequest())
            box.reject();
    });
    box.exec();
}

int TQtFrontEnd::Serve(int mode, TBaseDoorlock*) {
    StartInterface(*qApp, mode, Stop_);
    return 0;
}
