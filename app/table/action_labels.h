#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QModelIndex>
#include <QObject>
#include <QPoint>

class QTableView;

namespace korvane_pc {

class ProxyTableDelegate;

// The action labels as things to click: over a label the pointer becomes a
// hand and a tooltip says what a double-click does; the label is drawn as a
// link under the pointer and as pressed while the button is held on it.
// With single_click() true, a click on a label (press and release on the
// same label) runs it through the same dispatch as the double-click, and
// the double-click on the Actions column then runs nothing more.
class ActionLabels final : public QObject {
public:
    ActionLabels(QTableView* view, ProxyTableDelegate* delegate, std::function<bool()> single_click,
                 std::function<void(QPoint)> dispatch, QObject* parent);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The label's tooltip: what a double-click (or a click) on it does.
    static QString tooltip(const std::string& label, bool single_click);

private:
    struct Hit {
        QModelIndex index;
        std::size_t segment = 0;
        std::string label;
    };
    // The label under pos (viewport coordinates), if any.
    std::optional<Hit> hit(QPoint pos) const;
    void show_hot(const std::optional<Hit>& hot, bool pressed);

    QTableView* view_;
    ProxyTableDelegate* delegate_;
    std::function<bool()> single_click_;
    std::function<void(QPoint)> dispatch_;
    // The label the primary button went down on.
    std::optional<Hit> pressed_;
};

}  // namespace korvane_pc
