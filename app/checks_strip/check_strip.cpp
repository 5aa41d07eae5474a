#include "app/checks_strip/check_strip.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "app/checks_strip/check_ways.h"
#include "app/qt_text.h"
#include "window/form_widgets.h"

namespace korvane_pc {

namespace {

// QProgressBar counts in int; a table holds at most INT_MAX rows.
int bar_value(std::size_t value) { return static_cast<int>(std::min<std::size_t>(value, INT_MAX)); }

// "0:42", "12:05", "1:02:03".
QString clock_text(std::int64_t seconds) {
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = (seconds / 60) % 60;
    const QString rest = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours == 0) return QStringLiteral("%1:%2").arg(minutes).arg(rest);
    return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(rest);
}

// Asks for the room of its longest item, so that a window with room to
// spare shows it whole, while still giving way down to a few letters in a
// narrow one (its list always shows the items whole).
class WayBox final : public QComboBox {
public:
    using QComboBox::QComboBox;

    QSize sizeHint() const override {
        QSize size = QComboBox::sizeHint();
        int widest = 0;
        for (int i = 0; i < count(); ++i) widest = std::max(widest, fontMetrics().horizontalAdvance(itemText(i)));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QSize whole = style()->sizeFromContents(QStyle::CT_ComboBox, &option, {widest, size.height()}, this);
        size.setWidth(std::max(size.width(), whole.width()));
        return size;
    }
};

}  // namespace

QString pace_text(std::size_t done, std::size_t total, std::chrono::milliseconds elapsed, double rate,
                  bool running) {
    const double seconds = static_cast<double>(std::max<std::int64_t>(elapsed.count(), 0)) / 1000.0;
    QString text = QStringLiteral("%1 proxy/s · %2")
                       .arg(rate < 10 ? QString::number(rate, 'f', 1) : QString::number(rate, 'f', 0))
                       .arg(clock_text(static_cast<std::int64_t>(seconds)));
    if (running && done < total && rate > 0) {
        const double left = static_cast<double>(total - done) / rate;
        // Rounded up: "còn ~0:00" while rows are left would be a lie.
        text += QString::fromUtf8(" · còn ~%1").arg(clock_text(static_cast<std::int64_t>(std::ceil(left))));
    }
    return text;
}

CheckStrip::CheckStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("check_strip"));
    check_selected = make_button(this, "check_selected_button", "Check đã chọn", ButtonWidth::GivesWay);
    check_selected->setToolTip(QString::fromUtf8("Check các dòng đang chọn (F5)"));
    check_all = make_button(this, "check_all_button", "Check tất cả", ButtonWidth::GivesWay);
    check_all->setToolTip(QString::fromUtf8("Check mọi dòng của bảng"));

    way = new WayBox(this);
    way->setObjectName(QStringLiteral("check_way"));
    for (const CheckWay& choice : kCheckWays) way->addItem(to_qstring(choice.label));
    way->setToolTip(
        QString::fromUtf8("Cách check: như Check của từng dòng, hoặc GET check URL qua chính proxy "
                          "với user/pass của dòng (Ping, Exit IP)"));
    way->setVisible(kCheckWays.size() > 1);
    // Its least width: a few letters of its label.
    way->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    way->setMinimumContentsLength(12);

    stop = make_button(this, "stop_checks_button", "Dừng");
    stop->setToolTip(QString::fromUtf8("Dừng lượt check đang chạy (Esc)"));

    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("check_progress"));
    progress->setFormat(QStringLiteral("%v / %m"));
    progress->setTextVisible(true);
    progress->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000 / 00000")) + 16);

    // The figures of a running batch give way in a narrow window rather
    // than widen it.
    counts = new ElidedLabel(this);
    counts->setObjectName(QStringLiteral("check_counts"));
    pace = new ElidedLabel(this);
    pace->setObjectName(QStringLiteral("check_pace"));
    pace->setToolTip(QString::fromUtf8("Tốc độ, thời gian đã chạy và ước tính thời gian còn lại"));
    notice = new ElidedLabel(this);
    notice->setObjectName(QStringLiteral("check_notice"));

    settings = make_button(this, "check_settings_button", "Cài đặt", ButtonWidth::GivesWay);
    settings->setToolTip(QString::fromUtf8("Cài đặt check: số kết nối cùng lúc, thời gian chờ, check URL"));

    // Stop keeps the style's width, which holds "Đang dừng..." as well; the
    // others give way down to their text in a narrow window.

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(check_selected);
    layout->addWidget(check_all);
    layout->addWidget(way);
    layout->addWidget(stop);
    layout->addSpacing(6);
    layout->addWidget(progress, 1);
    layout->addSpacing(6);
    layout->addWidget(counts);
    layout->addSpacing(6);
    layout->addWidget(pace);
    layout->addSpacing(6);
    layout->addWidget(notice);
    layout->addStretch(1);
    layout->addWidget(settings);

    clear_progress();
    notice->hide();
    show_state(false, false);
}

void CheckStrip::show_state(bool running, bool stopping) {
    check_selected->setEnabled(!running);
    check_all->setEnabled(!running);
    stop->setEnabled(running && !stopping);
    stop->setText(stopping ? QString::fromUtf8("Đang dừng...") : QString::fromUtf8("&Dừng"));
    way->setEnabled(!running);
}

void CheckStrip::clear_progress() {
    progress->hide();
    counts->hide();
    pace->hide();
}

void CheckStrip::show_notice(const QString& text) {
    notice->setText(text);
    notice->setToolTip(text);
    notice->setVisible(!text.isEmpty());
}

void CheckStrip::show_progress(const BulkCheck::Progress& figures, std::chrono::milliseconds elapsed, double rate,
                               bool running) {
    pace->setText(pace_text(figures.done, figures.total, elapsed, rate, running));
    pace->show();
    progress->setRange(0, bar_value(figures.total));
    progress->setValue(bar_value(figures.done));
    QString text = QStringLiteral("Live: %1   Die: %2").arg(figures.live).arg(figures.dead);
    if (figures.failed != 0) text += QString::fromUtf8("   Lỗi: %1").arg(figures.failed);
    counts->setText(text);
    progress->show();
    counts->show();
}

}  // namespace korvane_pc
