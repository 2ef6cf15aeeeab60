#include "XmlMessageUnit.h"

#include "TextUnit.h"
#include "Utf8Unit.h"

#include <cstdio>
#include <stdexcept>

namespace {

std::string CodePointText(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// The code point of a character reference's digits ("x41" or "65"); nothing when they are no
// number. Values past U+10FFFF all count as one that is too large.
std::optional<char32_t> ReferencedCharacter(std::string_view digits) {
    const bool hex = !digits.empty() && digits.front() == 'x';
    if (hex)
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        if (value > 0x10FFFF)
            value = 0x110000;
    }
    return static_cast<char32_t>(value);
}

// The first character reference in text (as the parser left it, references unexpanded) that
// names a character XML forbids.
std::optional<char32_t> ForbiddenReference(std::string_view text) {
    for (size_t at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 2)) {
        const size_t end = text.find(';', at + 2);
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::optional<char32_t> c = ReferencedCharacter(text.substr(at + 2, end - at - 2));
        if (c && !IsXmlCharacter(*c))
            return c;
    }
    return std::nullopt;
}

// Every text and attribute of the document, parsed without expanding references, checked for a
// reference to a forbidden character. The expanding parser would write a NUL into the value and
// so cut it short unseen, and pass other controls on to the device.
void CheckReferences(const std::string& text) {
    pugi::xml_document raw;
    if (!raw.load_buffer(text.data(), text.size(), pugi::parse_default & ~pugi::parse_escapes,
                         pugi::encoding_utf8))
        return; // the expanding parse has judged it already
    std::vector<pugi::xml_node> pending{raw.document_element()};
    while (!pending.empty()) {
        const pugi::xml_node node = pending.back();
        pending.pop_back();
        std::optional<char32_t> found;
        if (node.type() == pugi::node_pcdata)
            found = ForbiddenReference(node.value());
        for (pugi::xml_attribute attribute : node.attributes())
            if (!found)
                found = ForbiddenReference(attribute.value());
        if (found) {
            const pugi::xml_node element = node.type() == pugi::node_pcdata ? node.parent() : node;
            throw TForbiddenCharacterError("请求含有XML不允许的字符" + CodePointText(*found) +
                                           "，在" + element.name() + "中");
        }
        for (pugi::xml_node child : node.children())
            pending.push_back(child);
    }
}

} // namespace

bool IsXmlCharacter(char32_t c) {
    if (c < 0x20)
        return c == 0x09 || c == 0x0A || c == 0x0D;
    if (c <= 0xD7FF)
        return true;
    if (c < 0xE000)
        return false;
    if (c <= 0xFFFD)
        return true;
    return c >= 0x10000 && c <= 0x10FFFF;
}

std::optional<std::string> XmlTextFault(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte < 0x80) {
            ++at;
            continue;
        }
        const size_t length = Utf8SequenceLength(text, at);
        if (length == 0)
            return std::string("不是UTF-8的字节");
        const char32_t c = Utf8CodePoint(text.substr(at, length));
        if (!IsXmlCharacter(c))
            return "XML不允许的字符" + CodePointText(c);
        at += length;
    }
    return std::nullopt;
}

std::string EscapeXml(std::string_view text) {
    if (const std::optional<std::string> fault = XmlTextFault(text))
        throw std::invalid_argument("应答的值含有" + *fault);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        // A line break travels as a reference: the answer stays one line for a client that reads
        // lines, and a parser gives back the CR that it would turn into LF if written raw.
        case '\r':
            out += "&#13;";
            break;
        case '\n':
            out += "&#10;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string XmlElement(std::string_view name, std::string_view value) {
    std::string element;
    element.reserve(2 * name.size() + value.size() + 5);
    element.append("<").append(name).append(">");
    element.append(EscapeXml(value));
    element.append("</").append(name).append(">");
    return element;
}

TXmlRequest::TXmlRequest(const std::string& text) {
    // Written out, such a character makes no well-formed document wherever it stands.
    if (const std::optional<std::string> fault = XmlTextFault(text))
        throw TForbiddenCharacterError("请求含有" + *fault);
    const pugi::xml_parse_result parsed =
        Document_.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
        throw std::invalid_argument(parsed.description());
    if (text.find("&#") != std::string::npos)
        CheckReferences(text);
    Root_ = Document_.document_element();
    for (pugi::xml_node child : Root_.children())
        if (child.type() == pugi::node_element)
            Fields_.push_back(child);
}

std::string TXmlRequest::Type() const {
    return std::string(TrimBlanks(Root_.attribute("type").value()));
}

std::string TXmlRequest::FieldText(size_t index) const {
    return index < Fields_.size() ? Fields_[index].text().get() : "";
}
