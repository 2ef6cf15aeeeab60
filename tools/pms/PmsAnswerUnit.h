#pragma once

#include <string>

// An answer as a person reads it, and whether it reports success.
struct TPmsAnswerView {
    std::string Text;       // one "Name: value" line per field, ending in a line break
    bool Succeeded = false; // a "200" result code, or a police answer that carries a guest
    bool IsXml = true;      // false: Text is the answer as it came
};

// Every field of a door-lock or member-card answer in the order sent (RequestID, always empty,
// left out); every field of a police answer's guest record, or a line saying there is none.
TPmsAnswerView DescribePmsAnswer(const std::string& answer);
