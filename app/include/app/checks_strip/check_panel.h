#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "app/checks_strip/bulk_check.h"
#include "app/settings/window_settings.h"
#include "app/window/status_report.h"
#include "client/korvane_client.h"

class QAction;
class QMenu;
class QTimer;
class QWidget;

namespace korvane_pc {

class SettingsDialog;

class CheckStrip;
class ProxyTable;
struct CheckWay;

// Checking many rows at once, off the GUI thread: the strip between the
// status line and the table, its batches, F5 (the selection) and Esc
// (Stop), and the settings dialog. Each row is checked as its double-click
// Check would check it, or through its own proxy; one batch at a time.
class CheckPanel final : public QObject {
public:
    // What the panel asks of the window it sits in.
    struct Window {
        QWidget* root;
        ProxyTable& table;
        WindowSettings& settings;
        StatusReport status;
        // A batch asks the service through a client of its own that holds
        // this client's settings of the moment the batch starts, without the
        // direct route guard: it never switches the system proxy off.
        const korvane_client::KorvaneClient& client;
    };

    explicit CheckPanel(Window window);
    // Stops a running batch and waits for its threads.
    ~CheckPanel() override;
    CheckPanel(const CheckPanel&) = delete;
    CheckPanel& operator=(const CheckPanel&) = delete;

    CheckStrip* strip() const { return strip_; }
    BulkCheck& bulk_check() const { return *bulk_check_; }
    // F5: shown with its key in the row menu.
    QAction* check_selected_action() const { return check_selected_; }

    // The row menu's entries: F5 on the selection, and checking these rows
    // through their own proxies.
    void add_menu_entries(QMenu& menu, const std::vector<std::string>& iids);

    void on_check_selected();
    void on_check_all();
    // Esc while a batch runs (the window's Esc).
    void on_stop_checks();
    // The settings dialog; what it keeps goes to korvane_pc.ini at once.
    void on_settings();
    // Other parts' pages for the settings dialog, and what they do once it
    // kept its values.
    std::function<void(SettingsDialog& dialog)> more_settings;
    std::function<void()> settings_kept;

private:
    // The way the strip's choice names.
    const CheckWay& chosen_way() const;
    void start(const std::vector<int>& rows, const CheckWay& way);
    ServiceCalls service_calls() const;
    void show_progress();
    void finished(const BatchSummary& summary);
    void limited(const ConcurrencyNotice& notice);
    // The row menu's entry that checks these rows one way.
    void add_way_entry(QMenu& menu, const std::vector<std::string>& iids, const char* name, const char* label,
                       const CheckWay& way);

    Window window_;
    CheckStrip* strip_ = nullptr;
    QAction* check_selected_ = nullptr;
    // Moves the strip's time and estimate on while no result comes.
    QTimer* pace_timer_ = nullptr;
    // Last, so that it ends first, stopping a running batch and waiting for
    // its threads.
    std::unique_ptr<BulkCheck> bulk_check_;
};

}  // namespace korvane_pc
