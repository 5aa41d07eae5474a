#pragma once

#include <QChar>
#include <QString>

class QTabWidget;
class QWidget;

// The Alt mnemonics of the window's buttons and tabs, in one table so that
// no two that are shown together share a letter. The texts stay as they
// are written elsewhere; only the underline is added.
namespace korvane_pc {

// text with "&" before the first `letter` (either case); unchanged when it
// holds none or has a letter of its own.
QString with_mnemonic(const QString& text, QChar letter);

// The words of a text with an Alt letter, as shown: "&&" is one "&", a
// single "&" goes.
QString shown_text(const QString& text);

// Gives the buttons under root (found by object name) and the tabs their
// letters.
void apply_mnemonics(QWidget* root, QTabWidget* tabs);

}  // namespace korvane_pc
