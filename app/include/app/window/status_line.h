#pragma once

#include <QLabel>
#include <QString>

namespace korvane_pc {

// The status line: one line under the tabs whose size never depends on its
// text. text() holds the whole status text; what is drawn is as much of it
// as fits, with an ellipsis, line breaks shown as a mark and invisible or
// cutting control characters as escapes. The tooltip holds the whole text.
// Its colour (the palette's WindowText) tells "[OK] ..." and "[FAIL] ..."
// from the rest, in the light and in the dark look.
class StatusLine final : public QLabel {
public:
    explicit StatusLine(QWidget* parent = nullptr);

    // Sets the text, its tooltip and its colour.
    void show_status(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void update_colour();
};

// The mark drawn for a line break.
inline constexpr char16_t kLineBreakMark = u'\u21B5';

// `text` as the status line draws it, at most `limit` UTF-16 units of it:
// each line break (CR LF counted as one) becomes kLineBreakMark, a tab a
// blank, and every other control or invisible format character an escape
// such as \x00 or \u202E. `cut` tells whether text was left out.
QString status_display_text(const QString& text, qsizetype limit, bool* cut = nullptr);

// The tooltip of the status line: the text as rich text that wraps, long
// runs without a blank included, line breaks kept, the other characters as
// in status_display_text. Beyond kTooltipLimit units the rest is left out
// (the log holds it whole).
inline constexpr qsizetype kTooltipLimit = 20000;
QString status_tooltip_text(const QString& text);

}  // namespace korvane_pc
