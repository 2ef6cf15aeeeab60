#pragma once

#include "platform/SharedLibraryUnit.h"

#include <tarnel.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The encoder library (Tarnel.dll, libtarnel.so) loaded at run time, so that a missing or broken
// library is an encoder that failed to open rather than a program that cannot start. Its four
// functions are resolved by their plain names; the object never changes after construction, so
// any thread may call through it.
class TTarnelLibrary {
public:
    // Loads the first of the files that exists (the first named when none does). A file that
    // exists but cannot be loaded, or lacks a function, is not passed over for a later one: a
    // broken vendor library must not quietly give way to the stand-in.
    explicit TTarnelLibrary(const std::vector<std::filesystem::path>& files);

    bool Loaded() const { return Failure_.empty(); }
    // The file loaded or tried.
    const std::filesystem::path& File() const { return File_; }
    // Why the library cannot be used (the system's reason), empty when it can.
    const std::string& Failure() const { return Failure_; }

    decltype(&::MakeCardOpenPort) MakeCardOpenPort = nullptr;
    decltype(&::MakeGuestCard) MakeGuestCard = nullptr;
    decltype(&::ReadCard) ReadCard = nullptr;
    decltype(&::ClearCardData) ClearCardData = nullptr;

private:
    std::filesystem::path File_;
    std::unique_ptr<TSharedLibrary> Library_;
    std::string Failure_;
};
