/*
 * Turns a server answer into a TPmsAnswerView. The answer is parsed as UTF-8 XML with
 * whitespace-only text kept; anything that does not parse comes back escaped, with IsXml false.
 * Before any fields are listed, the root element, and for a police answer its Guest element, are
 * checked for a child name that stands twice. The fields then become aligned Name: value lines,
 * escaped through VisibleText.
 */
#include "PmsAnswerUnit.h"

#include "shell/VisibleTextUnit.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using TFields = std::vector<std::pair<std::string, std::string>>;

// Collects the direct child elements in document order together with their text, which is empty
// when an element has none. An element named skipped is left out; the empty default leaves none
// out.
TFields ElementFields(pugi::xml_node parent, const char* skipped = "") {
    TFields fields;
    for (pugi::xml_node child : parent.children())
        if (child.type() == pugi::node_element && std::strcmp(child.name(), skipped) != 0)
            fields.emplace_back(child.name(), child.text().get());
    return fields;
}

// The name of a child element that stands twice under `parent`; empty when none does.
std::string RepeatedChild(pugi::xml_node parent) {
    std::vector<std::string> seen;
    for (pugi::xml_node child : parent.children()) {
        if (child.type() != pugi::node_element)
            continue;
        // Only element nodes count, so text or comments between them are ignored. Example:
        // children A, B, A return A when the third child is reached.
        for (const std::string& name : seen)
            if (name == child.name())
                return name;
        seen.emplace_back(child.name());
    }
    return {};
}

// Names padded to one column; the values exactly as sent, blanks included, but escaped.
std::string Lines(const TFields& fields) {
    // The column is set by the widest escaped name, so an escape that lengthens a name moves the
    // column too. Example: with ResultCode and ResultMessage the width is 13, so ResultCode: is
    // followed by 4 blanks and ResultMessage: by 1.
    size_t width = 0;
    std::vector<std::pair<std::string, std::string>> shown;
    for (const auto& [name, value] : fields) {
        shown.emplace_back(VisibleText(name), VisibleText(value));
        width = std::max(width, shown.back().first.size());
    }
    std::string text;
    for (const auto& [name, value] : shown)
        text += name + ":" + std::string(width - name.size() + 1, ' ') + value + "\n";
    return text;
}

TPmsAnswerView Malformed(const std::string& answer, const std::string& where,
                         const std::string& name) {
    // A malformed answer is shown as it came, with IsXml true and Succeeded false, and Fault names
    // the element and its repeated child.
    TPmsAnswerView view{ShownAnswer(answer) + "\n", false, true, {}};
    view.Fault = VisibleText(where) + " holds " + VisibleText(name) + " twice";
    return view;
}

} // namespace

std::string ShownAnswer(const std::string& answer) {
    return VisibleText(answer, true);
}

TPmsAnswerView DescribePmsAnswer(const std::string& answer) {
    pugi::xml_document document;
    // parse_ws_pcdata keeps text made only of blanks, so a value of spaces is shown as sent rather
    // than as empty. A document without a root element is treated like one that does not parse.
    if (!document.load_buffer(answer.data(), answer.size(),
                              pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8) ||
        !document.document_element())
        return {ShownAnswer(answer) + "\n", false, false, {}};
    const pugi::xml_node root = document.document_element();
    // This check comes before anything else, so even a ResultCode given twice makes the answer
    // malformed instead of child_value quietly picking the first one.
    if (const std::string twice = RepeatedChild(root); !twice.empty())
        return Malformed(answer, root.name(), twice);

    if (std::strcmp(root.name(), "PoliceResponse") == 0) {
        const pugi::xml_node guest = root.child("Guest");
        if (!guest)
            return {"No guest record: the police device holds none at present.\n", false, true, {}};
        if (const std::string twice = RepeatedChild(guest); !twice.empty())
            return Malformed(answer, "Guest", twice);
        return {Lines(ElementFields(guest)), true, true, {}};
    }
    // For any other root, the result code is the text of the first ResultCode child; an absent
    // code gives an empty string and therefore no success. When there are no fields at all, the
    // raw answer is shown instead of an empty text.
    const TFields fields = ElementFields(root, "RequestID");
    const bool succeeded = std::strcmp(root.child_value("ResultCode"), "200") == 0;
    return {fields.empty() ? ShownAnswer(answer) + "\n" : Lines(fields), succeeded, true, {}};
}
