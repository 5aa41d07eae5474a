#pragma once

// Shared by the Manual and List tab tests: the real window on a temporary
// program folder, real modal error boxes caught and closed as they open, and
// readers for the table and the application log.

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include "app/app_log.h"
#include "app/korvane_pc_app.h"
#include "tests/support/temp_program_dir.h"

namespace tab_test {

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

// One error box as it was shown, with the status line at that moment.
struct ShownBox {
    QString title;
    QString text;
    QString status;
};

// Closes every modal message box as soon as it opens and records it.
class BoxCatcher {
public:
    explicit BoxCatcher(const QLabel* status) : status_(status) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            shown_.push_back({box->windowTitle(), box->text(), status_->text()});
            box->done(QMessageBox::Ok);
        });
        timer_.start();
    }
    const std::vector<ShownBox>& shown() const { return shown_; }
    void clear() { shown_.clear(); }

private:
    const QLabel* status_;
    QTimer timer_;
    std::vector<ShownBox> shown_;
};

// The real window, shown offscreen on the named tab.
struct Window {
    explicit Window(std::shared_ptr<korvane::SystemProxyPlatform> platform = nullptr)
        : app(&root, std::move(platform)), boxes(app.var_status) {
        root.show();
    }

    void click(const char* button_name) {
        auto* button = root.findChild<QPushButton*>(QString::fromLatin1(button_name));
        QVERIFY2(button, button_name);
        if (QWidget* tab = tab_of(button)) app.tabs->setCurrentWidget(tab);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QWidget* tab_of(QWidget* widget) const {
        for (QWidget* w = widget; w; w = w->parentWidget()) {
            if (w == app.tab_manual || w == app.tab_list || w == app.tab_token) return w;
        }
        return nullptr;
    }

    // Rows as written: cells, and whether the row carries the `using` tag.
    QStringList cells(int row) const {
        const auto read = app.model->read_cells(iid(row));
        QStringList out;
        for (const std::string& cell : *read) out << qs(cell);
        return out;
    }
    bool marked(int row) const { return app.model->tags(iid(row)) & korvane_pc::ProxyTableModel::TagUsing; }
    int rows() const { return app.model->row_count(); }
    std::string iid(int row) const { return app.model->iid_at(row); }

    std::string add_row(const QStringList& cells) {
        korvane_pc::ProxyTableModel::Cells row;
        for (const QString& cell : cells) row.push_back(cell.toStdString());
        return app.model->insert_row(row);
    }
    void mark(int row) {
        app._update_row(iid(row), {{"using", std::string("Using")}});
        app.model->set_tags(iid(row), korvane_pc::ProxyTableModel::TagUsing);
    }

    // The application log written since the last call.
    QString new_log() {
        const std::string all = korvane::testing::read_file(korvane_pc::LOG_FILE());
        const std::string tail = all.substr(std::min(log_seen_, all.size()));
        log_seen_ = all.size();
        return qs(tail);
    }

    korvane::testing::TempProgramDir dir;
    QWidget root;
    korvane_pc::KorvanePCApp app;
    BoxCatcher boxes;

private:
    std::size_t log_seen_ = 0;
};

// A row as the service's list load writes it.
inline QStringList service_row(const QString& order_id, const QString& ip, const QString& port) {
    return {order_id,
            ip,
            port,
            QStringLiteral("http"),
            QStringLiteral("Static"),
            QString(),
            QString(),
            QString(),
            QString(),
            QString(),
            QStringLiteral("[Use]   [Check]")};
}

}  // namespace tab_test
