#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include "app/korvane_pc_app.h"
#include "app/qt_text.h"
#include "app/table/proxy_table.h"
#include "app/tabs/list_import.h"
#include "list_formats/list_format.h"
#include "window/form_widgets.h"

namespace korvane_pc {

void KorvanePCApp::_build_list_tab() {
    auto* page = new QVBoxLayout(scrolled_page(tab_list));
    page->setContentsMargins(0, 4, 0, 4);
    auto* frame = new QGroupBox(QString::fromUtf8("Proxy list (mỗi dòng một proxy)"), tab_list);
    page->addWidget(frame, 1);

    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(5, 3, 8, 3);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);

    QStringList formats;
    for (const ListFormat format : kListTabFormats) formats << to_qstring(list_format_name(format));
    var_list_format = make_choice(frame, "list_format", 30, formats);
    var_list_proto = make_choice(frame, "list_protocol", 8, proxy_protocols());
    txt_proxy_list = new SizedTextBox(90, 6, frame);
    // Tab leaves the box, as in other Windows programs; a list holds no tabs.
    txt_proxy_list->setTabChangesFocus(true);
    txt_proxy_list->setObjectName(QStringLiteral("list_text"));

    grid->addWidget(new QLabel(QStringLiteral("Format:"), frame), 0, 0, Qt::AlignLeft);
    grid->addWidget(var_list_format, 0, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("Protocol:"), frame), 0, 2, Qt::AlignLeft);
    grid->addWidget(var_list_proto, 0, 3, Qt::AlignLeft);
    grid->addWidget(txt_proxy_list, 1, 0, 1, 4);

    auto* buttons = new QVBoxLayout();
    buttons->setSpacing(6);
    auto* add = make_button(frame, "list_add_button", "Thêm vào danh sách");
    list_import_ = std::make_unique<ListImport>(
        ListImport::Window{tab_list, txt_proxy_list, var_list_format, var_list_proto, *settings_, report_,
                           [this]() -> ProxyTableModel& { return *table_->model(); }});
    buttons->addWidget(add, 0, Qt::AlignHCenter);
    buttons->addWidget(list_import_->open_button(), 0, Qt::AlignHCenter);
    buttons->addWidget(list_import_->offer_button(), 0, Qt::AlignHCenter);
    buttons->addStretch(1);
    grid->addLayout(buttons, 1, 4);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(3, 1);

    on_clicked(add, "on_add_list_to_table", [this] { on_add_list_to_table(); });
}

void KorvanePCApp::on_add_list_to_table() {
    // The text as pasted, with its own line breaks, while the box shows it
    // unchanged. Else the raw text keeps every character as typed
    // (toPlainText() would turn a no-break space into a blank) and marks
    // paragraph ends with U+2029, which is a line break here.
    const auto* box = dynamic_cast<const SizedTextBox*>(txt_proxy_list);
    const std::optional<QString> exact = box != nullptr ? box->exact_text() : std::nullopt;
    list_import_->add(to_utf8(exact ? *exact : txt_proxy_list->document()->toRawText()));
}

}  // namespace korvane_pc
