// One whole session through the real window against the local service, for
// the secrets audit: settings saved with a token, a cookie and an order id; a
// list loaded whose items carry passwords; Use, Rotate and Check by double
// clicks; failing calls; a pasted list and a manual proxy with passwords;
// rows copied with Ctrl+C and through a row's context menu; rows checked
// through real proxies that ask for an account, with right and wrong
// passwords.
// Usage: audit_session_driver <program folder>. The test runs it as a child
// process and searches both logs and both output streams.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QWidget>

#include "app/checks_strip/check_strip.h"
#include "app/korvane_pc_app.h"
#include "common/program_dir.h"
#include "list_formats/copy_text.h"
#include "tests/app/app_test_support.h"
#include "tests/audit/audit_secrets.h"
#include "tests/support/fake_system_proxy_platform.h"
#include "tests/support/local_proxies.h"
#include "tools/local_service/local_service.h"

namespace {

using namespace korvane_pc::testing;
using korvane::local_service::Answer;
using korvane::local_service::LocalService;
using korvane::local_service::RecordedRequest;

std::string list_answer() {
    return std::string(R"({"status": true, "data": [)") +
           R"({"order_id": 4242, "ip": "127.0.0.1", "port": 18080, "protocol": "http", "proxyType": 1,)" +
           R"( "username": "alice", "password": ")" + audit::kPasswords[0] + R"("},)" +
           R"({"order_id": 4243, "host": "127.0.0.1", "port": 18081, "type": 0, "user": "bob", "pass": ")" +
           audit::kPasswords[1] + R"("},)" +
           R"({"order_id": 4244, "ip": "127.0.0.1", "port": 18082, "proxy_type": 2, "username": "carol",)" +
           R"( "password": ")" + audit::kPasswords[2] + R"("}]})";
}

Answer answer_for(const RecordedRequest& request, std::atomic<int>& rotations) {
    if (request.target == "/proxy/list") return Answer::json(list_answer());
    if (request.target == "/proxy/rotate") {
        // The second rotation fails, and the failed answer echoes a password.
        if (++rotations == 1) return Answer::json(R"({"status": true, "msg": "rotated"})");
        return Answer::json(std::string(R"({"error": "rotate failed", "password": ")") + audit::kPasswords[0] +
                                R"(", "pass": ")" + audit::kPasswords[1] + R"("})",
                            500);
    }
    if (request.target == "/proxy/status") return Answer::json(R"({"status": true, "live": true})");
    // The check URL of the checks through the proxy.
    if (request.target == "/ip") return Answer::text("127.0.0.1", "text/plain");
    return Answer::json(R"({"status": false, "msg": "unknown path"})", 404);
}

class Session {
public:
    explicit Session(std::shared_ptr<korvane::SystemProxyPlatform> platform) : app_(&root_, std::move(platform)) {
        root_.resize(1300, 700);
        root_.show();
    }

    void type(QLineEdit* entry, const QString& text) {
        entry->clear();
        QTest::keyClicks(entry, text);
    }

    void click(const char* name) {
        auto* button = root_.findChild<QPushButton*>(QString::fromLatin1(name));
        if (button == nullptr) {
            std::fprintf(stderr, "no button %s\n", name);
            std::exit(2);
        }
        for (QWidget* w = button; w != nullptr; w = w->parentWidget()) {
            if (w == app_.tab_token || w == app_.tab_manual || w == app_.tab_list)
                tab_area(app_)->setCurrentWidget(w);
        }
        QTest::mouseClick(button, Qt::LeftButton);
        app_.calls().wait_until_idle();
    }

    void double_click_action(int row, int index, int pieces) {
        korvane_pc::testing::double_click_action(app_, row, index, pieces);
    }

    // Copies every row with Ctrl+C, then the first row through each entry
    // of its context menu, as a user would; gives how many of the four
    // copies held what they should. Nothing copied is printed.
    int copy_checks() {
        const auto clipboard = [] { return QGuiApplication::clipboard()->text().toStdString(); };
        const auto holds = [](const std::string& text, std::initializer_list<std::string> parts) {
            for (const std::string& part : parts) {
                if (text.find(part) == std::string::npos) return false;
            }
            return true;
        };
        int passed = 0;
        app_.tree->selectAll();
        app_.tree->setFocus();
        QTest::keyClick(app_.tree, Qt::Key_C, Qt::ControlModifier);
        if (holds(clipboard(), {audit::kPasswords[0], audit::kPasswords[1], audit::kDecodedEscapedPassword,
                                audit::kPasswords[5]})) {
            ++passed;
        }

        app_.tree->clearSelection();
        const std::string password = audit::kPasswords[0];
        const std::pair<const char*, std::string> entries[] = {
            {"Copy host:port", "127.0.0.1:18080"},
            {"Copy user:pass", "alice:" + password},
            {"Copy dạng URL", "http://alice:" + password + "@127.0.0.1:18080"},
        };
        for (const auto& [entry, expected] : entries) {
            QWidget* viewport = app_.tree->viewport();
            const QPoint at = app_.tree->visualRect(app_.table().model()->index(0, ProxyTableModel::Ip)).center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
            QApplication::sendEvent(viewport, &event);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) continue;
            for (QAction* action : menu->actions()) {
                if (action->text() == QString::fromUtf8(entry)) {
                    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
                }
            }
            if (clipboard() == expected) ++passed;
        }
        return passed;
    }

    // Pastes a row of each test proxy with its account, and another with a
    // wrong password (as localhost, a row of its own), then checks every row
    // of the table through its proxy; prints the counts and each row's error
    // text, so that the test searches them too.
    void check_through_proxies(const std::string& check_url) {
        const auto& proxies = korvane::testing::TestProxies::shared();
        std::string lines;
        const auto add_line = [&lines](const korvane::testing::ProxyEndpoint& proxy, const std::string& host,
                                       const std::string& password) {
            lines += proxy.protocol + "://" + korvane_pc::percent_encoded(proxy.user) + ":" +
                     korvane_pc::percent_encoded(password) + "@" + host + ":" + std::to_string(proxy.port) + "\n";
        };
        for (const auto* proxy : {&proxies.http(), &proxies.socks5(), &proxies.odd_socks5()}) {
            add_line(*proxy, proxy->host, proxy->password);
        }
        add_line(proxies.http(), "localhost", audit::kWrongProxyPassword);
        add_line(proxies.socks5(), "localhost", audit::kWrongProxyPassword);
        app_.txt_proxy_list->setPlainText(QString::fromStdString(lines));
        click("list_add_button");

        app_.settings().set(korvane_pc::setting::kCheckUrl, QString::fromStdString(check_url));
        QComboBox* way = app_.checks().strip()->way;
        way->setFocus();
        QTest::keyClick(way, Qt::Key_Down);
        click("check_all_button");
        // A hang guard: the driver's own limit is the test's.
        for (int waited = 0; app_.checks().bulk_check().running() && waited < 120000; waited += 20)
            QTest::qWait(20);

        int live_with_exit_ip = 0;
        for (int row = 0; row < app_.table().model()->row_count(); ++row) {
            const auto cell = [&](int column) { return app_.table().model()->index(row, column).data(); };
            if (cell(ProxyTableModel::Live).toString() == u"Live" &&
                cell(ProxyTableModel::ExitIp).toString() == u"127.0.0.1") {
                ++live_with_exit_ip;
            }
            const QString error =
                app_.table().model()->index(row, ProxyTableModel::Live).data(Qt::ToolTipRole).toString();
            if (!error.isEmpty()) std::printf("row %d error text: %s\n", row, error.toUtf8().constData());
        }
        std::printf("through proxies: %d Live with exit IP; status: %s\n", live_with_exit_ip,
                    app_.var_status->text().toUtf8().constData());
    }

    KorvanePCApp& app() { return app_; }

private:
    QWidget root_;
    KorvanePCApp app_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: audit_session_driver <program folder>\n");
        return 2;
    }
    korvane::set_program_dir(argv[1]);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    std::atomic<int> rotations{0};
    LocalService service;
    service.set_handler([&rotations](const RecordedRequest& request) { return answer_for(request, rotations); });

    auto platform = std::make_shared<korvane::testing::FakeSystemProxyPlatform>();
    platform->set_windows(true);
    Session session(platform);
    KorvanePCApp& app = session.app();

    // Token tab: settings typed in and saved, then the list loaded.
    session.type(app.var_api_base, QString::fromStdString(service.base_url() + "/"));
    session.type(app.var_api_token, QString::fromLatin1(audit::kToken));
    session.type(app.var_order_id, QString::fromLatin1(audit::kOrderId));
    session.type(app.var_cookie, QString::fromLatin1(audit::kCookie));
    session.click("save_config_button");
    session.click("load_list_button");

    // Row actions: the first row is rotating ([Use] [Rotate] [Check]).
    session.double_click_action(0, 0, 3);  // Use
    session.double_click_action(0, 1, 3);  // Rotate: succeeds
    session.double_click_action(0, 2, 3);  // Check through the service
    session.double_click_action(1, 0, 2);  // Use another row
    session.double_click_action(1, 1, 2);  // Check
    session.double_click_action(0, 1, 3);  // Rotate: the service fails with 500

    // List tab: one readable line and one whose port reading fails (in this
    // Format; by its shape it would read).
    app.var_list_format->setCurrentText(QStringLiteral("host:port:username:password"));
    app.txt_proxy_list->setPlainText(
        QString::fromStdString(std::string("127.0.0.1:18090:paste-user:") + audit::kPasswords[4] +
                               "\npaste-user:" + audit::kPasswords[3] + "@127.0.0.1:18091\n"));
    session.click("list_add_button");

    // Manual tab: a proxy typed with its password, switched on.
    session.type(app.var_m_host, QStringLiteral("127.0.0.1"));
    session.type(app.var_m_port, QStringLiteral("18099"));
    session.type(app.var_m_user, QStringLiteral("manual-user"));
    session.type(app.var_m_pass, QString::fromLatin1(audit::kPasswords[5]));
    session.click("manual_use_button");
    session.double_click_action(3, 1, 2);  // Check the manual row directly: refused, Die

    // Copying rows puts their passwords on the clipboard, and nowhere else.
    std::printf("copy checks passed: %d of 4\n", session.copy_checks());

    session.check_through_proxies(service.base_url() + "/ip");

    // A service that cannot be reached: the load fails in the HTTP client.
    service.stop();
    session.click("load_list_button");

    session.click("clear_list_button");
    session.click("disable_proxy_button");
    std::printf("audit session done: %d rotations\n", rotations.load());
    return 0;
}
