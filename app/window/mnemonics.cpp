#include "app/window/mnemonics.h"

#include <QAbstractButton>
#include <QTabWidget>
#include <QWidget>

namespace korvane_pc {

namespace {

struct Mnemonic {
    const char* name;
    char letter;
};

// The tabs take T, M and L; the strip, the table bar and "Huỷ", shown
// with every tab, take C E D I U K O Y X H; each tab's own buttons take
// what is left.
constexpr Mnemonic kButtons[] = {
    {"check_all_button", 'C'},      {"check_selected_button", 'E'}, {"stop_checks_button", 'D'},
    {"check_settings_button", 'I'}, {"use_current_button", 'U'},    {"check_current_button", 'K'},
    {"rotate_current_button", 'A'}, {"remove_dead_button", 'Y'},    {"export_button", 'X'},
    {"cancel_call_button", 'H'},    {"save_config_button", 'N'},    {"load_list_button", 'S'},
    {"clear_list_button", 'R'},     {"disable_proxy_button", 'P'},  {"manual_use_button", 'S'},
    {"manual_disable_button", 'B'}, {"list_open_button", 'F'},      {"list_add_button", 'V'},
};
constexpr char kTabs[] = {'T', 'M', 'L'};

}  // namespace

QString with_mnemonic(const QString& text, QChar letter) {
    // A text that carries its own letter keeps it.
    if (text.contains(u'&')) return text;
    const qsizetype at = text.indexOf(letter, 0, Qt::CaseInsensitive);
    if (at < 0) return text;
    QString marked = text;
    marked.insert(at, u'&');
    return marked;
}

QString shown_text(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

void apply_mnemonics(QWidget* root, QTabWidget* tabs) {
    for (const Mnemonic& mnemonic : kButtons) {
        if (auto* button = root->findChild<QAbstractButton*>(QString::fromLatin1(mnemonic.name))) {
            button->setText(with_mnemonic(button->text(), QChar::fromLatin1(mnemonic.letter)));
        }
    }
    for (int i = 0; i < tabs->count() && i < static_cast<int>(std::size(kTabs)); ++i) {
        tabs->setTabText(i, with_mnemonic(tabs->tabText(i), QChar::fromLatin1(kTabs[i])));
    }
}

}  // namespace korvane_pc
