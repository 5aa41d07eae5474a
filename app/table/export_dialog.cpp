#include "table/export_dialog.h"

#include <cstddef>

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/qt_text.h"

namespace korvane_pc {

namespace {

// The name becomes the button's object name and is read as Latin-1; the text is UTF-8, and its %1
// takes the row count.
struct ScopeLabel {
    const char* name;
    const char* text;
};

// In ExportScope's order.
constexpr std::array<ScopeLabel, 4> kScopeLabels = {{
    {"export_selected", "Các dòng đang chọn (%1)"},
    {"export_shown", "Các dòng đang hiện (%1)"},
    {"export_all", "Tất cả (%1)"},
    {"export_live", "Chỉ proxy Live (%1)"},
}};

QRadioButton* make_radio(QWidget* parent, const char* name, const QString& text) {
    auto* radio = new QRadioButton(text, parent);
    radio->setObjectName(QString::fromLatin1(name));
    return radio;
}

}  // namespace

ExportDialog::ExportDialog(const std::array<int, 4>& counts, const ExportChoice& initial, QWidget* parent)
    : QDialog(parent), format_(new QComboBox(this)) {
    setObjectName(QStringLiteral("export_dialog"));
    setWindowTitle(QString::fromUtf8("Xuất danh sách proxy"));

    auto* rows = new QWidget(this);
    auto* rows_layout = new QVBoxLayout(rows);
    rows_layout->setContentsMargins(0, 0, 0, 0);
    auto* rows_group = new QButtonGroup(this);
    for (std::size_t i = 0; i < scopes_.size(); ++i) {
        scopes_[i] =
            make_radio(rows, kScopeLabels[i].name, QString::fromUtf8(kScopeLabels[i].text).arg(counts[i]));
        scopes_[i]->setEnabled(counts[i] > 0);
        rows_group->addButton(scopes_[i]);
        rows_layout->addWidget(scopes_[i]);
    }
    scopes_[static_cast<std::size_t>(initial.scope)]->setChecked(true);

    format_->setObjectName(QStringLiteral("export_format"));
    for (const ListFormat format : kListFormats) {
        format_->addItem(to_qstring(list_format_name(format)), static_cast<int>(format));
    }
    format_->setCurrentIndex(format_->findData(static_cast<int>(initial.format)));

    auto* target = new QWidget(this);
    auto* target_layout = new QHBoxLayout(target);
    target_layout->setContentsMargins(0, 0, 0, 0);
    to_clipboard_ = make_radio(target, "export_to_clipboard", QStringLiteral("Clipboard"));
    to_file_ = make_radio(target, "export_to_file", QStringLiteral("File..."));
    target_layout->addWidget(to_clipboard_);
    target_layout->addWidget(to_file_);
    target_layout->addStretch(1);
    (initial.target == ExportTarget::File ? to_file_ : to_clipboard_)->setChecked(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("Xuất"));
    // Qt has no Vietnamese words of its own for it.
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("Huỷ"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ExportDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ExportDialog::reject);

    auto* form = new QFormLayout();
    form->addRow(QString::fromUtf8("Dòng:"), rows);
    form->addRow(QString::fromUtf8("Định dạng:"), format_);
    form->addRow(QString::fromUtf8("Xuất ra:"), target);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

ExportChoice ExportDialog::choice() const {
    ExportChoice choice;
    for (std::size_t i = 0; i < scopes_.size(); ++i) {
        // The index is the enum value, which holds only while scopes_ stays in ExportScope's
        // order.
        if (scopes_[i]->isChecked()) choice.scope = static_cast<ExportScope>(i);
    }
    choice.format = static_cast<ListFormat>(format_->currentData().toInt());
    choice.target = to_file_->isChecked() ? ExportTarget::File : ExportTarget::Clipboard;
    return choice;
}

}  // namespace korvane_pc
