#pragma once

#include "PmsCommandLineUnit.h"

#include <string>

// The request text of a command, built by the XML library so that any text reaches the server
// intact. The children stand in the order the server reads them by position; their names are
// for the people who read the requests (the server never looks at them). No NUL is added.
// Not for send, whose request is the caller's own text.
std::string BuildPmsRequest(const TPmsCommand& command);
