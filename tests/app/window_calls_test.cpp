// The window's long calls off the GUI thread: while a service answer or a
// connection waits, the window answers, shows the call, refuses what would
// conflict with it and lets Esc abandon it; when it ends, the texts are
// those the handler would have written.

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include "app/korvane_pc_app.h"
#include "bench/loopback_port.h"
#include "tests/app/app_test_support.h"
#include "tests/support/count_down.h"
#include "tools/local_service/local_service.h"

using korvane::local_service::Answer;
using korvane::local_service::LocalService;
using korvane::local_service::RecordedRequest;
using korvane::testing::CountDown;
using namespace korvane_pc::testing;

namespace {

// A service that holds each answer until the test lets it go: the call is
// seen to wait for as long as the test looks, with no clock involved.
class StalledService {
public:
    explicit StalledService(std::string body) {
        service_.set_handler([this, body = std::move(body)](const RecordedRequest&) {
            received_.count_down();
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return free_; });
            return Answer::json(body);
        });
    }
    ~StalledService() { release(); }
    StalledService(const StalledService&) = delete;
    StalledService& operator=(const StalledService&) = delete;

    void wait_for_request() { received_.wait(); }
    void release() {
        const std::lock_guard lock(mutex_);
        free_ = true;
        released_.notify_all();
    }
    std::string base_url() const { return service_.base_url(); }

private:
    CountDown received_{1};
    std::mutex mutex_;
    std::condition_variable released_;
    bool free_ = false;
    // Last: it ends first, while the handler's state is still there.
    LocalService service_;
};

constexpr const char* kTwoProxies = R"({"data": [
    {"order_id": 12, "ip": "10.0.0.1", "port": 8080, "proxyType": 1},
    {"order_id": 13, "ip": "10.0.0.2", "port": 8081, "proxyType": 0}]})";

void fill_fields(TestWindow& w, const StalledService& service) {
    w.app.var_api_base->setText(to_qstring(service.base_url()));
    w.app.var_api_token->setText(u"token-for-tests"_s);
}

Cells rotating_row() {
    return {"12", "10.0.0.1", "8080", "http", "Rotate", "", "", "", "", "earlier", "[Use]   [Rotate]   [Check]"};
}

// The status texts written to the application log since the last look.
QStringList status_lines(TestWindow& w) {
    QStringList lines = w.new_log().split(u'\n', Qt::SkipEmptyParts);
    lines.removeIf([](const QString& line) { return !line.startsWith(u'['); });
    return lines;
}

}  // namespace

class WindowCallsTest : public QObject {
    Q_OBJECT

private slots:
    void load_waits_while_the_window_answers();
    void esc_abandons_a_call_data();
    void esc_abandons_a_call();
    void actions_on_a_row_whose_call_waits_are_refused();
    void a_row_removed_meanwhile_takes_no_result();
    void a_call_puts_the_system_proxy_back_when_it_ends_data();
    void a_call_puts_the_system_proxy_back_when_it_ends();
    void a_hanging_direct_check_is_abandoned_at_once();
};

void WindowCallsTest::load_waits_while_the_window_answers() {
    StalledService service(kTwoProxies);
    ShownWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    fill_fields(w, service);
    w.app.table().model()->insert_row(to_cells(manual_row(u"127.0.0.1"_s, u"3128"_s)));
    w.new_log();

    QPushButton* load = w.button("load_list_button");
    QTest::mouseClick(load, Qt::LeftButton);
    service.wait_for_request();

    // The call is shown and the window goes on: the table keeps its rows
    // until an answer replaces them, a tab can be chosen, the load's own
    // buttons wait.
    QCOMPARE(w.status(), QString::fromUtf8("[CALL] Đang tải danh sách proxy từ API..."));
    QCOMPARE(w.rows(), 1);
    QVERIFY(!load->isEnabled());
    QVERIFY(!w.button("clear_list_button")->isEnabled());
    QVERIFY(w.root.findChild<QWidget*>(u"call_cue"_s)->isVisible());
    QTest::keyClick(tab_area(w.app)->tabBar(), Qt::Key_Right);
    QCOMPARE(tab_area(w.app)->currentWidget(), w.app.tab_manual);
    // Called another way (a key, a tool), the conflicting handlers refuse.
    w.app.on_load_list();
    w.app.on_clear_list();
    QCOMPARE(w.status(), QString::fromUtf8("[INFO] Đang tải danh sách proxy; hãy đợi hoặc bấm Huỷ (Esc)."));

    service.release();
    QVERIFY(w.app.calls().wait_until_idle());
    // The two rows of the answer, then the user's own row, kept.
    QCOMPARE(w.status(),
             QString::fromUtf8("[OK] Đã tải 2 proxy từ API. Giữ lại 1 proxy tự thêm (Manual, List) ở cuối bảng."));
    QCOMPARE(w.rows(), 3);
    QVERIFY(load->isEnabled());
    QVERIFY(!w.root.findChild<QWidget*>(u"call_cue"_s)->isVisible());
    QCOMPARE(
        status_lines(w),
        (QStringList{
            QString::fromUtf8("[CALL] Đang tải danh sách proxy từ API..."),
            QString::fromUtf8("[INFO] Đang tải danh sách proxy; hãy đợi hoặc bấm Huỷ (Esc)."),
            QString::fromUtf8("[INFO] Đang tải danh sách proxy; hãy đợi hoặc bấm Huỷ (Esc)."),
            QString::fromUtf8("[OK] Đã tải 2 proxy từ API. Giữ lại 1 proxy tự thêm (Manual, List) ở cuối bảng."),
        }));
}

void WindowCallsTest::esc_abandons_a_call_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("abandoned");
    QTest::addColumn<QString>("rotate_cell");
    QTest::newRow("load") << u"load"_s << QString::fromUtf8("[INFO] Đã huỷ tải danh sách proxy.") << QString();
    // Nothing was learnt of the rotation: the cell shows what it showed.
    QTest::newRow("rotate") << u"rotate"_s << QString::fromUtf8("[INFO] Đã huỷ Rotate Order 12 port 8080.")
                            << u"earlier"_s;
    QTest::newRow("check by the service")
        << u"check"_s << QString::fromUtf8("[INFO] Đã huỷ Check 10.0.0.1:8080.") << u"earlier"_s;
}

void WindowCallsTest::esc_abandons_a_call() {
    QFETCH(QString, action);
    QFETCH(QString, abandoned);
    QFETCH(QString, rotate_cell);
    StalledService service(kTwoProxies);
    ShownWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    fill_fields(w, service);
    w.app.client.api_base = service.base_url();
    w.app.client.api_token = "token-for-tests";
    const std::string iid = w.app.table().model()->insert_row(rotating_row());

    if (action == u"load") {
        QTest::mouseClick(w.button("load_list_button"), Qt::LeftButton);
    } else if (action == u"rotate") {
        w.app.handle_rotate(iid, *w.app._row_info(iid));
        QCOMPARE(w.cell(iid, ProxyTableModel::Rotate), std::string("..."));
    } else {
        w.app.handle_check(iid, *w.app._row_info(iid));
    }
    service.wait_for_request();
    QVERIFY(w.status().startsWith(u"[CALL] "_s));
    if (action == u"rotate") QCOMPARE(w.cell(iid, ProxyTableModel::Rotate), std::string("..."));

    // Wherever the focus is.
    w.app.var_api_token->setFocus();
    QTest::keyClick(w.app.var_api_token, Qt::Key_Escape);
    QCOMPARE(w.status(), abandoned);
    QVERIFY(!w.app.calls().busy());
    // The call's thread ends at the stop, before the service answers.
    QVERIFY(w.app.calls().wait_until_idle());
    service.release();
    QCoreApplication::processEvents();
    QCOMPARE(w.status(), abandoned);
    if (action != u"load") {
        QCOMPARE(to_qstring(w.cell(iid, ProxyTableModel::Rotate)), rotate_cell);
        QCOMPARE(w.cell(iid, ProxyTableModel::Live), std::string());
    } else {
        // An abandoned load leaves the table as it was.
        QCOMPARE(w.rows(), 1);
    }
}

void WindowCallsTest::actions_on_a_row_whose_call_waits_are_refused() {
    StalledService service("{}");
    TestWindow w(windows());
    w.app.client.api_base = service.base_url();
    w.app.client.api_token = "token-for-tests";
    const std::string busy = w.app.table().model()->insert_row(rotating_row());
    const std::string other = w.app.table().model()->insert_row(to_cells(manual_row(u"127.0.0.1"_s, u"3128"_s)));

    w.app.handle_rotate(busy, *w.app._row_info(busy));
    service.wait_for_request();
    const QString refused =
        QString::fromUtf8("[INFO] Proxy 10.0.0.1:8080 đang chờ kết quả; hãy đợi hoặc bấm Huỷ (Esc).");
    for (const auto& action :
         {&KorvanePCApp::handle_use, &KorvanePCApp::handle_rotate, &KorvanePCApp::handle_check}) {
        (w.app.*action)(busy, *w.app._row_info(busy));
        QCOMPARE(w.status(), refused);
    }
    // Another row need not wait.
    w.app.handle_use(other, *w.app._row_info(other));
    QCOMPARE(w.status(), QString::fromUtf8("[OK] Dùng proxy 127.0.0.1:3128"));

    service.release();
    QVERIFY(w.app.calls().wait_until_idle());
    QCOMPARE(w.status(), QString::fromUtf8("[OK] Rotate thành công cho Order 12 port 8080."));
    QCOMPARE(w.cell(busy, ProxyTableModel::Rotate), std::string("OK"));
}

void WindowCallsTest::a_row_removed_meanwhile_takes_no_result() {
    StalledService service(R"({"live": true})");
    TestWindow w;
    w.app.client.api_base = service.base_url();
    w.app.client.api_token = "token-for-tests";
    const std::string gone = w.app.table().model()->insert_row(rotating_row());
    const std::string kept = w.app.table().model()->insert_row(rotating_row());

    w.app.handle_check(gone, *w.app._row_info(gone));
    service.wait_for_request();
    w.app.table().model()->remove_rows({*w.app.table().model()->row_of(gone)});
    service.release();
    QVERIFY(w.app.calls().wait_until_idle());

    QCOMPARE(w.status(), QString::fromUtf8("[CALL] Check status Order 12 port 8080..."));
    QCOMPARE(w.cell(kept, ProxyTableModel::Live), std::string());
}

void WindowCallsTest::a_call_puts_the_system_proxy_back_when_it_ends_data() {
    add_flag_rows("abandoned", "answered", "abandoned");
}

void WindowCallsTest::a_call_puts_the_system_proxy_back_when_it_ends() {
    QFETCH(bool, abandoned);
    StalledService service(kTwoProxies);
    const auto platform = windows();
    platform->set_setting(std::uint64_t{1}, std::string("127.0.0.1:9"));
    TestWindow w(platform);
    fill_fields(w, service);
    QPushButton* disable = w.button("disable_proxy_button");

    QTest::mouseClick(w.button("load_list_button"), Qt::LeftButton);
    service.wait_for_request();
    // Direct while the call waits; the window, come back meanwhile, reads it so.
    QCOMPARE(proxy_server(*platform), QString());
    QEvent activated(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&w.root, &activated);
    QCOMPARE(system_proxy_label(w.app)->text(), u"System Proxy: tắt"_s);
    QVERIFY(!disable->isEnabled());

    if (abandoned) {
        w.app.calls().abandon_all();
    } else {
        service.release();
    }
    QVERIFY(w.app.calls().wait_until_idle());
    QCOMPARE(proxy_server(*platform), u"127.0.0.1:9"_s);
    QVERIFY(contains(korvane::testing::read_file(w.dir.file("korvane_client.log")),
                     "Restoring previous system proxy after API call."));
    // Read again once the call's thread has put it back.
    QCOMPARE(system_proxy_label(w.app)->text(), u"System Proxy: 127.0.0.1:9"_s);
    QVERIFY(disable->isEnabled());
}

void WindowCallsTest::a_hanging_direct_check_is_abandoned_at_once() {
    // A port whose listener's queue is full: a connection neither opens nor
    // is refused, for as long as the check would wait.
    const korvane::bench::HangingLoopbackPort hanging;
    TestWindow w;
    // Longer than the test could ever wait: only the stop can end it.
    w.app.check_timeout = std::chrono::hours(1);
    const std::string iid = w.app.table().model()->insert_row(
        to_cells(manual_row(u"127.0.0.1"_s, QString::fromStdString(hanging.port()))));
    const std::string address = "127.0.0.1:" + hanging.port();
    for (int i = 0; i < 3; ++i) {
        w.app.handle_check(iid, *w.app._row_info(iid));
        QCOMPARE(to_utf8(w.status()), "[CALL] Check kết nối " + address + "...");
        w.app.calls().abandon_all();
        QVERIFY(w.app.calls().wait_until_idle());
        QCOMPARE(to_utf8(w.status()), "[INFO] Đã huỷ Check " + address + ".");
    }
    QCOMPARE(w.cell(iid, ProxyTableModel::Live), std::string());
}

QTEST_MAIN(WindowCallsTest)
#include "window_calls_test.moc"
