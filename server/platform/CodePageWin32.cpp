/*
 * Converts between UTF-8 and a Windows code page through UTF-16 text: decoding turns bytes wide
 * with MultiByteToWideChar, then into UTF-8; encoding goes back the other way with
 * WideCharToMultiByte. Each direction calls the system twice, first to measure the result and then
 * to fill it, and refuses invalid bytes or substituted characters instead of passing them on.
 */
#include "CodePageUnit.h"

#include "Win32TextUnit.h"

unsigned ActiveAnsiCodePage() {
    return GetACP();
}

std::optional<std::string> DecodeCodePage(unsigned codePage, std::string_view bytes) {
    // Empty input answers at once, because the measuring call returns 0 for no input, which would
    // read as a failure.
    if (bytes.empty())
        return std::string();
    const int size = static_cast<int>(bytes.size());
    const int length =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(),
                            length) != length)
        return std::nullopt;
    return Utf8FromWide(wide);
}

std::optional<std::string> EncodeCodePage(unsigned codePage, std::string_view text) {
    if (text.empty())
        return std::string();
    const std::wstring wide = WideFromUtf8(text);
    const int size = static_cast<int>(wide.size());
    // UTF-8 as the system's code page takes no substitute character and says nothing of one.
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL substituted = FALSE;
    BOOL* const told = utf8 ? nullptr : &substituted;
    const int length =
        WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, told);
    // Refused already when measuring shows that some character had no form of its own.
    if (length <= 0 || substituted)
        return std::nullopt;
    std::string bytes(static_cast<size_t>(length), '\0');
    if (WideCharToMultiByte(codePage, flags, wide.data(), size, bytes.data(), length, nullptr,
                            told) != length ||
        substituted)
        return std::nullopt;
    return bytes;
}
