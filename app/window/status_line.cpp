#include "app/window/status_line.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include "app/desktop/ui_colours.h"

namespace korvane_pc {

namespace {

constexpr char16_t kEllipsis = u'\u2026';
constexpr char16_t kZeroWidthSpace = u'\u200B';
// The longest run without a blank that a tooltip line holds.
constexpr qsizetype kTooltipRun = 20;

bool is_line_break(char32_t c) {
    return c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Characters that draw nothing, reorder the text around them or end it
// early. The joiners U+200C and U+200D are left alone: they shape the
// letters beside them in several scripts.
bool needs_escape(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    if (c == 0x200C || c == 0x200D) return false;
    return QChar::category(c) == QChar::Other_Format;
}

// \x00 for ASCII, \u202E inside the first plane, \U000E0001 beyond it.
void append_escape(QString& out, char32_t c) {
    const int digits = c < 0x80 ? 2 : c <= 0xFFFF ? 4 : 8;
    out += c < 0x80 ? QStringLiteral("\\x") : c <= 0xFFFF ? QStringLiteral("\\u") : QStringLiteral("\\U");
    out += QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(digits, u'0');
}

// Walks `text` by code point; `line_break` is what a line break becomes.
QString escaped(const QString& text, qsizetype limit, const QString& line_break, bool* cut) {
    QString out;
    out.reserve(std::min(text.size(), limit) + 16);
    qsizetype i = 0;
    while (i < text.size() && out.size() < limit) {
        char32_t c = text.at(i).unicode();
        qsizetype length = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            length = 2;
        }
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') length = 2;
        if (is_line_break(c)) {
            out += line_break;
        } else if (c == u'\t') {
            out += u' ';
        } else if (needs_escape(c)) {
            append_escape(out, c);
        } else {
            out += QStringView(text).mid(i, length);
        }
        i += length;
    }
    if (cut != nullptr) *cut = i < text.size();
    return out;
}

}  // namespace

QString status_display_text(const QString& text, qsizetype limit, bool* cut) {
    return escaped(text, limit, QString(QChar(kLineBreakMark)), cut);
}

QString status_tooltip_text(const QString& text) {
    bool cut = false;
    const QString shown = escaped(text, kTooltipLimit, QStringLiteral("\n"), &cut);
    // Rich text, so that a long text wraps instead of running off the screen;
    // a long run without a blank gets invisible break opportunities, or it
    // would not wrap at all.
    QString wrapping;
    wrapping.reserve(shown.size() + shown.size() / kTooltipRun + 1);
    qsizetype run = 0;
    for (const QChar c : shown) {
        if (c.isSpace()) {
            run = 0;
        } else if (++run > kTooltipRun && !c.isLowSurrogate()) {
            wrapping += QChar(kZeroWidthSpace);
            run = 1;
        }
        wrapping += c;
    }
    if (cut) wrapping += QChar(kEllipsis);
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + wrapping.toHtmlEscaped() +
           QStringLiteral("</p>");
}

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void StatusLine::show_status(const QString& text) {
    setText(text);
    setToolTip(status_tooltip_text(text));
    update_colour();
}

void StatusLine::update_colour() {
    const UiColours& colours = ui_colours(is_dark(palette()));
    const QString shown = text();
    QColor colour = colours.status_other;
    if (shown.startsWith(QStringLiteral("[OK] "))) colour = colours.status_ok;
    if (shown.startsWith(QStringLiteral("[FAIL] "))) colour = colours.status_fail;
    // Only a real change: setting the palette sends the event that calls this.
    if (palette().color(QPalette::WindowText) == colour) return;
    QPalette changed = palette();
    changed.setColor(QPalette::WindowText, colour);
    setPalette(changed);
}

void StatusLine::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) update_colour();
}

QSize StatusLine::sizeHint() const {
    const QMargins margins = contentsMargins();
    return {margins.left() + margins.right() + 2 * margin(),
            fontMetrics().height() + margins.top() + margins.bottom() + 2 * margin()};
}

QSize StatusLine::minimumSizeHint() const { return sizeHint(); }

void StatusLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QFontMetrics metrics = fontMetrics();
    // Only the start of a long text can be seen: no more characters than
    // about two per pixel need to be prepared and measured.
    bool cut = false;
    const QString display = status_display_text(text(), 2 * qsizetype(area.width()) + 64, &cut);
    QString shown = metrics.elidedText(display, Qt::ElideRight, area.width());
    if (cut && !shown.endsWith(QChar(kEllipsis))) {
        const int room = area.width() - metrics.horizontalAdvance(QChar(kEllipsis));
        shown = metrics.elidedText(display, Qt::ElideRight, std::max(room, 0));
        if (!shown.endsWith(QChar(kEllipsis))) shown += QChar(kEllipsis);
    }
    const int flags = static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment()));
    style()->drawItemText(&painter, area, flags, palette(), isEnabled(), shown, foregroundRole());
}

}  // namespace korvane_pc
