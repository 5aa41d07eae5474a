/*
 * Builds form fields whose width follows from a character count and the widget's own font, so they
 * scale with it. Single-line entries and drop-downs get a fixed size, while the text box only
 * suggests one and may grow.
 */
#include "app/form_widgets.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTextDocument>

namespace korvane_pc {

namespace {

int digits_width(const QWidget* widget, int chars) {
    return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars;
}

}  // namespace

QLineEdit* make_entry(QWidget* parent, int chars, bool masked) {
    auto* entry = new QLineEdit(parent);
    if (masked) {
        entry->setEchoMode(QLineEdit::Password);
        entry->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"
    }
    // QLineEdit's own hint is 17 "x" wide plus frame and margins; keep the
    // frame and margins and swap the text width.
    const int frame =
        entry->sizeHint().width() - entry->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 17;
    // With 8-pixel digits, 10 chars give the frame plus 80 pixels. The width is computed once, so
    // a later font change does not adjust it.
    entry->setFixedWidth(frame + digits_width(entry, chars));
    return entry;
}

QComboBox* make_choice(QWidget* parent, int chars, const QStringList& choices) {
    auto* choice = new QComboBox(parent);
    choice->setEditable(false);
    choice->addItems(choices);
    choice->setCurrentIndex(0);
    choice->setMinimumContentsLength(chars);
    // Under this policy the width comes from the minimum length set above, so a longer choice does
    // not widen the box.
    choice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    choice->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return choice;
}

SizedTextBox::SizedTextBox(int columns, int lines, QWidget* parent)
    : QPlainTextEdit(parent), columns_(columns), lines_(lines) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize SizedTextBox::sizeHint() const {
    // Doubled for the two opposite sides: a frame of 1 and a document margin of 4 add 10 pixels.
    const int margins = 2 * (frameWidth() + static_cast<int>(document()->documentMargin()));
    return {digits_width(this, columns_) + margins, fontMetrics().lineSpacing() * lines_ + margins};
}

}  // namespace korvane_pc
