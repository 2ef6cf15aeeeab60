#include "IniFileUnit.h"

#include "ConfigErrorUnit.h"
#include "IntegerTextUnit.h"
#include "TextUnit.h"
#include "Utf8Unit.h"
#include "platform/CodePageUnit.h"
#include "platform/FileUnit.h"
#include "platform/PathTextUnit.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

struct TLine {
    std::string_view Text; // without its line end
    size_t Begin;          // offset of the line in the file text
    size_t End;            // offset just past its line end
};

// CR LF, LF and a lone CR each end a line, as they do for the profile functions.
std::vector<TLine> SplitLines(std::string_view text) {
    std::vector<TLine> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t eol = text.find_first_of("\r\n", pos);
        if (eol == std::string_view::npos) {
            lines.push_back({text.substr(pos), pos, text.size()});
            break;
        }
        size_t end = eol + 1;
        if (text[eol] == '\r' && end < text.size() && text[end] == '\n')
            ++end;
        lines.push_back({text.substr(pos, eol - pos), pos, end});
        pos = end;
    }
    return lines;
}

// A section header's name, or nothing when the line is no header. A '[' with no ']' after it
// opens no section; the line is then read like any other.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = TrimBlanks(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    const size_t close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return TrimBlanks(line.substr(1, close - 1));
}

// A value as it is meant: without one pair of surrounding quotes.
std::string_view Unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// A key line's name and value, or nothing when the line holds no key.
std::optional<std::pair<std::string_view, std::string_view>> KeyValue(std::string_view line) {
    std::string_view trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed.front() == ';' || SectionName(trimmed))
        return std::nullopt;
    size_t eq = trimmed.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return std::pair{TrimBlanks(trimmed.substr(0, eq)), TrimBlanks(trimmed.substr(eq + 1))};
}

// Ends the last line of out, so that what is appended starts a line of its own.
void EndLastLine(std::string& out, std::string_view eol) {
    if (!out.empty() && out.back() != '\n' && out.back() != '\r')
        out.append(eol);
}

// New lines take the line end the file already uses.
std::string_view LineEnd(std::string_view text) {
    if (text.find("\r\n") != std::string_view::npos)
        return "\r\n";
    if (text.find('\r') != std::string_view::npos && text.find('\n') == std::string_view::npos)
        return "\r";
    return "\n";
}

std::string_view StripBom(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return text;
}

} // namespace

TIniFile::TIniFile(std::string fileName)
    : FileName_(std::move(fileName)), AnsiCodePage_(ActiveAnsiCodePage()) {}

TIniFile::TIniFile(std::string fileName, unsigned ansiCodePage)
    : FileName_(std::move(fileName)), AnsiCodePage_(ansiCodePage) {}

std::optional<std::string> TIniFile::ReadText(unsigned* codePage) const {
    // Only a missing file reads as all defaults. One that is there but cannot be read (another
    // user's, a folder) would start the program open to everyone, and a write would replace it
    // with the one key written.
    std::string text;
    if (const std::error_code error = ReadWholeFile(Utf8Path(FileName_), text)) {
        if (error == std::errc::no_such_file_or_directory)
            return std::nullopt;
        throw TConfigError(FileName_ + " cannot be read: " + error.message());
    }
    // Windows Notepad's "Unicode" is UTF-16 with a byte order mark; without the mark, the NUL
    // high bytes of its ASCII characters give it away.
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
        throw TConfigError(FileName_ +
                           " is saved as UTF-16, which the program does not read: save it as "
                           "UTF-8 (in Notepad: Save As, Encoding UTF-8)");
    if (text.find('\0') != std::string::npos)
        throw TConfigError(FileName_ +
                           " holds NUL bytes, so it is no 8-bit text file (UTF-16 without a byte "
                           "order mark?): save it as UTF-8");
    if (codePage)
        *codePage = 0;
    if (IsValidUtf8(text))
        return text;
    // Older desk programs wrote the file in the system's ANSI code page (GBK on a Chinese
    // Windows) as soon as it held anything but ASCII. Read as bytes, its password would never
    // match what the operator types.
    if (AnsiCodePage_ == 0)
        throw TConfigError(FileName_ +
                           " is not UTF-8 text: a file written on Windows is in that system's "
                           "code page, GBK on a Chinese system. Convert it to UTF-8, for example "
                           "with: iconv -f GBK -t UTF-8 Option.ini > Option.ini.utf8 && mv "
                           "Option.ini.utf8 Option.ini");
    // Written back, every line but the one changed must keep its bytes.
    const std::optional<std::string> decoded = DecodeCodePage(AnsiCodePage_, text);
    if (!decoded || EncodeCodePage(AnsiCodePage_, *decoded) != text)
        throw TConfigError(FileName_ + " is neither UTF-8 nor text in the system's code page (" +
                           std::to_string(AnsiCodePage_) + "): save it as UTF-8");
    if (codePage)
        *codePage = AnsiCodePage_;
    return decoded;
}

std::optional<std::string> TIniFile::Lookup(std::string_view text, std::string_view section,
                                            std::string_view key) {
    bool inSection = false;
    bool sectionSeen = false;
    for (const TLine& line : SplitLines(StripBom(text))) {
        if (auto name = SectionName(line.Text)) {
            // Only the first section of a name counts, as with the profile functions.
            if (inSection)
                return std::nullopt;
            inSection = !sectionSeen && EqualsIgnoringCase(*name, section);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection)
            continue;
        if (auto kv = KeyValue(line.Text); kv && EqualsIgnoringCase(kv->first, key)) {
            std::string_view value = Unquoted(kv->second);
            if (value.size() > MaxValueBytes) {
                size_t cut = MaxValueBytes;
                // Never leave half a UTF-8 character behind.
                while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
                    --cut;
                value = value.substr(0, cut);
            }
            return std::string(value);
        }
    }
    return std::nullopt;
}

std::vector<TIniFile::TValue> TIniFile::LookupEvery(std::string_view text, std::string_view section,
                                                    std::string_view key) {
    std::vector<TValue> values;
    bool inSection = false;
    int sectionsSeen = 0;
    for (const TLine& line : SplitLines(StripBom(text))) {
        if (auto name = SectionName(line.Text)) {
            inSection = EqualsIgnoringCase(*name, section);
            sectionsSeen += inSection ? 1 : 0;
        } else if (auto kv = KeyValue(line.Text);
                   inSection && kv && EqualsIgnoringCase(kv->first, key)) {
            values.push_back({std::string(Unquoted(kv->second)), sectionsSeen == 1});
        }
    }
    return values;
}

std::vector<TIniFile::TEntry> TIniFile::Entries(std::string_view text) {
    std::vector<TEntry> entries;
    std::optional<std::string> section;
    for (const TLine& line : SplitLines(StripBom(text))) {
        if (auto name = SectionName(line.Text))
            section = std::string(*name);
        else if (auto kv = KeyValue(line.Text))
            entries.push_back({section, std::string(kv->first)});
    }
    return entries;
}

std::string TIniFile::Update(std::string_view text, std::string_view section, std::string_view key,
                             std::string_view value) {
    const std::string_view eol = LineEnd(text);
    const size_t bom = text.size() - StripBom(text).size();
    const std::vector<TLine> lines = SplitLines(text.substr(bom));

    std::optional<size_t> sectionLine;
    std::optional<size_t> insertAfter; // last non-blank line of the section
    for (size_t i = 0; i < lines.size(); ++i) {
        if (auto name = SectionName(lines[i].Text)) {
            if (sectionLine)
                break;
            if (EqualsIgnoringCase(*name, section)) {
                sectionLine = i;
                insertAfter = i;
            }
            continue;
        }
        if (!sectionLine)
            continue;
        if (!TrimBlanks(lines[i].Text).empty())
            insertAfter = i;
        if (auto kv = KeyValue(lines[i].Text); kv && EqualsIgnoringCase(kv->first, key)) {
            std::string out(text.substr(0, bom + lines[i].Begin));
            out.append(kv->first).append("=").append(value).append(eol);
            out.append(text.substr(bom + lines[i].End));
            return out;
        }
    }

    std::string out;
    if (!sectionLine) {
        out.assign(text);
        EndLastLine(out, eol);
        out.append("[").append(section).append("]").append(eol);
        out.append(key).append("=").append(value).append(eol);
        return out;
    }
    const TLine& after = lines[*insertAfter];
    out.assign(text.substr(0, bom + after.End));
    EndLastLine(out, eol);
    out.append(key).append("=").append(value).append(eol);
    out.append(text.substr(bom + after.End));
    return out;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    if (auto text = ReadText())
        if (auto value = Lookup(*text, section, key))
            return *value;
    return std::string(defaultValue);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    if (auto text = ReadText())
        if (auto value = Lookup(*text, section, key))
            if (auto number = ParseInteger(*value, TIntegerForms::DecimalOrHex))
                return *number;
    return defaultValue;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

std::optional<std::string> TIniFile::ReadValue(std::string_view section,
                                               std::string_view key) const {
    if (auto text = ReadText())
        return Lookup(*text, section, key);
    return std::nullopt;
}

std::vector<TIniFile::TEntry> TIniFile::ReadEntries() const {
    if (auto text = ReadText())
        return Entries(*text);
    return {};
}

std::vector<TIniFile::TValue> TIniFile::ReadEvery(std::string_view section,
                                                  std::string_view key) const {
    if (auto text = ReadText())
        return LookupEvery(*text, section, key);
    return {};
}

bool TIniFile::ReadsBack(std::string_view value) {
    // A NUL byte, or bytes that are not UTF-8, would make the whole file one the program refuses
    // to read.
    if (value.find('\0') != std::string_view::npos || !IsValidUtf8(value))
        return false;
    const std::string text = Update("", "S", "K", value);
    const std::optional<std::string> read = Lookup(text, "S", "K");
    return read && *read == value;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    unsigned codePage = 0;
    const std::optional<std::string> old = ReadText(&codePage);
    std::string text = Update(old.value_or(std::string()), section, key, value);
    if (codePage != 0) {
        std::optional<std::string> encoded = EncodeCodePage(codePage, text);
        if (!encoded)
            throw std::runtime_error("Unable to write to " + FileName_ + ": " + std::string(key) +
                                     " holds a character that the file's code page (" +
                                     std::to_string(codePage) +
                                     ") cannot hold; choose another, or save the file as UTF-8");
        text = std::move(*encoded);
    }

    std::error_code missing;
    const bool exists = std::filesystem::exists(Utf8Path(FileName_), missing);
    if (exists && !MayWrite(Utf8Path(FileName_)))
        throw std::runtime_error("Unable to write to " + FileName_);

    // A new file is written beside the old one and renamed over it, so a crash mid-write never
    // leaves a truncated settings file. The file holds the administrator password: one the
    // program creates is its owner's alone, one that exists keeps the access it was given.
    const TFileOutcome replaced =
        ReplaceFileAtomically(Utf8Path(FileName_), text, TNewFileAccess::OwnerOnly);
    if (replaced)
        return;
    // Where the folder refuses new files but the file itself is writable, it is rewritten in
    // place, as the profile functions would: the new text over the old, cut to its length only
    // once it is all written, so a failure never leaves the file shorter than either text.
    if (replaced.Step != TFileStep::Open || !exists ||
        !RewriteFileInPlace(Utf8Path(FileName_), text))
        throw std::runtime_error("Unable to write to " + FileName_);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}
