/*
 * Puts a checkable eye into a line edit and switches the entry between masked and plain text.
 * Toggling, pressing and releasing all run the same update, which works out the visibility afresh
 * from the current state, so it does not depend on which signal came first.
 */
#include "window/reveal_button.h"

#include <QAction>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

#include "app/qt_text.h"

namespace korvane_pc {

namespace {

// An eye, struck through while the text shows (a click then masks it). Its
// grey keeps a contrast of 3:1 on light and on dark fields.
QIcon eye_icon(bool text_shown) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor grey(0x80, 0x80, 0x80);
    painter.setPen(QPen(grey, 2.5));
    QPainterPath eye;
    eye.moveTo(3, 16);
    eye.quadTo(16, 3, 29, 16);
    eye.quadTo(16, 29, 3, 16);
    painter.drawPath(eye);
    painter.setBrush(grey);
    painter.drawEllipse(QPointF(16, 16), 4.5, 4.5);
    if (text_shown) {
        painter.setPen(QPen(grey, 3, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(6, 27), QPointF(26, 5));
    }
    // Painting must be finished before the pixmap is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

QAction* add_reveal_button(QLineEdit* entry, const char* name, const char* tooltip) {
    QAction* action = entry->addAction(eye_icon(false), QLineEdit::TrailingPosition);
    action->setObjectName(to_qstring(name));
    action->setToolTip(to_qstring(tooltip));
    action->setCheckable(true);
    QToolButton* eye = nullptr;
    // addAction() returns only the action, so the tool button that Qt made for it is looked up
    // among the entry's children. If none is found, toggling still works but holding does not.
    for (auto* button : entry->findChildren<QToolButton*>()) {
        if (button->defaultAction() == action) eye = button;
    }
    // Captures by value, since the connections outlive this call.
    const auto update = [entry, action, eye] {
        // While toggled on, pressing the eye changes nothing; the text is masked once the click
        // has unchecked the action and the button is up.
        const bool shown = action->isChecked() || (eye != nullptr && eye->isDown());
        // Returns when the echo mode already fits, which saves drawing the icon again.
        if (shown == (entry->echoMode() == QLineEdit::Normal)) return;
        entry->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        action->setIcon(eye_icon(shown));
    };
    // With the entry as context, the connection ends when the entry is destroyed, so the captured
    // pointer is not used afterwards.
    QObject::connect(action, &QAction::toggled, entry, update);
    if (eye != nullptr) {
        QObject::connect(eye, &QToolButton::pressed, entry, update);
        QObject::connect(eye, &QToolButton::released, entry, update);
    }
    return action;
}

}  // namespace korvane_pc
