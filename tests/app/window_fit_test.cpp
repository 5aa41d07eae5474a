// The window on a laptop screen: how narrow it may be made, and what every
// page still shows at that width.
#include <chrono>
#include <cstdlib>
#include <span>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QToolTip>
#include <QtTest>

#include "app/checks_strip/check_strip.h"
#include "app/korvane_pc_app.h"
#include "app/settings/setting_keys.h"
#include "app/table/proxy_columns.h"
#include "app/table/proxy_table_delegate.h"
#include "client/proxy_list_answer.h"
#include "rows/row_rules.h"
#include "tests/app/app_test_support.h"
#include "tests/support/temp_program_dir.h"
#include "tools/demo_service/demo_catalog.h"

using namespace korvane_pc::testing;

namespace {

constexpr int kLaptopWidth = 760;

// The room a button's label takes: its words without the Alt marker, its
// icon, and a few pixels each side so that the text does not touch the edge.
int label_width(const QPushButton& button) {
    int width = button.fontMetrics().horizontalAdvance(korvane_pc::shown_text(button.text())) + 8;
    if (!button.icon().isNull()) width += button.iconSize().width() + 4;
    return width;
}

void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The demo service's list, as a load writes it into the table.
void load_demo_list(KorvanePCApp& app) {
    korvane_pc::RowBuffer rows;
    for (const auto& proxy : korvane::demo::sample_proxies({{40001, 40002}, 40003})) {
        const korvane::Json item = korvane::demo::list_item(proxy);
        const auto fields = korvane_client::proxy_item_fields(item);
        const korvane_pc::ListedProxy listed{*fields.order_id, *fields.ip,       *fields.port,
                                             *fields.protocol, *fields.username, *fields.password,
                                             *fields.proxyType};
        rows.add([&listed](korvane_pc::RowWriter& row) { korvane_pc::fill_row(listed, row); });
    }
    app.table().apply_loaded_list(std::move(rows));
}

// The least width at which a column shows its heading and every cell
// whole: their words and the margins the style draws around them.
int whole_width(const KorvanePCApp& app, int column) {
    const QHeaderView* header = app.tree->horizontalHeader();
    const QString heading = QString::fromUtf8(korvane_pc::kProxyColumns[static_cast<std::size_t>(column)].heading);
    int widest = header->fontMetrics().horizontalAdvance(heading) +
                 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const int margin = 2 * (app.tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, app.tree) + 1);
    const QAbstractItemModel* rows = app.tree->model();
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QString cell = rows->index(row, column).data().toString();
        widest = std::max(widest, app.tree->fontMetrics().horizontalAdvance(cell) + margin);
    }
    return widest;
}

// Rows on which each action ends at once with a text of its own, before
// anything is sent or switched: the port is not a number, the type not
// Rotate.
const QStringList kActionTexts = {
    QString::fromUtf8("[FAIL] Không set được System Proxy: port không phải số nguyên: \"x\""),
    QString::fromUtf8("[FAIL] Proxy này không hỗ trợ Rotate."),
    QString::fromUtf8("[FAIL] Proxy 127.0.0.1:x => DIE (port không hợp lệ)."),
};
// Their tooltips, the single-click setting on.
const QStringList kActionTips = {
    QString::fromUtf8("Nhấp để dùng proxy này"),
    QString::fromUtf8("Nhấp để đổi IP của proxy này (Rotate)"),
    QString::fromUtf8("Nhấp để kiểm tra proxy này còn sống không"),
};
QStringList failing_row(const QString& actions) {
    return {u"MANUAL"_s, u"127.0.0.1"_s, u"x"_s, u"http"_s, u"Manual"_s, {}, {}, {}, {}, {}, actions};
}

}  // namespace

class WindowFitTest : public QObject {
    Q_OBJECT

private slots:
    void actions_give_way_first_data();
    void actions_give_way_first();
    void fits_a_laptop_screen();
    void headings_are_whole_or_gone_data();
    void headings_are_whole_or_gone();
    void the_border_above_the_table_is_remembered();
    void first_start_fits_the_screen();
    void token_and_manual_forms_fit_any_width_data();
    void token_and_manual_forms_fit_any_width();
    void every_row_gives_way();
    void every_page_shows_its_commands_at_laptop_width();
    void a_running_batch_keeps_the_window_narrow();
    void a_remembered_geometry_is_fitted_to_the_screen_data();
    void a_remembered_geometry_is_fitted_to_the_screen();
};

void WindowFitTest::actions_give_way_first_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("rotating");
    QTest::addColumn<QStringList>("fixed");
    const QStringList whole = {u"[Use]"_s, u"[Rotate]"_s, u"[Check]"_s};
    const QStringList short_form = {u"[U]"_s, u"[R]"_s, u"[C]"_s};
    QTest::newRow("760") << kLaptopWidth << short_form << QStringList{u"[U]"_s, u"[C]"_s};
    QTest::newRow("900") << 900 << whole << QStringList{u"[Use]"_s, u"[Check]"_s};
    QTest::newRow("1180") << 1180 << whole << QStringList{u"[Use]"_s, u"[Check]"_s};
}

// At narrow widths the Actions column gives way before what tells one proxy
// from another, its labels in their short form; a click runs the label
// drawn where it lands.
void WindowFitTest::actions_give_way_first() {
    QFETCH(int, width);
    QFETCH(QStringList, rotating);
    QFETCH(QStringList, fixed);
    TestWindow w;
    load_demo_list(w.app);
    w.add_row(failing_row(u"[Use]   [Rotate]   [Check]"_s));
    w.add_row(failing_row(u"[Use]   [Check]"_s));
    const int rows = w.rows();
    w.app.settings().set(korvane_pc::setting::kSingleClickActions, true);
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    w.root.resize(width, w.root.height());
    QTRY_COMPARE(w.root.width(), width);
    QTRY_COMPARE(w.headings()->length(), w.app.tree->viewport()->width());

    QWidget* viewport = w.app.tree->viewport();
    const std::vector<std::pair<int, QStringList>> cases = {{rows - 2, rotating}, {rows - 1, fixed}};
    for (const auto& [row, labels] : cases) {
        const QRect box = cell_box(w.app, row, ProxyTableModel::Actions);
        const QModelIndex index = shown_index(w.app, row, ProxyTableModel::Actions);
        QCOMPARE(korvane_pc::ProxyTableDelegate::shown_labels(index.data().toString(), box.width(),
                                                              w.app.tree->fontMetrics()),
                 labels);
        // Drawn as that: each label's ink as wide as its words, inside its
        // own segment.
        const auto runs = ink_runs(viewport->grab().toImage(), box);
        QCOMPARE(runs.size(), static_cast<std::size_t>(labels.size()));
        for (qsizetype i = 0; i < labels.size(); ++i) {
            const auto [left, right] = runs[static_cast<std::size_t>(i)];
            const QRect segment = korvane_pc::ProxyTableDelegate::label_rect(
                box, static_cast<std::size_t>(labels.size()), static_cast<std::size_t>(i));
            const int words = w.app.tree->fontMetrics().horizontalAdvance(labels[i]);
            QVERIFY2(std::abs(right - left + 1 - words) <= 3,
                     qPrintable(u"%1: %2 px of ink"_s.arg(labels[i]).arg(right - left + 1)));
            QVERIFY(left >= segment.left() && right <= segment.right());
        }
    }
    for (const auto& [row, labels] : cases) {
        for (qsizetype i = 0; i < labels.size(); ++i) {
            // A click in the middle of a segment runs the label drawn there
            // (a Check's results may narrow the column meanwhile).
            const QRect segment = korvane_pc::ProxyTableDelegate::label_rect(
                cell_box(w.app, row, ProxyTableModel::Actions), static_cast<std::size_t>(labels.size()),
                static_cast<std::size_t>(i));
            const int action = labels[i].startsWith(u"[U"_s) ? 0 : labels[i].startsWith(u"[R"_s) ? 1 : 2;
            QHelpEvent help(QEvent::ToolTip, segment.center(), viewport->mapToGlobal(segment.center()));
            QCoreApplication::sendEvent(viewport, &help);
            QTRY_COMPARE(QToolTip::text(), kActionTips[action]);
            w.app.status_info("marker");
            QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, segment.center());
            QVERIFY(w.app.calls().wait_until_idle());
            QCOMPARE(w.status(), kActionTexts[action]);
        }
    }

    // What tells one proxy from another stays whole.
    for (const int column : {korvane_pc::proxy_column::Ip, korvane_pc::proxy_column::Port,
                             korvane_pc::proxy_column::Protocol, korvane_pc::proxy_column::Live}) {
        QVERIFY2(
            w.app.tree->columnWidth(column) >= whole_width(w.app, column),
            qPrintable(u"%1: %2 px, needs %3"_s.arg(QString::fromUtf8(korvane_pc::kProxyColumns[column].heading))
                           .arg(w.app.tree->columnWidth(column))
                           .arg(whole_width(w.app, column))));
    }
}

// 1366 x 768 at 150 % leaves about 910 x 485 logical pixels beside the
// taskbar. A scale changes the pixels, not the logical sizes the window
// asks for, so this holds at 100 % as at 150 % (a run at each).
void WindowFitTest::fits_a_laptop_screen() {
    TestWindow w;
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    const QSize least = w.root.minimumSizeHint();
    QVERIFY2(least.width() <= 900 && least.height() <= 470,
             qPrintable(u"%1 x %2"_s.arg(least.width()).arg(least.height())));
    // However tall a page is, the tab area gives way down to a few lines.
    QVERIFY(tab_area(w.app)->minimumSizeHint().height() <=
            tab_area(w.app)->tabBar()->sizeHint().height() + 4 * w.root.fontMetrics().lineSpacing());

    w.root.resize(least);
    QTRY_COMPARE(w.root.size(), least);
    settle();
    const QRect window = w.root.rect();
    const auto commands = [](QWidget* in) {
        QList<QWidget*> found;
        for (QWidget* widget : in->findChildren<QWidget*>()) {
            if (qobject_cast<QPushButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
                qobject_cast<QLineEdit*>(widget))
                found << widget;
        }
        return found;
    };
    // The rows below the tabs never give way: each command whole, and the
    // table's heading and a row shown.
    for (QWidget* command : commands(w.root.findChild<QWidget*>(u"table_area"_s))) {
        if (!command->isVisibleTo(&w.root) || command->parentWidget()->inherits("QComboBox")) continue;
        QVERIFY2(window.contains(in_window(command)) && command->height() >= command->minimumSizeHint().height(),
                 qPrintable(command->objectName()));
    }
    QVERIFY(w.app.tree->viewport()->height() >= w.app.tree->verticalHeader()->defaultSectionSize());
    // From the keyboard: Tab goes from field to field of a page that does
    // not fit, and each is scrolled whole into view as it takes the focus.
    QVERIFY(QTest::qWaitForWindowActive(&w.root));
    for (int page = 0; page < tab_area(w.app)->count(); ++page) {
        tab_area(w.app)->setCurrentIndex(page);
        tab_area(w.app)->tabBar()->setFocus();
        settle();
        auto* scroll = tab_area(w.app)->currentWidget()->findChild<QScrollArea*>();
        int inside = 0;
        for (int press = 0; press < 30; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            settle();
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus != scroll);
            if (!scroll->widget()->isAncestorOf(focus)) continue;
            ++inside;
            // Whole, or from its top where it is taller than the page shows.
            const QRect shown(focus->mapTo(scroll->viewport(), QPoint(0, 0)), focus->size());
            const QRect view = scroll->viewport()->rect();
            QVERIFY2(view.contains(shown) || (shown.top() == 0 && shown.height() > view.height()),
                     qPrintable(focus->objectName()));
        }
        QVERIFY(inside > 0);
    }
    // A page that does not fit shows its scroll bar, and scrolls each of
    // its commands whole into view.
    for (int page = 0; page < tab_area(w.app)->count(); ++page) {
        tab_area(w.app)->setCurrentIndex(page);
        settle();
        auto* scroll = tab_area(w.app)->currentWidget()->findChild<QScrollArea*>();
        QVERIFY(scroll != nullptr);
        QScrollBar* bar = scroll->verticalScrollBar();
        QCOMPARE(bar->isVisible(), scroll->widget()->height() > scroll->viewport()->height());
        for (QWidget* command : commands(scroll->widget())) {
            if (!command->isVisibleTo(&w.root) || command->parentWidget()->inherits("QComboBox")) continue;
            bar->setValue(command->mapTo(scroll->widget(), QPoint(0, 0)).y());
            settle();
            const QRect shown(command->mapTo(scroll->viewport(), QPoint(0, 0)), command->size());
            QVERIFY2(scroll->viewport()->rect().contains(shown), qPrintable(command->objectName()));
        }
    }
}

void WindowFitTest::headings_are_whole_or_gone_data() {
    QTest::addColumn<int>("width");
    for (const int width : {kLaptopWidth, 1180, 1600}) QTest::addRow("%d", width) << width;
}

// No heading is drawn cut: a column shown is at least as wide as its
// heading (an empty result column with the sort arrow's room too, as a
// click may sort by it), or takes no room at all; a filled column comes
// back; the check way shows its longest item where there is room.
void WindowFitTest::headings_are_whole_or_gone() {
    QFETCH(int, width);
    TestWindow w;
    load_demo_list(w.app);
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    w.root.resize(width, w.root.height());
    QTRY_COMPARE(w.root.width(), width);
    QHeaderView* headings = w.headings();
    QTRY_COMPARE(headings->length(), w.app.tree->viewport()->width());
    const QAbstractItemModel* rows = w.app.tree->model();
    // A result column while no row holds a value in it.
    const auto empty_result = [&](int column) {
        using namespace korvane_pc::proxy_column;
        if (column != Rotate && column != Ping && column != ExitIp && column != CheckedAt) return false;
        for (int row = 0; row < rows->rowCount(); ++row) {
            if (!rows->index(row, column).data().toString().isEmpty()) return false;
        }
        return true;
    };
    const auto check_headings = [&] {
        for (int column = 0; column < headings->count(); ++column) {
            const QString heading = rows->headerData(column, Qt::Horizontal).toString();
            if (headings->isSectionHidden(column)) continue;
            const bool empty = empty_result(column);
            int whole = headings->sectionSizeHint(column);
            if (!empty && column != headings->sortIndicatorSection()) {
                headings->setSortIndicatorShown(false);
                whole = headings->sectionSizeHint(column);
                headings->setSortIndicatorShown(true);
            }
            QVERIFY2(headings->sectionSize(column) >= whole,
                     qPrintable(u"%1: %2 px of %3"_s.arg(heading).arg(headings->sectionSize(column)).arg(whole)));
        }
        QCOMPARE(headings->length(), w.app.tree->viewport()->width());
    };
    check_headings();
    // Every shown at the default width and wider, none left empty.
    if (width >= 1180) {
        for (int column = 0; column < headings->count(); ++column)
            QVERIFY2(empty_result(column) || !headings->isSectionHidden(column),
                     qPrintable(QString::number(column)));
        const auto* way = w.root.findChild<QComboBox*>(u"check_way"_s);
        QVERIFY(way != nullptr && way->isVisible());
        QVERIFY2(way->width() >= way->sizeHint().width(), qPrintable(QString::number(way->width())));
        int widest = 0;
        for (int i = 0; i < way->count(); ++i)
            widest = std::max(widest, way->fontMetrics().horizontalAdvance(way->itemText(i)));
        QVERIFY(way->width() > widest);
    }
    // A check result fills Ping: its column comes back, whole.
    ProxyTableModel& model = *w.app.table().model();
    korvane_pc::CheckResult result;
    result.row_id = model.row_at(0).id();
    result.outcome = korvane_pc::CheckOutcome::Live;
    result.latency_ms = 123;
    result.exit_ip = "127.0.0.9";
    result.checked_at = std::chrono::system_clock::now();
    model.apply_check_results(std::span(&result, 1));
    QTRY_VERIFY(!headings->isSectionHidden(korvane_pc::proxy_column::Ping));
    QTRY_COMPARE(headings->length(), w.app.tree->viewport()->width());
    check_headings();
}

void WindowFitTest::the_border_above_the_table_is_remembered() {
    korvane::testing::TempProgramDir dir;
    QList<int> dragged;
    {
        QWidget root;
        KorvanePCApp app(&root, windows());
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        auto* split = root.findChild<QSplitter*>(u"window_split"_s);
        QVERIFY(split != nullptr);
        const QList<int> before = split->sizes();
        // Dragged as a user does: the handle moves under the pointer.
        QSplitterHandle* handle = split->handle(1);
        const QPoint from = handle->mapToGlobal(handle->rect().center());
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, handle->rect().center());
        for (int step = 1; step <= 8; ++step) {
            const QPoint at = from + QPoint(0, 10 * step);
            QMouseEvent move(QEvent::MouseMove, handle->mapFromGlobal(at), at, Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(handle, &move);
        }
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromGlobal(from + QPoint(0, 80)));
        dragged = split->sizes();
        QCOMPARE(dragged[0], before[0] + 80);
        QVERIFY(root.close());
    }
    QWidget root;
    KorvanePCApp app(&root, windows());
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    QCOMPARE(root.findChild<QSplitter*>(u"window_split"_s)->sizes(), dragged);
}

// Nothing kept yet: the default size, as far as the main screen's free
// area allows, centred on it (on the laptop at 150 % the default size does
// not fit).
void WindowFitTest::first_start_fits_the_screen() {
    TestWindow w;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // In place before it is first drawn.
    QVERIFY(area.contains(w.root.frameGeometry()));
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    const QRect frame = w.root.frameGeometry();
    const QSize edges = frame.size() - w.root.size();
    QVERIFY2(area.contains(frame), qPrintable(u"%1,%2 %3x%4 on %5x%6"_s.arg(frame.x())
                                                  .arg(frame.y())
                                                  .arg(frame.width())
                                                  .arg(frame.height())
                                                  .arg(area.width())
                                                  .arg(area.height())));
    QCOMPARE(w.root.size(), QSize(1180, 680).boundedTo(area.size() - edges));
    QVERIFY(std::abs(frame.center().x() - area.center().x()) <= 1);
    QVERIFY(std::abs(frame.center().y() - area.center().y()) <= 1);
}

void WindowFitTest::token_and_manual_forms_fit_any_width_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("width");
    for (const int width : {kLaptopWidth, 1180, 1600}) {
        QTest::addRow("Token at %d", width) << 0 << width;
        QTest::addRow("Manual at %d", width) << 1 << width;
    }
}

// Nothing cut at the least width; on a wide window the fields grow, the
// form spans the frame (up to a width that still reads as one form), and
// what stands in one column lines up.
void WindowFitTest::token_and_manual_forms_fit_any_width() {
    QFETCH(int, page);
    QFETCH(int, width);
    TestWindow w;
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    tab_area(w.app)->setCurrentIndex(page);
    w.root.resize(width, w.root.height());
    QTRY_COMPARE(w.root.width(), width);
    settle();
    auto* frame = tab_area(w.app)->currentWidget()->findChild<QGroupBox*>();
    QVERIFY(frame != nullptr);
    const QRect inside = frame->contentsRect();
    const auto in_frame = [frame](const QWidget* widget) {
        return QRect(widget->mapTo(frame, QPoint(0, 0)), widget->size());
    };
    for (QWidget* widget : frame->findChildren<QWidget*>()) {
        const bool text =
            qobject_cast<QLabel*>(widget) != nullptr || qobject_cast<QPushButton*>(widget) != nullptr;
        const bool field =
            qobject_cast<QLineEdit*>(widget) != nullptr || qobject_cast<QComboBox*>(widget) != nullptr;
        if (!(text || field) || !widget->isVisibleTo(&w.root) || widget->parentWidget()->inherits("QComboBox"))
            continue;
        const int least = text ? widget->sizeHint().width() : widget->minimumSizeHint().width();
        QVERIFY2(
            widget->width() >= least && inside.contains(in_frame(widget)),
            qPrintable(
                u"%1: %2 px at %3"_s.arg(widget->objectName()).arg(widget->width()).arg(in_frame(widget).x())));
    }

    const QList<QLineEdit*> growing =
        page == 0 ? QList<QLineEdit*>{w.app.var_api_base, w.app.var_api_token, w.app.var_cookie}
                  : QList<QLineEdit*>{w.app.var_m_host, w.app.var_m_user, w.app.var_m_pass};
    const QWidget* form = growing.front()->parentWidget();
    if (width > 1000) {
        for (const QLineEdit* field : growing) {
            QVERIFY2(field->width() > field->sizeHint().width(), qPrintable(field->objectName()));
        }
        // No band beside the form short of its cap.
        QVERIFY(form->width() == form->maximumWidth() || inside.right() - in_frame(form).right() <= 10);
    }
    const auto left = [&](const QWidget* widget) { return in_frame(widget).left(); };
    const auto right = [&](const QWidget* widget) { return in_frame(widget).right(); };
    if (page == 0) {
        QCOMPARE(left(w.app.var_api_token), left(w.app.var_api_base));
        QCOMPARE(left(w.app.var_order_id), left(w.app.var_api_base));
        QCOMPARE(right(w.app.var_api_token), right(w.app.var_api_base));
        QCOMPARE(right(w.button("save_config_button")), right(w.app.var_cookie));
    } else {
        QCOMPARE(left(w.app.var_m_user), left(w.app.var_m_proto));
        QCOMPARE(left(w.app.var_m_pass), left(w.app.var_m_host));
        QCOMPARE(right(w.app.var_m_pass), right(w.app.var_m_port));
    }
}

void WindowFitTest::every_row_gives_way() {
    TestWindow w;
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    // Each row of the window, so that a failure names the one that holds it wide.
    const QMargins margins = w.root.layout()->contentsMargins();
    const int room = kLaptopWidth - margins.left() - margins.right();
    for (QWidget* row : w.root.findChildren<QWidget*>()) {
        if (row->parentWidget() != &w.root && row->objectName() != u"table_bar"_s &&
            row->objectName() != u"check_strip"_s)
            continue;
        if (row->isWindow()) continue;
        QVERIFY2(row->minimumSizeHint().width() <= room,
                 qPrintable(u"%1: %2 px"_s.arg(row->objectName()).arg(row->minimumSizeHint().width())));
    }
    QVERIFY(w.root.minimumSizeHint().width() <= kLaptopWidth);
}

void WindowFitTest::every_page_shows_its_commands_at_laptop_width() {
    TestWindow w;
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    w.root.resize(kLaptopWidth, w.root.height());
    QTRY_COMPARE(w.root.width(), kLaptopWidth);
    for (int page = 0; page < tab_area(w.app)->count(); ++page) {
        tab_area(w.app)->setCurrentIndex(page);
        settle();
        for (const QPushButton* button : w.root.findChildren<QPushButton*>()) {
            if (!button->isVisibleTo(&w.root) || button->text().isEmpty()) continue;
            QVERIFY2(button->width() >= label_width(*button),
                     qPrintable(u"%1 on page %2: %3 px for \"%4\""_s.arg(button->objectName())
                                    .arg(page)
                                    .arg(button->width())
                                    .arg(button->text())));
        }
    }
    // What tells one proxy from another gives way last: whole while the
    // others can still narrow, never below its heading's text.
    const auto headings = w.headings();
    for (const int width : {1000, kLaptopWidth}) {
        w.root.resize(width, w.root.height());
        QTRY_COMPARE(w.root.width(), width);
        QTRY_COMPARE(headings->length(), w.app.tree->viewport()->width());
        for (const int column : {korvane_pc::proxy_column::Ip, korvane_pc::proxy_column::Port,
                                 korvane_pc::proxy_column::Protocol, korvane_pc::proxy_column::Live}) {
            const int least = width >= 1000 ? korvane_pc::kProxyColumns[column].width
                                            : headings->fontMetrics().horizontalAdvance(
                                                  QString::fromUtf8(korvane_pc::kProxyColumns[column].heading));
            QVERIFY2(w.app.tree->columnWidth(column) >= least,
                     qPrintable(QString::fromUtf8(korvane_pc::kProxyColumns[column].heading) +
                                u" at %1 px"_s.arg(width)));
        }
    }
}

void WindowFitTest::a_running_batch_keeps_the_window_narrow() {
    TestWindow w;
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    korvane_pc::CheckStrip& strip = *w.app.checks().strip();
    strip.show_state(true, false);
    strip.show_progress({999999, 500000, 400000, 99999, 1}, std::chrono::hours(30), 1234.5, true);
    strip.show_notice(QString::fromUtf8("Check URL không trả về IP: https://example.invalid/a/very/long/path"));
    settle();
    QVERIFY2(w.root.minimumSizeHint().width() <= kLaptopWidth,
             qPrintable(QString::number(w.root.minimumSizeHint().width())));
}

void WindowFitTest::a_remembered_geometry_is_fitted_to_the_screen_data() {
    QTest::addColumn<QRect>("kept");
    // On the 1600 x 1000 desktop the test runs on.
    QTest::newRow("off every screen") << QRect(20000, 15000, 900, 800);
    QTest::newRow("larger than the screen") << QRect(40, 30, 1700, 1100);
    QTest::newRow("past the right and bottom edges") << QRect(1200, 700, 900, 800);
    QTest::newRow("above and left of the screen") << QRect(-300, -200, 900, 800);
}

void WindowFitTest::a_remembered_geometry_is_fitted_to_the_screen() {
    QFETCH(QRect, kept);
    korvane::testing::TempProgramDir dir;
    const auto platform = windows();
    {
        QWidget root;
        KorvanePCApp app(&root, platform);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        root.setGeometry(kept);
        settle();
        QVERIFY(root.close());
    }
    QWidget root;
    KorvanePCApp app(&root, platform);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(area.contains(root.frameGeometry()),
             qPrintable(u"%1,%2 %3x%4"_s.arg(root.x()).arg(root.y()).arg(root.width()).arg(root.height())));
    // Only as much smaller as the screen asks.
    QCOMPARE(root.width(), std::min(kept.width(), area.width() - (root.frameGeometry().width() - root.width())));
}

QTEST_MAIN(WindowFitTest)
#include "window_fit_test.moc"
