/*
 * The window front end: Prepare creates the QApplication and installs Qt's Chinese texts when they
 * load, and Serve, which dereferences that application and so needs Prepare done first, runs
 * StartInterface with it and always returns 0.
 */
#include "QtFrontEndUnit.h"

#include "StartInterfaceUnit.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <sys/signalfd.h>
#include <unistd.h>

TQtFrontEnd::TQtFrontEnd(int& argc, char** argv, const sigset_t& stopSignals)
    : Argc_(argc), Argv_(argv), StopSignals_(stopSignals) {}

TQtFrontEnd::~TQtFrontEnd() = default;

void TQtFrontEnd::Prepare() {
    Application_ = std::make_unique<QApplication>(Argc_, Argv_);
    // Qt's own texts (message-box buttons and the like) in Chinese, as the rest of the
    // operator's texts are.
    if (QtTexts_.load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        Application_->installTranslator(&QtTexts_);
}

int TQtFrontEnd::Serve(int mode, TBaseDoorlock* doorlock) {
    // A non-blocking descriptor that reads the stop signals blocked beforehand; TCloseFd closes it
    // when Serve leaves, whether StartInterface returns or throws.
    const int stopSignalFd = signalfd(-1, &StopSignals_, SFD_CLOEXEC | SFD_NONBLOCK);
    struct TCloseFd {
        int Fd;
        ~TCloseFd() { ::close(Fd); }
    } closeFd{stopSignalFd};
    StartInterface(*Application_, doorlock, mode, stopSignalFd);
    return 0;
}
