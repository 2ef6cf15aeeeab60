#pragma once

class QApplication;
class TBaseDoorlock;
class TStopSource;

// Sets InterfaceMode, stores a non-null door-lock device in Doorlock, runs the main window until
// it closes and frees it, also when the run ends with an exception. A stop request from `stop`
// (SIGINT, SIGTERM) closes the window without the
// password prompt.
void StartInterface(QApplication& application, TBaseDoorlock* device, int mode, TStopSource& stop);
