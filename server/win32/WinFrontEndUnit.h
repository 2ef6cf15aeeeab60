#pragma once

#include "ProgramUnit.h"

// The front end with the native Windows window: Halvane.exe.
class TWinFrontEnd : public TFrontEnd {
public:
    void Prepare() override;
    int Serve(int mode, TBaseDoorlock* doorlock) override;
    void ShowStartError(int mode, const std::string& message) override;
};
