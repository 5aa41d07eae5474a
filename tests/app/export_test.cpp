// Exporting rows from the real window: the dialog worked with the mouse and
// keys, the rows each choice takes in the order shown, every format read
// back through the List tab, files written whole and owner-only or not at
// all, and nothing of the rows in the logs or the standard streams.
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/window/dialog_folder.h"
#include "list_formats/list_format.h"
#include "tests/app/app_test_support.h"

using namespace korvane_pc::testing;
using korvane_pc::ListFormat;
using Window = ShownWindow;

namespace {

constexpr int kPort = ProxyTableModel::Port;

// order id, ip, port, protocol, type, user, pass, using, live, rotate, actions.
QStringList row(const QString& ip, const QString& port, const QString& protocol, const QString& user,
                const QString& password, const QString& live) {
    return {QString(), ip, port, protocol, u"Static"_s, user, password, QString(), live, QString(), QString()};
}

// Five rows, one of each kind a list holds: credentials with ":", "@", a
// blank, Vietnamese and a formula's "=", an IPv6 address, a row without
// credentials; Live, Die and not checked.
void add_rows(TestWindow& w) {
    w.add_row(row(u"10.0.0.1"_s, u"8003"_s, u"http"_s, u"alice"_s, u"s3:cret"_s, u"Live"_s));
    w.add_row(row(u"2001:db8::1"_s, u"8001"_s, u"socks5"_s, u"bob"_s, u"p@ss word"_s, u"Die"_s));
    w.add_row(row(u"10.0.0.3"_s, u"8005"_s, u"https"_s, QString(), QString(), QString()));
    w.add_row(row(u"host.example"_s, u"8002"_s, u"http"_s, u"Nguyễn"_s, u"=SUM(A1)"_s, u"Live"_s));
    w.add_row(row(u"10.1.0.5"_s, u"8004"_s, u"socks5"_s, u"carol"_s, u"pw-5"_s, u"Live"_s));
}

void show_active(TestWindow& w) {
    w.root.show();
    w.root.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.root));
}

void select_rows(TestWindow& w, std::initializer_list<int> rows) {
    w.app.tree->clearSelection();
    for (const int r : rows) {
        w.app.tree->selectionModel()->select(shown_index(w.app, r, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

void click_radio(QDialog* dialog, const char* name) {
    auto* radio = dialog->findChild<QRadioButton*>(QString::fromLatin1(name));
    QVERIFY2(radio != nullptr, name);
    QStyleOptionButton option;
    option.initFrom(radio);
    const QRect indicator = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
    QTest::mouseClick(radio, Qt::LeftButton, Qt::NoModifier, indicator.center());
    QVERIFY2(radio->isChecked(), name);
}

// Picks the format from the keyboard, as the combo box takes it.
void choose_format(QDialog* dialog, ListFormat format) {
    auto* combo = dialog->findChild<QComboBox*>(u"export_format"_s);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; korvane_pc::kListFormats[static_cast<std::size_t>(i)] != format; ++i) {
        QTest::keyClick(combo, Qt::Key_Down);
    }
    QCOMPARE(combo->currentText(), to_qstring(korvane_pc::list_format_name(format)));
}

void press(QDialog* dialog, QDialogButtonBox::StandardButton which) {
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
}

// Works the export dialog as soon as it opens: the modal dialog runs its
// own event loop, so it is answered from a timer.
class DialogAnswer {
public:
    explicit DialogAnswer(std::function<void(QDialog*)> work) : work_(std::move(work)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible() || dialog->objectName() != u"export_dialog"_s) return;
            timer_.stop();
            answered_ = true;
            work_(dialog);
        });
        timer_.start();
    }
    bool answered() const { return answered_; }

private:
    std::function<void(QDialog*)> work_;
    QTimer timer_;
    bool answered_ = false;
};

// An answer that exports these rows in this format to this target.
std::function<void(QDialog*)> exporting(const char* scope, ListFormat format, const char* target) {
    return [=](QDialog* dialog) {
        click_radio(dialog, scope);
        choose_format(dialog, format);
        click_radio(dialog, target);
        press(dialog, QDialogButtonBox::Ok);
    };
}

QString clipboard() { return QGuiApplication::clipboard()->text(); }

QMenu* open_menu(TestWindow& w, int r) {
    QWidget* viewport = w.app.tree->viewport();
    const QPoint at = cell_box(w.app, r, ProxyTableModel::Ip).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Empties the table and adds `text` through the List tab, read in `format`
// where the tab offers it.
void paste_back(TestWindow& w, const QString& text, ListFormat format) {
    w.click("clear_list_button");
    const int choice = w.app.var_list_format->findText(to_qstring(korvane_pc::list_format_name(format)));
    if (choice >= 0) w.app.var_list_format->setCurrentIndex(choice);
    w.app.txt_proxy_list->setPlainText(text);
    w.click("list_add_button");
}

// The rows hold what `original` held, in its order, as far as the format
// carries it.
void compare_rows(const TestWindow& w, const std::vector<QStringList>& original, ListFormat format) {
    QCOMPARE(w.rows(), static_cast<int>(original.size()));
    for (int r = 0; r < w.rows(); ++r) {
        const QStringList read = w.cells(r);
        const QStringList& was = original[static_cast<std::size_t>(r)];
        for (const int column : {ProxyTableModel::Ip, ProxyTableModel::Port}) QCOMPARE(read[column], was[column]);
        const bool credentials = format != ListFormat::HostPort;
        for (const int column : {ProxyTableModel::User, ProxyTableModel::Pwd}) {
            QCOMPARE(read[column], credentials ? was[column] : QString());
        }
        // Every format keeps the protocol: the plain ones write the rows a
        // plain line would change as URLs.
        QCOMPARE(read[ProxyTableModel::Protocol], was[ProxyTableModel::Protocol]);
        // CSV brings back the order id, the type and the results too.
        if (format == ListFormat::Csv) {
            for (const int column : {ProxyTableModel::OrderId, ProxyTableModel::Ptype, ProxyTableModel::Live})
                QCOMPARE(read[column], was[column]);
        }
    }
}

std::vector<QStringList> all_rows(const TestWindow& w) {
    std::vector<QStringList> rows;
    rows.reserve(static_cast<std::size_t>(w.rows()));
    for (int r = 0; r < w.rows(); ++r) rows.push_back(w.cells(r));
    return rows;
}

std::set<std::string> folder_entries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        names.insert(entry.path().lexically_relative(folder).string());
    }
    return names;
}

}  // namespace

class ExportTest : public QObject {
    Q_OBJECT

private slots:
    void each_choice_takes_its_rows_in_the_order_shown_data();
    void each_choice_takes_its_rows_in_the_order_shown();
    void every_format_reads_back_through_the_list_tab_data();
    void every_format_reads_back_through_the_list_tab();
    void a_file_is_written_whole_and_reads_back();
    void a_refused_write_fails_and_leaves_no_file_data();
    void a_refused_write_fails_and_leaves_no_file();
    void nothing_of_the_rows_reaches_a_log_or_stream();
    void the_dialogs_start_in_one_remembered_folder_data();
    void the_dialogs_start_in_one_remembered_folder();
};

void ExportTest::each_choice_takes_its_rows_in_the_order_shown_data() {
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("lines");
    // Sorted by port, highest first; "10." typed in the search box shows
    // 8005, 8004 and 8003; the rows of 8003 and 8005 are selected.
    // Rows that are not http go as URLs, to keep their protocol.
    QTest::newRow("selected") << u"export_selected"_s << u"https://10.0.0.3:8005\n10.0.0.1:8003\n"_s;
    QTest::newRow("shown") << u"export_shown"_s
                           << u"https://10.0.0.3:8005\nsocks5://10.1.0.5:8004\n10.0.0.1:8003\n"_s;
    QTest::newRow("all") << u"export_all"_s
                         << u"https://10.0.0.3:8005\nsocks5://10.1.0.5:8004\n10.0.0.1:8003\nhost.example:8002\n"
                            u"socks5://[2001:db8::1]:8001\n"_s;
    QTest::newRow("live") << u"export_live"_s << u"socks5://10.1.0.5:8004\n10.0.0.1:8003\nhost.example:8002\n"_s;
}

void ExportTest::each_choice_takes_its_rows_in_the_order_shown() {
    QFETCH(QString, scope);
    QFETCH(QString, lines);
    Window w;
    add_rows(w);
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    click_heading(w.app, kPort);
    click_heading(w.app, kPort);
    QTest::keyClicks(w.app.table().filter_text(), u"10."_s);
    QCOMPARE(w.app.table().sort_model()->shown_count(), 3);
    select_rows(w, {0, 2});

    QString offered;
    QStringList buttons;
    const std::string scope_name = to_utf8(scope);
    DialogAnswer answer([&](QDialog* dialog) {
        // Several rows are selected: the selection is what the dialog offers.
        const auto* selected = dialog->findChild<QRadioButton*>(u"export_selected"_s);
        if (selected->isChecked()) offered = selected->text();
        for (const QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons())
            buttons << button->text();
        exporting(scope_name.c_str(), ListFormat::HostPort, "export_to_clipboard")(dialog);
    });
    w.click("export_button");
    QVERIFY(answer.answered());
    QCOMPARE(offered, u"Các dòng đang chọn (2)"_s);
    buttons.sort();
    QCOMPARE(buttons, (QStringList{u"Huỷ"_s, u"Xuất"_s}));
    QCOMPARE(clipboard(), lines);
    const int count = static_cast<int>(lines.count(u'\n'));
    const int as_url = static_cast<int>(lines.count(u"://"_s));
    QCOMPARE(
        w.status(),
        u"[OK] Đã xuất %1 proxy vào clipboard. %2 proxy có protocol khác http được ghi dạng URL để giữ protocol."_s
            .arg(count)
            .arg(as_url));
    // The table is as it was.
    QCOMPARE(w.rows(), 5);
    QCOMPARE(w.app.table().sort_model()->shown_count(), 3);
}

void ExportTest::every_format_reads_back_through_the_list_tab_data() {
    QTest::addColumn<ListFormat>("format");
    for (const ListFormat format : korvane_pc::kListFormats) {
        QTest::newRow(std::string(korvane_pc::list_format_name(format)).c_str()) << format;
    }
}

void ExportTest::every_format_reads_back_through_the_list_tab() {
    QFETCH(ListFormat, format);
    Window w;
    add_rows(w);
    const std::vector<QStringList> original = all_rows(w);
    show_active(w);
    w.app.tree->setFocus();

    // Ctrl+E from the table.
    DialogAnswer answer(exporting("export_all", format, "export_to_clipboard"));
    QTest::keyClick(w.app.tree, Qt::Key_E, Qt::ControlModifier);
    QVERIFY(answer.answered());
    const QString copied = clipboard();
    QCOMPARE(w.status(),
             korvane_pc::carries_protocol(format)
                 ? u"[OK] Đã xuất 5 proxy vào clipboard."_s
                 : u"[OK] Đã xuất 5 proxy vào clipboard. 3 proxy có protocol khác http được ghi dạng URL để giữ "
                   u"protocol."_s);
    // The byte-order mark is for files alone.
    QVERIFY(!copied.startsWith(QChar(0xFEFF)));
    if (format == ListFormat::Csv) {
        QVERIFY(copied.startsWith(u"Order ID,IP,Port,Proto,Type,User,Pass,Using,Live,Ping,Exit IP,Rotate\r\n"_s));
        // The formula's cell is text to a spreadsheet.
        QVERIFY(copied.contains(u",'=SUM(A1),"_s));
    }

    paste_back(w, copied, format);
    compare_rows(w, original, format);
}

void ExportTest::a_file_is_written_whole_and_reads_back() {
    Window w;
    add_rows(w);
    const std::vector<QStringList> original = all_rows(w);
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    const std::filesystem::path file = w.dir.file("mine.csv");
    QString suggested;
    QString filter;
    w.app.table().choose_export_file = [&](const QString& name, const QString& filters) {
        suggested = name;
        filter = filters;
        return to_qstring(file.string());
    };

    // From the row menu this time.
    DialogAnswer answer(exporting("export_all", ListFormat::Csv, "export_to_file"));
    QMenu* menu = open_menu(w, 0);
    QVERIFY(menu != nullptr);
    QVERIFY(menu->actions().contains(w.app.table().export_action()));
    QCOMPARE(w.app.table().export_action()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                      menu->actionGeometry(w.app.table().export_action()).center());
    QVERIFY(answer.answered());

    QCOMPARE(QFileInfo(suggested).fileName(), u"proxies.csv"_s);
    QVERIFY2(filter.startsWith(u"CSV (*.csv)"_s), qPrintable(filter));
    QCOMPARE(w.status(), u"[OK] Đã xuất 5 proxy ra file %1."_s.arg(to_qstring(file.string())));
    const std::string bytes = korvane::testing::read_file(file);
    QVERIFY(
        bytes.starts_with("\xEF\xBB\xBF"
                          "Order ID,"));
    QVERIFY(bytes.find("Nguyễn") != std::string::npos);
    const auto permissions = std::filesystem::status(file).permissions();
    QCOMPARE(permissions & std::filesystem::perms::all,
             std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // "Mở file..." reads it back to the same rows.
    w.click("clear_list_button");
    w.app.list_import().choose_list_file = [&] { return to_qstring(file.string()); };
    w.click("list_open_button");
    compare_rows(w, original, ListFormat::Csv);

    // The next export suggests the folder written to, in the format kept.
    DialogAnswer again([](QDialog* dialog) {
        QCOMPARE(dialog->findChild<QComboBox*>(u"export_format"_s)->currentText(), u"CSV"_s);
        QVERIFY(dialog->findChild<QRadioButton*>(u"export_to_file"_s)->isChecked());
        press(dialog, QDialogButtonBox::Ok);
    });
    w.click("export_button");
    QVERIFY(again.answered());
    QCOMPARE(suggested, to_qstring(w.dir.file("proxies.csv").string()));
}

void ExportTest::a_refused_write_fails_and_leaves_no_file_data() {
    QTest::addColumn<QString>("place");
    // A folder in the file's place cannot be replaced, whatever rights the
    // test runs with; nor can a file be made in a folder that is not there.
    QTest::newRow("a folder in its place") << u"proxies.txt"_s;
    QTest::newRow("a missing folder") << u"missing/proxies.txt"_s;
}

void ExportTest::a_refused_write_fails_and_leaves_no_file() {
    QFETCH(QString, place);
    Window w;
    add_rows(w);
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    const std::filesystem::path out = w.dir.path() / "out";
    std::filesystem::create_directories(out / "proxies.txt" / "inside");
    const std::set<std::string> before = folder_entries(out);
    w.app.table().choose_export_file = [&](const QString&, const QString&) {
        return to_qstring((out / to_utf8(place)).string());
    };

    DialogAnswer answer(exporting("export_all", ListFormat::HostPortUserPass, "export_to_file"));
    w.click("export_button");
    QVERIFY(answer.answered());

    QVERIFY2(w.status().startsWith(u"[FAIL] Không xuất được file proxies.txt: "_s), qPrintable(w.status()));
    QVERIFY(!w.status().contains(u"s3:cret"_s));
    QCOMPARE(folder_entries(out), before);
}

void ExportTest::nothing_of_the_rows_reaches_a_log_or_stream() {
    Window w;
    w.add_row(row(u"10.0.0.9"_s, u"80"_s, u"http"_s, u"user-name-secret"_s, u"password-secret"_s, u"Live"_s));
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    w.app.table().choose_export_file = [&](const QString&, const QString&) {
        return to_qstring(w.dir.file("list.txt").string());
    };
    w.new_log();
    StderrCapture stderr_capture;
    StdoutCapture stdout_capture;

    for (const char* target : {"export_to_clipboard", "export_to_file"}) {
        DialogAnswer answer([&](QDialog* dialog) {
            // Nothing is selected: the selection cannot be chosen.
            QVERIFY(!dialog->findChild<QRadioButton*>(u"export_selected"_s)->isEnabled());
            QVERIFY(dialog->findChild<QRadioButton*>(u"export_shown"_s)->isChecked());
            exporting("export_shown", ListFormat::ProxyUrl, target)(dialog);
        });
        w.click("export_button");
        QVERIFY(answer.answered());
    }
    QCOMPARE(clipboard(), u"http://user-name-secret:password-secret@10.0.0.9:80\n"_s);
    QCOMPARE(korvane::testing::read_file(w.dir.file("list.txt")),
             "http://user-name-secret:password-secret@10.0.0.9:80\n");

    const QString log = w.new_log();
    QVERIFY(log.contains(u"[OK] Đã xuất 1 proxy vào clipboard."_s));
    QVERIFY(log.contains(u"[OK] Đã xuất 1 proxy ra file "_s));
    QVERIFY2(!log.contains(u"secret"_s), qPrintable(log));
    QVERIFY(stderr_capture.text().find("secret") == std::string::npos);
    QVERIFY(stdout_capture.text().find("secret") == std::string::npos);
    QVERIFY(!w.status().contains(u"secret"_s));
}

void ExportTest::the_dialogs_start_in_one_remembered_folder_data() {
    QTest::addColumn<bool>("remembered");
    QTest::addColumn<bool>("documents");
    QTest::addColumn<QString>("wanted");
    QTest::newRow("the last folder") << true << true << u"last"_s;
    QTest::newRow("no last folder: Documents") << false << true << u"home/Documents"_s;
    // The suggested file beside a Documents folder that is not there
    // could not be written.
    QTest::newRow("neither: home") << false << false << u"home"_s;
}

void ExportTest::the_dialogs_start_in_one_remembered_folder() {
    QFETCH(bool, remembered);
    QFETCH(bool, documents);
    QFETCH(QString, wanted);
    QTemporaryDir place;
    const QDir root(place.path());
    root.mkpath(u"home"_s);
    root.mkpath(u"last"_s);
    if (documents) root.mkpath(u"home/Documents"_s);
    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", root.filePath(u"home"_s).toUtf8());
    qputenv("XDG_CONFIG_HOME", root.filePath(u"home/.config"_s).toUtf8());

    TestWindow w;
    if (remembered) korvane_pc::remember_dialog_folder(w.app.settings(), root.filePath(u"last/proxies.txt"_s));
    const QString folder = korvane_pc::dialog_folder(w.app.settings());
    // Chosen in "Mở file...", a file's folder is where the export starts.
    QFile list(root.filePath(u"home/list.txt"_s));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("127.0.0.1:8080\n");
    list.close();
    w.app.list_import().choose_list_file = [&] { return list.fileName(); };
    w.app.list_import().on_open_list_file();
    const QString after_open = korvane_pc::dialog_folder(w.app.settings());
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", config);

    QCOMPARE(folder, root.filePath(wanted));
    QCOMPARE(after_open, root.filePath(u"home"_s));
}

QTEST_MAIN(ExportTest)
#include "export_test.moc"
