#include "rows/row_rules.h"

#include <string>

#include "common/text.h"
#include "rows/row_columns.h"

namespace korvane_pc {

namespace {

// Sets a cell to a value's text form; a text, the common case, without a copy.
void set_text_form(RowWriter& row, int column, const korvane::Json& value) {
    if (value.is_string()) {
        row.set(column, value.get_ref<const std::string&>());
    } else {
        row.set(column, korvane::json_text_form(value));
    }
}

void set_filled_text(RowWriter& row, int column, const korvane::Json& value) {
    if (korvane::is_filled(value)) set_text_form(row, column, value);
}

}  // namespace

bool is_manual_order_id_exact(std::string_view cell) { return cell == kManualOrderId; }

bool is_checked_directly(std::string_view order_id) {
    // Neither the empty text nor MANUAL reads as a number.
    return order_id.empty() || is_manual_order_id_exact(order_id);
}

bool is_manual_order_id_any_case(std::string_view cell) {
    // No character outside ASCII upper-cases to a letter of the word, so an
    // ASCII comparison of the six bytes is the whole test. Asked of every
    // row of a large table, so it builds nothing.
    if (cell.size() != kManualOrderId.size()) return false;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        char c = cell[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != kManualOrderId[i]) return false;
    }
    return true;
}

bool is_rotate_type(std::string_view ptype) {
    // A cell that reads as a number has a text form of digits, never the word.
    return korvane::ascii_lower(ptype) == "rotate";
}

bool is_rotating_type(const korvane::Json& proxy_type) {
    if (proxy_type.is_string()) return proxy_type.get_ref<const std::string&>() == "1";
    if (proxy_type.is_number_integer()) return proxy_type.get<std::int64_t>() == 1;
    return false;
}

void fill_row(const ListedProxy& proxy, RowWriter& row) {
    const bool rotating = is_rotating_type(proxy.proxy_type);
    set_text_form(row, proxy_column::OrderId, proxy.order_id);
    set_text_form(row, proxy_column::Ip, proxy.ip);
    set_text_form(row, proxy_column::Port, proxy.port);
    set_text_form(row, proxy_column::Protocol, proxy.protocol);
    row.set(proxy_column::Ptype, rotating ? kRotateType : kStaticType);
    set_filled_text(row, proxy_column::User, proxy.username);
    set_filled_text(row, proxy_column::Pwd, proxy.password);
    row.set(proxy_column::Actions, rotating ? kRotateActions : kStaticActions);
}

CellTexts updated_cells(const ProxyRow& row, const CellChanges& changes) {
    CellTexts cells(proxy_column::kCellCount);
    // Unchanged cells go back as the values just read, so they are written
    // in their text form.
    for (int column = 0; column < row.cell_count(); ++column) {
        cells[static_cast<std::size_t>(column)] = normalised_cell(row.cell(column));
    }
    for (const auto& [name, text] : changes) {
        for (std::size_t column = 0; column < kCellKeys.size(); ++column) {
            if (kCellKeys[column] == name) cells[column] = text;
        }
    }
    return cells;
}

}  // namespace korvane_pc
