#include "FileUnit.h"

namespace {

// The one error of its own that the file functions answer; the others are the system's.
class TFileKindCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "file kind"; }
    std::string message(int) const override { return "not a regular file"; }
};

} // namespace

std::error_code NotRegularFileError() {
    static const TFileKindCategory category;
    return {1, category};
}
