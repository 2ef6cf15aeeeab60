#include "ActivityUnit.h"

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

// Length of the UTF-8 sequence that starts with `lead`; 1 for a stray byte.
size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2)
        return 2;
    return 1;
}

// C1 controls (U+0080..U+009F), U+2028 and U+2029 end or garble a line in some viewers too.
bool IsLineBreaking(std::string_view sequence) {
    if (sequence.size() == 1) {
        const auto c = static_cast<unsigned char>(sequence[0]);
        return c < 0x20 || c == 0x7F;
    }
    if (sequence.size() == 2)
        return sequence[0] == '\xC2' && static_cast<unsigned char>(sequence[1]) <= 0x9F;
    return sequence == "\u2028" || sequence == "\u2029";
}

} // namespace

std::string ActivityField(std::string_view text, size_t maxBytes) {
    std::string field;
    size_t i = 0;
    while (i < text.size()) {
        size_t length =
            std::min(SequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
        const std::string_view sequence = text.substr(i, length);
        const std::string_view kept = IsLineBreaking(sequence) ? "_" : sequence;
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
    std::string field(text);
    for (char& c : field)
        if (c == ' ')
            c = '_';
    return field;
}

} // namespace

std::string ActivityLine(const TActivity& activity) {
    return activity.Time.Format() + " " + LineField(activity.Client) + " " +
           LineField(activity.Request) + " " + LineField(activity.Subject) + " " +
           LineField(ResultText(activity)) + " " + std::to_string(activity.DurationMs);
}
