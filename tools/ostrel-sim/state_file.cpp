/*
 * Keeps a device's key=value state as a list of entries, one per line, so that comments, blank
 * lines and malformed lines are written back exactly as read. load or parse rebuilds the list and
 * clears the problems and the dirty mark. The typed getters look up the last line of a key and
 * record a problem when its value is malformed. The setters rewrite that line's raw text or append
 * a new line, and set dirty; save checks dirty before replacing the whole file. problems()
 * therefore holds what the getters met since the last load or parse.
 */
#include "state_file.h"

#include "FileUnit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <utility>

namespace ostrel_sim {
namespace {

// Strips spaces, tabs and carriage returns from both ends, so a file with CRLF line ends reads the
// same as one with LF; a line of blanks only becomes empty. Example: " a=1\r" gives "a=1".
std::string_view trim(std::string_view s) {
    const char* blanks = " \t\r";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// Gives the value of one hex digit in either case, or -1 for any other character; callers treat -1
// as a malformed value.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

StateFile::StateFile(std::string path) : path_(std::move(path)) {}

// With an empty path nothing is read, and the entries, problems and dirty mark stay as they are.
// Otherwise they are cleared before the checks, so a missing, non-regular or unreadable file
// leaves an empty state and returns false.
bool StateFile::load() {
    if (path_.empty())
        return true; // the state in memory is the state
    entries_.clear();
    problems_.clear();
    dirty_ = false;
    struct stat st {};
    // A directory or device at the path counts as unreadable, not as an empty state.
    if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::ifstream in(path_, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    // Only a read error fails here; an empty file parses to no entries.
    if (in.bad())
        return false;
    parse(all.str());
    return true;
}

// Splits on line feeds. Each line becomes an Entry with its raw text and a 1-based line number,
// and only lines that are neither blank nor comments get a key and value. A final line feed adds
// no empty entry, because the loop stops once the rest is empty; text() then restores that line
// feed, since it ends every entry with one.
void StateFile::parse(std::string_view text) {
    entries_.clear();
    problems_.clear();
    dirty_ = false;
    int lineNo = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        Entry e;
        e.raw = std::string(line);
        e.lineNo = ++lineNo;
        const std::string_view t = trim(line);
        const auto eq = t.find('=');
        if (!t.empty() && t[0] != '#') {
            // A line without '=', or with nothing before it, is kept for writing back but gets no
            // key, so lookups pass over it. Example: "=5" is such a problem, while "a=" gives key
            // a with an empty value.
            if (eq == std::string_view::npos || trim(t.substr(0, eq)).empty()) {
                problem(e, "is not key=value and is ignored");
            } else {
                e.key = std::string(trim(t.substr(0, eq)));
                e.value = std::string(trim(t.substr(eq + 1)));
            }
        }
        entries_.push_back(std::move(e));
    }
}

// Rebuilds the file from the raw lines, each ending in a line feed, so untouched lines come back
// byte for byte.
std::string StateFile::text() const {
    std::string out;
    for (const Entry& e : entries_) {
        out += e.raw;
        out += '\n';
    }
    return out;
}

// Nothing is written when no value changed or when the state lives only in memory; both cases
// clear dirty and succeed. On failure dirty stays set, so a later save tries again, and saveError_
// keeps the message.
bool StateFile::save() {
    if (!dirty_ || path_.empty()) {
        dirty_ = false;
        return true;
    }
    const TFileOutcome outcome = ReplaceFileAtomically(path_, text());
    if (!outcome) {
        saveError_ = outcome.Error.message();
        return false;
    }
    dirty_ = false;
    return true;
}

std::size_t StateFile::indexOf(std::string_view key) const {
    // The last line of a key counts, as a later assignment overrides an earlier one.
    for (std::size_t i = entries_.size(); i-- > 0;) {
        if (entries_[i].key == key)
            return i;
    }
    return entries_.size();
}

const StateFile::Entry* StateFile::find(std::string_view key) const {
    const std::size_t i = indexOf(key);
    return i < entries_.size() ? &entries_[i] : nullptr;
}

std::optional<std::string> StateFile::get(std::string_view key) const {
    if (const Entry* e = find(key))
        return e->value;
    return std::nullopt;
}

// Rewrites the last line of the key in the form key=value, which drops any spacing the line had. A
// key not yet present is appended with line number 0. An unchanged value leaves both the line and
// dirty untouched, so reading values and setting the same values back never rewrites the file.
void StateFile::set(std::string_view key, std::string_view value) {
    const std::size_t i = indexOf(key);
    const std::string raw = std::string(key) + "=" + std::string(value);
    if (i < entries_.size()) {
        Entry& e = entries_[i];
        if (e.value == value)
            return;
        e.value = std::string(value);
        e.raw = raw;
    } else {
        entries_.push_back(Entry{raw, std::string(key), std::string(value), 0});
    }
    dirty_ = true;
}

// Returns keys in file order; a key that stands on several lines is listed once for each of those
// lines.
std::vector<std::string> StateFile::keys() const {
    std::vector<std::string> out;
    for (const Entry& e : entries_) {
        if (!e.key.empty())
            out.push_back(e.key);
    }
    return out;
}

void StateFile::problem(const Entry& e, std::string_view what) {
    std::string where = path_.empty() ? std::string("state") : path_;
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on ":" + std::string.
    if (e.lineNo > 0)
        where.append(":").append(std::to_string(e.lineNo));
    where.append(": ");
    if (!e.key.empty())
        where.append(e.key).append(" ");
    where.append(what);
    problems_.push_back(std::move(where));
}

// Only exactly "1" or "0" is accepted after trimming; anything else, such as "yes", is recorded as
// a problem and yields the fallback.
bool StateFile::flag(std::string_view key, bool fallback) {
    const Entry* e = find(key);
    if (e == nullptr)
        return fallback;
    if (e->value == "1")
        return true;
    if (e->value == "0")
        return false;
    problem(*e, "must be 0 or 1; the default is used");
    return fallback;
}

// Example: "0x1F" gives 31 and "010" gives 10. "12abc", an overflow of long, or 5000 with high 255
// records a problem and yields the fallback. The range check also keeps the cast to int exact.
int StateFile::number(std::string_view key, int fallback, int low, int high) {
    const Entry* e = find(key);
    if (e == nullptr)
        return fallback;
    errno = 0;
    char* end = nullptr;
    // Decimal, or hex after 0x; a leading 0 does not make octal of it.
    const bool hexValue = e->value.rfind("0x", 0) == 0 || e->value.rfind("0X", 0) == 0;
    const long v = std::strtol(e->value.c_str(), &end, hexValue ? 16 : 10);
    if (e->value.empty() || *end != '\0' || errno != 0 || v < low || v > high) {
        problem(*e, "must be a number from " + std::to_string(low) + " to " + std::to_string(high) +
                        "; the default is used");
        return fallback;
    }
    return static_cast<int>(v);
}

// Blanks are skipped and digits are paired high then low, so blanks may even split a pair: with n
// 2, "DE AD" and "D EAD" both give 0xDE 0xAD. A non-hex character, an odd number of digits or a
// byte count other than n records a problem.
Bytes StateFile::hexBytes(std::string_view key, std::size_t n, const Bytes& fallback) {
    const Entry* e = find(key);
    if (e == nullptr)
        return fallback;
    Bytes out;
    int high = -1;
    bool ok = true;
    for (char c : e->value) {
        if (c == ' ' || c == '\t')
            continue;
        const int d = hexDigit(c);
        if (d < 0) {
            ok = false;
            break;
        }
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + d));
            high = -1;
        }
    }
    if (!ok || high >= 0 || out.size() != n) {
        problem(*e, "must be " + std::to_string(n) + " bytes in hex; the default is used");
        return fallback;
    }
    return out;
}

Bytes StateFile::textBytes(std::string_view key, const Bytes& fallback) {
    const Entry* e = find(key);
    if (e == nullptr)
        return fallback;
    Bytes out;
    const std::string& v = e->value;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\') {
            out.push_back(static_cast<uint8_t>(v[i]));
            continue;
        }
        if (i + 1 < v.size() && v[i + 1] == '\\') {
            out.push_back('\\');
            ++i;
        } else if (i + 3 < v.size() && v[i + 1] == 'x' && hexDigit(v[i + 2]) >= 0 &&
                   hexDigit(v[i + 3]) >= 0) {
            out.push_back(static_cast<uint8_t>(hexDigit(v[i + 2]) * 16 + hexDigit(v[i + 3])));
            i += 3;
        } else {
            problem(*e, "has a backslash that is neither \\\\ nor \\xHH; the default is used");
            return fallback;
        }
    }
    return out;
}

// Works as the inverse of textBytes. Controls, DEL and every byte from 0x80 up are written as \xHH
// in upper-case hex, so each byte of non-ASCII text is escaped too. A blank at either end is
// escaped so that trim cannot remove it; for example, the bytes blank, a, blank are written as
// \x20a\x20, while blanks in the middle stay as they are.
void StateFile::setText(std::string_view key, const Bytes& value) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const uint8_t b = value[i];
        // Blanks at either end would be trimmed away when the line is read back.
        const bool edgeBlank = b == ' ' && (i == 0 || i + 1 == value.size());
        if (b == '\\') {
            s += "\\\\";
        } else if (b < 0x20 || b >= 0x7F || edgeBlank) {
            s += "\\x";
            s += digits[b >> 4];
            s += digits[b & 15];
        } else {
            s += static_cast<char>(b);
        }
    }
    set(key, s);
}

} // namespace ostrel_sim
