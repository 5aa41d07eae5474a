#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "app/app_log.h"
#include "app/korvane_pc_app.h"
#include "app/qt_text.h"
#include "common/path_text.h"
#include "common/text.h"
#include "list_formats/list_file.h"
#include "list_formats/list_format.h"
#include "list_formats/pasted_list.h"
#include "rows/row_rules.h"
#include "window/diagnostics.h"
#include "window/error_box.h"
#include "window/form_widgets.h"

namespace korvane_pc {

namespace {

// The one local file a drag carries, or an empty text.
QString dragged_file(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
    return urls.front().toLocalFile();
}

// Takes a file dropped on the widgets it watches: the tab page, and the text
// box, which otherwise keeps every other drop (text dragged into it) as its
// own.
class ListFileDrop final : public QObject {
public:
    ListFileDrop(QObject* parent, std::function<void(const QString&)> open)
        : QObject(parent), open_(std::move(open)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (dragged_file(drag->mimeData()).isEmpty()) return false;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QString file = dragged_file(drop->mimeData());
            if (file.isEmpty()) return false;
            drop->acceptProposedAction();
            // After the drop has ended, so that the program the file came
            // from is not held while the file is read or an error box waits.
            QMetaObject::invokeMethod(
                this, [this, file] { open_(file); }, Qt::QueuedConnection);
            return true;
        }
        default: return QObject::eventFilter(watched, event);
        }
    }

private:
    std::function<void(const QString&)> open_;
};

// The wait cursor while a file is read, whatever way the reading ends.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

void KorvanePCApp::_build_list_tab() {
    auto* page = new QVBoxLayout(tab_list);
    page->setContentsMargins(0, 4, 0, 4);
    auto* frame = new QGroupBox(QString::fromUtf8("Proxy list (mỗi dòng một proxy)"), tab_list);
    page->addWidget(frame, 1);

    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(5, 3, 8, 3);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);

    QStringList formats;
    for (const ListFormat format :
         {ListFormat::HostPortUserPass, ListFormat::HostPort, ListFormat::UserPassAtHostPort}) {
        formats << to_qstring(list_format_name(format));
    }
    var_list_format = make_choice(frame, "list_format", 30, formats);
    var_list_proto = make_choice(frame, "list_protocol", 8, proxy_protocols());
    txt_proxy_list = new SizedTextBox(90, 6, frame);
    txt_proxy_list->setObjectName(QStringLiteral("list_text"));

    grid->addWidget(new QLabel(QStringLiteral("Format:"), frame), 0, 0, Qt::AlignLeft);
    grid->addWidget(var_list_format, 0, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("Protocol:"), frame), 0, 2, Qt::AlignLeft);
    grid->addWidget(var_list_proto, 0, 3, Qt::AlignLeft);
    grid->addWidget(txt_proxy_list, 1, 0, 1, 4);

    auto* buttons = new QVBoxLayout();
    buttons->setSpacing(6);
    auto* add = make_button(frame, "list_add_button", "Thêm vào danh sách");
    auto* open = make_button(frame, "list_open_button", "Mở file...");
    buttons->addWidget(add, 0, Qt::AlignHCenter);
    buttons->addWidget(open, 0, Qt::AlignHCenter);
    buttons->addStretch(1);
    grid->addLayout(buttons, 1, 4);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(3, 1);

    on_clicked(add, "on_add_list_to_table", [this] { on_add_list_to_table(); });
    on_clicked(open, "on_open_list_file", [this] { on_open_list_file(); });

    auto* drop = new ListFileDrop(tab_list, [this](const QString& file) {
        run_handler("on_drop_list_file", [this, &file] { _add_list_file(file); });
    });
    tab_list->setAcceptDrops(true);
    tab_list->installEventFilter(drop);
    txt_proxy_list->viewport()->installEventFilter(drop);
}

void KorvanePCApp::on_add_list_to_table() {
    // The raw text keeps every character as typed (toPlainText() would turn
    // a no-break space into a blank) and marks paragraph ends with U+2029,
    // which is a line break here.
    _add_proxy_list(to_utf8(txt_proxy_list->document()->toRawText()));
}

void KorvanePCApp::on_open_list_file() {
    const QString file =
        choose_list_file ? choose_list_file()
                         : QFileDialog::getOpenFileName(root, to_qstring("Mở file danh sách proxy"), QString(),
                                                        to_qstring("Danh sách proxy (*.txt *.csv);;Mọi file (*)"));
    if (file.isEmpty()) return;
    _add_list_file(file);
}

void KorvanePCApp::_add_list_file(const QString& path) {
    const std::filesystem::path file = korvane::path_from_utf8(to_utf8(path));
    std::optional<std::string> text;
    std::string failure;
    try {
        const WaitCursor wait;
        text = read_list_file(file);
    } catch (const ListFileError& error) {
        failure = error.what();
    } catch (const std::bad_alloc&) {
        failure = "không đủ bộ nhớ";
    }
    if (!text) {
        const std::string message =
            "Không đọc được file " + korvane::path_to_utf8(file.filename()) + ": " + failure;
        status_fail(message);
        show_error_box(root, "Proxy list", message);
        return;
    }
    _add_proxy_list(*text);
}

void KorvanePCApp::_add_proxy_list(std::string_view raw) {
    const std::string protocol = to_utf8(var_list_proto->currentText());
    const ListFormat format =
        list_format_named(to_utf8(var_list_format->currentText())).value_or(ListFormat::HostPortUserPass);
    const std::string_view text = korvane::trim_view(raw);
    if (text.empty()) {
        status_fail("Danh sách proxy trống.");
        show_error_box(root, "Proxy list", "Không có proxy nào để thêm.");
        return;
    }

    // The table's keys come from its own index, which follows the rows, so
    // that a paste costs in proportion to its lines, not to the table.
    const WaitCursor wait;
    const PastedList pasted = read_pasted_list(
        text, format, [this](const ProxyKey& key) { return model->holds_key(key.address, key.port); });
    for (const std::string& line : pasted.log_lines) log(line);

    model->append_rows(pasted.added.size(), [&](std::size_t i, ProxyTableModel::RowWriter& row) {
        const PastedProxy& proxy = pasted.added[i];
        row.set(ProxyTableModel::OrderId, kManualOrderId);
        row.set(ProxyTableModel::Ip, proxy.address);
        row.set(ProxyTableModel::Port, std::to_string(proxy.port));
        row.set(ProxyTableModel::Protocol, proxy.protocol.empty() ? std::string_view(protocol) : proxy.protocol);
        row.set(ProxyTableModel::Ptype, kManualType);
        row.set(ProxyTableModel::User, proxy.user);
        row.set(ProxyTableModel::Pwd, proxy.password);
        row.set(ProxyTableModel::Actions, kStaticActions);
    });

    status_ok(added_message(pasted.added.size(), pasted.skipped));
}

}  // namespace korvane_pc
