/*
 * Converts between the program's UTF-8 and the UTF-16 that Windows's wide calls take, in two
 * passes each: first it asks the system for the length, then it converts into a string of that
 * size. It also turns error codes into trimmed system texts.
 */
#include "Win32TextUnit.h"

std::wstring WideFromUtf8(std::string_view text) {
    if (text.empty())
        return {};
    // A first call with no buffer answers the count of UTF-16 units the converted text needs.
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                        nullptr, nullptr);
    return narrow;
}

std::string SystemErrorText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length =
        FormatMessageW(flags, nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                       reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // A system without the English texts answers in its own language rather than not at all.
    if (length == 0)
        length = FormatMessageW(flags, nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                nullptr);
    std::string text;
    if (length != 0) {
        // The length FormatMessageW answered bounds the view, so no terminator is needed; the
        // buffer was allocated by the system and goes back through LocalFree.
        text = Utf8FromWide(std::wstring_view(buffer, length));
        LocalFree(buffer);
    }
    // Strips trailing line ends, spaces and full stops, so the text can sit inside a longer
    // message.
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    // When no text was found, the code itself stands in: error 5 becomes "system error 5".
    if (text.empty())
        text = "system error " + std::to_string(error);
    return text;
}
