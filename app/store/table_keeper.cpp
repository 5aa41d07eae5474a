#include "app/store/table_keeper.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTimer>

#include "app/qt_text.h"
#include "common/path_text.h"
#include "rows/cell_texts.h"
#include "store/table_store.h"
#include "window/form_widgets.h"

namespace korvane_pc {

namespace {

// Rows handed to the store per pass of the event loop: a part's batch is
// built on the GUI thread.
constexpr std::size_t kRowsPerPass = 10000;

// How long the List tab's text rests before it is written: every keystroke
// would be a write.
constexpr int kTextRestMs = 500;

StoredRow stored_row_of(const ProxyRow& row) {
    StoredRow stored;
    stored.id = row.id();
    stored.cell_count = static_cast<std::uint8_t>(row.cell_count());
    for (int column = 0; column < row.cell_count(); ++column)
        stored.texts[static_cast<std::size_t>(column)] = row.cell(column);
    stored.tags = row.tags();
    stored.ping_ms = row.ping_ms();
    stored.origin = row.origin();
    stored.paste_id = row.paste_id();
    if (const RowCheckDetail* detail = row.check_detail()) {
        stored.set(RowText::ExitIp, detail->exit_ip);
        stored.set(RowText::CheckError, detail->error);
        stored.set(RowText::HttpsWay, detail->https_way);
        stored.set(RowText::DetectedProtocol, detail->detected);
    }
    stored.checked_at_ms = row.checked_at_ms();
    return stored;
}

RowBatch batch_of(const ProxyRows& rows, const std::vector<std::size_t>& at) {
    RowBatch batch;
    batch.reserve(at.size(), at.size() * 96);
    for (const std::size_t row : at) batch.add(stored_row_of(rows[row]));
    return batch;
}

bool holds_address(const StoredRow& row, std::string_view address) {
    const std::string_view ip = row.text(RowText::Ip);
    const std::string_view port = row.text(RowText::Port);
    if (ip.empty() || port.empty() || address.size() != ip.size() + port.size() + 1) {
        // "[::1]:8080" for an IPv6 row.
        return !ip.empty() && !port.empty() && address.size() == ip.size() + port.size() + 3 &&
               address.front() == '[' && address.substr(1, ip.size()) == ip &&
               address.substr(ip.size() + 1, 2) == "]:" && address.substr(ip.size() + 3) == port;
    }
    return address.substr(0, ip.size()) == ip && address[ip.size()] == ':' &&
           address.substr(ip.size() + 1) == port;
}

std::string opened_message(const StoreStatus& status) {
    const std::string file = korvane::path_to_utf8(status.file);
    switch (status.kind) {
    case StoreStatus::Kind::Opened: break;
    case StoreStatus::Kind::KeptUnreadable:
        return "Không đọc được danh sách đã lưu (" + status.reason + "): đã giữ lại ở " +
               korvane::path_to_utf8(status.backup) + ", bắt đầu với bảng trống.";
    case StoreStatus::Kind::Unavailable:
        return "Không mở được " + file + " (" + status.reason + "): danh sách sẽ không được lưu.";
    }
    if (status.passwords_lost > 0)
        return std::to_string(status.passwords_lost) +
               " mật khẩu đã lưu không giải mã được (file từ tài khoản Windows khác): các dòng đó không có mật "
               "khẩu.";
    return {};
}

}  // namespace

TableKeeper::TableKeeper(Window window) : window_(std::move(window)) {
    TableStore::Options options;
    options.folder = window_.folder;
    options.on_write_failed = [this](const std::string& reason) {
        // The store's thread: the status line is the GUI thread's. The store
        // ends before this object does, and a queued call to an object gone
        // is dropped.
        QMetaObject::invokeMethod(
            this,
            [this, reason] {
                if (write_failure_told_) return;
                write_failure_told_ = true;
                window_.status.fail("Không lưu được danh sách proxy: " + reason);
            },
            Qt::QueuedConnection);
    };
    store_ = std::make_unique<TableStore>(std::move(options));
    post_timer_ = new QTimer(this);
    post_timer_->setSingleShot(true);
    post_timer_->setInterval(0);
    connect(post_timer_, &QTimer::timeout, this, [this] { on_timer(); });
    text_timer_ = new QTimer(this);
    text_timer_->setSingleShot(true);
    text_timer_->setInterval(kTextRestMs);
    connect(text_timer_, &QTimer::timeout, this, [this] { store_->set_key(kListTextKey, list_text()); });
    restore();
    follow_model();
}

TableKeeper::~TableKeeper() {
    if (text_timer_->isActive()) store_->set_key(kListTextKey, list_text());
    post_all();
    store_->close();
}

void TableKeeper::post_all() {
    post();
    while (!sending_.empty()) send_part();
}

bool TableKeeper::flush() {
    if (text_timer_->isActive()) {
        text_timer_->stop();
        store_->set_key(kListTextKey, list_text());
    }
    post_all();
    return store_->flush();
}

std::string TableKeeper::list_text() const {
    // With its own line breaks where the box still shows the text as pasted.
    const auto* box = dynamic_cast<const SizedTextBox*>(window_.list_text);
    const std::optional<QString> exact = box != nullptr ? box->exact_text() : std::nullopt;
    return to_utf8(exact ? *exact : window_.list_text->toPlainText());
}

bool TableKeeper::handed_over() const { return !post_timer_->isActive() && sending_.empty(); }

bool TableKeeper::saved() const { return handed_over() && store_->committed() >= posted_; }

void TableKeeper::restore() {
    StoredTable stored = store_->wait_loaded();
    if (stored.status.kind != StoreStatus::Kind::Unavailable) file_ = stored.status.file;
    if (const std::string message = opened_message(stored.status); !message.empty()) window_.status.fail(message);

    if (const auto text = stored.keys.find(kListTextKey); text != stored.keys.end()) {
        if (auto* box = dynamic_cast<SizedTextBox*>(window_.list_text)) {
            box->set_exact_text(to_qstring(text->second));
        } else {
            window_.list_text->setPlainText(to_qstring(text->second));
        }
    }

    // The mark follows the system proxy as it is now, not as it was.
    const std::string address = window_.system_proxy_address ? window_.system_proxy_address() : std::string();
    bool marked = false;
    RowBuffer rows;
    rows.reserve(stored.rows.size());
    for (std::size_t i = 0; i < stored.rows.size(); ++i) {
        const StoredRow row = stored.rows[i];
        const bool in_use = !marked && !address.empty() && holds_address(row, address);
        marked = marked || in_use;
        rows.add([&](RowWriter& writer) {
            writer.keep_cells(row.cell_count);
            for (int column = 0; column < row.cell_count; ++column) {
                writer.set(column, column == ProxyTableModel::Using ? (in_use ? kUsingText : std::string_view())
                                                                    : row.texts[static_cast<std::size_t>(column)]);
            }
            writer.set_origin(row.origin, row.paste_id);
            std::optional<RowCheckDetail> detail;
            RowCheckDetail read{std::string(row.text(RowText::ExitIp)), std::string(row.text(RowText::CheckError)),
                                std::string(row.text(RowText::HttpsWay)),
                                std::string(row.text(RowText::DetectedProtocol))};
            if (!read.empty()) detail = std::move(read);
            writer.restore(row.id, in_use ? ProxyRow::TagUsing : ProxyRow::NoTags, row.ping_ms, row.checked_at_ms,
                           std::move(detail));
        });
    }
    // The mark moved or went: the stored rows say so too.
    for (std::size_t i = 0; i < stored.rows.size(); ++i) {
        const StoredRow row = stored.rows[i];
        if ((row.tags & ProxyRow::TagUsing) != 0 || !row.text(RowText::Using).empty() ||
            (!address.empty() && holds_address(row, address)))
            changed_.push_back(row.id);
    }
    stored.rows = RowBatch();
    // Rows whose identifiers could not be kept are new rows to the store.
    if (!window_.rows.append_rows(std::move(rows))) whole_table_ = true;
    if (whole_table_ || !changed_.empty()) schedule();
}

void TableKeeper::follow_model() {
    ProxyTableModel* model = &window_.rows;
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        // Rows put back among others move the stored order too.
        if (last + 1 != window_.rows.row_count()) order_changed_ = true;
        changed(first, last);
    });
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                for (int row = first; row <= last; ++row) removed_.push_back(window_.rows.row_at(row).id());
                schedule();
            });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& top_left, const QModelIndex& bottom_right) {
                changed(top_left.row(), bottom_right.row());
            });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        whole_table_ = true;
        schedule();
    });
    connect(window_.list_text, &QPlainTextEdit::textChanged, this, [this] { text_timer_->start(); });
}

void TableKeeper::changed(int first, int last) {
    if (whole_table_) return;
    for (int row = std::max(first, 0); row <= last && row < window_.rows.row_count(); ++row)
        changed_.push_back(window_.rows.row_at(row).id());
    schedule();
}

void TableKeeper::schedule() {
    if (!post_timer_->isActive()) post_timer_->start();
}

void TableKeeper::on_timer() {
    // Changes since the last pass join the rows still to send.
    if (whole_table_ || !changed_.empty() || !removed_.empty()) {
        post();
    } else {
        send_part();
    }
}

void TableKeeper::post() {
    post_timer_->stop();
    const ProxyRows& rows = window_.rows.rows();
    if (whole_table_) {
        // Everything goes: the rows as they are now take the stored ones'
        // place, the first part replacing them, the others after it.
        sending_.clear();
        sending_.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) sending_.push_back(rows[i].id());
        replace_next_ = true;
    } else {
        if (!removed_.empty()) posted_ = store_->remove_rows(std::move(removed_));
        sending_.insert(sending_.end(), changed_.begin(), changed_.end());
        // Identifiers grow with the order: sorted, they are in the table's.
        std::sort(sending_.begin(), sending_.end());
        sending_.erase(std::unique(sending_.begin(), sending_.end()), sending_.end());
    }
    changed_.clear();
    removed_.clear();
    whole_table_ = false;
    send_part();
}

void TableKeeper::send_part() {
    const ProxyRows& rows = window_.rows.rows();
    const std::size_t count = std::min(sending_.size(), kRowsPerPass);
    std::vector<std::size_t> at;
    at.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (const auto row = rows.row_of_id(sending_[i])) at.push_back(*row);
    }
    sending_.erase(sending_.begin(), sending_.begin() + static_cast<std::ptrdiff_t>(count));
    if (replace_next_) {
        posted_ = store_->replace_all(batch_of(rows, at));
        replace_next_ = false;
    } else if (!at.empty()) {
        posted_ = store_->upsert_rows(batch_of(rows, at));
    }
    if (!sending_.empty()) {
        // The rest on the next passes, so that the window never waits long.
        schedule();
        return;
    }
    if (order_changed_) {
        std::vector<std::uint64_t> order(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) order[i] = rows[i].id();
        posted_ = store_->set_order(std::move(order));
        order_changed_ = false;
    }
}

}  // namespace korvane_pc
