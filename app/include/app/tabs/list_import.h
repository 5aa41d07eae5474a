#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <QObject>
#include <QString>

#include "app/settings/window_settings.h"
#include "app/table/proxy_table_model.h"
#include "app/window/status_report.h"
#include "list_formats/list_format.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace korvane_pc {

// What the List tab adds to the table: a list's text, pasted into its text
// box or read from a list file ("Mở file...", or a file dropped on the tab),
// read in the chosen format; and the tab's Format and Protocol choices,
// kept in korvane_pc.ini.
class ListImport final : public QObject {
public:
    // What the import asks of the List tab and the window.
    struct Window {
        QWidget* page;
        QPlainTextEdit* text_box;
        QComboBox* format;
        QComboBox* protocol;
        WindowSettings& settings;
        StatusReport status;
        // The table's rows; the table is built after the tabs.
        std::function<ProxyTableModel&()> rows;
    };

    explicit ListImport(Window window);
    ListImport(const ListImport&) = delete;
    ListImport& operator=(const ListImport&) = delete;

    // "Mở file...", for the tab's layout.
    QPushButton* open_button() const { return open_button_; }
    // Shown after a paste whose lines another Format reads whole: it says
    // how many and reads the same text again in that Format.
    QPushButton* offer_button() const { return offer_button_; }

    // A list's text added to the table; the text box keeps its text. The
    // rows remember where they came from and that they came together. Taken
    // by value: the text is kept for the offer, a file's of many megabytes
    // moved in rather than copied.
    void add(std::string text, RowOrigin origin = RowOrigin::ListPaste);
    // "Mở file...": the lines of a list file chosen in a file dialog, added
    // as the lines of a paste are.
    void on_open_list_file();
    // The same for a file named directly (a file dropped on the tab).
    void add_file(const QString& path);

    // Seam for tests: the file that "Mở file..." opens; a file dialog asks
    // unless it is set. An empty text: nothing was chosen.
    std::function<QString()> choose_list_file;

private:
    void read_into_table();
    void on_take_offer();
    std::uint64_t next_paste_id();

    Window window_;
    std::uint64_t last_paste_id_ = 0;
    QPushButton* open_button_ = nullptr;
    QPushButton* offer_button_ = nullptr;
    // The last text read, for the offer to read it again.
    std::string last_text_;
    RowOrigin last_origin_ = RowOrigin::ListPaste;
    ListFormat offered_format_ = kDefaultListTabFormat;
};

}  // namespace korvane_pc
