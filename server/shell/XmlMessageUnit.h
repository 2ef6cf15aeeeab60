#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The XML forms the three interface handlers share: requests are read by the root's type
// attribute and by the position of the root's child elements; answers are fixed tags joined by
// plain concatenation, byte for byte what PMS clients compare against.

// Whether XML 1.0 allows the character in a document: tab, LF, CR, U+0020..U+D7FF,
// U+E000..U+FFFD and U+10000..U+10FFFF. NUL, the other C0 controls, surrogates, U+FFFE and
// U+FFFF are not, neither written nor as a character reference.
bool IsXmlCharacter(char32_t c);

// Why the text cannot stand in an XML document ("不是UTF-8的字节", or the first character XML
// forbids as "XML不允许的字符U+0001"); nothing when it can.
std::optional<std::string> XmlTextFault(std::string_view text);

// The value with '&', '<' and '>' replaced by entities, so that every answer is well-formed, and
// CR and LF by character references ("&#13;", "&#10;"), so that every answer is one line.
// Everything else passes unchanged. A value that cannot stand in XML (XmlTextFault) throws
// std::invalid_argument: such a value is refused rather than sent.
std::string EscapeXml(std::string_view text);

// "<name>" + escaped value + "</name>"; an empty value gives the two tags with nothing between.
std::string XmlElement(std::string_view name, std::string_view value);

// A request that holds a character XML forbids; what() says which, for the log.
class TForbiddenCharacterError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class TXmlRequest {
public:
    // Throws std::invalid_argument when the text is no XML document, and its
    // TForbiddenCharacterError when it holds a character XML forbids, written or as a reference
    // (`&#0;`, `&#1;`) in any text or attribute: such a request is malformed as a whole, not
    // cut short where the character stands.
    explicit TXmlRequest(const std::string& text);

    // The root's type attribute, trimmed; empty when it is missing.
    std::string Type() const;
    // The element children of the root in document order; their names are not looked at.
    size_t FieldCount() const { return Fields_.size(); }
    // The text of the child at index, counted from 0; empty when it holds none.
    std::string FieldText(size_t index) const;
    bool HasField(size_t index) const { return index < Fields_.size(); }

private:
    pugi::xml_document Document_;
    pugi::xml_node Root_;
    std::vector<pugi::xml_node> Fields_;
};
