#include "app/tabs/list_import.h"

#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

#include "app/app_log.h"
#include "app/qt_text.h"
#include "app/window/dialog_folder.h"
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

ListImport::ListImport(Window window) : window_(std::move(window)) {
    open_button_ = make_button(window_.text_box->parentWidget(), "list_open_button", "Mở file...");
    on_clicked(open_button_, "on_open_list_file", [this] { on_open_list_file(); });

    auto* drop = new ListFileDrop(this, [this](const QString& file) {
        run_handler("on_drop_list_file", [this, &file] { add_file(file); });
    });
    window_.page->setAcceptDrops(true);
    window_.page->installEventFilter(drop);
    window_.text_box->viewport()->installEventFilter(drop);

    // The choices of the last run; one no longer offered keeps the default.
    for (const auto& [choice, key] :
         {std::pair{window_.format, &setting::kListFormat}, {window_.protocol, &setting::kListProtocol}}) {
        if (const int index = choice->findText(window_.settings.text(*key)); index >= 0)
            choice->setCurrentIndex(index);
        connect(choice, &QComboBox::currentTextChanged, this,
                [this, key = key](const QString& text) { window_.settings.set(*key, text); });
    }
}

void ListImport::on_open_list_file() {
    const QString file = choose_list_file ? choose_list_file()
                                          : QFileDialog::getOpenFileName(
                                                window_.page->window(), to_qstring("Mở file danh sách proxy"),
                                                dialog_folder(window_.settings),
                                                to_qstring("Danh sách proxy (*.txt *.csv);;Mọi file (*)"));
    if (file.isEmpty()) return;
    remember_dialog_folder(window_.settings, file);
    add_file(file);
}

void ListImport::add_file(const QString& path) {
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
        window_.status.fail(message);
        show_error_box(window_.page->window(), "Proxy list", message);
        return;
    }
    add(*text);
}

void ListImport::add(std::string_view raw) {
    const std::string protocol = to_utf8(window_.protocol->currentText());
    const ListFormat format =
        list_format_named(to_utf8(window_.format->currentText())).value_or(ListFormat::HostPortUserPass);
    const std::string_view text = korvane::trim_view(raw);
    if (text.empty()) {
        window_.status.fail("Danh sách proxy trống.");
        show_error_box(window_.page->window(), "Proxy list", "Không có proxy nào để thêm.");
        return;
    }

    // The table's keys come from its own index, which follows the rows, so
    // that a paste costs in proportion to its lines, not to the table.
    const WaitCursor wait;
    ProxyTableModel& model = window_.rows();
    const PastedList pasted = read_pasted_list(
        text, format, [&model](const ProxyKey& key) { return model.holds_key(key.address, key.port); });
    for (const std::string& line : pasted.log_lines) log(line);

    model.append_rows(pasted.added.size(), [&](std::size_t i, RowWriter& row) {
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

    window_.status.ok(added_message(pasted.added.size(), pasted.skipped));
}

}  // namespace korvane_pc
