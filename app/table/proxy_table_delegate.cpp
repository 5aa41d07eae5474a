#include "app/table/proxy_table_delegate.h"

#include <algorithm>
#include <string>
#include <utility>

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include "app/desktop/ui_colours.h"
#include "app/qt_text.h"
#include "app/table/proxy_table_model.h"
#include "common/text.h"
#include "rows/action_cell.h"

namespace korvane_pc {

namespace {

// Space kept free on each side of a label inside its segment.
constexpr int kLabelPadding = 4;
// Thickness of the frame that marks a selected in-use row.
constexpr int kFrameWidth = 2;

QPalette::ColorGroup color_group(const QStyleOptionViewItem& option) {
    if (!option.state.testFlag(QStyle::State_Enabled)) return QPalette::Disabled;
    return option.state.testFlag(QStyle::State_Active) ? QPalette::Normal : QPalette::Inactive;
}

// The hot label of a cell: which one, and whether it is held down.
struct HotLabel {
    std::optional<std::size_t> segment;
    bool pressed = false;
};

// "[Use]" as "[U]"; what is not a bracketed label stays as it is.
QString short_label(const QString& label) {
    if (label.size() < 3 || !label.startsWith(u'[') || !label.endsWith(u']')) return label;
    return u'[' + label.mid(1, 1).toUpper() + u']';
}

int widest_label(const QFontMetrics& metrics, bool short_form) {
    int widest = 0;
    for (const char* label : {"[Use]", "[Rotate]", "[Check]"}) {
        const QString text = to_qstring(label);
        widest = std::max(widest, metrics.horizontalAdvance(short_form ? short_label(text) : text));
    }
    return widest;
}

void draw_labels(QPainter* painter, const QStyleOptionViewItem& option, const QString& cell, const HotLabel& hot) {
    const QStringList labels = ProxyTableDelegate::shown_labels(cell, option.rect.width(), option.fontMetrics);
    const auto count = static_cast<std::size_t>(labels.size());
    const QColor color = ui_colours(is_dark(option.palette)).action_label;
    painter->save();
    painter->setFont(option.font);
    painter->setPen(color);
    for (std::size_t i = 0; i < count; ++i) {
        const QRect segment = ProxyTableDelegate::label_rect(option.rect, count, i);
        const QRect room = segment.adjusted(kLabelPadding, 0, -kLabelPadding, 0);
        if (room.width() <= 0) continue;
        // A label that does not fit is shortened, never drawn over its
        // neighbour's segment.
        const QString label =
            option.fontMetrics.elidedText(labels[static_cast<qsizetype>(i)], Qt::ElideRight, room.width());
        painter->setClipRect(segment);
        QRect text_box = room;
        QFont font = option.font;
        if (hot.segment == i) {
            // Under the pointer a label reads as a link; held down, as a
            // pressed button.
            font.setUnderline(true);
            if (hot.pressed) {
                QColor shade = color;
                shade.setAlpha(48);
                painter->fillRect(segment.adjusted(1, 2, -1, -2), shade);
                text_box.translate(1, 1);
            }
        }
        painter->setFont(font);
        painter->drawText(text_box, Qt::AlignCenter | Qt::TextSingleLine, label);
    }
    painter->restore();
}

void draw_selection_frame(QPainter* painter, const QStyleOptionViewItem& option, int column) {
    // The active highlight, as the tint uses: an inactive one may be pale.
    const QColor color = option.palette.color(QPalette::Active, QPalette::Highlight);
    const QRect r = option.rect;
    painter->fillRect(QRect(r.left(), r.top(), r.width(), kFrameWidth), color);
    painter->fillRect(QRect(r.left(), r.bottom() + 1 - kFrameWidth, r.width(), kFrameWidth), color);
    if (column == 0) painter->fillRect(QRect(r.left(), r.top(), kFrameWidth, r.height()), color);
    if (column == ProxyTableModel::Actions) {
        painter->fillRect(QRect(r.right() + 1 - kFrameWidth, r.top(), kFrameWidth, r.height()), color);
    }
}

}  // namespace

void ProxyTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    const bool selected = item.state.testFlag(QStyle::State_Selected);
    const bool marked = index.data(ProxyTableModel::UsingRole).toBool();
    if (selected) {
        // The selection is a tint over the row's own background, drawn as
        // an unselected cell's: Live/Die and the in-use mark show through.
        const QPalette::ColorGroup group = color_group(item);
        QColor row_background = item.palette.color(group, item.features.testFlag(QStyleOptionViewItem::Alternate)
                                                              ? QPalette::AlternateBase
                                                              : QPalette::Base);
        if (item.backgroundBrush.style() != Qt::NoBrush) row_background = item.backgroundBrush.color();
        const CellColours colours =
            table_cell_colours(item.palette, row_background, item.palette.color(group, QPalette::Text), true,
                               group != QPalette::Inactive);
        item.state.setFlag(QStyle::State_Selected, false);
        item.backgroundBrush = colours.background;
    }

    const bool actions = index.column() == ProxyTableModel::Actions;
    QString labels;
    if (actions) labels = std::exchange(item.text, QString());

    const QWidget* widget = item.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    if (actions) {
        HotLabel hot;
        if (hot_index_.isValid() && hot_index_ == index) hot = {hot_segment_, hot_pressed_};
        draw_labels(painter, item, labels, hot);
    }
    if (selected && marked) draw_selection_frame(painter, item, index.column());
}

QRect ProxyTableDelegate::label_rect(const QRect& box, std::size_t pieces, std::size_t index) {
    const ActionSpan span = action_segment_span(box.x(), box.width(), pieces, index);
    return {span.left, box.y(), span.width, box.height()};
}

int ProxyTableDelegate::actions_width_needed(const QFontMetrics& metrics, LabelForm form) {
    return 3 * (widest_label(metrics, form == LabelForm::Short) + 2 * kLabelPadding);
}

QStringList ProxyTableDelegate::shown_labels(const QString& cell, int width, const QFontMetrics& metrics) {
    // One form for the whole column, so that rows with two labels and rows
    // with three read alike.
    const bool short_form = width < actions_width_needed(metrics, LabelForm::Full);
    const std::string text = to_utf8(cell);
    QStringList labels;
    for (const std::string_view piece : action_pieces(text)) {
        const QString label = to_qstring(korvane::trim(piece));
        labels << (short_form ? short_label(label) : label);
    }
    return labels;
}

void ProxyTableDelegate::set_hot_label(const QModelIndex& index, std::optional<std::size_t> segment,
                                       bool pressed) {
    hot_index_ = segment ? QPersistentModelIndex(index) : QPersistentModelIndex();
    hot_segment_ = segment;
    hot_pressed_ = pressed && segment.has_value();
}

}  // namespace korvane_pc
