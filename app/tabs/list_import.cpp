/*
 * Turns a picked file, a dropped file or text handed to add() into rows of the proxy table. Each
 * route ends in read_into_table(), which reads last_text_ under the current Format and Protocol
 * choices, first changes the logins of rows already there and then appends the new ones. The text
 * and its origin are kept between calls, so the offer button can read the same text again in
 * another format. Results and failures go to the status line; an unreadable file or an empty list
 * also opens an error box.
 */
#include "app/tabs/list_import.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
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
#include "list_formats/paste_messages.h"
#include "list_formats/pasted_list.h"
#include "rows/row_rules.h"
#include "rows/rows_table_keys.h"
#include "window/diagnostics.h"
#include "window/error_box.h"
#include "window/form_widgets.h"

namespace korvane_pc {

namespace {

// The one local file a drag carries, or an empty text.
QString dragged_file(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return {};
    const QList<QUrl> urls = data->urls();
    // Two files give an empty text just as none does, so the event filter leaves such a drag to
    // the widget it was meant for.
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
    // Returning true keeps the event from the watched widget; returning false lets the widget
    // handle it as if no filter were there.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so this one cast serves both cases.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (dragged_file(drag->mimeData()).isEmpty()) return false;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            // Held by value and copied into the queued call, because the event and its mime data
            // are gone by the time that call runs.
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
    // Qt keeps override cursors on a stack, so each object must pop exactly the one it pushed.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    // A copy would pop the cursor a second time for a single push.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

ListImport::ListImport(Window window) : window_(std::move(window)) {
    open_button_ = make_button(window_.text_box->parentWidget(), "list_open_button", "Mở file...");
    on_clicked(open_button_, "on_open_list_file", [this] { on_open_list_file(); });
    offer_button_ = make_button(window_.text_box->parentWidget(), "list_offer_button", "");
    // Stays hidden until a reading finds lines that another format would take.
    offer_button_->hide();
    on_clicked(offer_button_, "on_take_offer", [this] { on_take_offer(); });

    auto* drop = new ListFileDrop(this, [this](const QString& file) {
        run_handler("on_drop_list_file", [this, &file] { add_file(file); });
    });
    // Without this the page gets no drag events and the filter on it would have nothing to see.
    window_.page->setAcceptDrops(true);
    window_.page->installEventFilter(drop);
    // Drags over a scrolling text box arrive at its viewport, not at the box itself, so the filter
    // sits there.
    window_.text_box->viewport()->installEventFilter(drop);

    // The choices of the last run; one no longer offered keeps the default.
    for (const auto& [choice, key] :
         {std::pair{window_.format, &setting::kListFormat}, {window_.protocol, &setting::kListProtocol}}) {
        if (const int index = choice->findText(window_.settings.text(*key)); index >= 0)
            choice->setCurrentIndex(index);
        // Connected after the stored choice is set, so restoring it does not write it back. A
        // stored text that is no longer offered stays in the settings until the user changes the
        // choice.
        connect(choice, &QComboBox::currentTextChanged, this,
                [this, key = key](const QString& text) { window_.settings.set(*key, text); });
    }
}

// A set choose_list_file takes the place of the dialog and supplies the path itself.
void ListImport::on_open_list_file() {
    const QString file = choose_list_file ? choose_list_file()
                                          : QFileDialog::getOpenFileName(
                                                window_.page->window(), to_qstring("Mở file danh sách proxy"),
                                                dialog_folder(window_.settings),
                                                to_qstring("Danh sách proxy (*.txt *.csv);;Mọi file (*)"));
    // An empty path means nothing was chosen; returning here also leaves the remembered folder as
    // it was.
    if (file.isEmpty()) return;
    remember_dialog_folder(window_.settings, file);
    add_file(file);
}

void ListImport::add_file(const QString& path) {
    const std::filesystem::path file = korvane::path_from_utf8(to_utf8(path));
    // Tells a file that could not be read from one that is merely empty: an empty string still
    // counts as read and goes on to add(), where it is reported as an empty list.
    std::optional<std::string> text;
    std::string failure;
    try {
        // Lives only inside the try block, so the normal cursor is back before the error box
        // opens.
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
    add(std::move(*text), RowOrigin::ListFile);
}

std::uint64_t ListImport::next_paste_id() {
    // Milliseconds of the paste: numbers that keep growing across restarts,
    // so a stored row's paste never shares its number with a later one.
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The larger of the clock and the last number plus one. With 5000 as the last number, a clock
    // at 9000 gives 9000, while a clock set back to 4000, or a second paste within the same
    // millisecond, gives 5001.
    last_paste_id_ = std::max<std::uint64_t>(last_paste_id_ + 1, now > 0 ? static_cast<std::uint64_t>(now) : 0);
    return last_paste_id_;
}

void ListImport::add(std::string text, RowOrigin origin) {
    last_text_ = std::move(text);
    last_origin_ = origin;
    read_into_table();
}

void ListImport::read_into_table() {
    // Done before any early return, so an offer made for an earlier text cannot outlive it.
    offer_button_->hide();
    // A view into last_text_, which must therefore stay unchanged until the reading is over.
    const std::string_view raw = last_text_;
    const std::string protocol = to_utf8(window_.protocol->currentText());
    const ListFormat format =
        list_format_named(to_utf8(window_.format->currentText())).value_or(kDefaultListTabFormat);
    if (korvane::trim_view(raw).empty()) {
        window_.status.fail("Danh sách proxy trống.");
        show_error_box(window_.page->window(), "Proxy list", "Không có proxy nào để thêm.");
        return;
    }

    // Starts after the empty check, so that the error box there does not wait under a busy cursor.
    const WaitCursor wait;
    ProxyTableModel& model = window_.rows();
    // The text untrimmed: blanks at its end may belong to a CSV's last cell.
    const PastedList pasted = read_proxy_list(raw, format, ProxyRowsKeys(model.rows()));
    for (const std::string& line : pasted.log_lines) log(line);
    // A refused text leaves the table untouched and uses up no paste number.
    if (pasted.refused()) {
        window_.status.fail(paste_message(pasted));
        return;
    }

    // Logins that change: the rows keep their place and results.
    for (const LoginUpdate& update : pasted.updated) {
        // Updates name their row by id, so the position is looked up for each; an id without a row
        // is skipped.
        const auto row = model.row_of_id(update.row);
        if (!row) continue;
        CellTexts cells = model.rows().cells(static_cast<std::size_t>(*row));
        // A row may hold fewer cells than the login needs; the missing ones are added empty so
        // that the writes to User and Pwd stay in range.
        if (cells.size() <= ProxyTableModel::Pwd) cells.resize(ProxyTableModel::Pwd + 1);
        cells[ProxyTableModel::User] = std::string(update.user);
        cells[ProxyTableModel::Pwd] = std::string(update.password);
        model.write_cells(model.iid_at(*row), cells);
    }

    // One number for the whole paste, shared by every row appended below.
    const std::uint64_t paste_id = next_paste_id();
    model.append_rows(pasted.added.size(), [&](std::size_t i, RowWriter& row) {
        const PastedProxy& proxy = pasted.added[i];
        const RowCells* csv = pasted.cells_of(i);
        // The fallback applies only when the row has no CSV cells or the CSV lacks that cell. A
        // ptype that is present but empty stays empty, while a plain line gets kManualType.
        const auto cell = [csv](std::optional<std::string_view> RowCells::*which, std::string_view otherwise) {
            return csv != nullptr && csv->*which ? *(csv->*which) : otherwise;
        };
        const std::string_view order_id = cell(&RowCells::order_id, kManualOrderId);
        const std::string_view ptype = cell(&RowCells::ptype, kManualType);
        // Decided row by row: a row with CSV cells counts as CsvImport even if the text came
        // through the text box.
        row.set_origin(csv != nullptr ? RowOrigin::CsvImport : last_origin_, paste_id);
        // A CSV's cells as they were, empty ones too.
        row.set(ProxyTableModel::OrderId, order_id);
        row.set(ProxyTableModel::Ip, proxy.address);
        row.set(ProxyTableModel::Port, std::to_string(proxy.port));
        // A protocol given with the proxy wins; the Protocol choice only fills the gap.
        row.set(ProxyTableModel::Protocol, proxy.protocol.empty() ? std::string_view(protocol) : proxy.protocol);
        row.set(ProxyTableModel::Ptype, ptype);
        row.set(ProxyTableModel::User, proxy.user);
        row.set(ProxyTableModel::Pwd, proxy.password);
        // The in-use mark follows the system proxy, never a file.
        row.set(ProxyTableModel::Live, cell(&RowCells::live, {}));
        row.set(ProxyTableModel::Rotate, cell(&RowCells::rotate, {}));
        // Worked out from the type just set, so the actions always fit the row whatever the text
        // held.
        row.set(ProxyTableModel::Actions, is_rotate_type(ptype) ? kRotateActions : kStaticActions);
        if (csv == nullptr) return;
        const std::string_view exit_ip = cell(&RowCells::exit_ip, {});
        const auto ping = korvane::read_whole_number(cell(&RowCells::ping, {}));
        std::optional<RowCheckDetail> detail;
        if (!exit_ip.empty()) detail = RowCheckDetail{std::string(exit_ip), {}, {}, {}};
        // Only a ping from 0 to the largest 32-bit value is kept: "85" gives 85, while "-1" or
        // "3000000000" gives kNoPing. The row still counts as never checked.
        row.restore(0, ProxyRow::NoTags,
                    ping && *ping >= 0 && *ping <= std::numeric_limits<std::int32_t>::max()
                        ? static_cast<std::int32_t>(*ping)
                        : ProxyRow::kNoPing,
                    ProxyRow::kNeverChecked, std::move(detail));
    });

    window_.status.ok(paste_message(pasted));
    if (pasted.offer) {
        // The same text again in the Format that reads those lines, if the
        // user says so.
        offered_format_ = pasted.offer->format;
        offer_button_->setText(to_qstring(format_offer_message(*pasted.offer)));
        offer_button_->show();
    }
}

// The format must be selected before the text is read, since read_into_table() takes it from the
// box. Selecting it also stores it in the settings, through the connection made in the
// constructor.
void ListImport::on_take_offer() {
    if (const int index = window_.format->findText(to_qstring(list_format_name(offered_format_))); index >= 0)
        window_.format->setCurrentIndex(index);
    read_into_table();
}

}  // namespace korvane_pc
