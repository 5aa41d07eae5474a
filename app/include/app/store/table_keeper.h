#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "app/table/proxy_table_model.h"
#include "app/window/status_report.h"

class QPlainTextEdit;
class QTimer;

namespace korvane_pc {

class TableStore;

// Keeps the table between runs: every row with its cells, check results,
// origin and order, and the List tab's text, in korvane_pc.db through
// TableStore. At start the rows come back as they were closed; the in-use
// mark goes to the row whose address the system proxy holds now. Changes are
// followed through the model's signals and handed to the store's thread
// once per pass of the event loop; everything is written on close.
class TableKeeper final : public QObject {
public:
    struct Window {
        ProxyTableModel& rows;
        StatusReport status;
        // The List tab's text box.
        QPlainTextEdit* list_text;
        // "host:port" that the system proxy holds now; empty when none.
        std::function<std::string()> system_proxy_address;
        // Where korvane_pc.db goes; empty: beside the program, else in the
        // per-user folder.
        std::filesystem::path folder;
    };

    explicit TableKeeper(Window window);
    // Writes what is left and waits for the store to end.
    ~TableKeeper() override;
    TableKeeper(const TableKeeper&) = delete;
    TableKeeper& operator=(const TableKeeper&) = delete;

    // Hands what changed to the store and waits until it is written; false
    // when a write failed or nothing is kept. For tests and the close.
    bool flush();
    // Whether every change is with the store (written or not); never waits.
    bool handed_over() const;
    // Whether everything handed to the store so far is written; never waits.
    bool saved() const;
    // The store's file, empty when none could be opened.
    const std::filesystem::path& file() const { return file_; }

    static constexpr const char* kListTextKey = "list_text";

private:
    void restore();
    std::string list_text() const;
    void follow_model();
    void changed(int first, int last);
    void schedule();
    void on_timer();
    // What changed joins the rows to send; a first part goes.
    void post();
    // The next part of the rows to send.
    void send_part();
    // Everything, now.
    void post_all();

    Window window_;
    std::unique_ptr<TableStore> store_;
    std::filesystem::path file_;
    QTimer* post_timer_ = nullptr;
    QTimer* text_timer_ = nullptr;
    // Identifiers of the rows changed or added, and of those removed, since
    // the last post; or the whole table when it was replaced.
    std::vector<std::uint64_t> changed_;
    std::vector<std::uint64_t> removed_;
    // Rows still to hand over, in the table's order; the first part replaces
    // every stored row when replace_next_.
    std::vector<std::uint64_t> sending_;
    bool replace_next_ = false;
    // The change number of the last post.
    std::uint64_t posted_ = 0;
    bool whole_table_ = false;
    bool order_changed_ = false;
    bool write_failure_told_ = false;
};

}  // namespace korvane_pc
