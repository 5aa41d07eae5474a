#include "window/error_box.h"

#include <QMessageBox>
#include <QString>

#include "app/qt_text.h"

namespace korvane_pc {

void show_error_box(QWidget* parent, std::string_view title, std::string_view text) {
    QMessageBox box(QMessageBox::Critical, to_qstring(title), to_qstring(text), QMessageBox::Ok, parent);
    // A failure text (from the registry, say) must never be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace korvane_pc
