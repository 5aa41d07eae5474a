#include "app/error_box.h"

#include <QMessageBox>
#include <QString>

namespace korvane_pc {

void show_error_box(QWidget* parent, std::string_view title, std::string_view text) {
    const auto utf8 = [](std::string_view s) {
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    };
    QMessageBox box(QMessageBox::Critical, utf8(title), utf8(text), QMessageBox::Ok, parent);
    // A failure text (from the registry, say) must never be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace korvane_pc
