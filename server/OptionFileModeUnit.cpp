#include "OptionFileModeUnit.h"

#include "platform/FileUnit.h"
#include "platform/PathTextUnit.h"
#include "shell/ConfigErrorUnit.h"
#include "shell/IniFileUnit.h"

#include <libpq-fe.h>

#include <cstring>
#include <memory>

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

} // namespace

std::optional<std::string> ProtectOptionFile(const std::string& path) {
    // The access is looked at and changed through one handle, so the file that is changed is the
    // file that was looked at.
    std::optional<TFileAccessCheck> file = TFileAccessCheck::Open(Utf8Path(path));
    if (!file)
        return std::nullopt; // no file, no password; one that cannot be read was read as none
    if (!file->RegularFile() || !file->ReadableByOthers() || !HoldsPassword(TIniFile(path)))
        return std::nullopt;
    if (const std::error_code error = file->MakeOwnerOnly())
        throw TConfigError(path + " holds a password and every local user may read it (mode " +
                           file->AccessText() + ", owner " + file->OwnerText() +
                           "), and the program cannot change its mode (" + error.message() +
                           "): make it readable by its owner only, e.g. " +
                           TFileAccessCheck::OwnerOnlyCommand(path));
    return path + " holds a password and every local user could read it (mode " +
           file->AccessText() + "): its mode is now " + TFileAccessCheck::OwnerOnlyAccessText();
}
