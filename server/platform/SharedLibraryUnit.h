#pragma once

#include <filesystem>
#include <string>

// A library loaded at run time from one file named by its full path, never found through the
// system's search path, so that no other folder's library of the same name is taken.
class TSharedLibrary {
public:
    using TProcedure = void (*)();

    // Loads the file; Loaded() tells whether it worked and Error() why not. Libraries that the
    // file needs are looked for in its own folder first.
    explicit TSharedLibrary(const std::filesystem::path& file);
    ~TSharedLibrary();
    TSharedLibrary(const TSharedLibrary&) = delete;
    TSharedLibrary& operator=(const TSharedLibrary&) = delete;

    bool Loaded() const { return Handle_ != nullptr; }
    // The system's reason the file could not be loaded, in English where the system has it.
    const std::string& Error() const { return Error_; }
    // The function the library exports under the plain name; nullptr when it has none (the
    // system's reason is then in Error()).
    TProcedure Procedure(const char* name);

private:
    void* Handle_ = nullptr;
    std::string Error_;
};
