#include "SendResponseUnit.h"

#include "RequestListenerUnit.h"

#include <string>
#include <system_error>

void SendResponse(TConnection& connection, std::string_view answer) {
    std::string bytes;
    bytes.reserve(answer.size() + 1);
    bytes.append(answer).push_back('\0');
    try {
        connection.Write(bytes);
    } catch (const std::system_error&) {
        // The client may have gone already; there is nobody left to tell.
    }
}
