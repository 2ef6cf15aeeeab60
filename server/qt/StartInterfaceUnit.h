#pragma once

class QApplication;
class TStopSource;

// Sets InterfaceMode, runs the main window until it closes and frees it, also when the run ends
// with an exception. The program object has published the mode's device already. A stop request
// from `stop` (SIGINT, SIGTERM) closes the window without the password prompt.
void StartInterface(QApplication& application, int mode, TStopSource& stop);
