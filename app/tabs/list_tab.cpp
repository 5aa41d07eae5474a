#include <string>
#include <string_view>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include "app/app_log.h"
#include "app/korvane_pc_app.h"
#include "app/qt_text.h"
#include "app/table/proxy_rows.h"
#include "common/text.h"
#include "list_formats/pasted_list.h"
#include "window/diagnostics.h"
#include "window/error_box.h"
#include "window/form_widgets.h"

namespace korvane_pc {

void KorvanePCApp::_build_list_tab() {
    auto* page = new QVBoxLayout(tab_list);
    page->setContentsMargins(0, 4, 0, 4);
    auto* frame = new QGroupBox(QString::fromUtf8("Proxy list (mỗi dòng một proxy)"), tab_list);
    page->addWidget(frame, 1);

    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(5, 3, 8, 3);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);

    // The handler does not read the format: every line is read as address,
    // ":", port, whatever is chosen.
    var_list_format = make_choice(frame, "list_format", 30,
                                  {QStringLiteral("host:port:username:password"), QStringLiteral("host:port"),
                                   QStringLiteral("username:password@host:port")});
    var_list_proto = make_choice(frame, "list_protocol", 8, proxy_protocols());
    txt_proxy_list = new SizedTextBox(90, 6, frame);
    txt_proxy_list->setObjectName(QStringLiteral("list_text"));

    grid->addWidget(new QLabel(QStringLiteral("Format:"), frame), 0, 0, Qt::AlignLeft);
    grid->addWidget(var_list_format, 0, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("Protocol:"), frame), 0, 2, Qt::AlignLeft);
    grid->addWidget(var_list_proto, 0, 3, Qt::AlignLeft);
    grid->addWidget(txt_proxy_list, 1, 0, 1, 4);

    auto* add = make_button(frame, "list_add_button", "Thêm vào danh sách");
    grid->addWidget(add, 1, 4, Qt::AlignTop | Qt::AlignHCenter);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(3, 1);

    on_clicked(add, "on_add_list_to_table", [this] { on_add_list_to_table(); });
}

void KorvanePCApp::on_add_list_to_table() {
    const std::string protocol = to_utf8(var_list_proto->currentText());
    // The raw text keeps every character as typed (toPlainText() would turn
    // a no-break space into a blank) and marks paragraph ends with U+2029,
    // which is a line break here.
    const std::string raw = to_utf8(txt_proxy_list->document()->toRawText());
    const std::string_view text = korvane::trim_view(raw);
    if (text.empty()) {
        status_fail("Danh sách proxy trống.");
        show_error_box(root, "Proxy list", "Không có proxy nào để thêm.");
        return;
    }

    // The table's keys come from its own index, which follows the rows, so
    // that a paste costs in proportion to its lines, not to the table.
    const PastedList pasted =
        read_pasted_list(text, [this](const ProxyKey& key) { return model->holds_key(key.address, key.port); });
    for (const std::string& line : pasted.log_lines) log(line);

    model->append_rows(pasted.added.size(), [&](std::size_t i, ProxyTableModel::RowWriter& row) {
        row.set(ProxyTableModel::OrderId, kManualOrderId);
        row.set(ProxyTableModel::Ip, pasted.added[i].address);
        row.set(ProxyTableModel::Port, std::to_string(pasted.added[i].port));
        row.set(ProxyTableModel::Protocol, protocol);
        row.set(ProxyTableModel::Ptype, kManualType);
        row.set(ProxyTableModel::Actions, kStaticActions);
    });

    status_ok(added_message(pasted.added.size(), pasted.skipped));
}

}  // namespace korvane_pc
