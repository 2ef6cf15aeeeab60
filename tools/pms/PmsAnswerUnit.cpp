#include "PmsAnswerUnit.h"

#include <pugixml.hpp>

#include <cstring>
#include <utility>
#include <vector>

namespace {

using TFields = std::vector<std::pair<std::string, std::string>>;

TFields ElementFields(pugi::xml_node parent, const char* skipped = "") {
    TFields fields;
    for (pugi::xml_node child : parent.children())
        if (child.type() == pugi::node_element && std::strcmp(child.name(), skipped) != 0)
            fields.emplace_back(child.name(), child.text().get());
    return fields;
}

// Names padded to one column; the values stay exactly as sent, blanks included.
std::string Lines(const TFields& fields) {
    size_t width = 0;
    for (const auto& [name, value] : fields)
        width = std::max(width, name.size());
    std::string text;
    for (const auto& [name, value] : fields)
        text += name + ":" + std::string(width - name.size() + 1, ' ') + value + "\n";
    return text;
}

} // namespace

TPmsAnswerView DescribePmsAnswer(const std::string& answer) {
    pugi::xml_document document;
    if (!document.load_buffer(answer.data(), answer.size(),
                              pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8) ||
        !document.document_element())
        return {answer + "\n", false, false};
    const pugi::xml_node root = document.document_element();

    if (std::strcmp(root.name(), "PoliceResponse") == 0) {
        const pugi::xml_node guest = root.child("Guest");
        if (!guest)
            return {"No guest record: the police device holds none at present.\n", false};
        return {Lines(ElementFields(guest)), true};
    }
    const TFields fields = ElementFields(root, "RequestID");
    const bool succeeded = std::strcmp(root.child_value("ResultCode"), "200") == 0;
    return {fields.empty() ? answer + "\n" : Lines(fields), succeeded};
}
