#include "DatabaseUrlUnit.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <string>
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

TDatabaseUrlError NotValid(const std::string& why) {
    return TDatabaseUrlError("Option.ini [DoorlockOption] DatabaseUrl is not valid: " + why);
}

std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> items;
    size_t from = 0;
    for (;;) {
        const size_t comma = list.find(',', from);
        items.push_back(list.substr(from, comma - from));
        if (comma == std::string::npos)
            return items;
        from = comma + 1;
    }
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// PQconninfoParse takes any value for any keyword; libpq judges the values only when it
// connects, so a DatabaseUrl it would never accept would start the program and fail every issue
// that needs the store. These are the checks libpq makes then, of what a value may be, made now;
// none asks the server anything. libpq offers no call that checks without connecting.
void CheckValues(const PQconninfoOption* options) {
    const auto value = [&](const char* keyword) -> const char* {
        for (const PQconninfoOption* option = options; option->keyword; ++option)
            if (option->val && std::string(option->keyword) == keyword)
                return option->val;
        return nullptr;
    };
    if (const char* ports = value("port")) {
        const std::vector<std::string> list = SplitList(ports);
        for (const std::string& item : list) {
            const std::string port = Trimmed(item);
            // An empty place in the list takes the default port.
            if (port.empty())
                continue;
            long number = 0;
            for (const char c : port) {
                if (c < '0' || c > '9') {
                    number = -1;
                    break;
                }
                number = std::min(number * 10 + (c - '0'), 100000L);
            }
            if (number < 1 || number > 65535)
                throw NotValid("port \"" + port + "\" is not a number from 1 to 65535");
        }
        const char* hosts = value("host");
        const char* addresses = value("hostaddr");
        const size_t hostCount = std::max(hosts ? SplitList(hosts).size() : 1,
                                          addresses ? SplitList(addresses).size() : 1);
        if (list.size() > 1 && list.size() != hostCount)
            throw NotValid(std::to_string(list.size()) + " ports for " + std::to_string(hostCount) +
                           " hosts: give one port, or one for each host");
    }
    struct TChoice {
        const char* Keyword;
        std::vector<std::string> Values;
    };
    const TChoice choices[] = {
        {"sslmode", {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"}},
        {"gssencmode", {"disable", "prefer", "require"}},
        {"channel_binding", {"disable", "prefer", "require"}},
        {"target_session_attrs",
         {"any", "read-write", "read-only", "primary", "standby", "prefer-standby"}},
    };
    for (const TChoice& choice : choices) {
        const char* given = value(choice.Keyword);
        if (!given ||
            std::find(choice.Values.begin(), choice.Values.end(), given) != choice.Values.end())
            continue;
        std::string known;
        for (const std::string& one : choice.Values)
            known += (known.empty() ? "" : ", ") + one;
        throw NotValid(std::string(choice.Keyword) + " \"" + given + "\" is none of " + known);
    }
    // A libpq built without TLS (the Windows build's) refuses the modes that insist on it when
    // it connects; the others connect in plain text. Asked of libpq itself, so that a build with
    // TLS takes them.
    const std::string sslmode = value("sslmode") ? value("sslmode") : "";
    if ((sslmode == "require" || sslmode == "verify-ca" || sslmode == "verify-full") &&
        !PQsslAttribute(nullptr, "library"))
        throw NotValid("sslmode \"" + sslmode +
                       "\" needs TLS, which this program's libpq does not have: use disable, "
                       "allow or prefer (plain text), or reach the server through a tunnel");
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
        throw NotValid(why);
    }
    CheckValues(options.get());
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
