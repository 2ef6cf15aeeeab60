#pragma once

#include "ProgramUnit.h"

#include <QTranslator>
#include <csignal>
#include <memory>

class QApplication;

// The front end with the main window: halvane without --headless.
class TQtFrontEnd : public TFrontEnd {
public:
    // argc and argv outlive the front end, as QApplication requires.
    TQtFrontEnd(int& argc, char** argv, const sigset_t& stopSignals);
    ~TQtFrontEnd() override;

    void Prepare() override;
    int Serve(int mode, TBaseDoorlock* doorlock) override;
    // A message box titled with the mode's title; the application is made first when the
    // start was refused before Prepare.
    void ShowStartError(int mode, const std::string& message) override;

private:
    int& Argc_;
    char** Argv_;
    sigset_t StopSignals_;
    std::unique_ptr<QApplication> Application_;
    QTranslator QtTexts_;
};
