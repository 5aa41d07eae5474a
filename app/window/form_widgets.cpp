#include "window/form_widgets.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "app/qt_text.h"
#include "app/window/mnemonics.h"
#include "common/text.h"

namespace korvane_pc {

namespace {

// Pixels between the words of a button that gives way and its frame.
constexpr int kNarrowPadding = 5;

// Drawn with less room beside its words than other buttons, so that they
// stay whole down to its least width, and asking for as much room as they
// have where there is some.
class GivingButton final : public QPushButton {
public:
    GivingButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setStyleSheet(
            QStringLiteral("QPushButton { padding-left: %1px; padding-right: %1px; }").arg(kNarrowPadding));
    }
    QSize sizeHint() const override {
        return QPushButton::sizeHint() + QSize(2 * (kButtonSidePadding - kNarrowPadding), 0);
    }
    // Its words, not the style's least button width.
    QSize minimumSizeHint() const override {
        const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        const int words = fontMetrics().horizontalAdvance(shown_text(text()));
        return {words + 2 * (kNarrowPadding + frame) + 4, QPushButton::minimumSizeHint().height()};
    }
};

// Measures with "0", so the result fits digits; text in wider letters shows fewer characters.
int digits_width(const QWidget* widget, int chars) {
    return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars;
}

// An entry that asks for `chars` average characters and gives way down to
// a third of them.
class AverageEntry final : public QLineEdit {
public:
    AverageEntry(int chars, QWidget* parent) : QLineEdit(parent), chars_(chars) {}
    QSize sizeHint() const override { return {width_for(chars_), QLineEdit::sizeHint().height()}; }
    QSize minimumSizeHint() const override {
        return {width_for((chars_ + 2) / 3), QLineEdit::minimumSizeHint().height()};
    }

private:
    int width_for(int chars) const { return fontMetrics().averageCharWidth() * chars; }
    int chars_;
};

// Asks for its contents' whole size, and gives way in height down to a few
// lines, never in width.
class PageScroll final : public QScrollArea {
public:
    explicit PageScroll(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // No stop of its own for Tab: the focus goes to its fields, and the
        // one that takes it is scrolled whole into view, however it came
        // (from the tab bar, a mnemonic, a click).
        setFocusPolicy(Qt::NoFocus);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (now != nullptr && widget() != nullptr && widget()->isAncestorOf(now)) show_whole(now);
        });
    }
    QSize sizeHint() const override { return contents(&QWidget::sizeHint); }
    QSize minimumSizeHint() const override {
        const QSize whole = contents(&QWidget::minimumSizeHint);
        // Room for the bar beside the contents once they scroll.
        return {whole.width() + verticalScrollBar()->sizeHint().width(),
                std::min(whole.height(), kLinesShown * fontMetrics().lineSpacing())};
    }

private:
    static constexpr int kLinesShown = 3;
    void show_whole(const QWidget* child) {
        QScrollBar* bar = verticalScrollBar();
        const QRect box(child->mapTo(widget(), QPoint(0, 0)), child->size());
        const int top = bar->value();
        const int height = viewport()->height();
        if (box.top() < top) {
            bar->setValue(box.top());
        } else if (box.bottom() >= top + height) {
            bar->setValue(std::min(box.top(), box.bottom() - height + 1));
        }
    }
    QSize contents(QSize (QWidget::*hint)() const) const {
        if (widget() == nullptr) return QScrollArea::sizeHint();
        return (widget()->*hint)().expandedTo(widget()->minimumSize());
    }
};

}  // namespace

QWidget* scrolled_page(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* area = new PageScroll(page);
    area->setObjectName(QStringLiteral("page_scroll"));
    auto* contents = new QWidget(area);
    area->setWidget(contents);
    layout->addWidget(area);
    return contents;
}

QLineEdit* make_entry(QWidget* parent, const char* name, int chars, EntryWidth width, bool masked) {
    auto* entry = width == EntryWidth::Average ? new AverageEntry(chars, parent) : new QLineEdit(parent);
    entry->setObjectName(to_qstring(name));
    if (masked) {
        entry->setEchoMode(QLineEdit::Password);
        // Every character shown as "*", not as the style's own dot.
        entry->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    }
    switch (width) {
    case EntryWidth::Average: entry->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed); break;
    case EntryWidth::ExactDigits:
    case EntryWidth::FromDigits: {
        // QLineEdit's own hint is 17 "x" wide plus frame and margins; keep
        // the frame and margins and swap the text width.
        const int frame =
            entry->sizeHint().width() - entry->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 17;
        if (width == EntryWidth::ExactDigits) {
            entry->setFixedWidth(frame + digits_width(entry, chars));
        } else {
            entry->setMinimumWidth(frame + digits_width(entry, chars));
            entry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        }
        break;
    }
    }
    return entry;
}

QWidget* framed_form(QGroupBox* frame, int chars, const QMargins& margins) {
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(margins);
    auto* form = new QWidget(frame);
    form->setMaximumWidth(form->fontMetrics().averageCharWidth() * chars);
    // Without an alignment the form takes the frame's width up to its cap,
    // at the frame's left.
    layout->addWidget(form);
    return form;
}

QPushButton* make_button(QWidget* parent, const char* name, const char* text, ButtonWidth width) {
    auto* button = width == ButtonWidth::GivesWay ? new GivingButton(to_qstring(text), parent)
                                                  : new QPushButton(to_qstring(text), parent);
    button->setObjectName(to_qstring(name));
    return button;
}

QComboBox* make_choice(QWidget* parent, const char* name, int chars, const QStringList& choices) {
    auto* choice = new QComboBox(parent);
    choice->setObjectName(to_qstring(name));
    choice->setEditable(false);
    choice->addItems(choices);
    choice->setCurrentIndex(0);
    choice->setMinimumContentsLength(chars);
    // Takes the width from the minimum length set above instead of from the items, so a choice
    // longer than `chars` does not widen the box. The fixed size policy then keeps the layout from
    // stretching it.
    choice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    choice->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return choice;
}

QStringList proxy_protocols() {
    return {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("socks5")};
}

std::string field_text(const QLineEdit* field) { return korvane::trim(to_utf8(field->text())); }

std::string field_text(const QComboBox* field) { return korvane::trim(to_utf8(field->currentText())); }

SizedTextBox::SizedTextBox(int columns, int lines, QWidget* parent)
    : QPlainTextEdit(parent), columns_(columns), lines_(lines) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

std::optional<QString> SizedTextBox::exact_text() const {
    if (exact_ && toPlainText() == shown_) return exact_;
    return std::nullopt;
}

void SizedTextBox::set_exact_text(const QString& text) {
    setPlainText(text);
    exact_ = text;
    shown_ = toPlainText();
}

void SizedTextBox::insertFromMimeData(const QMimeData* source) {
    const QTextCursor cursor = textCursor();
    const bool whole = document()->isEmpty() ||
                       (cursor.selectionStart() == 0 && cursor.selectionEnd() >= document()->characterCount() - 1);
    QPlainTextEdit::insertFromMimeData(source);
    exact_.reset();
    if (whole && source->hasText()) {
        exact_ = source->text();
        shown_ = toPlainText();
    }
}

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const {
    const QSize whole = QLabel::minimumSizeHint();
    // Room for a character or two and the ellipsis, never more than the text.
    return {std::min(whole.width(), fontMetrics().averageCharWidth() * 3), whole.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    const int flags = static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment()));
    style()->drawItemText(&painter, area, flags, palette(), isEnabled(), shown, foregroundRole());
}

QSize SizedTextBox::sizeHint() const {
    // Frame and document margin lie on both sides, hence the doubling; the sum serves for width
    // and height alike.
    const int margins = 2 * (frameWidth() + static_cast<int>(document()->documentMargin()));
    // Computed on each call, so a changed font is taken into account.
    return {digits_width(this, columns_) + margins, fontMetrics().lineSpacing() * lines_ + margins};
}

}  // namespace korvane_pc
