/*
 * Turns a proxy record's JSON values into the texts of a table row. The proxy type picks both the
 * type cell and the action labels, so the two agree.
 */
#include "app/proxy_rows.h"

namespace korvane_pc {

namespace {

std::string filled_text(const korvane::Json& value) {
    return korvane::is_filled(value) ? korvane::text_form(value) : std::string();
}

}  // namespace

// Nothing is converted before comparing: the texts "01" and " 1", the number 1.0 and the value
// true are all not rotating.
bool is_rotating_type(const korvane::Json& proxy_type) {
    if (proxy_type.is_string()) return proxy_type.get_ref<const std::string&>() == "1";
    if (proxy_type.is_number_integer()) return proxy_type.get<std::int64_t>() == 1;
    return false;
}

// The Using, Live and Rotate cells are not written and keep what the caller's row holds.
void fill_row(const korvane_client::ProxyRecord& record, ProxyTableModel::FullRow& cells) {
    // Built once; every row copies from the same texts.
    static const std::string rotate_type = "Rotate";
    static const std::string static_type = "Static";
    static const std::string rotate_actions(kRotateActions);
    static const std::string static_actions(kStaticActions);

    const bool rotating = is_rotating_type(record.proxyType);
    cells[ProxyTableModel::OrderId] = korvane::text_form(record.order_id);
    cells[ProxyTableModel::Ip] = korvane::text_form(record.ip);
    cells[ProxyTableModel::Port] = korvane::text_form(record.port);
    cells[ProxyTableModel::Protocol] = korvane::text_form(record.protocol);
    cells[ProxyTableModel::Ptype] = rotating ? rotate_type : static_type;
    // An unfilled user name or password leaves its cell empty instead of showing the value's text
    // form.
    cells[ProxyTableModel::User] = filled_text(record.username);
    cells[ProxyTableModel::Pwd] = filled_text(record.password);
    cells[ProxyTableModel::Actions] = rotating ? rotate_actions : static_actions;
}

}  // namespace korvane_pc
