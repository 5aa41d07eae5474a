/*
 * Drives the program's real main window against a fake system proxy platform and checks what a
 * user would see: what survives a restart, how readable both looks are, what the proxy line says,
 * and how the tray menu and the About box behave. Tests about a restart hold one temporary program
 * directory and build a second window after the first has closed, so the settings file is what
 * links the two. The look belongs to the whole application and outlives a window, so a test that
 * switches it holds a guard that puts the light look back. Palette and activation changes arrive
 * through the event loop, hence the waits before colours or refreshed texts are compared.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include "app/desktop/desktop_shell.h"
#include "app/desktop/ui_colours.h"
#include "tests/app/app_test_support.h"

using korvane::testing::read_file;
using korvane::testing::TempProgramDir;
using korvane_pc::ui_colours;
using namespace korvane_pc::testing;

namespace {

// Looks through all descendants by object name and gives null when none matches. Callers that
// dereference the result at once depend on the name being right.
QAction* action(const QWidget& root, const char* name) { return root.findChild<QAction*>(to_qstring(name)); }

double contrast(const QColor& a, const QColor& b) { return korvane_pc::contrast_ratio(a, b); }

// The application's palette reaches the widgets through posted events (a
// hidden one with a style sheet once it is shown).
bool dark_everywhere(const QWidget& root, bool dark) {
    // The root is judged first, then its visible descendants. Hidden ones are skipped because
    // their palette may still be the previous look's, which would keep a waiting caller from ever
    // seeing true.
    if (korvane_pc::is_dark(root.palette()) != dark) return false;
    const auto children = root.findChildren<QWidget*>();
    return std::all_of(children.begin(), children.end(), [dark](const QWidget* child) {
        return !child->isVisible() || korvane_pc::is_dark(child->palette()) == dark;
    });
}

// The controls that switch the system proxy off: "enabled" or "disabled"
// when they agree, else each one's state.
QString off_switches(const TestWindow& w) {
    // The order matches the three places in the mixed-state text below.
    const bool states[] = {w.button("disable_proxy_button")->isEnabled(),
                           w.button("manual_disable_button")->isEnabled(),
                           action(w.root, "tray_disable_proxy_action")->isEnabled()};
    if (std::all_of(std::begin(states), std::end(states), [](bool on) { return on; })) return u"enabled"_s;
    if (std::none_of(std::begin(states), std::end(states), [](bool on) { return on; })) return u"disabled"_s;
    // A mixed state equals neither word the tests compare with, so the comparison fails and its
    // message tells which control differs.
    return u"Disable Proxy %1, Manual Disable %2, tray %3"_s.arg(states[0]).arg(states[1]).arg(states[2]);
}

// The look is the application's: every test leaves it light.
struct LightAfter {
    // Runs on early returns too, since a failing QVERIFY leaves the test by `return`. The guard
    // has to be declared after the window and its app: it is then destroyed before them, while the
    // action still exists and can still act.
    ~LightAfter() {
        if (auto* light = action(root, "theme_light_action")) light->trigger();
    }
    const QWidget& root;
};

// A window shown, changed by `change` and closed, as a user leaves it.
void run_and_close(const std::shared_ptr<FakeSystemProxyPlatform>& platform,
                   const std::function<void(QWidget&, KorvanePCApp&)>& change) {
    // The root is declared before the app and so outlives it. Both are gone when this function
    // returns, which leaves the caller free to read the settings file or open the next window.
    QWidget root;
    KorvanePCApp app(&root, platform);
    root.show();
    // A failure here or in a QVERIFY below returns from this helper alone. The test is recorded as
    // failed, but its caller carries on with the next statement.
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    change(root, app);
    QVERIFY(root.close());
}

}  // namespace

// QtTest runs the private slots in the order declared. A slot whose name ends in `_data` is no
// test itself: it supplies the rows for the slot of the same name without the ending, so the two
// must be renamed together.
class DesktopTest : public QObject {
    Q_OBJECT

private slots:
    void the_window_reopens_as_it_was_closed_data();
    void the_window_reopens_as_it_was_closed();
    void a_window_off_every_screen_comes_back_on_the_main_screen();
    void texts_read_at_a_glance_in_both_looks_data();
    void texts_read_at_a_glance_in_both_looks();
    void a_selected_row_keeps_its_colours_readable_data();
    void a_selected_row_keeps_its_colours_readable();
    void check_boxes_and_radio_buttons_show_in_both_looks_data();
    void check_boxes_and_radio_buttons_show_in_both_looks();
    void buttons_leave_room_around_their_texts_data();
    void buttons_leave_room_around_their_texts();
    void the_dark_look_is_chosen_kept_and_left();
    void the_system_proxy_is_shown_as_it_is_data();
    void the_system_proxy_is_shown_as_it_is();
    void the_system_proxy_is_read_again_after_switches_and_when_the_window_comes_back();
    void the_tray_menu_disables_the_proxy();
    void about_names_the_versions_and_the_licences();
    void without_a_tray_nothing_hides_and_quit_closes();
};

// The column name given here has to be the variable name used in QFETCH, or the fetch fails at run
// time.
void DesktopTest::the_window_reopens_as_it_was_closed_data() { add_flag_rows("maximised", "normal", "maximised"); }

void DesktopTest::the_window_reopens_as_it_was_closed() {
    QFETCH(bool, maximised);
    // Declared first so that it lasts through both windows: the second one can only find the state
    // that the first one left in this directory.
    TempProgramDir dir;
    const auto platform = std::make_shared<FakeSystemProxyPlatform>();
    run_and_close(platform, [maximised](QWidget& root, KorvanePCApp& app) {
        // The choices made here differ from a fresh window's, so finding them again means they
        // were stored. The size is set before maximising, so that the window is never sized after
        // it has been maximised.
        root.resize(900, 560);
        if (maximised) root.showMaximized();
        tab_area(app)->setCurrentWidget(app.tab_list);
        app.var_list_format->setCurrentIndex(2);
        app.var_list_proto->setCurrentIndex(1);
        app.var_api_token->setText(u"tok-never-in-the-ini"_s);
        action(root, "minimise_to_tray_action")->setChecked(true);
    });
    const std::string ini = read_file(dir.file("korvane_pc.ini"));
    // Without this check an absent or empty file would let the token check below pass for nothing.
    QVERIFY(!ini.empty());
    QVERIFY(!contains(ini, "tok-never-in-the-ini"));

    // This window is never shown. Its size, state, tab and choices must therefore already be in
    // place when the app's constructor returns.
    QWidget root;
    KorvanePCApp app(&root, platform);
    QCOMPARE(root.windowState().testFlag(Qt::WindowMaximized), maximised);
    // A maximised window's size depends on the screen, so only the normal row can expect exact
    // figures.
    if (!maximised) QCOMPARE(root.size(), QSize(900, 560));
    QCOMPARE(tab_area(app)->currentWidget(), app.tab_list);
    QCOMPARE(app.var_list_format->currentIndex(), 2);
    QCOMPARE(app.var_list_proto->currentIndex(), 1);
    QVERIFY(action(root, "minimise_to_tray_action")->isChecked());
    // Left untouched in the first run, as was the look: restoring the neighbouring tray option
    // must not switch this one on.
    QVERIFY(!action(root, "close_to_tray_action")->isChecked());
    QVERIFY(action(root, "theme_system_action")->isChecked());
}

void DesktopTest::a_window_off_every_screen_comes_back_on_the_main_screen() {
    TempProgramDir dir;
    const auto platform = std::make_shared<FakeSystemProxyPlatform>();
    // Where a screen that is no longer there used to be.
    run_and_close(platform, [](QWidget& root, KorvanePCApp&) { root.move(20000, 15000); });
    QWidget root;
    KorvanePCApp app(&root, platform);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    // The frame only has to overlap the usable part of the main screen, not lie wholly inside it.
    // A window still at 20000, 15000 would fail on any screen that does not reach that far.
    QVERIFY(root.frameGeometry().intersects(QGuiApplication::primaryScreen()->availableGeometry()));
    // The first run moved the window without resizing it, so correcting the position must leave
    // the size alone.
    QCOMPARE(root.size(), QSize(1180, 680));
}

void DesktopTest::texts_read_at_a_glance_in_both_looks_data() { add_flag_rows("dark", "light", "dark"); }

void DesktopTest::texts_read_at_a_glance_in_both_looks() {
    QFETCH(bool, dark);
    // The ratio itself, on pairs whose figures are known.
    QVERIFY(qAbs(contrast(Qt::black, Qt::white) - 21) < 1e-6);
    // This grey lies just above the 4.5 limit used further down, so a slightly wrong formula would
    // show here before it let a poor colour pass there.
    QVERIFY(qAbs(contrast(QColor(0x76, 0x76, 0x76), Qt::white) - 4.54) < 0.01);
    // A colour on itself gives 1, the lowest ratio there is, as black on white gives 21, the
    // highest.
    QVERIFY(qAbs(contrast(QColor(0x77, 0x77, 0x77), QColor(0x77, 0x77, 0x77)) - 1) < 1e-6);
    TestWindow w;
    const LightAfter light{w.root};
    // Triggered even for the light row, so that the look does not depend on what the system or a
    // stored choice would give.
    action(w.root, dark ? "theme_dark_action" : "theme_light_action")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(dark_everywhere(w.root, dark), 60000);
    // Taken after the wait, and from the application rather than a widget: the pairs below are
    // built from the palette now in force.
    const QPalette palette = QApplication::palette();
    QCOMPARE(korvane_pc::is_dark(palette), dark);
    const korvane_pc::UiColours& colours = ui_colours(dark);

    struct Pair {
        const char* what;
        QColor text;
        QColor background;
    };
    const QColor window = palette.color(QPalette::Window);
    const QColor base = palette.color(QPalette::Base);
    const QColor alternate = palette.color(QPalette::AlternateBase);
    const QColor in_use = colours.using_background;
    // Live, Die and the action labels are each measured on three backgrounds, because the same
    // text colour may land on an ordinary row, an alternate row or the row in use. A colour that
    // is clear on one can be too faint on another.
    const Pair pairs[] = {
        {"[OK] status", colours.status_ok, window},
        {"[FAIL] status", colours.status_fail, window},
        {"[CALL], [INFO] status", colours.status_other, window},
        {"text of the row in use", palette.color(QPalette::Text), in_use},
        {"Live", colours.live, base},
        {"Live, other rows", colours.live, alternate},
        {"Live in the row in use", colours.live, in_use},
        {"Die", colours.die, base},
        {"Die, other rows", colours.die, alternate},
        {"Die in the row in use", colours.die, in_use},
        {"action labels", colours.action_label, base},
        {"action labels, other rows", colours.action_label, alternate},
        {"action labels in the row in use", colours.action_label, in_use},
    };
    // The light look's own palette is the platform's, as it always was; the
    // dark one is this program's.
    const Pair dark_palette_pairs[] = {
        {"selected row", palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight)},
        {"window text", palette.color(QPalette::WindowText), window},
        {"field text", palette.color(QPalette::Text), base},
        {"button text", palette.color(QPalette::ButtonText), palette.color(QPalette::Button)},
        {"greyed-out text", palette.color(QPalette::Disabled, QPalette::WindowText), window},
    };
    std::vector<Pair> all(std::begin(pairs), std::end(pairs));
    if (dark) all.insert(all.end(), std::begin(dark_palette_pairs), std::end(dark_palette_pairs));
    // 4.5:1 is the usual accessibility minimum for text of normal size. The first pair below it
    // ends the test, with both colours and the measured ratio in the message: 4.54 passes, 4.48
    // does not.
    for (const Pair& pair : all) {
        const double ratio = contrast(pair.text, pair.background);
        QVERIFY2(ratio >= 4.5,
                 qPrintable(u"%1: %2 on %3 is %4:1"_s
                                .arg(QString::fromUtf8(pair.what), pair.text.name(), pair.background.name())
                                .arg(ratio, 0, 'f', 2)));
    }

    // What the table and the status line use in this look.
    w.add_row(manual_row(u"127.0.0.1"_s, u"1"_s));
    w.add_row(manual_row(u"127.0.0.1"_s, u"2"_s));
    w.app._update_row(w.iid(0), {{"live", std::string("Live")}});
    w.app._update_row(w.iid(1), {{"live", std::string("Die")}});
    w.mark(0);
    // Asks the model directly, so these checks cover the colours it hands out. How a delegate then
    // paints them is the business of the selected-row test.
    const auto cell = [&](int row, int column, int role) {
        return w.app.table().model()->index(row, column).data(role);
    };
    QCOMPARE(cell(0, ProxyTableModel::Live, Qt::ForegroundRole).value<QColor>(), colours.live);
    QCOMPARE(cell(1, ProxyTableModel::Live, Qt::ForegroundRole).value<QColor>(), colours.die);
    // The address cell names no text colour even in the row in use, so the palette's own text
    // colour applies. That is why the pairs above measure it on that row's background.
    QVERIFY(!cell(0, ProxyTableModel::Ip, Qt::ForegroundRole).isValid());
    QCOMPARE(cell(0, ProxyTableModel::Ip, Qt::BackgroundRole).value<QColor>(), colours.using_background);
    // INFO and CALL share one colour on purpose here, so the four prefixes cover the three status
    // colours.
    const std::pair<const char*, QColor> statuses[] = {{"OK", colours.status_ok},
                                                       {"FAIL", colours.status_fail},
                                                       {"INFO", colours.status_other},
                                                       {"CALL", colours.status_other}};
    for (const auto& [prefix, colour] : statuses) {
        w.app._status(prefix, "x");
        // Read straight after the call: the label's palette must be changed by then, without a
        // turn of the event loop.
        QCOMPARE(w.app.var_status->palette().color(QPalette::WindowText), colour);
    }
}

void DesktopTest::a_selected_row_keeps_its_colours_readable_data() { add_flag_rows("dark", "light", "dark"); }

// Paints single cells into images and compares them with what `table_cell_colours` promises for
// the same input. The promised colours are also measured for contrast, so a delegate that ignores
// them and a promise that is itself unreadable both fail.
void DesktopTest::a_selected_row_keeps_its_colours_readable() {
    QFETCH(bool, dark);
    TestWindow w;
    const LightAfter light{w.root};
    action(w.root, dark ? "theme_dark_action" : "theme_light_action")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(dark_everywhere(w.root, dark), 60000);
    // Four rows, each with a part below: 0 is Live, 1 is Die, 2 stays plain, and 3 is both Live
    // and in use. The row numbers in `kinds` depend on this.
    for (const char* port : {"1", "2", "3", "4"}) w.add_row(manual_row(u"127.0.0.1"_s, to_qstring(port)));
    w.app._update_row(w.iid(0), {{"live", std::string("Live")}});
    w.app._update_row(w.iid(1), {{"live", std::string("Die")}});
    w.app._update_row(w.iid(3), {{"live", std::string("Live")}});
    w.mark(3);

    QTableView* tree = w.app.tree;
    // The table's own palette rather than the application's, since this is what its cells are
    // painted with.
    const QPalette palette = tree->palette();
    const korvane_pc::UiColours& colours = ui_colours(dark);
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    struct Kind {
        const char* what;
        int row;
        int column;
        QColor background;
        QColor text;
    };
    // The order matters: the frame check at the end takes entry 4, the plain address cell of the
    // row in use, by its number.
    const Kind kinds[] = {
        {"plain", 2, ProxyTableModel::Ip, base, text},
        {"Live", 0, ProxyTableModel::Live, base, colours.live},
        {"Die", 1, ProxyTableModel::Live, base, colours.die},
        {"action labels", 2, ProxyTableModel::Actions, base, colours.action_label},
        {"in use", 3, ProxyTableModel::Ip, colours.using_background, text},
        {"Live in use", 3, ProxyTableModel::Live, colours.using_background, colours.live},
    };
    struct State {
        const char* what;
        bool selected;
        bool active;
    };
    // The order matters here too: index 0 is the unselected cell that indexes 1 and 2, selected in
    // an active and in an inactive window, are compared with.
    const State states[] = {{"", false, true}, {", selected", true, true}, {", selected, inactive", true, false}};

    // A cell as the table's own delegate paints it: its background is the
    // colour most of its pixels have, its text must show in its own colour.
    const auto paint = [&](const Kind& kind, const State& state) {
        const QModelIndex index = tree->model()->index(kind.row, kind.column);
        QStyleOptionViewItem option;
        // Supplies the font, palette and direction of the viewport. The rectangle and state it
        // also sets are replaced below.
        option.initFrom(tree->viewport());
        option.widget = tree;
        // Moved to the origin because the image is just one cell large. With the cell's place in
        // the table, painting would fall outside it.
        option.rect = QRect(QPoint(0, 0), tree->visualRect(index).size());
        // Assigned afresh rather than added to, so that real focus, hover or activation of the
        // test window cannot leak into the picture. Only the flags from `state` vary.
        option.state = QStyle::State_Enabled;
        option.state.setFlag(QStyle::State_Active, state.active);
        option.state.setFlag(QStyle::State_Selected, state.selected);
        QImage image(option.rect.size(), QImage::Format_RGB32);
        // The view has filled its viewport with the base colour.
        image.fill(base);
        QPainter painter(&image);
        tree->itemDelegate(index)->paint(&painter, option, index);
        // Painting must be finished before the image is handed out.
        painter.end();
        return image;
    };
    const auto most_common = [](const QImage& image) {
        // Counts how often each pixel value occurs. The image needs at least one pixel, since the
        // largest entry is dereferenced without a check. Text and frame cover less of a cell than
        // its background, so the largest count is the background.
        std::map<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
        }
        return QColor(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                          return a.second < b.second;
                      })->first);
    };
    // Smoothed glyph edges are blends, so a pixel counts as ink when its three channel differences
    // add up to 60 or less. For black ink, (20, 20, 20) gives 60 and counts, while (21, 20, 20)
    // gives 61 and does not.
    const auto has_ink = [](const QImage& image, const QColor& ink) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) +
                        std::abs(c.blue() - ink.blue()) <=
                    60)
                    return true;
            }
        }
        return false;
    };

    // Collected rather than checked one by one, so that a single run reports every combination
    // that is wrong.
    QStringList failures;
    std::map<std::pair<int, int>, QColor> drawn;  // (row, state) -> background
    for (const Kind& kind : kinds) {
        for (int s = 0; s < 3; ++s) {
            const State& state = states[s];
            const QString what = QString::fromUtf8(kind.what) + QString::fromUtf8(state.what);
            const korvane_pc::CellColours expected =
                korvane_pc::table_cell_colours(palette, kind.background, kind.text, state.selected, state.active);
            const QImage image = paint(kind, state);
            const QColor background = most_common(image);
            // The key holds whether the row is in use, not which kind it was. The first four kinds
            // therefore write to the same entry and the last two to another, which works because
            // the kinds in each group start from one background.
            drawn[{kind.row == 3, s}] = background;
            // Compared as 8-bit values, since that is all a painted pixel can carry.
            if (background.rgb() != expected.background.rgb()) {
                failures << u"%1: background %2, not %3"_s.arg(what, background.name(),
                                                               expected.background.name());
            }
            if (!has_ink(image, expected.text)) failures << u"%1: no text in %2"_s.arg(what, expected.text.name());
            const double ratio = contrast(expected.text, expected.background);
            if (ratio < 4.5) {
                failures << u"%1: %2 on %3 is %4:1"_s.arg(what, expected.text.name(), expected.background.name())
                                .arg(ratio, 0, 'f', 2);
            }
        }
    }
    // The selection shows, active or not: as a tint, and on the row in use
    // also as a frame, the row in use staying apart from the others.
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    // Two separate demands on each selected state. An ordinary row must differ from its unselected
    // self by a contrast of at least 1.15, where 1 would be no difference. The row in use must
    // differ from an ordinary selected row by a channel sum of at least 30, which also catches a
    // change of hue at equal brightness.
    for (const int s : {1, 2}) {
        if (contrast(drawn[{false, s}], drawn[{false, 0}]) < 1.15)
            failures << u"selection hardly seen: %1 on %2"_s.arg(drawn[{false, s}].name(),
                                                                 drawn[{false, 0}].name());
        if (distance(drawn[{true, s}], drawn[{false, s}]) < 30)
            failures << u"selected row in use like any other: %1, %2"_s.arg(drawn[{true, s}].name(),
                                                                            drawn[{false, s}].name());
        // Painted again because the loop above kept only backgrounds. Any pixel close to the
        // highlight colour counts as the frame.
        if (!has_ink(paint(kinds[4], states[s]), highlight)) failures << u"selected row in use has no frame"_s;
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u"\n"_s)));
}

void DesktopTest::check_boxes_and_radio_buttons_show_in_both_looks_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("radio");
    QTest::addColumn<bool>("enabled");
    for (const bool dark : {false, true}) {
        for (const bool radio : {false, true}) {
            for (const bool enabled : {true, false}) {
                // Two looks, two kinds and two states make eight rows, named like "dark, radio
                // button, disabled" or just "light, check box".
                QTest::addRow("%s, %s%s", dark ? "dark" : "light", radio ? "radio button" : "check box",
                              enabled ? "" : ", disabled")
                    << dark << radio << enabled;
            }
        }
    }
}

void DesktopTest::check_boxes_and_radio_buttons_show_in_both_looks() {
    QFETCH(bool, dark);
    QFETCH(bool, radio);
    QFETCH(bool, enabled);
    TestWindow w;
    const LightAfter light{w.root};
    action(w.root, dark ? "theme_dark_action" : "theme_light_action")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(dark_everywhere(w.root, dark), 60000);

    // An unchecked one beside the window's own controls: what shows of its
    // indicator (border or fill) stands out from the window at 3:1.
    std::unique_ptr<QAbstractButton> button;
    // The window is its parent, yet the pointer owns it. It is declared after the window, so it is
    // deleted first and takes itself off the parent's list, which prevents a second deletion.
    if (radio) {
        button = std::make_unique<QRadioButton>(u"Một"_s, &w.root);
    } else {
        button = std::make_unique<QCheckBox>(u"Một"_s, &w.root);
    }
    button->setEnabled(enabled);
    // A child added to a window that is already visible stays hidden until shown itself.
    button->show();
    const QColor base = QApplication::palette().color(QPalette::Active, QPalette::Base);
    // The new button gets its palette later than the window did, so the earlier wait does not
    // cover it. Grabbing sooner could picture it in the wrong colours.
    QTRY_VERIFY(button->palette().color(QPalette::Active, QPalette::Base) == base);
    QStyleOptionButton option;
    option.initFrom(button.get());
    // The style decides where the indicator sits. Only that part is grabbed, or the contrast of
    // the label's text would make the check pass by itself.
    const QRect indicator = button->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button.get());
    const QColor window = w.root.palette().color(QPalette::Window);
    const QImage image = button->grab(indicator).toImage();
    // Starts at 1, the lowest possible ratio, and keeps the strongest pixel: either a clear border
    // or a clear fill is enough.
    double best = 1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) best = std::max(best, contrast(image.pixelColor(x, y), window));
    }
    // A disabled indicator may be fainter, but at 1.5:1 it must still be there to see.
    if (!enabled) {
        QVERIFY2(best >= 1.5, qPrintable(u"greyed out at %1:1"_s.arg(best, 0, 'f', 2)));
    } else {
        QVERIFY2(best >= 3, qPrintable(u"%1:1 on %2"_s.arg(best, 0, 'f', 2).arg(window.name())));
    }
}

void DesktopTest::buttons_leave_room_around_their_texts_data() { add_flag_rows("dark", "light", "dark"); }

void DesktopTest::buttons_leave_room_around_their_texts() {
    QFETCH(bool, dark);
    TestWindow w;
    const LightAfter light{w.root};
    action(w.root, dark ? "theme_dark_action" : "theme_light_action")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(dark_everywhere(w.root, dark), 60000);
    QStringList failures;
    int seen = 0;
    for (QPushButton* button : w.root.findChildren<QPushButton*>()) {
        // A button without text has nothing to leave room around.
        if (button->text().isEmpty()) continue;
        ++seen;
        // What the button asks for: the layouts give it at least that.
        const int room = button->sizeHint().width() -
                         button->fontMetrics().horizontalAdvance(QString(button->text()).remove(u'&'));
        // At least 10 pixels on each side. A hint of 100 with a text of 75 leaves 25 and passes; a
        // text of 81 leaves 19 and is reported. The "&" marks are taken out before measuring
        // because they are not drawn as letters.
        if (room < 2 * 10) failures << u"%1: %2 px beside its text"_s.arg(button->objectName()).arg(room);
    }
    // Guards against a loop that found no buttons and so had nothing to report.
    QVERIFY(seen > 5);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u", "_s)));
}

void DesktopTest::the_dark_look_is_chosen_kept_and_left() {
    TempProgramDir dir;
    // Noted before any window exists, as the state to which the light look must return at the end.
    // This relies on earlier tests having left the application light.
    const QString light_style = QApplication::style()->name();
    const QPalette light_palette = QApplication::palette();
    {
        QWidget root;
        KorvanePCApp app(&root, std::make_shared<FakeSystemProxyPlatform>());
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        // Following the system off Windows is the light look, as it was.
        QVERIFY(!app.desktop().theme().dark());
        QCOMPARE(QApplication::style()->name(), light_style);

        action(root, "theme_dark_action")->trigger();
        QVERIFY(app.desktop().theme().dark());
        QCOMPARE(QApplication::style()->name(), u"fusion"_s);
        QTRY_VERIFY_WITH_TIMEOUT(dark_everywhere(root, true), 60000);
        // The window as drawn: a dark background behind the table and the
        // status line in the dark look's teal.
        const QImage shot = root.grab().toImage();
        // No rows were added, so the middle of the table's viewport is bare background. The point
        // is converted to window coordinates because the picture is of the whole window.
        const QPoint empty_table = app.tree->viewport()->mapTo(&root, app.tree->viewport()->rect().center());
        QVERIFY2(shot.pixelColor(empty_table).lightness() < 64, qPrintable(shot.pixelColor(empty_table).name()));
        // Lightness runs from 0 to 255, so below 64 is the darkest quarter. The point near the
        // corner belongs to the window itself rather than to the table.
        QVERIFY(shot.pixelColor(2, 2).lightness() < 64);
        QCOMPARE(app.var_status->palette().color(QPalette::WindowText), ui_colours(true).status_other);
        QVERIFY(root.close());
    }
    // Chosen once, kept for the next start.
    QWidget root;
    KorvanePCApp app(&root, std::make_shared<FakeSystemProxyPlatform>());
    // Needed in this second half only, where the light look is due to return. The guard still does
    // so if a check fails before the action below is reached.
    const LightAfter light{root};
    // Asked before the window is shown: the stored choice must be applied while the app is being
    // constructed.
    QVERIFY(app.desktop().theme().dark());
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    QTRY_VERIFY_WITH_TIMEOUT(dark_everywhere(root, true), 60000);
    QVERIFY(action(root, "theme_dark_action")->isChecked());

    action(root, "theme_light_action")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(dark_everywhere(root, false), 60000);
    // Leaving the dark look has to undo the change of style as well as the colours, or light
    // widgets would go on being drawn by Fusion.
    QCOMPARE(QApplication::style()->name(), light_style);
    QCOMPARE(QApplication::palette().color(QPalette::Window), light_palette.color(QPalette::Window));
    QCOMPARE(QApplication::palette().color(QPalette::Base), light_palette.color(QPalette::Base));
    // Written out rather than taken from `ui_colours`, so a change to the light look's colour is
    // noticed here.
    QCOMPARE(app.var_status->palette().color(QPalette::WindowText), QColor(u"#0b7285"_s));
}

void DesktopTest::the_system_proxy_is_shown_as_it_is_data() {
    QTest::addColumn<std::shared_ptr<FakeSystemProxyPlatform>>("platform");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("tooltip");
    // Whether the controls that switch it off are enabled.
    QTest::addColumn<bool>("switch_off");
    // Gives each row a fake of its own, set up before any window reads it, so that one row's
    // settings cannot reach another.
    const auto with = [](auto set_up) {
        auto fake = std::make_shared<FakeSystemProxyPlatform>();
        set_up(*fake);
        return fake;
    };
    // Both protocols name the same address, so it is shown once and without the prefixes.
    QTest::newRow("on") << with([](FakeSystemProxyPlatform& f) {
        f.set_setting(std::uint64_t{1}, std::string("http=10.0.0.5:3128;https=10.0.0.5:3128"));
    }) << u"System Proxy: 10.0.0.5:3128"_s
                        << u"Korvane \u2013 10.0.0.5:3128"_s << true;
    // The enabled flag decides, not the text: an address left behind by the last use must not be
    // shown as active. This is the one row where the controls are disabled.
    QTest::newRow("off, last address kept") << with([](FakeSystemProxyPlatform& f) {
        f.set_setting(std::uint64_t{0}, std::string("http=10.0.0.5:3128;https=10.0.0.5:3128"));
    }) << u"System Proxy: tắt"_s << u"Korvane \u2013 không dùng proxy"_s
                                            << false;
    // Only a proxy known to be off disables the controls. Where the state is unavailable or
    // unreadable, as here and in the next row, they stay usable.
    QTest::newRow("off Windows") << with([](FakeSystemProxyPlatform& f) { f.set_windows(false); })
                                 << u"System Proxy: chỉ có trên Windows"_s
                                 << u"Korvane \u2013 System Proxy chỉ có trên Windows"_s << true;
    QTest::newRow("cannot be read") << with([](FakeSystemProxyPlatform& f) {
        f.fail_open(korvane::KeyAccess::Read, "access denied");
    }) << u"System Proxy: không đọc được (access denied)"_s
                                    << u"Korvane \u2013 không đọc được System Proxy"_s << true;
    // The line break turns into a visible arrow so that the text stays on one line, while "&" and
    // "<b>" must come out as the characters they are.
    QTest::newRow("another program's text, controls escaped") << with([](FakeSystemProxyPlatform& f) {
        f.set_setting(std::uint64_t{1}, std::string("a&b:1\n<b>x</b>"));
    }) << u"System Proxy: a&b:1\u21B5<b>x</b>"_s << u"Korvane \u2013 a&b:1\u21B5<b>x</b>"_s
                                                              << true;
}

void DesktopTest::the_system_proxy_is_shown_as_it_is() {
    QFETCH(std::shared_ptr<FakeSystemProxyPlatform>, platform);
    QFETCH(QString, shown);
    QFETCH(QString, tooltip);
    QFETCH(bool, switch_off);
    TestWindow w(platform);
    QCOMPARE(system_proxy_label(w.app)->text(), shown);
    QCOMPARE(off_switches(w), switch_off ? u"enabled"_s : u"disabled"_s);
    // With automatic detection the label could take "<b>" for markup and swallow it.
    QCOMPARE(system_proxy_label(w.app)->textFormat(), Qt::PlainText);
    // The tray menu's line, its "&" no shortcut mark.
    QCOMPARE(action(w.root, "system_proxy_action")->text().replace(u"&&"_s, u"&"_s), shown);
    // This menu entry only informs, so it must not be clickable.
    QVERIFY(!action(w.root, "system_proxy_action")->isEnabled());
    QCOMPARE(w.app.desktop().tooltip(), tooltip);
    // Beside "Disable Proxy".
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    // Positions are read after the window is exposed, when the layout has placed both widgets.
    // They are relative to the parent, so comparing them takes for granted that both have the same
    // one.
    const QRect disable = w.button("disable_proxy_button")->geometry();
    const QRect label = system_proxy_label(w.app)->geometry();
    QVERIFY(label.left() > disable.right());
    // The vertical ranges only need to overlap: the same line, not the same height.
    QVERIFY(label.top() < disable.bottom() && label.bottom() > disable.top());
}

void DesktopTest::the_system_proxy_is_read_again_after_switches_and_when_the_window_comes_back() {
    auto fake = std::make_shared<FakeSystemProxyPlatform>();
    fake->set_setting(std::uint64_t{0}, std::string());
    TestWindow w(fake);
    w.root.show();
    // Waits for activation and not just exposure, because the later steps depend on this window
    // losing and regaining it.
    QVERIFY(QTest::qWaitForWindowActive(&w.root));
    QCOMPARE(system_proxy_label(w.app)->text(), u"System Proxy: tắt"_s);
    QCOMPARE(off_switches(w), u"disabled"_s);

    // Use on a row, with a real double-click.
    w.add_row(manual_row(u"127.0.0.1"_s, u"8080"_s));
    double_click_action(w.app, 0, 0, 2);
    // Compared without waiting: after a switch made by the program itself the line must be up to
    // date at once.
    QCOMPARE(system_proxy_label(w.app)->text(), u"System Proxy: 127.0.0.1:8080"_s);
    QCOMPARE(off_switches(w), u"enabled"_s);

    // Another program switches it while the window is in the background.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    fake->set_setting(std::uint64_t{1}, std::string("http=proxy.lan:3128;https=proxy.lan:3128"));
    // The fake has changed but the window has not come back yet, so the old address must still
    // stand. This shows that the later update is due to the return and not to something running in
    // between.
    QCOMPARE(system_proxy_label(w.app)->text(), u"System Proxy: 127.0.0.1:8080"_s);
    w.root.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.root));
    // The new reading follows activation through the event loop, so it is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(system_proxy_label(w.app)->text(), u"System Proxy: proxy.lan:3128"_s, 60000);
    // Only shown: the row keeps the mark that Use gave it.
    QVERIFY(w.marked(0));

    w.click("disable_proxy_button");
    QCOMPARE(system_proxy_label(w.app)->text(), u"System Proxy: tắt"_s);
    QCOMPARE(off_switches(w), u"disabled"_s);
    // The Manual tab's buttons too.
    w.app.var_m_host->setText(u"127.0.0.2"_s);
    w.app.var_m_port->setText(u"3128"_s);
    w.click("manual_use_button");
    QCOMPARE(system_proxy_label(w.app)->text(), u"System Proxy: 127.0.0.2:3128"_s);
    QCOMPARE(off_switches(w), u"enabled"_s);
    w.click("manual_disable_button");
    QCOMPARE(system_proxy_label(w.app)->text(), u"System Proxy: tắt"_s);
    QCOMPARE(off_switches(w), u"disabled"_s);

    // Switched off by another program, seen when the window comes back.
    w.click("manual_use_button");
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // The address stays while the flag goes to 0, as when a proxy is switched off but its text is
    // kept. The controls must follow the flag.
    fake->set_setting(std::uint64_t{0}, std::string("http=127.0.0.2:3128;https=127.0.0.2:3128"));
    w.root.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.root));
    QTRY_COMPARE_WITH_TIMEOUT(off_switches(w), u"disabled"_s, 60000);
}

void DesktopTest::the_tray_menu_disables_the_proxy() {
    auto fake = std::make_shared<FakeSystemProxyPlatform>();
    fake->set_setting(std::uint64_t{1}, std::string("http=127.0.0.1:8080;https=127.0.0.1:8080"));
    TestWindow w(fake);
    w.add_row(manual_row(u"127.0.0.1"_s, u"8080"_s));
    // The mark is set so that its removal can be seen after the click.
    w.mark(0);

    // The menu as the tray opens it, its item clicked.
    QMenu* menu = w.app.desktop().tray_menu();
    QAction* disable = action(w.root, "tray_disable_proxy_action");
    // `popup` returns at once, where `exec` would block the test until the menu closed.
    menu->popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // The item's rectangle is in the menu's own coordinates, and is only dependable once the menu
    // has been laid out and shown.
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(disable).center());

    QTRY_COMPARE_WITH_TIMEOUT(w.status(), u"[OK] Đã tắt System Proxy."_s, 60000);
    // Looks past the window at the stored setting: a message alone would not prove that the proxy
    // was switched off.
    QCOMPARE(fake->value("ProxyEnable"), std::optional<korvane::RegistryValue>(std::uint64_t{0}));
    QVERIFY(!w.marked(0));
    QCOMPARE(system_proxy_label(w.app)->text(), u"System Proxy: tắt"_s);
}

void DesktopTest::about_names_the_versions_and_the_licences() {
    TestWindow w;
    w.root.show();
    action(w.root, "about_action")->trigger();
    QMessageBox* box = w.app.desktop().about_box();
    // The action returns while the box is still open, so the test can go on to inspect it.
    QVERIFY(box != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QCOMPARE(box->windowTitle(), u"Giới thiệu Korvane PC Client"_s);
    const QString text = box->text();
    QVERIFY2(text.startsWith(u"Korvane PC Client 0."_s), qPrintable(text));
    // Compared with the Qt library running now, not with the headers the test was built against.
    QVERIFY2(text.contains(u"Qt "_s + QString::fromLatin1(qVersion())), qPrintable(text));
    QVERIFY2(text.contains(u"libcurl/"_s), qPrintable(text));
    QVERIFY2(text.contains(u"Giấy phép"_s), qPrintable(text));
    // Asked again, the same box comes forward.
    action(w.root, "about_action")->trigger();
    // The same pointer as before: a second request must not stack another box on the first.
    QCOMPARE(w.app.desktop().about_box(), box);
    box->close();
    // Once closed, the box must no longer be handed out. Its release may take a turn of the event
    // loop, hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(w.app.desktop().about_box() == nullptr, 60000);
}

void DesktopTest::without_a_tray_nothing_hides_and_quit_closes() {
    TempProgramDir dir;
    // Both switched on in the file: without a tray they change nothing.
    korvane::testing::write_file(dir.file("korvane_pc.ini"),
                                 "[tray]\nminimise_to_tray=true\nclose_to_tray=true\n");
    {
        QWidget root;
        KorvanePCApp app(&root, std::make_shared<FakeSystemProxyPlatform>());
        // Everything below rests on the app having no tray icon, so this is settled first.
        QVERIFY(app.desktop().tray() == nullptr);
        // The choice is left out of the menu as well, since it would have no effect here.
        QVERIFY(!app.desktop().help_button()->menu()->actions().contains(action(root, "close_to_tray_action")));
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        root.showMinimized();
        // Lets the window deal with the change of state, which is when it would hide if it did so.
        QCoreApplication::processEvents();
        // Qt counts a minimised window as visible, so false here would mean that it had been
        // hidden, with no tray icon to bring it back.
        QVERIFY(root.isVisible());
        QVERIFY(root.close());
        QVERIFY(!root.isVisible());
    }
    {
        QWidget root;
        KorvanePCApp app(&root, std::make_shared<FakeSystemProxyPlatform>());
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        // A size unlike the usual one, so that finding it again below proves that quitting stored
        // it.
        root.resize(1000, 600);
        action(root, "quit_action")->trigger();
        QVERIFY(!root.isVisible());
    }
    QWidget root;
    KorvanePCApp app(&root, std::make_shared<FakeSystemProxyPlatform>());
    // Quitting from the menu must save the window just as closing it does.
    QCOMPARE(root.size(), QSize(1000, 600));
}

// Supplies `main` with an application object and runs the slots. The include after it is needed
// because a Q_OBJECT class defined in a .cpp file has its meta-object code compiled along with it.
QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
