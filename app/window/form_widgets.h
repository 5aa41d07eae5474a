#pragma once

#include <optional>

#include <string>

#include <QLabel>
#include <QMargins>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>

#include "window/diagnostics.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QWidget;

// Form widgets sized in characters of their font, like the tabs' fields.
namespace korvane_pc {

// How an entry's width in characters is measured.
enum class EntryWidth {
    // That many average characters where there is room; a narrow window
    // may take it down to a third of them (the Token tab).
    Average,
    // Exactly that many digits plus the frame and margins.
    ExactDigits,
    // At least that many digits, wider where there is room (the Manual tab).
    FromDigits,
};

// A single-line entry `chars` characters wide by the rule `width`, named
// `name`; with `masked` every character shows as "*".
QLineEdit* make_entry(QWidget* parent, const char* name, int chars, EntryWidth width, bool masked = false);

// The form of a frame, on which to build its layout: as wide as the frame
// up to `chars` average characters, so that its fields grow with the window
// up to a width that still reads as one form; beyond that it keeps to the
// left. `margins` lie between the frame and the form.
QWidget* framed_form(QGroupBox* frame, int chars, const QMargins& margins);

// Room between a button's words and its frame on either side, in either
// look.
inline constexpr int kButtonSidePadding = 10;

// How wide a button may become.
enum class ButtonWidth {
    // The style's: its words, the room beside them, the style's least width.
    Natural,
    // As wide as that where there is room; in a narrow window it gives way
    // down to its words with a little room, drawn whole (a bar of many
    // commands).
    GivesWay,
};

// A push button named `name` with the UTF-8 label `text`.
QPushButton* make_button(QWidget* parent, const char* name, const char* text,
                         ButtonWidth width = ButtonWidth::Natural);

// Runs `handler` on every click of the button, as the event handler `name`
// (see run_handler).
template <class Handler>
void on_clicked(QPushButton* button, const char* name, Handler handler) {
    QObject::connect(button, &QPushButton::clicked, button, [name, handler] { run_handler(name, handler); });
}

// A read-only drop-down with fixed choices, wide enough for `chars`
// characters; the first choice is selected.
QComboBox* make_choice(QWidget* parent, const char* name, int chars, const QStringList& choices);

// The protocol choices of the Manual and List tabs: http, https, socks5.
QStringList proxy_protocols();

// The text of a field without white space at either end, as UTF-8.
std::string field_text(const QLineEdit* field);
std::string field_text(const QComboBox* field);

// A label of one line that a narrow window may shrink: what does not fit
// is cut with an ellipsis.
class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The contents of a tab page, in a frameless area that scrolls them up
// and down when the window is too short to show them whole: the page asks
// for their full height, but gives way down to a few lines. Its width never
// goes below theirs. Build the page's layout on the widget returned.
QWidget* scrolled_page(QWidget* page);

// A multi-line text box whose natural size is `columns` characters by
// `lines` lines; it grows beyond that where its layout lets it.
class SizedTextBox final : public QPlainTextEdit {
public:
    SizedTextBox(int columns, int lines, QWidget* parent = nullptr);
    QSize sizeHint() const override;

    // The text pasted over the whole box, or set, with its own line breaks
    // (a CR LF inside a CSV's quoted cell stays one), while the box shows
    // it unchanged; nothing once it was edited. The box itself holds
    // paragraphs, not line breaks.
    std::optional<QString> exact_text() const;
    void set_exact_text(const QString& text);

protected:
    void insertFromMimeData(const QMimeData* source) override;

private:
    int columns_;
    int lines_;
    std::optional<QString> exact_;
    // What the box showed of exact_.
    QString shown_;
};

}  // namespace korvane_pc
