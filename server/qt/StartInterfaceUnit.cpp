/*
 * Runs the main window of one interface mode and publishes it in MainForm while it lives.
 */
#include "qt/StartInterfaceUnit.h"

#include "platform/StopSourceUnit.h"
#include "qt/MainFormUnit.h"
#include "shell/InterfaceModeUnit.h"

#include <QApplication>
#include <QSocketNotifier>
#include <memory>

TMainForm* MainForm = nullptr;

void StartInterface(QApplication& application, int mode, TStopSource& stop) {
    InterfaceMode = mode;
    auto form = std::make_unique<TMainForm>();
    MainForm = form.get();
    struct TResetMainForm {
        // Declared after form, so it is destroyed first: MainForm is null before the form is
        // freed, also when exec throws.
        ~TResetMainForm() { MainForm = nullptr; }
    } resetMainForm;

    QSocketNotifier stopNotifier(static_cast<qintptr>(stop.Waitable()), QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, [&] {
        // TakeRequest consumes the request, and the MainForm check skips it once the form is gone.
        if (stop.TakeRequest() && MainForm)
            MainForm->RequestShutdown();
    });

    MainForm->show();
    application.exec();
}
