#include "tests/app/app_test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include "app/app_log.h"
#include "rows/row_rules.h"

namespace korvane_pc::testing {

namespace {

// Written before the window exists, so that its client reads it.
std::shared_ptr<korvane::SystemProxyPlatform> with_config(const korvane::testing::TempProgramDir& dir,
                                                          const std::string& config,
                                                          std::shared_ptr<korvane::SystemProxyPlatform> platform) {
    // An empty config writes no file at all, so the window then starts without one.
    if (!config.empty()) korvane::testing::write_file(dir.file("korvane_config.json"), config);
    return platform;
}

}  // namespace

QStringList to_qstrings(const Cells& cells) {
    QStringList list;
    for (const std::string& cell : cells) list << to_qstring(cell);
    return list;
}

Cells to_cells(const QStringList& cells) {
    Cells row;
    for (const QString& cell : cells) row.push_back(to_utf8(cell));
    return row;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Starts from a manual row and replaces two cells by column number, so it relies on the cell order
// there matching the model's columns.
QStringList service_row(const QString& order_id, const QString& ip, const QString& port) {
    QStringList row = manual_row(ip, port);
    row[ProxyTableModel::OrderId] = order_id;
    row[ProxyTableModel::Ptype] = QStringLiteral("Static");
    return row;
}

QStringList manual_row(const QString& ip, const QString& port, const QString& protocol, const QString& user,
                       const QString& pwd, const QString& using_cell) {
    // The order is that of the table's columns; a new column needs its cell here at the same
    // place.
    return {to_qstring(kManualOrderId),
            ip,
            port,
            protocol,
            to_qstring(kManualType),
            user,
            pwd,
            using_cell,
            QString(),
            QString(),
            to_qstring(kStaticActions)};
}

// Members are built in the order they are declared, so the folder and the root widget exist before
// the arguments for app are evaluated, and both outlive app on the way down.
TestWindow::TestWindow(std::shared_ptr<korvane::SystemProxyPlatform> platform, const std::string& config)
    : app(&root, with_config(dir, config, std::move(platform))) {}

QTabWidget* tab_area(const KorvanePCApp& app) { return app.root->findChild<QTabWidget*>(u"tabs"_s); }

QLabel* system_proxy_label(const KorvanePCApp& app) { return app.root->findChild<QLabel*>(u"var_system_proxy"_s); }

QModelIndex shown_index(const KorvanePCApp& app, int row, int column) {
    return app.table().sort_model()->mapFromSource(app.table().model()->index(row, column));
}

QRect cell_box(const KorvanePCApp& app, int row, int column) {
    return app.tree->visualRect(shown_index(app, row, column));
}

std::vector<int> shown_rows(const KorvanePCApp& app) {
    std::vector<int> rows;
    for (int row = 0; row < app.table().sort_model()->rowCount(); ++row)
        rows.push_back(app.table().sort_model()->model_row(row));
    return rows;
}

std::shared_ptr<FakeSystemProxyPlatform> windows() {
    auto platform = std::make_shared<FakeSystemProxyPlatform>();
    platform->set_windows(true);
    return platform;
}

std::uint64_t proxy_enable(const FakeSystemProxyPlatform& platform) {
    const auto value = platform.value("ProxyEnable");
    return value ? std::get<std::uint64_t>(*value) : 99;
}

QString proxy_server(const FakeSystemProxyPlatform& platform) {
    const auto value = platform.value("ProxyServer");
    if (!value) return QStringLiteral("(missing)");
    return to_qstring(std::get<std::string>(*value));
}

void add_flag_rows(const char* column, const char* off, const char* on) {
    QTest::addColumn<bool>(column);
    QTest::newRow(off) << false;
    QTest::newRow(on) << true;
}

void drag(QWidget* widget, QPoint from, QPoint to) {
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 8; ++step) {
        const QPoint at = from + (to - from) * step / 8;
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
}

void click_heading(KorvanePCApp& app, int column) {
    QHeaderView* headings = app.tree->horizontalHeader();
    // The viewport position takes horizontal scrolling into account, and the click goes to the
    // viewport, so both use the same coordinates.
    const QPoint at(headings->sectionViewportPosition(column) + headings->sectionSize(column) / 2,
                    headings->height() / 2);
    QTest::mouseClick(headings->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

void double_click_action(KorvanePCApp& app, int row, int index, int pieces) {
    app.tree->scrollTo(shown_index(app, row, ProxyTableModel::Actions));
    const QRect box = cell_box(app, row, ProxyTableModel::Actions);
    const QPoint pos(box.x() + box.width() * (2 * index + 1) / (2 * pieces), box.center().y());
    QTest::mouseDClick(app.tree->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
    QVERIFY(app.calls().wait_until_idle());
}

QRect in_window(const QWidget* widget) { return {widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()}; }

std::vector<std::pair<int, int>> ink_runs(const QImage& image, const QRect& box) {
    const QColor background = image.pixelColor(box.left(), box.center().y());
    const auto differs = [&](int x) {
        for (int y = box.top() + 2; y < box.bottom() - 1; ++y) {
            const QColor c = image.pixelColor(x, y);
            const int distance = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                                 std::abs(c.blue() - background.blue());
            if (distance > 120) return true;
        }
        return false;
    };
    std::vector<std::pair<int, int>> runs;
    for (int x = box.left(); x <= box.right(); ++x) {
        if (!differs(x)) continue;
        if (!runs.empty() && x - runs.back().second <= 8) {
            runs.back().second = x;
        } else {
            runs.emplace_back(x, x);
        }
    }
    return runs;
}

std::string TestWindow::app_log() const { return korvane::testing::read_file(dir.file("korvane_pc.log")); }

QString TestWindow::new_log() {
    const std::string all = app_log();
    // The min keeps substr from throwing if the log is shorter than at the last call; the result
    // is then empty. With 40 bytes seen and 65 now, the last 25 are returned.
    const std::string tail = all.substr(std::min(log_seen_, all.size()));
    log_seen_ = all.size();
    return to_qstring(tail);
}

QHeaderView* TestWindow::headings() const { return app.tree->horizontalHeader(); }

QPushButton* TestWindow::button(const char* name) const { return root.findChild<QPushButton*>(to_qstring(name)); }

void TestWindow::click(const char* button_name) {
    QPushButton* target = button(button_name);
    QVERIFY2(target != nullptr, button_name);
    for (QWidget* w = target; w != nullptr; w = w->parentWidget()) {
        if (w == app.tab_manual || w == app.tab_list || w == app.tab_token) tab_area(app)->setCurrentWidget(w);
    }
    QTest::mouseClick(target, Qt::LeftButton);
    // What the click started ends before the test looks.
    QVERIFY(app.calls().wait_until_idle());
}

QStringList TestWindow::cells(int row) const { return to_qstrings(*app.table().model()->read_cells(iid(row))); }

std::string TestWindow::cell(const std::string& iid, int column) const {
    return (*app.table().model()->read_cells(iid))[static_cast<std::size_t>(column)];
}

bool TestWindow::marked(int row) const {
    return app.table().model()->index(row, 0).data(ProxyTableModel::UsingRole).toBool();
}

bool TestWindow::marked(const std::string& iid) const { return marked(*app.table().model()->row_of(iid)); }

std::string TestWindow::add_row(const QStringList& cells) {
    return app.table().model()->insert_row(to_cells(cells));
}

void TestWindow::mark(int row) {
    app._update_row(iid(row), {{"using", std::string(kUsingText)}});
    app.table().model()->set_tags(iid(row), ProxyTableModel::TagUsing);
}

// A modal box runs its own event loop, in which this timer still fires, so the box can be closed
// while the code that opened it is waiting.
BoxCatcher::BoxCatcher(const QLabel* status) : status_(status) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        // Recorded before the box is closed, because the waiting code then goes on and may change
        // the status line.
        shown_.push_back({box->windowTitle(), box->text(), status_->text()});
        box->done(QMessageBox::Ok);
    });
    timer_.start();
}

// The base class is complete before the catcher takes its status label, and the catcher is
// destroyed first, so the pointer it keeps stays valid.
ShownWindow::ShownWindow(std::shared_ptr<korvane::SystemProxyPlatform> platform)
    : TestWindow(std::move(platform)), boxes(app.var_status) {
    root.show();
}

StreamCapture::StreamCapture(int stream) : stream_(stream) {
    static std::atomic<unsigned> counter{0};
    // The process id separates test programs running at once, the counter separates captures
    // within one.
    file_ = std::filesystem::temp_directory_path() /
            ("korvane-stream-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Sends text still buffered to the old target, so it does not end up in the capture.
    std::fflush(nullptr);
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // With no file the stream is left as it was; saved_ stays -1 and text() gives an empty string.
    if (fd < 0) return;
    saved_ = ::dup(stream_);
    ::dup2(fd, stream_);
    ::close(fd);
}

StreamCapture::~StreamCapture() {
    // Puts the stream back even if the test never asked for the text, and reads the file before it
    // is removed.
    text();
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
}

std::string StreamCapture::text() {
    // A saved descriptor means the capture is still running; later calls return the text kept from
    // the first.
    if (saved_ >= 0) {
        // Flushed while the stream still leads to the file, or buffered output would be missing
        // from the text.
        std::fflush(nullptr);
        ::dup2(saved_, stream_);
        ::close(saved_);
        saved_ = -1;
        text_ = korvane::testing::read_file(file_);
    }
    return text_;
}

}  // namespace korvane_pc::testing
