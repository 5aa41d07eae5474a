#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "list_formats/export_list.h"
#include "list_formats/pasted_list.h"

// What the window says of a paste and of an export, in its own words. No
// text of a line ever goes into them: a line may carry a password.
namespace korvane_pc {

// The status text of a paste, to show with "OK", or with "FAIL" when the
// text was refused:
//   "Đã thêm {added} proxy mới[, cập nhật {updated_lines} proxy]
//    [, bỏ qua {skipped} bản trùng][; {n} dòng không đọc được (dòng 1, 4, 9)]
//    [; {n} dòng không có dấu ":"][; {n} dòng mất user/pass theo Format {f}]."
// The line numbers stop after the tenth with " ...". With nothing but added
// and skipped lines it is added_message(). A refused text gives the reason:
//   "Không đọc được CSV: dòng tiêu đề không phải của bảng (cột {k})."
//   "Không đọc được CSV: dòng tiêu đề thiếu cột IP hoặc Port."
//   "Không đọc được CSV: dấu ngoặc kép ở dòng {n} không được đóng."
std::string paste_message(const PastedList& result);

// The List tab's question when result.offer is set:
// "{lines} dòng có user/pass: đọc theo {format}?"
std::string format_offer_message(const FormatOffer& offer);

// For the export dialog, when fate.as_url or fate.lost is not 0:
// "{as_url} proxy có protocol khác {plain} được ghi dạng URL để giữ protocol."
// and/or "{lost} proxy sẽ mất protocol khi đọc lại." (joined by one blank).
std::string protocol_fate_message(const ProtocolFate& fate, std::string_view plain_protocol);

}  // namespace korvane_pc
