/*
 * Turns a TPmsCommand into the XML text of one request: a Request root whose type attribute names
 * the operation, followed by children appended in fixed call order. TRequestBuilder holds a
 * pugixml document. Child appends one element and returns the builder so calls chain, and Text
 * writes the whole document.
 */
#include "PmsRequestUnit.h"

#include <pugixml.hpp>

#include <sstream>
#include <stdexcept>

namespace {

class TRequestBuilder {
public:
    explicit TRequestBuilder(const char* type) {
        Root_ = Document_.append_child("Request");
        Root_.append_attribute("type") = type;
    }
    TRequestBuilder& Child(const char* name, const std::string& value = "") {
        pugi::xml_node child = Root_.append_child(name);
        // An empty value gives an element with no text, so RequestID always goes out empty. An
        // empty command field does the same.
        if (!value.empty())
            child.text().set(value.c_str());
        return *this;
    }
    std::string Text() const {
        std::ostringstream text;
        // format_raw writes no indentation or line breaks, and format_no_declaration drops the XML
        // declaration, so the text is the Request element alone.
        Document_.save(text, "", pugi::format_raw | pugi::format_no_declaration,
                       pugi::encoding_utf8);
        return text.str();
    }

private:
    pugi::xml_document Document_;
    pugi::xml_node Root_;
};

} // namespace

std::string BuildPmsRequest(const TPmsCommand& command) {
    switch (command.Action) {
    case TPmsAction::Issue:
        return TRequestBuilder("IssueCard")
            .Child("RequestID")
            .Child("RegisterId", command.RegisterId)
            .Child("BuildingCode", command.BuildingCode)
            .Child("FloorCode", command.FloorCode)
            .Child("RoomCode", command.RoomCode)
            .Child("GuestName", command.GuestName)
            .Child("CheckInDate", command.CheckInDate)
            .Child("CheckInTime", command.CheckInTime)
            .Child("CheckOutDate", command.CheckOutDate)
            .Child("CheckOutTime", command.CheckOutTime)
            .Child("IsCopy", command.IsCopy ? "1" : "0")
            .Text();
    case TPmsAction::Read:
        return TRequestBuilder("ReadCard").Text();
    case TPmsAction::Erase:
        return TRequestBuilder("EraseCard").Text();
    case TPmsAction::MemberRead: {
        TRequestBuilder request("ReadMemberCard");
        // Flag goes out as decimal text; 3 becomes "3".
        request.Child("RequestID").Child("Flag", std::to_string(command.Flag));
        // Channel comes last and only when given, so the children before it keep their positions
        // either way.
        if (command.Channel)
            request.Child("Channel", std::to_string(*command.Channel));
        return request.Text();
    }
    case TPmsAction::MemberWrite: {
        TRequestBuilder request("WriteMemberCard");
        request.Child("RequestID")
            .Child("CardNo", command.CardNo)
            .Child("SecondValue", command.SecondValue)
            .Child("ThirdValue", command.ThirdValue)
            .Child("FourthValue", command.FourthValue);
        if (command.Channel)
            request.Child("Channel", std::to_string(*command.Channel));
        return request.Text();
    }
    case TPmsAction::Police:
        // The police interface answers any request with its current guest record.
        return TRequestBuilder("GetGuest").Text();
    case TPmsAction::Send:
        break;
    }
    // Reached by Send, whose request is not built here.
    throw std::logic_error("send carries a request of its own");
}
