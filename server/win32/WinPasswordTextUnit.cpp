/*
 * Trims by moving two indexes inward past characters up to U+0020: L"\t abc \n" gives L"abc", and
 * all-blank text gives an empty string.
 */
#include "WinPasswordTextUnit.h"

std::wstring TrimPassword(std::wstring_view text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && text[first] <= 0x20)
        ++first;
    while (last > first && text[last - 1] <= 0x20)
        --last;
    return std::wstring(text.substr(first, last - first));
}
