// The state of a simulated device in a readable file: one key=value a line, lines that start
// with '#' and blank lines kept as they are. The device reads it anew for every request, so
// that edits take effect at once, and writes it back only when a request changed a value, by
// replacing the whole file (a flushed temporary file renamed over it) so that neither a reader
// nor a crash ever sees half of it.
// Values keep their lines; a new key is appended.
#pragma once

#include "frames.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel_sim {

class StateFile {
public:
    // An empty path keeps the state in memory only.
    explicit StateFile(std::string path = {});

    // Reads the file anew. False when it cannot be read; the state is then empty.
    bool load();
    // Takes the state from text, as if read from the file.
    void parse(std::string_view text);
    // Writes the file when a value changed since it was read. False when that failed; then
    // saveError() says why.
    bool save();
    const std::string& saveError() const { return saveError_; }
    bool dirty() const { return dirty_; }
    // Makes the next save write the file even if no value changed.
    void markChanged() { dirty_ = true; }
    std::string text() const;
    const std::string& path() const { return path_; }

    std::optional<std::string> get(std::string_view key) const;
    void set(std::string_view key, std::string_view value);
    std::vector<std::string> keys() const;

    // Typed values. A value that is missing takes the default; one that is malformed takes the
    // default too and is listed in problems().
    bool flag(std::string_view key, bool fallback);
    int number(std::string_view key, int fallback, int low, int high);
    // Exactly n bytes as hex digits, blanks allowed between them.
    Bytes hexBytes(std::string_view key, std::size_t n, const Bytes& fallback);
    // Text with \xHH for any byte and \\ for a backslash.
    Bytes textBytes(std::string_view key, const Bytes& fallback);

    void setFlag(std::string_view key, bool value) { set(key, value ? "1" : "0"); }
    void setNumber(std::string_view key, int value) { set(key, std::to_string(value)); }
    void setHex(std::string_view key, const Bytes& value) { set(key, hex(value)); }
    void setText(std::string_view key, const Bytes& value);

    // Malformed lines and values met since the last load, one sentence each.
    const std::vector<std::string>& problems() const { return problems_; }

private:
    struct Entry {
        std::string raw; // the line as read, for comments, blanks and malformed lines
        std::string key; // empty for those
        std::string value;
        int lineNo = 0;
    };
    std::size_t indexOf(std::string_view key) const; // entries_.size() when missing
    const Entry* find(std::string_view key) const;
    void problem(const Entry& e, std::string_view what);

    std::string path_;
    std::vector<Entry> entries_;
    std::vector<std::string> problems_;
    bool dirty_ = false;
    std::string saveError_;
};

} // namespace ostrel_sim
