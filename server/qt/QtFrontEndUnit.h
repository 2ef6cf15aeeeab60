#pragma once

#include "ProgramUnit.h"

#include <QTranslator>
#include <memory>

class QApplication;
class TStopSource;

// The front end with the main window: halvane without --headless.
class TQtFrontEnd : public TFrontEnd {
public:
    // argc and argv outlive the front end, as QApplication requires.
    TQtFrontEnd(int& argc, char** argv, TStopSource& stop);
    ~TQtFrontEnd() override;

    void Prepare() override;
    int Serve(int mode, TBaseDoorlock* doorlock) override;
    // A message box titled with the mode's title; the application is made first when the
    // start was refused before Prepare.
    void ShowStartError(int mode, const std::string& message) override;

private:
    int& Argc_;
    char** Argv_;
    TStopSource& Stop_;
    std::unique_ptr<QApplication> Application_;
    QTranslator QtTexts_;
};
