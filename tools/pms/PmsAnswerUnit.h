#pragma once

#include <string>

// An answer as a person reads it, and whether it reports success. Whatever the server sent is
// shown with its controls and invisible characters escaped (VisibleText), so that an answer can
// neither send the terminal commands nor forge lines.
struct TPmsAnswerView {
    std::string Text;       // one "Name: value" line per field, ending in a line break
    bool Succeeded = false; // a "200" result code, or a police answer that carries a guest
    bool IsXml = true;      // false: Text is the answer as it came
    std::string Fault;      // why the answer is malformed (Text is then the answer as it came)
};

// Every field of a door-lock or member-card answer in the order sent (RequestID, always empty,
// left out); every field of a police answer's guest record, or a line saying there is none. An
// answer that holds one field twice is malformed: which of the two the server meant is unknown.
TPmsAnswerView DescribePmsAnswer(const std::string& answer);

// The answer as it came, escaped as the views are, line feeds kept: what --xml prints.
std::string ShownAnswer(const std::string& answer);
