/*
 * Gives the rest of the reader whole 4096-byte pages of a Jet 4 file, taken either from a file on
 * disk or from bytes in memory. OpenFile and OpenBytes build the matching JetPageFile subclass,
 * whose only job is ReadAt, then run CheckHeader before handing it out. Any JetPageFile they
 * return has therefore had page 0 checked and has at least three pages. Read is the one way
 * callers get pages: it bounds the page number by pageCount_, which each constructor sets once
 * from the source's size, and then calls ReadAt.
 */
#include "JetPageFileUnit.h"

#include "JetBytesUnit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

namespace {

// CheckHeader reads only these bytes of page 0, and every offset below lies inside them.
constexpr std::size_t kHeaderBytes = 0x98;
// The masked range runs from 0x18 to 0x18 + 128 = 0x98, so it ends exactly where the header read
// ends.
constexpr std::size_t kMaskStart = 0x18;
constexpr std::size_t kMaskLength = 128;
// This lies inside the masked range, so it is read only after the mask is removed.
constexpr std::size_t kDatabaseKey = 0x3E;
constexpr std::size_t kVersion = 0x14;

// Page 0 of every Jet 4 file is masked with RC4 under one fixed, published key. Written out
// here rather than taken from a crypto library: it is 128 bytes of keystream, and OpenSSL 3
// keeps RC4 only in its legacy provider.
std::array<std::uint8_t, kMaskLength> HeaderMask() {
    const std::uint8_t key[4] = {0xC7, 0xDA, 0x39, 0x6B};
    std::array<std::uint8_t, 256> state{};
    for (std::size_t i = 0; i < state.size(); ++i)
        state[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    // RC4 key schedule: each state byte is swapped with the one at the running sum j, which wraps
    // mod 256 through the uint8_t cast.
    for (std::size_t i = 0; i < state.size(); ++i) {
        j = static_cast<std::uint8_t>(j + state[i] + key[i % 4]);
        std::swap(state[i], state[j]);
    }
    std::array<std::uint8_t, kMaskLength> mask{};
    std::uint8_t a = 0, b = 0;
    // Each output byte advances a and b, swaps them, and takes the state byte at their sum mod
    // 256; the 128 bytes are then XORed one for one over the header.
    for (auto& out : mask) {
        a = static_cast<std::uint8_t>(a + 1);
        b = static_cast<std::uint8_t>(b + state[a]);
        std::swap(state[a], state[b]);
        out = state[static_cast<std::uint8_t>(state[a] + state[b])];
    }
    return mask;
}

class FilePages : public JetPageFile {
public:
    FilePages(std::ifstream stream, std::uint64_t size) : stream_(std::move(stream)) {
        // Only whole pages count, and the clamp keeps a huge size from wrapping the 32-bit count.
        // A 10000-byte file gives 2 pages, its last 1808 bytes are never read, and CheckHeader
        // then refuses it as shorter than three pages.
        pageCount_ =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(size / kJetPageSize, UINT32_MAX));
    }

protected:
    bool ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
        // An earlier short read leaves eof and fail set, which would make this seek and read do
        // nothing; clearing first lets each call stand alone.
        stream_.clear();
        stream_.seekg(static_cast<std::streamoff>(offset));
        stream_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
        // True only when every requested byte arrived, so a file that shrank after opening reads
        // as a failed page.
        return stream_.gcount() == static_cast<std::streamsize>(count);
    }

private:
    std::ifstream stream_;
};

class MemoryPages : public JetPageFile {
public:
    explicit MemoryPages(std::string bytes) : bytes_(std::move(bytes)) {
        pageCount_ = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(bytes_.size() / kJetPageSize, UINT32_MAX));
    }

protected:
    bool ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
        // Written as a subtraction so that offset + count cannot wrap before the comparison.
        if (offset > bytes_.size() || count > bytes_.size() - offset)
            return false;
        std::memcpy(out, bytes_.data() + offset, count);
        return true;
    }

private:
    std::string bytes_;
};

} // namespace

bool JetHeaderNamesEngine(const std::uint8_t* bytes, std::size_t count) {
    static const char jet[] = "Standard Jet DB";
    static const char ace[] = "Standard ACE DB";
    // sizeof counts the terminating zero, so 4 + 16 bytes are needed and the name must be followed
    // by a zero byte; both names have the same length.
    if (count < 4 + sizeof jet)
        return false;
    return std::memcmp(bytes + 4, jet, sizeof jet) == 0 ||
           std::memcmp(bytes + 4, ace, sizeof ace) == 0;
}

bool JetPageFile::CheckHeader(std::string& error) {
    std::array<std::uint8_t, kHeaderBytes> header{};
    if (!ReadAt(0, header.data(), header.size()) ||
        !JetHeaderNamesEngine(header.data(), header.size())) {
        error = "not an Access database (its first page names no Jet or ACE engine)";
        return false;
    }
    // Both names share the 9 characters "Standard ", so byte 4 + 9 is 'J' or 'A'.
    const bool ace = header[4 + 9] == 'A';
    std::uint32_t version = 0;
    JetU32(header, kVersion, version);
    // Only a Jet name with version 1 gets past these three checks.
    if (version == 0) {
        error = "an Access 97 (Jet 3) database: only the Access 2000-2003 format (Jet 4) is "
                "read; convert it to that format in Access first";
        return false;
    }
    if (ace || version >= 2) {
        error = "an Access 2007 or later database (.accdb format): only the Access 2000-2003 "
                "format (Jet 4) is read; save it in that format in Access first";
        return false;
    }
    if (version != 1) {
        error = "a database of an unknown Jet version " + std::to_string(version);
        return false;
    }
    // The key at 0x3E is masked like the rest, so it means something only after this XOR.
    const auto mask = HeaderMask();
    for (std::size_t i = 0; i < kMaskLength; ++i)
        header[kMaskStart + i] ^= mask[i];
    std::uint32_t key = 0;
    JetU32(header, kDatabaseKey, key);
    if (key != 0) {
        error = "an encrypted database: decrypt it in Access first (Tools, Security, "
                "Encode/Decode Database)";
        return false;
    }
    // Checked last, so a file of the wrong kind gets its own reason even when it is also short.
    if (pageCount_ < 3) {
        error = "the database is damaged: it is shorter than its first three pages";
        return false;
    }
    return true;
}

bool JetPageFile::Read(std::uint32_t page, JetPage& out, std::string& error) {
    if (page >= pageCount_) {
        error = "the database is damaged: page " + std::to_string(page) + " is named but the " +
                "file has " + std::to_string(pageCount_) + " pages";
        return false;
    }
    out.resize(kJetPageSize);
    // The page number is widened before multiplying, because a 32-bit page times 4096 wraps past 4
    // GiB. With page below pageCount_, the whole page lies within the size measured at opening.
    if (!ReadAt(static_cast<std::uint64_t>(page) * kJetPageSize, out.data(), out.size())) {
        error = "page " + std::to_string(page) + " could not be read";
        return false;
    }
    return true;
}

std::unique_ptr<JetPageFile> JetPageFile::OpenFile(const std::filesystem::path& path,
                                                   std::string& error) {
    std::error_code code;
    // The error_code form reports a missing or unreadable file through error instead of throwing.
    const auto size = std::filesystem::file_size(path, code);
    if (code) {
        error = "cannot read the file: " + code.message();
        return nullptr;
    }
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        error = "cannot open the file for reading";
        return nullptr;
    }
    auto pages = std::make_unique<FilePages>(std::move(stream), size);
    // CheckHeader reads through the subclass's ReadAt, so it can run only once that object exists.
    if (!pages->CheckHeader(error))
        return nullptr;
    return pages;
}

std::unique_ptr<JetPageFile> JetPageFile::OpenBytes(std::string bytes, std::string& error) {
    auto pages = std::make_unique<MemoryPages>(std::move(bytes));
    if (!pages->CheckHeader(error))
        return nullptr;
    return pages;
}
