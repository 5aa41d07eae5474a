#include "table/row_copy.h"

#include <QClipboard>
#include <QGuiApplication>

#include "app/qt_text.h"
#include "app/table/proxy_table.h"
#include "list_formats/copy_text.h"

namespace korvane_pc {

CopiedProxy copied_proxy(const ProxyRow& row) {
    const auto cell = [&row](int column) {
        const std::string_view text = row.cell(column);
        return kProxyColumns[static_cast<std::size_t>(column)].copied_as_text_form ? normalised_cell(text)
                                                                                   : std::string(text);
    };
    return {cell(ProxyTableModel::Ip), cell(ProxyTableModel::Port), cell(ProxyTableModel::Protocol),
            cell(ProxyTableModel::User), cell(ProxyTableModel::Pwd)};
}

void copy_rows(const ProxyTableModel& model, const std::vector<std::string>& iids, CopyFormat format) {
    std::string text;
    for (const std::string& iid : iids) {
        const auto row = model.row_of(iid);
        if (!row) continue;
        if (!text.empty()) text += '\n';
        text += format(copied_proxy(model.row_at(*row)));
    }
    if (!text.empty()) QGuiApplication::clipboard()->setText(to_qstring(text));
}

void ProxyTable::on_copy_rows() {
    std::vector<std::string> iids;
    for (const int row : selected_rows()) iids.push_back(model_->iid_at(row));
    copy_rows(*model_, iids, list_line);
}

}  // namespace korvane_pc
