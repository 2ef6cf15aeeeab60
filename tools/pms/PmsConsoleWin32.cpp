// On Windows the narrow argv of the C runtime is in the ANSI code page, which cannot hold a
// guest's name in every language, and a console shows bytes in its own code page: the
// arguments come from the wide command line, and text for a console is written as UTF-16.
#include "PmsConsoleUnit.h"

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <iostream>
#include <shellapi.h>
#include <streambuf>

namespace {

std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    result.resize(static_cast<size_t>(size - 1));
    return result;
}

// Collects UTF-8 bytes and writes whole characters to the console with WriteConsoleW, which
// shows them whatever the console's code page and font fallback of Windows 7.
class TConsoleBuffer : public std::streambuf {
public:
    explicit TConsoleBuffer(HANDLE console) : Console_(console) {}

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            Pending_ += static_cast<char>(c);
            if (c == '\n')
                Flush();
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        Pending_.append(s, static_cast<size_t>(n));
        if (Pending_.find('\n') != std::string::npos)
            Flush();
        return n;
    }
    int sync() override {
        Flush();
        return 0;
    }

private:
    void Flush() {
        // A character cut at the end waits for its remaining bytes.
        size_t whole = Pending_.size();
        size_t lead = whole;
        while (lead > 0 && lead + 4 > whole &&
               (static_cast<unsigned char>(Pending_[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > 0) {
            const unsigned char first = static_cast<unsigned char>(Pending_[lead - 1]);
            const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
            if (lead - 1 + length > whole)
                whole = lead - 1;
        }
        if (whole == 0)
            return;
        const int size =
            MultiByteToWideChar(CP_UTF8, 0, Pending_.data(), static_cast<int>(whole), nullptr, 0);
        std::wstring text(static_cast<size_t>(size), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, Pending_.data(), static_cast<int>(whole), text.data(),
                            size);
        DWORD written = 0;
        WriteConsoleW(Console_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        Pending_.erase(0, whole);
    }

    HANDLE Console_;
    std::string Pending_;
};

void ToConsole(std::ostream& stream, DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return; // a file or a pipe: it gets the UTF-8 bytes as they are
    stream.flush();
    stream.rdbuf(new TConsoleBuffer(handle)); // lives as long as the program, flushed at its end
}

} // namespace

std::vector<std::string> ProgramArguments(int, char**) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int i = 1; arguments && i < count; ++i)
        result.push_back(Utf8(arguments[i]));
    LocalFree(arguments);
    return result;
}

void PrepareStandardStreams() {
    // A request read from standard input is sent byte for byte, line ends included.
    _setmode(_fileno(stdin), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    ToConsole(std::cout, STD_OUTPUT_HANDLE);
    ToConsole(std::cerr, STD_ERROR_HANDLE);
}
