#pragma once

#include <string_view>

class TConnection;

// Writes an answer and the NUL that ends it in one write. A client that has gone already is no
// error of the request: the failed write is dropped, unlogged, and the handler carries on as if
// the answer had gone out.
void SendResponse(TConnection& connection, std::string_view answer);
