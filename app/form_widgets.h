#pragma once

#include <QPlainTextEdit>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QWidget;

// Form widgets sized in characters of their font, like the tabs' fields.
namespace korvane_pc {

// A single-line entry that keeps the width of `chars` digits; with `masked`
// every character shows as "*".
QLineEdit* make_entry(QWidget* parent, int chars, bool masked = false);

// A read-only drop-down with fixed choices, wide enough for `chars`
// characters; the first choice is selected.
QComboBox* make_choice(QWidget* parent, int chars, const QStringList& choices);

// A multi-line text box whose natural size is `columns` characters by
// `lines` lines; it grows beyond that where its layout lets it.
class SizedTextBox final : public QPlainTextEdit {
public:
    SizedTextBox(int columns, int lines, QWidget* parent = nullptr);
    QSize sizeHint() const override;

private:
    int columns_;
    int lines_;
};

}  // namespace korvane_pc
