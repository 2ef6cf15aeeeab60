#include "FileTemporaryUnit.h"

#include <string>

namespace fs = std::filesystem;

fs::path TemporaryFileFor(const fs::path& path) {
    fs::path temporary = path;
    temporary += ".tmp" + std::to_string(CurrentProcessId());
    return temporary;
}

namespace {

// The process id a temporary file's name ends in; 0 for the plain ".tmp" of earlier releases,
// nothing for a name that is not a temporary file at all.
template <typename TChar> bool ParseWriter(std::basic_string_view<TChar> digits, uint32_t& pid) {
    if (digits.size() > 10)
        return false;
    uint64_t value = 0;
    for (const TChar c : digits) {
        if (c < TChar('0') || c > TChar('9'))
            return false;
        value = value * 10 + static_cast<uint64_t>(c - TChar('0'));
    }
    if (value > UINT32_MAX)
        return false;
    pid = static_cast<uint32_t>(value);
    return true;
}

} // namespace

void RemoveLeftoverTemporaries(const fs::path& path) {
    using TNative = fs::path::string_type;
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // Compared as the system names files (wide on Windows), so that any name matches itself.
    TNative prefix = path.filename().native();
    prefix += fs::path(".tmp").native();
    const uint32_t self = CurrentProcessId();
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const fs::path file = entry->path().filename();
        const TNative& name = file.native();
        if (name.size() < prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        uint32_t writer = 0;
        if (!ParseWriter(std::basic_string_view<TNative::value_type>(name).substr(prefix.size()),
                         writer))
            continue;
        if (writer != 0 && writer != self && ProcessMayBeRunning(writer))
            continue;
        std::error_code ignored;
        fs::remove(entry->path(), ignored);
    }
}
