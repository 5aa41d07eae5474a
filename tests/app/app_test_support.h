#pragma once

// Shared by the window's Qt tests: the real window on a temporary program
// folder, rows as the tabs write them, readers for the table and the
// application log, real modal error boxes caught and closed as they open,
// and the standard error stream captured.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include "app/checks_strip/check_panel.h"
#include "app/desktop/desktop_shell.h"
#include "app/korvane_pc_app.h"
#include "app/qt_text.h"
#include "app/settings/window_settings.h"
#include "app/table/proxy_table.h"
#include "app/tabs/list_import.h"
#include "app/window/mnemonics.h"
#include "app/window/window_calls.h"
#include "common/json_value.h"
#include "tests/support/fake_system_proxy_platform.h"
#include "tests/support/temp_program_dir.h"

class QHeaderView;

namespace korvane_pc::testing {

// What most of the tests name, for `using namespace korvane_pc::testing`.
using korvane::Json;
using korvane::testing::FakeSystemProxyPlatform;
using korvane_pc::KorvanePCApp;
using korvane_pc::ProxyTableModel;
using korvane_pc::to_qstring;
using korvane_pc::to_utf8;
using Cells = ProxyTableModel::Cells;
using namespace Qt::Literals::StringLiterals;

QStringList to_qstrings(const Cells& cells);
Cells to_cells(const QStringList& cells);
bool contains(const std::string& text, const std::string& part);

// A row as the service's list load writes it for a static proxy without
// user name and password.
QStringList service_row(const QString& order_id, const QString& ip, const QString& port);
// A row as the Manual tab writes it (the List tab's rows have no mark).
QStringList manual_row(const QString& ip, const QString& port, const QString& protocol = QStringLiteral("http"),
                       const QString& user = {}, const QString& pwd = {}, const QString& using_cell = {});

// The window's tab area, and the label that shows the system proxy.
QTabWidget* tab_area(const KorvanePCApp& app);
QLabel* system_proxy_label(const KorvanePCApp& app);

// Where the view shows a cell of a model row (whatever the sort and
// filter; invalid when the row is filtered out), and that cell's box in the
// view's viewport.
QModelIndex shown_index(const KorvanePCApp& app, int row, int column);
QRect cell_box(const KorvanePCApp& app, int row, int column);

// The model rows in the order the table shows them.
std::vector<int> shown_rows(const KorvanePCApp& app);

// An in-memory "Windows" whose system proxy can be switched.
std::shared_ptr<FakeSystemProxyPlatform> windows();
// The ProxyServer value it holds, or "(missing)".
QString proxy_server(const FakeSystemProxyPlatform& platform);
// The ProxyEnable value it holds, or 99 when there is none.
std::uint64_t proxy_enable(const FakeSystemProxyPlatform& platform);

// The data of a test that runs once with a flag off and once with it on.
void add_flag_rows(const char* column, const char* off, const char* on);

// Drags with the primary button held, in steps, as a hand on a mouse does.
void drag(QWidget* widget, QPoint from, QPoint to);

// Clicks a column's heading with the primary button, as a user sorts.
void click_heading(KorvanePCApp& app, int column);

// Double-clicks the middle of segment `index` of `pieces` in the row's
// action cell, as a user would, scrolling the row into view first.
void double_click_action(KorvanePCApp& app, int row, int index, int pieces);

// Where a widget stands in its window.
QRect in_window(const QWidget* widget);

// The horizontal extents of what is drawn in a cell's box: runs of columns
// of pixels that differ from the box's left edge, split at gaps wider than
// a glyph's own spacing.
std::vector<std::pair<int, int>> ink_runs(const QImage& image, const QRect& box);

// The main window in a program folder of its own. The folder is set, and
// any configuration file written, before the client reads it.
struct TestWindow {
    explicit TestWindow(std::shared_ptr<korvane::SystemProxyPlatform> platform = nullptr,
                        const std::string& config = {});

    QString status() const { return app.var_status->text(); }
    std::string app_log() const;
    // The application log written since the last call.
    QString new_log();
    QHeaderView* headings() const;

    // A button by name; click() brings its tab to the front first and waits
    // for the call it starts to end.
    QPushButton* button(const char* name) const;
    void click(const char* button_name);

    // The table, read through its public interface.
    int rows() const { return app.table().model()->row_count(); }
    std::string iid(int row) const { return app.table().model()->iid_at(row); }
    QStringList cells(int row) const;
    std::string cell(const std::string& iid, int column) const;
    // Whether the row carries the in-use mark's tag.
    bool marked(int row) const;
    bool marked(const std::string& iid) const;

    std::string add_row(const QStringList& cells);
    // Both parts of the in-use mark, as the row actions set them.
    void mark(int row);

    korvane::testing::TempProgramDir dir;
    QWidget root;
    KorvanePCApp app;

private:
    std::size_t log_seen_ = 0;
};

// One error box as it was shown, with the status line at that moment.
struct ShownBox {
    QString title;
    QString text;
    QString status;
};

// Closes every modal message box as soon as it opens and records it.
class BoxCatcher {
public:
    explicit BoxCatcher(const QLabel* status);
    const std::vector<ShownBox>& shown() const { return shown_; }

private:
    const QLabel* status_;
    QTimer timer_;
    std::vector<ShownBox> shown_;
};

// The window shown offscreen, its error boxes caught: for the tabs that
// open them.
struct ShownWindow : TestWindow {
    explicit ShownWindow(std::shared_ptr<korvane::SystemProxyPlatform> platform = nullptr);
    BoxCatcher boxes;
};

// Everything written to a standard stream (its file descriptor) while it
// lives.
class StreamCapture {
public:
    explicit StreamCapture(int stream);
    ~StreamCapture();
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // Stops capturing (once) and gives what was written.
    std::string text();

private:
    int stream_;
    std::filesystem::path file_;
    int saved_ = -1;
    std::string text_;
};

struct StderrCapture : StreamCapture {
    StderrCapture() : StreamCapture(2) {}
};

struct StdoutCapture : StreamCapture {
    StdoutCapture() : StreamCapture(1) {}
};

}  // namespace korvane_pc::testing
