#include "CodePageUnit.h"

#include <cerrno>
#include <iconv.h>

namespace {

// The C library's converter between UTF-8 and a Windows code page by its number ("CP936"),
// every byte or nothing.
std::optional<std::string> Convert(const std::string& from, const std::string& to,
                                   std::string_view input) {
    const iconv_t converter = ::iconv_open(to.c_str(), from.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string output(input.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* out = output.data();
    size_t outLeft = output.size();
    // Each input byte gives at most four output bytes either way, so the output never runs out.
    const size_t converted = ::iconv(converter, &in, &inLeft, &out, &outLeft);
    const bool whole = converted != static_cast<size_t>(-1) && inLeft == 0 &&
                       ::iconv(converter, nullptr, nullptr, &out, &outLeft) == 0;
    ::iconv_close(converter);
    if (!whole)
        return std::nullopt;
    output.resize(output.size() - outLeft);
    return output;
}

} // namespace

unsigned ActiveAnsiCodePage() {
    return 0;
}

std::optional<std::string> DecodeCodePage(unsigned codePage, std::string_view bytes) {
    return Convert("CP" + std::to_string(codePage), "UTF-8", bytes);
}

std::optional<std::string> EncodeCodePage(unsigned codePage, std::string_view text) {
    return Convert("UTF-8", "CP" + std::to_string(codePage), text);
}
