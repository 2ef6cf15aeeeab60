#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// INI text with the rules of the Windows profile functions: sections and keys match regardless
// of letter case, the first match wins, and a write changes one key while every other line of
// the file stays as it was. Hand-written because the INI libraries at hand rewrite the whole
// file in their own layout, dropping comments and the spelling of untouched keys.
class TIniFile {
public:
    // What the profile functions hand back of one value; longer values are cut.
    static constexpr size_t MaxValueBytes = 2047;

    // A file that is not UTF-8 is read in the system's ANSI code page, where it has one, as the
    // profile functions read it, and written back in it; elsewhere it is refused.
    explicit TIniFile(std::string fileName);
    // The same with the code page given (0: none), whatever the system's.
    TIniFile(std::string fileName, unsigned ansiCodePage);

    const std::string& FileName() const { return FileName_; }

    // Values as stored: trimmed, one pair of surrounding quotes removed, at most 2047 bytes.
    // A missing file, section or key reads as the default, and so does an integer value that is
    // none of the forms TIntegerForms::DecimalOrHex names. Every read and write throws
    // TConfigError for a file that is there but cannot be read, and for a file in UTF-16 (or any
    // file holding NUL bytes): read as 8-bit text it would look empty, and every setting would
    // silently take its default. So is a file that is not UTF-8 without a code page to read it
    // in, or one whose bytes that code page would not give back as they are.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // One value of a key as the file holds it, uncut.
    struct TValue {
        std::string Text;
        bool InFirstSection; // false in a repeated section, which the profile functions skip
    };
    // The value the profile functions read (the first of the first section of that name), as
    // ReadString gives it; nothing when the key is missing.
    std::optional<std::string> ReadValue(std::string_view section, std::string_view key) const;

    // A key line and where it stands.
    struct TEntry {
        std::optional<std::string> Section; // nothing above the first section
        std::string Key;
    };
    // Every key of the file in file order, for finding keys written in the wrong section.
    std::vector<TEntry> ReadEntries() const;

    // Every value of the key, in file order, in every section of that name: for the settings
    // where a second value, one the profile functions would skip, or a cut one must not go
    // unnoticed.
    std::vector<TValue> ReadEvery(std::string_view section, std::string_view key) const;

    // Each write re-reads the file, changes or adds the one key (and its section) and writes the
    // file back in the encoding it was read in. Throws std::runtime_error("Unable to write to
    // <path>") when it cannot, with the reason after it when the value has a character the
    // file's code page lacks: a file's encoding never changes behind the hotel's back.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // Whether a value written by WriteString reads back as exactly the same text (reading trims
    // blanks, removes one pair of quotes and cuts at 2047 bytes; a NUL byte and bytes that are
    // not UTF-8 are refused).
    static bool ReadsBack(std::string_view value);

    // Exposed for tests: the value a parsed text yields for section/key.
    static std::optional<std::string> Lookup(std::string_view text, std::string_view section,
                                             std::string_view key);
    static std::vector<TValue> LookupEvery(std::string_view text, std::string_view section,
                                           std::string_view key);
    static std::vector<TEntry> Entries(std::string_view text);
    static std::string Update(std::string_view text, std::string_view section, std::string_view key,
                              std::string_view value);

private:
    // The file's text in UTF-8; `codePage` tells what it was read from (0: UTF-8 itself).
    std::optional<std::string> ReadText(unsigned* codePage = nullptr) const;
    std::string FileName_;
    unsigned AnsiCodePage_;
};
