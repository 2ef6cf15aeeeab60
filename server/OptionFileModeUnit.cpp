#include "OptionFileModeUnit.h"

#include "shell/ConfigErrorUnit.h"
#include "shell/IniFileUnit.h"

#include <libpq-fe.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Blank(const std::string& value) {
    return value.find_first_not_of(" \t\r\n") == std::string::npos;
}

// A connection string or URI with a password in it. One libpq cannot read may hold one all the
// same, and is taken to.
bool HoldsPassword(const std::string& databaseUrl) {
    if (Blank(databaseUrl))
        return false;
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
        PQconninfoParse(databaseUrl.c_str(), &error), &PQconninfoFree);
    PQfreemem(error);
    if (!options)
        return true;
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option)
        if (option->val && *option->val &&
            (std::strcmp(option->keyword, "password") == 0 ||
             std::strcmp(option->keyword, "sslpassword") == 0))
            return true;
    return false;
}

// Every value in the file counts, not only the one the program reads: others can read them all.
bool HoldsPassword(const TIniFile& ini) {
    if (!ini.ReadEvery("SysOption", "Password").empty())
        return true;
    for (const TIniFile::TValue& url : ini.ReadEvery("DoorlockOption", "DatabaseUrl"))
        if (HoldsPassword(url.Text))
            return true;
    return false;
}

std::string Mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

std::optional<std::string> ProtectOptionFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt; // no file, no password; one that cannot be read was read as none
    struct stat st {};
    // The mode is looked at and changed through the one descriptor, so the file that is changed
    // is the file that was looked at.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IROTH) == 0 ||
        !HoldsPassword(TIniFile(path))) {
        ::close(fd);
        return std::nullopt;
    }
    const bool changed = ::fchmod(fd, 0600) == 0;
    const int error = errno;
    ::close(fd);
    if (!changed)
        throw TConfigError(path + " holds a password and every local user may read it (mode " +
                           Mode(st.st_mode) + ", owner uid " + std::to_string(st.st_uid) +
                           "), and the program cannot change its mode (" + std::strerror(error) +
                           "): make it readable by its owner only, e.g. chmod 600 " + path);
    return path + " holds a password and every local user could read it (mode " + Mode(st.st_mode) +
           "): its mode is now 0600";
}
