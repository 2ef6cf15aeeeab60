/*
 * Reads a size-capped regular file and splits it into Key=value pairs, after dropping a UTF-8
 * byte-order mark and each line's trailing CR.
 */
#include "KeyValueFileUnit.h"

#include "platform/FileUnit.h"

#include <sstream>

std::optional<TKeyValues> ReadKeyValueFile(const std::filesystem::path& path,
                                           std::error_code& error) {
    std::string text;
    error = ReadRegularFile(path, text, MaxKeyValueFileBytes);
    if (error)
        return std::nullopt;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    TKeyValues entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The split is at the first '=', so "A=b=c" gives key "A" and value "b=c". Blanks are
        // kept, and a repeated key yields one pair for each line.
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            entries.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return entries;
}

bool IsMissingFile(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory;
}
