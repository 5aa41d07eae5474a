#pragma once

#include <cstddef>
#include <optional>

#include <QPersistentModelIndex>
#include <QStringList>
#include <QStyledItemDelegate>

class QFontMetrics;

namespace korvane_pc {

// Draws the proxy table's cells. The action cell is cut into equal
// segments, one per label, each label centred in its own segment, exactly
// where the double-click dispatch looks for it. The selection tints a row's
// own background rather than replacing it, so Live/Die keep their colours;
// a selected row in use also shows the selection as a frame.
class ProxyTableDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The part of an action cell's box in which label `index` of `pieces` is
    // drawn, centred.
    static QRect label_rect(const QRect& box, std::size_t pieces, std::size_t index);

    // The narrowest action cell that shows "[Use]", "[Rotate]" and "[Check]"
    // whole, each in its own third; or their short form "[U]", "[R]", "[C]".
    enum class LabelForm { Full, Short };
    static int actions_width_needed(const QFontMetrics& metrics, LabelForm form);

    // The labels drawn in an action cell `width` pixels wide, left to right:
    // the cell's own where every label of a row of three fits in its third,
    // else their short form. Each stays in its own segment either way, so a
    // click runs the label drawn there.
    static QStringList shown_labels(const QString& cell, int width, const QFontMetrics& metrics);

    // The label under the pointer, drawn as a link under it and as pressed
    // while the button is held on it; nothing when the pointer is on none.
    void set_hot_label(const QModelIndex& index, std::optional<std::size_t> segment, bool pressed);

private:
    QPersistentModelIndex hot_index_;
    std::optional<std::size_t> hot_segment_;
    bool hot_pressed_ = false;
};

}  // namespace korvane_pc
