#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The pages of a Jet 4 file, read one at a time: a Client.mdb may be far larger than what is
// worth holding in memory. Opening checks page 0: the engine and version it names and that the
// database is not encrypted.

inline constexpr std::size_t kJetPageSize = 4096;

using JetPage = std::vector<std::uint8_t>;

class JetPageFile {
public:
    virtual ~JetPageFile() = default;

    static std::unique_ptr<JetPageFile> OpenFile(const std::filesystem::path& path,
                                                 std::string& error);
    static std::unique_ptr<JetPageFile> OpenBytes(std::string bytes, std::string& error);

    // Whole pages in the file; a page number read from the file is valid below this.
    std::uint32_t PageCount() const { return pageCount_; }

    // Reads a page into out (kJetPageSize bytes). False with the reason when the number is out
    // of the file or the read fails.
    bool Read(std::uint32_t page, JetPage& out, std::string& error);

protected:
    virtual bool ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) = 0;
    std::uint32_t pageCount_ = 0;

private:
    bool CheckHeader(std::string& error);
};

// The first bytes name a Jet or ACE database engine ("Standard Jet DB", "Standard ACE DB").
bool JetHeaderNamesEngine(const std::uint8_t* bytes, std::size_t count);
