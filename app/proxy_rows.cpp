#include "app/proxy_rows.h"

namespace korvane_pc {

namespace {

std::string filled_text(const korvane::Json& value) {
    return korvane::is_filled(value) ? korvane::text_form(value) : std::string();
}

}  // namespace

bool is_rotating_type(const korvane::Json& proxy_type) {
    if (proxy_type.is_string()) return proxy_type.get_ref<const std::string&>() == "1";
    if (proxy_type.is_number_integer()) return proxy_type.get<std::int64_t>() == 1;
    return false;
}

std::vector<ProxyTableModel::FullRow> rows_from_records(
    const std::vector<korvane_client::ProxyRecord>& records) {
    // Built once; every row copies from the same texts.
    static const std::string rotate_type = "Rotate";
    static const std::string static_type = "Static";
    static const std::string rotate_actions(kRotateActions);
    static const std::string static_actions(kStaticActions);

    std::vector<ProxyTableModel::FullRow> rows;
    rows.reserve(records.size());
    for (const auto& record : records) {
        const bool rotating = is_rotating_type(record.proxyType);
        ProxyTableModel::FullRow& row = rows.emplace_back();
        row[ProxyTableModel::OrderId] = korvane::text_form(record.order_id);
        row[ProxyTableModel::Ip] = korvane::text_form(record.ip);
        row[ProxyTableModel::Port] = korvane::text_form(record.port);
        row[ProxyTableModel::Protocol] = korvane::text_form(record.protocol);
        row[ProxyTableModel::Ptype] = rotating ? rotate_type : static_type;
        row[ProxyTableModel::User] = filled_text(record.username);
        row[ProxyTableModel::Pwd] = filled_text(record.password);
        row[ProxyTableModel::Actions] = rotating ? rotate_actions : static_actions;
    }
    return rows;
}

}  // namespace korvane_pc
