#include "app/table/proxy_rows.h"

#include <string>

#include "client/proxy_list_answer.h"

namespace korvane_pc {

namespace {

// Sets a cell to a value's text form; a text, the common case, without a copy.
void set_text_form(ProxyTableModel::RowWriter& row, int column, const korvane::Json& value) {
    if (value.is_string()) {
        row.set(column, value.get_ref<const std::string&>());
    } else {
        row.set(column, korvane::json_text_form(value));
    }
}

void set_filled_text(ProxyTableModel::RowWriter& row, int column, const korvane::Json& value) {
    if (korvane::is_filled(value)) set_text_form(row, column, value);
}

}  // namespace

bool is_manual_order_id_exact(std::string_view cell) { return cell == kManualOrderId; }

bool is_checked_directly(const CellValue& order_id) {
    const auto* text = std::get_if<std::string>(&order_id);
    return text != nullptr && (text->empty() || is_manual_order_id_exact(*text));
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

bool is_rotating_type(const korvane::Json& proxy_type) {
    if (proxy_type.is_string()) return proxy_type.get_ref<const std::string&>() == "1";
    if (proxy_type.is_number_integer()) return proxy_type.get<std::int64_t>() == 1;
    return false;
}

void fill_row(const korvane::Json& item, ProxyTableModel::RowWriter& row) {
    const korvane_client::ProxyItemFields fields = korvane_client::proxy_item_fields(item);
    const bool rotating = is_rotating_type(*fields.proxyType);
    set_text_form(row, ProxyTableModel::OrderId, *fields.order_id);
    set_text_form(row, ProxyTableModel::Ip, *fields.ip);
    set_text_form(row, ProxyTableModel::Port, *fields.port);
    set_text_form(row, ProxyTableModel::Protocol, *fields.protocol);
    row.set(ProxyTableModel::Ptype, rotating ? "Rotate" : "Static");
    set_filled_text(row, ProxyTableModel::User, *fields.username);
    set_filled_text(row, ProxyTableModel::Pwd, *fields.password);
    row.set(ProxyTableModel::Actions, rotating ? kRotateActions : kStaticActions);
}

}  // namespace korvane_pc
