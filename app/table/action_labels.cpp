#include "table/action_labels.h"

#include <utility>

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QTableView>
#include <QToolTip>

#include "app/qt_text.h"
#include "app/table/proxy_table_delegate.h"
#include "app/table/proxy_table_model.h"
#include "rows/action_cell.h"

namespace korvane_pc {

ActionLabels::ActionLabels(QTableView* view, ProxyTableDelegate* delegate, std::function<bool()> single_click,
                           std::function<void(QPoint)> dispatch, QObject* parent)
    : QObject(parent),
      view_(view),
      delegate_(delegate),
      single_click_(std::move(single_click)),
      dispatch_(std::move(dispatch)) {
    view_->viewport()->setMouseTracking(true);
    view_->viewport()->installEventFilter(this);
}

QString ActionLabels::tooltip(const std::string& label, bool single_click) {
    const char* what = label == "use"      ? "dùng proxy này"
                       : label == "rotate" ? "đổi IP của proxy này (Rotate)"
                                           : "kiểm tra proxy này còn sống không";
    return QString::fromUtf8(single_click ? "Nhấp để " : "Nhấp đúp để ") + QString::fromUtf8(what);
}

std::optional<ActionLabels::Hit> ActionLabels::hit(QPoint pos) const {
    const QModelIndex index = view_->indexAt(pos);
    if (!index.isValid() || index.column() != ProxyTableModel::Actions) return std::nullopt;
    const std::string cell = to_utf8(index.data().toString());
    const auto pieces = action_pieces(cell);
    if (pieces.empty()) return std::nullopt;
    const QRect box = view_->visualRect(index);
    const auto segment = action_segment(pos.x(), box.x(), box.width(), pieces.size());
    if (!segment) return std::nullopt;
    std::string label = action_label(pieces[*segment]);
    if (label != "use" && label != "rotate" && label != "check") return std::nullopt;
    return Hit{index, *segment, std::move(label)};
}

void ActionLabels::show_hot(const std::optional<Hit>& hot, bool pressed) {
    QWidget* viewport = view_->viewport();
    if (hot) {
        viewport->setCursor(Qt::PointingHandCursor);
        delegate_->set_hot_label(hot->index, hot->segment, pressed);
    } else {
        viewport->unsetCursor();
        delegate_->set_hot_label({}, std::nullopt, false);
    }
    viewport->update();
}

bool ActionLabels::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_->viewport()) return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto hot = hit(mouse->position().toPoint());
        const bool held = pressed_ && hot && hot->index == pressed_->index && hot->segment == pressed_->segment;
        show_hot(hot, held);
        return false;
    }
    case QEvent::Leave: show_hot(std::nullopt, false); return false;
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        pressed_ = hit(mouse->position().toPoint());
        show_hot(pressed_, true);
        return false;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        const QPoint pos = mouse->position().toPoint();
        const auto hot = hit(pos);
        const bool same = pressed_ && hot && hot->index == pressed_->index && hot->segment == pressed_->segment;
        pressed_.reset();
        show_hot(hot, false);
        // A plain click: with Shift or Ctrl it only selects.
        if (same && single_click_() && mouse->modifiers() == Qt::NoModifier) {
            dispatch_(view_->viewport()->mapTo(view_, pos));
        }
        return false;
    }
    case QEvent::MouseButtonDblClick: {
        // The click already ran the label; the second click of the pair
        // would run it twice.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!single_click_()) return false;
        const QModelIndex index = view_->indexAt(mouse->position().toPoint());
        return index.isValid() && index.column() == ProxyTableModel::Actions;
    }
    case QEvent::ToolTip: {
        const auto* help = static_cast<QHelpEvent*>(event);
        const auto hot = hit(help->pos());
        if (!hot) return false;
        QToolTip::showText(help->globalPos(), tooltip(hot->label, single_click_()), view_->viewport(),
                           view_->visualRect(hot->index));
        return true;
    }
    default: return false;
    }
}

}  // namespace korvane_pc
