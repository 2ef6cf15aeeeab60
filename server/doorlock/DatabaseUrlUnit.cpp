#include "DatabaseUrlUnit.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// libpq quotes the piece it could not read, which may be the password itself: only its words
// outside quotes reach the message.
std::string WithoutQuotedParts(std::string text) {
    std::string out;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            out += quoted ? "…\"" : "\"";
            quoted = !quoted;
        } else if (!quoted) {
            out += c;
        }
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// A value as a connection string writes it: quoted when it is empty or holds a blank, a quote
// or a backslash.
std::string Quoted(const std::string& value) {
    if (!value.empty() && value.find_first_of(" \t\n'\\") == std::string::npos)
        return value;
    std::string out = "'";
    for (const char c : value) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

} // namespace

bool IsDatabaseUrlSet(const std::string& value) {
    return value.find_first_not_of(" \t\r\n") != std::string::npos;
}

TDatabaseUrl ParseDatabaseUrl(const std::string& value) {
    const size_t first = value.find_first_not_of(" \t\r\n");
    const size_t last = value.find_last_not_of(" \t\r\n");
    const std::string text =
        first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
        PQconninfoParse(text.c_str(), &error), &PQconninfoFree);
    if (!options) {
        const std::string why = error ? WithoutQuotedParts(error) : "out of memory";
        PQfreemem(error);
        throw TDatabaseUrlError("Option.ini [DoorlockOption] DatabaseUrl is not valid: " + why);
    }
    TDatabaseUrl url{text, {}};
    // Where the database is comes first, the way people write it; the rest in libpq's order.
    const std::vector<std::string> leading{"host", "hostaddr", "port", "dbname", "user"};
    auto add = [&](const std::string& keyword, const char* value) {
        if (!url.Display.empty())
            url.Display += ' ';
        url.Display += keyword + "=" + Quoted(value);
    };
    for (const std::string& keyword : leading)
        for (const PQconninfoOption* option = options.get(); option->keyword; ++option)
            if (option->val && keyword == option->keyword)
                add(keyword, option->val);
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
        const std::string keyword = option->keyword;
        if (!option->val || keyword == "password" || keyword == "sslpassword" ||
            std::find(leading.begin(), leading.end(), keyword) != leading.end())
            continue;
        add(keyword, option->val);
    }
    return url;
}
