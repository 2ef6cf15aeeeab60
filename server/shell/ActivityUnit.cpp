#include "ActivityUnit.h"

#include "UnicodeCategoryUnit.h"
#include "Utf8Unit.h"

#include <algorithm>

const char* OutcomeText(TActivityOutcome outcome) {
    switch (outcome) {
    case TActivityOutcome::Succeeded:
        return "成功";
    case TActivityOutcome::Failed:
        return "失败";
    case TActivityOutcome::NoAnswer:
        return "无应答";
    case TActivityOutcome::Refused:
        return "拒绝";
    }
    return "?";
}

std::string ResultText(const TActivity& activity) {
    std::string text = OutcomeText(activity.Outcome);
    if (!activity.Reason.empty())
        text.append(":").append(activity.Reason);
    return text;
}

const char* ActivityColumnTitle(TActivityColumn column) {
    switch (column) {
    case TActivityColumn::Time:
        return "时间";
    case TActivityColumn::Client:
        return "客户端";
    case TActivityColumn::Request:
        return "请求";
    case TActivityColumn::Subject:
        return "房间/卡号";
    case TActivityColumn::Result:
        return "结果";
    case TActivityColumn::Duration:
        return "耗时(ms)";
    }
    return "";
}

std::string ActivityCell(const TActivity& activity, TActivityColumn column) {
    switch (column) {
    case TActivityColumn::Time:
        return activity.Time.Format();
    case TActivityColumn::Client:
        return activity.Client;
    case TActivityColumn::Request:
        return activity.Request;
    case TActivityColumn::Subject:
        return activity.Subject;
    case TActivityColumn::Result:
        return ResultText(activity);
    case TActivityColumn::Duration:
        return std::to_string(activity.DurationMs);
    }
    return {};
}

namespace {

// Length of the UTF-8 sequence that starts at text[at]; 1 for a byte that starts none.
size_t SequenceLength(std::string_view text, size_t at) {
    return std::max<size_t>(Utf8SequenceLength(text, at), 1);
}

// C0 and C1 controls, U+2028 and U+2029 end or garble a line in some viewers; format characters
// (a right-to-left override, zero-width characters) hide themselves or reorder the row.
bool IsHidden(std::string_view sequence) {
    if (sequence.size() == 1) {
        const auto c = static_cast<unsigned char>(sequence[0]);
        return c < 0x20 || c == 0x7F;
    }
    if (Utf8SequenceLength(sequence, 0) != sequence.size())
        return false; // a stray byte, kept as it came
    const char32_t point = Utf8CodePoint(sequence);
    return (point >= 0x80 && point <= 0x9F) || point == 0x2028 || point == 0x2029 ||
           IsFormatCharacter(point);
}

} // namespace

std::string ActivityField(std::string_view text, size_t maxBytes) {
    std::string field;
    size_t i = 0;
    while (i < text.size()) {
        const size_t length = SequenceLength(text, i);
        const std::string_view sequence = text.substr(i, length);
        const std::string_view kept = IsHidden(sequence) ? "_" : sequence;
        if (field.size() + kept.size() > maxBytes)
            break;
        field.append(kept);
        i += length;
    }
    return field;
}

namespace {

std::string LineField(std::string_view text) {
    if (text.empty())
        return "-";
    // Every space, the no-break and ideographic ones included, would split the field for a reader
    // of the line as the blank does.
    std::string field;
    for (size_t i = 0; i < text.size();) {
        const size_t length = SequenceLength(text, i);
        const std::string_view sequence = text.substr(i, length);
        const bool space =
            Utf8SequenceLength(sequence, 0) == length && IsSpaceSeparator(Utf8CodePoint(sequence));
        field.append(space ? "_" : sequence);
        i += length;
    }
    return field;
}

} // namespace

std::string ActivityLine(const TActivity& activity) {
    return activity.Time.Format() + " " + LineField(activity.Client) + " " +
           LineField(activity.Request) + " " + LineField(activity.Subject) + " " +
           LineField(ResultText(activity)) + " " + std::to_string(activity.DurationMs);
}
