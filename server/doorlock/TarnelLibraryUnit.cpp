/*
 * Loads the encoder library from the first candidate file that exists and resolves its four entry
 * points, recording the first failure in Failure_. On any failure every function pointer is set
 * back to null and the library is unloaded, so Loaded is true only with all four present.
 */
#include "TarnelLibraryUnit.h"

#include <system_error>

namespace {

// Empty when the library has the function, else why not, naming the function (Windows's reason
// does not).
template <typename TFunction>
std::string Resolve(TSharedLibrary& library, const char* name, TFunction& function) {
    function = reinterpret_cast<TFunction>(library.Procedure(name));
    return function ? std::string() : std::string(name) + ": " + library.Error();
}

} // namespace

TTarnelLibrary::TTarnelLibrary(const std::vector<std::filesystem::path>& files) {
    if (files.empty()) {
        Failure_ = "no file to load";
        return;
    }
    File_ = files.front();
    for (const std::filesystem::path& file : files) {
        std::error_code error;
        // An error from exists, such as a folder that cannot be read, counts as absent, and the
        // search goes on.
        if (std::filesystem::exists(file, error)) {
            File_ = file;
            break;
        }
    }
    Library_ = std::make_unique<TSharedLibrary>(File_);
    if (!Library_->Loaded()) {
        Failure_ = Library_->Error();
        Library_.reset();
        return;
    }
    // All four names are resolved even after one fails; only the first missing one is kept.
    for (const std::string& missing : {Resolve(*Library_, "MakeCardOpenPort", MakeCardOpenPort),
                                       Resolve(*Library_, "MakeGuestCard", MakeGuestCard),
                                       Resolve(*Library_, "ReadCard", ReadCard),
                                       Resolve(*Library_, "ClearCardData", ClearCardData)})
        if (!missing.empty() && Failure_.empty())
            Failure_ = missing;
    if (!Failure_.empty()) {
        MakeCardOpenPort = nullptr;
        MakeGuestCard = nullptr;
        ReadCard = nullptr;
        ClearCardData = nullptr;
        Library_.reset();
    }
}
