#include "list_formats/paste_messages.h"

#include <algorithm>

namespace korvane_pc {

namespace {

constexpr std::size_t kShownLineNumbers = 10;

// "dòng 1, 4, 9", the first ten numbers, then " ...".
std::string line_numbers(const std::vector<std::size_t>& positions) {
    std::string text = "dòng ";
    const std::size_t shown = std::min(positions.size(), kShownLineNumbers);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i != 0) text += ", ";
        text += std::to_string(positions[i]);
    }
    if (positions.size() > shown) text += " ...";
    return text;
}

std::string refusal_message(const PastedList& result) {
    switch (result.refusal) {
    case ListRefusal::UnknownCsvHeading:
        if (result.refusal_column == 0) return "Không đọc được CSV: dòng tiêu đề thiếu cột IP hoặc Port.";
        return "Không đọc được CSV: dòng tiêu đề không phải của bảng (cột " +
               std::to_string(result.refusal_column) + ").";
    case ListRefusal::UnclosedCsvQuote:
        return "Không đọc được CSV: dấu ngoặc kép ở dòng " + std::to_string(result.refusal_line) +
               " không được đóng.";
    case ListRefusal::None: break;
    }
    return {};
}

}  // namespace

std::string added_message(std::size_t added, std::size_t skipped) {
    std::string message = "Đã thêm " + std::to_string(added) + " proxy mới";
    if (skipped != 0) message += ", bỏ qua " + std::to_string(skipped) + " bản trùng";
    message += '.';
    return message;
}

std::string paste_message(const PastedList& result) {
    if (result.refused()) return refusal_message(result);
    std::string message = "Đã thêm " + std::to_string(result.added.size()) + " proxy mới";
    if (result.updated_lines != 0) message += ", cập nhật " + std::to_string(result.updated_lines) + " proxy";
    if (result.skipped != 0) message += ", bỏ qua " + std::to_string(result.skipped) + " bản trùng";
    if (!result.unreadable.empty()) {
        message += "; " + std::to_string(result.unreadable.size()) + " dòng không đọc được (" +
                   line_numbers(result.unreadable) + ")";
    }
    if (!result.without_colon.empty()) {
        message += "; " + std::to_string(result.without_colon.size()) + " dòng không có dấu \":\"";
    }
    if (result.dropped_fields != 0) {
        message += "; " + std::to_string(result.dropped_fields) + " dòng mất user/pass theo Format " +
                   std::string(list_format_name(result.format));
    }
    message += '.';
    return message;
}

std::string format_offer_message(const FormatOffer& offer) {
    return std::to_string(offer.lines) + " dòng có user/pass: đọc theo " +
           std::string(list_format_name(offer.format)) + "?";
}

std::string protocol_fate_message(const ProtocolFate& fate, std::string_view plain_protocol) {
    std::string message;
    if (fate.as_url != 0) {
        message += std::to_string(fate.as_url) + " proxy có protocol khác " + std::string(plain_protocol) +
                   " được ghi dạng URL để giữ protocol.";
    }
    if (fate.lost != 0) {
        if (!message.empty()) message += ' ';
        message += std::to_string(fate.lost) + " proxy sẽ mất protocol khi đọc lại.";
    }
    return message;
}

}  // namespace korvane_pc
