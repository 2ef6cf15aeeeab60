// Halvane.exe: the interface server with its native Windows window.

#include "CommandLineUnit.h"
#include "ProgramUnit.h"
#include "WinFrontEndUnit.h"
#include "WinTextUnit.h"
#include "shell/ConfigErrorUnit.h"
#include "shell/InterfaceModeUnit.h"

#include <windows.h>

#include <shellapi.h>

#include <iostream>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

// Standard error of a program without a console: kept, from any thread, so that what the program
// has to say when it cannot start reaches the operator in a box.
class TKeptErrors : public std::streambuf {
public:
    std::string Text() {
        std::lock_guard guard(Lock_);
        return Text_;
    }

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            std::lock_guard guard(Lock_);
            Text_ += static_cast<char>(c);
        }
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize size) override {
        std::lock_guard guard(Lock_);
        Text_.append(text, static_cast<size_t>(size));
        return size;
    }

private:
    std::mutex Lock_;
    std::string Text_;
};

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // The arguments as UTF-8, as the core reads them: a folder name may be Chinese.
    int argc = 0;
    LPWSTR* wideArgs = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(Utf8(wideArgs[i]));
    LocalFree(wideArgs);
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);

    // A window program has no console: what the command line has to say shows in a box.
    TCommandLine line;
    std::ostringstream out;
    std::ostringstream err;
    if (auto status = ParseCommandLine(argc, argv.data(), line, "Halvane", false, out, err)) {
        const std::string text = *status == 0 ? out.str() : err.str();
        MessageBoxW(nullptr, Wide(text).c_str(), L"Halvane",
                    MB_OK | (*status == 0 ? MB_ICONINFORMATION : MB_ICONERROR));
        return *status;
    }
    TKeptErrors errors;
    std::streambuf* const console = std::cerr.rdbuf(&errors);
    int status = 0;
    {
        THalvaneProgram program(line, "Halvane");
        TWinFrontEnd window;
        status = program.Run(window);
    }
    std::cerr.rdbuf(console);
    // A refused start (78) has been shown by the front end; any other failure says why here
    // before the program ends.
    if (const std::string text = errors.Text();
        status != 0 && status != ConfigErrorExitStatus && !text.empty()) {
        const std::string title = InterfaceTitle(line.Mode);
        MessageBoxW(nullptr, Wide(text).c_str(), Wide(title.empty() ? "Halvane" : title).c_str(),
                    MB_OK | MB_ICONERROR);
    }
    return status;
}
