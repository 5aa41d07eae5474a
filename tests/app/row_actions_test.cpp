#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include <QStyledItemDelegate>
#include <QTableView>
#include <QtTest>

#include "app/korvane_pc_app.h"
#include "common/json_value.h"
#include "tests/app/app_test_support.h"
#include "tools/local_service/local_service.h"

using korvane::local_service::Answer;
using korvane::local_service::LocalService;
using korvane::local_service::RecordedRequest;
using namespace korvane_pc::testing;

namespace {

// A row as it comes from the service, with the cells in column order. The type defaults to
// "Rotate", which handle_rotate accepts, and the five cells after it start empty, so a test can
// tell a cell that was written from one left alone.
Cells service_cells(const std::string& order_id, const std::string& port, const std::string& type = "Rotate") {
    return {order_id, "10.0.0.1", port, "http", type, "", "", "", "", "", "[Use]   [Rotate]   [Check]"};
}

// A row of the Manual tab, not in use.
Cells manual_cells(const std::string& ip, const std::string& port) {
    return to_cells(manual_row(to_qstring(ip), to_qstring(port)));
}

void run_use(TestWindow& w, const std::string& iid) { w.app.handle_use(iid, *w.app._row_info(iid)); }
// The action and the end of its call.
void run_rotate(TestWindow& w, const std::string& iid) {
    w.app.handle_rotate(iid, *w.app._row_info(iid));
    QVERIFY(w.app.calls().wait_until_idle());
}
void run_check(TestWindow& w, const std::string& iid) {
    w.app.handle_check(iid, *w.app._row_info(iid));
    QVERIFY(w.app.calls().wait_until_idle());
}

// The service with the test's token and address in the client.
void point_client_at(TestWindow& w, const LocalService& service) {
    w.app.client.api_base = service.base_url();
    w.app.client.api_token = "token-for-tests";
}

// A TCP socket listening on 127.0.0.1 at an ephemeral port.
class Listener {
public:
    explicit Listener(int backlog = 16) {
        // Non-blocking, so that accept4 in pending_connections returns at once when the queue is
        // empty instead of waiting for a client.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port in `address` is still 0, which lets the kernel pick a free one. getsockname
        // then overwrites `address` with the port chosen, in network byte order, hence the ntohs
        // below.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, backlog) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            qFatal("cannot listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(); }
    // The object owns its descriptor: a copy would close the same number a second time, when it
    // may already belong to something else.
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int port() const { return port_; }
    // May be called more than once: the descriptor is set to -1, so the destructor's call then
    // does nothing. The port number stays readable afterwards.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Connections that arrived and have not been accepted.
    int pending_connections() {
        int count = 0;
        for (;;) {
            // Each connection counted is also taken off the queue, so a second call counts only
            // those that came in since. The first failing accept, normally because the queue is
            // empty, ends the count.
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client < 0) return count;
            ::close(client);
            ++count;
        }
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Waits until one of these connections being made has got through its
// handshake; false when none has after a minute (a hang guard).
bool one_connected(const std::vector<int>& connecting) {
    // Writable is how poll reports that a non-blocking connect has ended, whether well or badly,
    // so each socket is watched for POLLOUT.
    std::vector<pollfd> entries;
    entries.reserve(connecting.size());
    for (const int fd : connecting) entries.push_back({fd, POLLOUT, 0});
    while (::poll(entries.data(), entries.size(), 60'000) > 0) {
        for (pollfd& entry : entries) {
            if (entry.revents == 0) continue;
            // A refused connect wakes poll as well. SO_ERROR tells the two apart: it is 0 only
            // when no error is pending on the socket.
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(entry.fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error == 0 && (entry.revents & POLLOUT) != 0) return true;
            // poll skips entries with a negative descriptor. Without this the refused socket would
            // be reported again on each pass and the loop would spin. With all of them refused,
            // poll waits out its time and the function returns false.
            entry.fd = -1;  // refused: no longer looked at
        }
    }
    return false;
}

// Paints of the Rotate column and requests at the service, in the order
// they happened; the service adds to it from its own thread.
class Timeline {
public:
    void add(std::string event) {
        const std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Returns a copy made under the lock, so the caller can walk through it while the service's
    // thread goes on adding.
    std::vector<std::string> events() const {
        const std::lock_guard lock(mutex_);
        return events_;
    }
    void clear() {
        const std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    // Mutable because events() is const and still has to lock.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// Notes the text of each cell it paints and then paints as usual. Set on a single column, it
// records that column's paints only, for instance "paint ..." and later "paint OK".
class RecordingDelegate final : public QStyledItemDelegate {
public:
    RecordingDelegate(Timeline& timeline, QObject* parent) : QStyledItemDelegate(parent), timeline_(timeline) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        timeline_.add("paint " + to_utf8(index.data().toString()));
        QStyledItemDelegate::paint(painter, option, index);
    }

private:
    // Not owned: the timeline has to outlive the view that paints through this delegate.
    Timeline& timeline_;
};

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is not a
// test itself: it fills the table for the slot of the same name, which then runs once for each row
// with fresh objects.
class RowActionsTest : public QObject {
    Q_OBJECT

private slots:
    void use_off_windows_leaves_no_row_marked();
    void use_moves_the_mark_to_its_row();
    void use_failures_mark_no_row_data();
    void use_failures_mark_no_row();

    void rotate_data();
    void rotate();
    void rotate_draws_the_dots_before_the_call();

    void check_reads_liveness_from_the_service_data();
    void check_reads_liveness_from_the_service();
    void failed_service_check_keeps_the_live_cell_data();
    void failed_service_check_keeps_the_live_cell();

    void service_failure_texts_keep_a_nul_data();
    void service_failure_texts_keep_a_nul();

    void direct_check_connects_to_a_listening_port_data();
    void direct_check_connects_to_a_listening_port();
    void direct_check_failures_give_die_data();
    void direct_check_failures_give_die();
    void direct_check_times_out();
};

void RowActionsTest::use_off_windows_leaves_no_row_marked() {
    TestWindow w;
    const std::string marked = w.app.table().model()->insert_row(manual_cells("10.0.0.1", "80"));
    const std::string other = w.app.table().model()->insert_row(manual_cells("10.0.0.2", "81"));
    w.app._update_row(marked, {{"using", std::string("Using")}});
    w.app.table().model()->set_tags(marked, ProxyTableModel::TagUsing);

    run_use(w, other);
    QCOMPARE(w.status(),
             QString::fromUtf8("[FAIL] Không set được System Proxy: Auto System Proxy chỉ hỗ trợ Windows."));
    for (const std::string& iid : {marked, other}) {
        QVERIFY(!w.marked(iid));
        QCOMPARE(w.cell(iid, ProxyTableModel::Using), std::string());
    }
}

void RowActionsTest::use_moves_the_mark_to_its_row() {
    auto platform = std::make_shared<FakeSystemProxyPlatform>();
    TestWindow w(platform);
    const std::string first = w.app.table().model()->insert_row(manual_cells("10.0.0.1", "080"));
    const std::string second = w.app.table().model()->insert_row(manual_cells("proxy.example", "3128"));

    run_use(w, first);
    QCOMPARE(w.status(), u"[OK] Dùng proxy 10.0.0.1:80"_s);
    QCOMPARE(platform->value("ProxyServer"),
             std::optional<korvane::RegistryValue>(std::string("http=10.0.0.1:80;https=10.0.0.1:80")));
    QVERIFY(w.marked(first));
    QCOMPARE(w.cell(first, ProxyTableModel::Using), std::string("Using"));
    QCOMPARE(w.cell(first, ProxyTableModel::Port), std::string("80"));

    run_use(w, second);
    QCOMPARE(w.status(), u"[OK] Dùng proxy proxy.example:3128"_s);
    QVERIFY(!w.marked(first));
    QCOMPARE(w.cell(first, ProxyTableModel::Using), std::string());
    QVERIFY(w.marked(second));
    QCOMPARE(w.cell(second, ProxyTableModel::Using), std::string("Using"));
    QCOMPARE(w.app.table().model()->index(1, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(u"#d0ebff"_s));

    // Use on the row in use marks it again and writes the setting again.
    platform->clear_calls();
    run_use(w, second);
    QVERIFY(w.marked(second));
    const auto& calls = platform->calls();
    QVERIFY(std::any_of(calls.begin(), calls.end(),
                        [](const std::string& call) { return call.starts_with("set_string(ProxyServer"); }));
}

void RowActionsTest::use_failures_mark_no_row_data() {
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("port");
    // Empty when the registry accepts everything, so that the refusal has to come from the address
    // or the port.
    QTest::addColumn<QString>("failing_value");  // a registry write that fails
    QTest::addColumn<QString>("status");
    QTest::newRow("port not a whole number")
        << u"10.0.0.2"_s << u"abc"_s << QString()
        << QString::fromUtf8("[FAIL] Không set được System Proxy: port không phải số nguyên: \"abc\"");
    QTest::newRow("empty port") << u"10.0.0.2"_s << QString() << QString()
                                << QString::fromUtf8(
                                       "[FAIL] Không set được System Proxy: port không phải số nguyên: \"\"");
    // "0" does read as a whole number, so it gets past the check that stops "abc" and is refused
    // by the range check, with a different text.
    QTest::newRow("port out of range")
        << u"10.0.0.2"_s << u"0"_s << QString()
        << QString::fromUtf8("[FAIL] Không set được System Proxy: Port 0 không hợp lệ: chỉ nhận 1-65535.");
    // An address from the service that would add entries of its own.
    QTest::newRow("address with a separator")
        << u"1.2.3.4:1;socks=203.0.113.9"_s << u"80"_s << QString()
        << QString::fromUtf8(
               "[FAIL] Không set được System Proxy: Host \"1.2.3.4:1;socks=203.0.113.9\" không hợp lệ: chỉ nhận "
               "tên máy hoặc địa chỉ IP.");
    // Here the address and port are fine and the write itself fails. The fake's error text,
    // "denied", must show up in the status.
    QTest::newRow("registry refuses") << u"10.0.0.2"_s << u"80"_s << u"ProxyServer"_s
                                      << QString::fromUtf8("[FAIL] Không set được System Proxy: denied");
}

void RowActionsTest::use_failures_mark_no_row() {
    QFETCH(QString, ip);
    QFETCH(QString, port);
    QFETCH(QString, failing_value);
    QFETCH(QString, status);
    auto platform = std::make_shared<FakeSystemProxyPlatform>();
    if (!failing_value.isEmpty()) platform->fail_write(to_utf8(failing_value), "denied");
    TestWindow w(platform);
    const std::string marked = w.app.table().model()->insert_row(manual_cells("10.0.0.1", "80"));
    const std::string target = w.app.table().model()->insert_row(manual_cells(to_utf8(ip), to_utf8(port)));
    w.app.table().model()->set_tags(marked, ProxyTableModel::TagUsing);
    platform->clear_calls();

    run_use(w, target);
    QVERIFY2(w.status().startsWith(status), qPrintable(w.status()));
    QVERIFY(!w.marked(marked));
    QVERIFY(!w.marked(target));
    QCOMPARE(w.cell(target, ProxyTableModel::Using), std::string());
    // An address or port that is refused never reaches the registry.
    if (failing_value.isEmpty()) QVERIFY(platform->write_calls().empty());
}

// The rows cover four outcomes: success, a failure reported by the service, a refusal before
// anything is sent, and an unexpected error. Only the last leaves a trace on stderr.
void RowActionsTest::rotate_data() {
    QTest::addColumn<QString>("order_id");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("http_status");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("status");  // the whole text, or its start when it ends in ": "
    QTest::addColumn<QString>("body");    // the request sent, or empty for none
    QTest::addColumn<bool>("trace");

    QTest::newRow("rotated") << u"12"_s << u"8080"_s << u"Rotate"_s << 200 << uR"({"status": true})"_s << u"OK"_s
                             << QString::fromUtf8("[OK] Rotate thành công cho Order 12 port 8080.")
                             << uR"({"order_id": 12, "port": 8080})"_s << false;
    // The cells are read as numbers before they are sent: " 012 " becomes 12 and "+8080" becomes
    // 8080. The type is compared without regard to case, and an empty array counts as success
    // because it holds no sign of failure.
    QTest::newRow("cells read as numbers") << u" 012 "_s << u"+8080"_s << u"ROTATE"_s << 200 << u"[]"_s << u"OK"_s
                                           << QString::fromUtf8("[OK] Rotate thành công cho Order 12 port 8080.")
                                           << uR"({"order_id": 12, "port": 8080})"_s << false;
    QTest::newRow("HTTP 500") << u"12"_s << u"8080"_s << u"Rotate"_s << 500 << u"{}"_s << u"FAIL"_s
                              << QString::fromUtf8("[FAIL] Rotate thất bại: API HTTP 500: ")
                              << uR"({"order_id": 12, "port": 8080})"_s << false;
    // HTTP 200 is not enough: "success": false in the answer makes it a failure, and its "msg"
    // becomes the end of the status.
    QTest::newRow("service says no") << u"12"_s << u"8080"_s << u"Rotate"_s << 200
                                     << QString::fromUtf8(R"({"success": false, "msg": "Hết lượt"})") << u"FAIL"_s
                                     << QString::fromUtf8("[FAIL] Rotate thất bại: Hết lượt")
                                     << uR"({"order_id": 12, "port": 8080})"_s << false;
    // An order id of 0 is treated like an empty one. The cell shows FAIL although no request goes
    // out, hence the empty body.
    QTest::newRow("order id 0 is missing")
        << u"0"_s << u"8080"_s << u"Rotate"_s << 200 << u"{}"_s << u"FAIL"_s
        << QString::fromUtf8("[FAIL] Rotate thất bại: Thiếu order_id hoặc port để rotate.") << QString() << false;
    QTest::newRow("empty port is missing")
        << u"12"_s << QString() << u"Rotate"_s << 200 << u"{}"_s << u"FAIL"_s
        << QString::fromUtf8("[FAIL] Rotate thất bại: Thiếu order_id hoặc port để rotate.") << QString() << false;
    // "80a" is neither missing nor a number. It ends in the error branch, whose status says "lỗi"
    // instead of "thất bại", and which writes the trace.
    QTest::newRow("port not a number") << u"12"_s << u"80a"_s << u"Rotate"_s << 200 << u"{}"_s << u"FAIL"_s
                                       << QString::fromUtf8("[FAIL] Rotate lỗi: ") << QString() << true;
    // The type is refused before the row is touched, so the Rotate cell stays empty and does not
    // turn to FAIL.
    QTest::newRow("not a rotating proxy")
        << u"12"_s << u"8080"_s << u"Static"_s << 200 << u"{}"_s << QString()
        << QString::fromUtf8("[FAIL] Proxy này không hỗ trợ Rotate.") << QString() << false;
}

void RowActionsTest::rotate() {
    QFETCH(QString, order_id);
    QFETCH(QString, port);
    QFETCH(QString, type);
    QFETCH(int, http_status);
    QFETCH(QString, answer);
    QFETCH(QString, cell);
    QFETCH(QString, status);
    QFETCH(QString, body);
    QFETCH(bool, trace);
    LocalService service;
    service.answer_with(Answer::json(to_utf8(answer), http_status));
    TestWindow w;
    point_client_at(w, service);
    const std::string iid =
        w.app.table().model()->insert_row(service_cells(to_utf8(order_id), to_utf8(port), to_utf8(type)));

    StderrCapture stderr_capture;
    run_rotate(w, iid);
    const std::string errors = stderr_capture.text();

    QCOMPARE(to_qstring(w.cell(iid, ProxyTableModel::Rotate)), cell);
    if (status.endsWith(u": "_s)) {
        QVERIFY2(w.status().startsWith(status) && w.status().size() > status.size(), qPrintable(w.status()));
    } else {
        QCOMPARE(w.status(), status);
    }
    const auto requests = service.requests();
    QCOMPARE(requests.size(), std::size_t{body.isEmpty() ? 0u : 1u});
    if (!body.isEmpty()) {
        QCOMPARE(requests[0].target, std::string("/proxy/rotate"));
        QCOMPARE(Json::parse(requests[0].body), Json::parse(to_utf8(body)));
    }
    QCOMPARE(contains(errors, "handle_rotate"), trace);
    if (type == u"Rotate"_s || type == u"ROTATE"_s) {
        QVERIFY(contains(
            w.app_log(),
            "[CALL] Rotate Order " + korvane_pc::cell_text(korvane_pc::read_cell(to_utf8(order_id))) + " port "));
    }
}

void RowActionsTest::rotate_draws_the_dots_before_the_call() {
    Timeline timeline;
    LocalService service;
    service.set_handler([&timeline](const RecordedRequest&) {
        timeline.add("request");
        return Answer::json("{}");
    });
    TestWindow w;
    point_client_at(w, service);
    w.app.tree->setItemDelegateForColumn(ProxyTableModel::Rotate, new RecordingDelegate(timeline, w.app.tree));
    const std::string iid = w.app.table().model()->insert_row(service_cells("12", "8080"));
    // Wide enough that the Rotate column, empty yet, is drawn.
    w.root.resize(1600, w.root.height());
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    QTRY_VERIFY(!timeline.events().empty());
    timeline.clear();

    // A real double-click on the middle third of the action cell.
    const QRect box = cell_box(w.app, 0, ProxyTableModel::Actions);
    QTest::mouseDClick(w.app.tree->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    QVERIFY(w.app.calls().wait_until_idle());
    const std::vector<std::string> during = timeline.events();
    QCOMPARE(w.status(), QString::fromUtf8("[OK] Rotate thành công cho Order 12 port 8080."));

    const auto request = std::find(during.begin(), during.end(), "request");
    QVERIFY2(request != during.end(), "the service was not called");
    QVERIFY2(request != during.begin() && *(request - 1) == "paint ...", "no \"...\" drawn before the call");

    // The next pass of the event loop draws the result.
    QTRY_VERIFY(timeline.events().back() == "paint OK");
    QCOMPARE(w.cell(iid, ProxyTableModel::Rotate), std::string("OK"));
}

// The rows spell out the rule. A "live" or "alive" key decides by whether its value is filled,
// even against "status". Without them "status" must be true, the integer 1 or one of a few words
// in any case. With none of these keys the proxy counts as live.
void RowActionsTest::check_reads_liveness_from_the_service_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("live");
    QTest::newRow("live false") << uR"({"live": false})"_s << false;
    // Any text that is not empty is filled, whatever it says, so "false" and "0" both give Live.
    QTest::newRow("live \"false\" is filled") << uR"({"live": "false"})"_s << true;
    QTest::newRow("live \"0\" is filled") << uR"({"live": "0"})"_s << true;
    QTest::newRow("live 0.0") << uR"({"live": 0.0})"_s << false;
    // A key that is present but null still decides; it does not hand over to "status".
    QTest::newRow("live null wins over status ok") << uR"({"live": null, "status": "ok"})"_s << false;
    QTest::newRow("alive 1") << uR"({"alive": 1})"_s << true;
    QTest::newRow("alive empty array") << uR"({"alive": []})"_s << false;
    QTest::newRow("alive 0 wins over status ok") << uR"({"alive": 0, "status": "ok"})"_s << false;
    QTest::newRow("status OK") << uR"({"status": "OK"})"_s << true;
    QTest::newRow("status Success") << uR"({"status": "Success"})"_s << true;
    QTest::newRow("status live") << uR"({"status": "LIVE"})"_s << true;
    QTest::newRow("status \"1\"") << uR"({"status": "1"})"_s << true;
    QTest::newRow("status true") << uR"({"status": true})"_s << true;
    QTest::newRow("status 1") << uR"({"status": 1})"_s << true;
    // The text is not trimmed before it is compared, so a blank in front is enough to give Die.
    QTest::newRow("status ok with a blank") << uR"({"status": " ok"})"_s << false;
    QTest::newRow("status 1 after U+FEFF") << uR"({"status": "\ufeff1"})"_s << false;
    // Only the integer 1 counts for "status". 1.0 and 1e0 have the same value but are written as
    // fractional numbers, so they give Die.
    QTest::newRow("status 1.0") << uR"({"status": 1.0})"_s << false;
    QTest::newRow("status 1e0 is not the integer 1") << uR"({"status": 1e0})"_s << false;
    QTest::newRow("live zero as 0e3") << uR"({"live": 0e3, "status": "ok"})"_s << false;
    QTest::newRow("alive -0") << uR"({"alive": -0})"_s << false;
    // As a double this would underflow to 0, since the smallest positive one is about 4.9e-324,
    // and the row would turn to Die. The number has to be judged without that loss.
    QTest::newRow("live 1e-400 is no zero") << uR"({"live": 1e-400})"_s << true;
    // Too large for a 64-bit integer, yet still a number other than zero, so it must neither fail
    // to parse nor give Die.
    QTest::newRow("alive beyond 64 bits") << uR"({"alive": 123456789012345678901234567890})"_s << true;
    QTest::newRow("status 0") << uR"({"status": 0})"_s << false;
    QTest::newRow("status null") << uR"({"status": null})"_s << false;
    QTest::newRow("status active") << uR"({"status": "active"})"_s << false;
    // U+212A lower-cases to a plain "k" in Unicode, which makes the text "ok". Lower-casing that
    // handles ASCII letters alone would give Die here.
    QTest::newRow("status with a Kelvin sign lower-cases to ok") << u"{\"status\": \"O\u212A\"}"_s << true;
    // Only keys at the top level are read. The nested "live" is not seen, so this answer is
    // treated like an empty object.
    QTest::newRow("nested live false") << uR"({"data": {"live": false}})"_s << true;
    QTest::newRow("empty object") << u"{}"_s << true;
    // An answer that is not an object has no keys to read and so gives Live, whatever it contains.
    QTest::newRow("array") << uR"([{"live": false}])"_s << true;
    QTest::newRow("bare string") << uR"("down")"_s << true;
}

void RowActionsTest::check_reads_liveness_from_the_service() {
    QFETCH(QString, answer);
    QFETCH(bool, live);
    LocalService service;
    service.answer_with(Answer::json(to_utf8(answer)));
    TestWindow w;
    point_client_at(w, service);
    const std::string iid = w.app.table().model()->insert_row(service_cells(" 12", "08080"));

    run_check(w, iid);
    QCOMPARE(w.cell(iid, ProxyTableModel::Live), std::string(live ? "Live" : "Die"));
    QCOMPARE(w.status(), live ? u"[OK] Proxy 10.0.0.1:8080 => LIVE (API status)."_s
                              : u"[FAIL] Proxy 10.0.0.1:8080 => DIE (API status)."_s);
    QVERIFY(contains(w.app_log(), "[CALL] Check status Order 12 port 8080..."));
    const auto requests = service.requests();
    QCOMPARE(requests.size(), std::size_t{1});
    QCOMPARE(requests[0].target, std::string("/proxy/status"));
    QCOMPARE(Json::parse(requests[0].body), Json::parse(R"({"order_id": 12, "port": 8080})"));
}

// A check that could not be made says nothing about the proxy, unlike an answer of DIE. In these
// rows the Live cell must therefore keep its old value.
void RowActionsTest::failed_service_check_keeps_the_live_cell_data() {
    QTest::addColumn<QString>("order_id");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("http_status");
    QTest::addColumn<QString>("status");  // start of the text
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("trace");
    QTest::newRow("HTTP 500") << u"12"_s << u"80"_s << 500
                              << QString::fromUtf8("[FAIL] Check thất bại: API HTTP 500: ") << true << false;
    QTest::newRow("order id 0") << u"0"_s << u"80"_s << 200
                                << QString::fromUtf8(
                                       "[FAIL] Check thất bại: Thiếu order_id hoặc port để kiểm tra status.")
                                << false << false;
    // Only "MANUAL" in capitals, or an empty id, selects the direct connection. In lower case it
    // goes the service's way, where it is not a number, so nothing is sent and the error is
    // traced.
    QTest::newRow("lower-case manual takes the service check")
        << u"manual"_s << u"80"_s << 200 << QString::fromUtf8("[FAIL] Check lỗi: ") << false << true;
}

void RowActionsTest::failed_service_check_keeps_the_live_cell() {
    QFETCH(QString, order_id);
    QFETCH(QString, port);
    QFETCH(int, http_status);
    QFETCH(QString, status);
    QFETCH(bool, sent);
    QFETCH(bool, trace);
    LocalService service;
    service.answer_with(Answer::json("{}", http_status));
    TestWindow w;
    point_client_at(w, service);
    Cells cells = service_cells(to_utf8(order_id), to_utf8(port));
    cells[ProxyTableModel::Live] = "Live";
    const std::string iid = w.app.table().model()->insert_row(cells);

    StderrCapture stderr_capture;
    run_check(w, iid);
    const std::string errors = stderr_capture.text();

    QVERIFY2(w.status().startsWith(status) && w.status().size() >= status.size(), qPrintable(w.status()));
    QCOMPARE(w.cell(iid, ProxyTableModel::Live), std::string("Live"));
    QCOMPARE(service.requests().size(), std::size_t{sent ? 1u : 0u});
    QCOMPARE(contains(errors, "handle_check"), trace);
}

// A NUL inside a message must not cut it short. The _s literals keep their full length, so "a\0b"
// is three characters here and not one.
void RowActionsTest::service_failure_texts_keep_a_nul_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("http_status");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("status");
    QTest::newRow("rotate, HTTP 500") << u"rotate"_s << 500 << u"a\0b"_s
                                      << u"[FAIL] Rotate thất bại: API HTTP 500: a\0b"_s;
    // In a raw literal the escape stays as written. The service sends it as six characters, and it
    // becomes a NUL only when the client parses the JSON.
    QTest::newRow("rotate, failure message")
        << u"rotate"_s << 200 << uR"({"status": false, "msg": "x\u0000y"})"_s << u"[FAIL] Rotate thất bại: x\0y"_s;
    QTest::newRow("check, HTTP 500") << u"check"_s << 500 << u"a\0b"_s
                                     << u"[FAIL] Check thất bại: API HTTP 500: a\0b"_s;
    QTest::newRow("check, failure message")
        << u"check"_s << 200 << uR"({"success": false, "message": "\u0000"})"_s << u"[FAIL] Check thất bại: \0"_s;
}

void RowActionsTest::service_failure_texts_keep_a_nul() {
    QFETCH(QString, action);
    QFETCH(int, http_status);
    QFETCH(QString, answer);
    QFETCH(QString, status);
    LocalService service;
    service.answer_with(Answer::json(to_utf8(answer), http_status));
    TestWindow w;
    point_client_at(w, service);
    const std::string iid = w.app.table().model()->insert_row(service_cells("12", "8080"));

    StderrCapture stderr_capture;
    if (action == u"rotate"_s) {
        run_rotate(w, iid);
    } else {
        run_check(w, iid);
    }
    QCOMPARE(w.status(), status);
    QVERIFY(contains(w.app_log(), to_utf8(status) + "\n"));
    QCOMPARE(stderr_capture.text(), std::string());
}

void RowActionsTest::direct_check_connects_to_a_listening_port_data() {
    QTest::addColumn<QString>("order_id");
    QTest::addColumn<QString>("host");
    // This id and the empty one in the next row both lead to a direct connection instead of a call
    // to the service.
    QTest::newRow("MANUAL row, IP address") << u"MANUAL"_s << u"127.0.0.1"_s;
    QTest::newRow("empty order id") << QString() << u"127.0.0.1"_s;
    // localhost may resolve to ::1 first, where nothing listens: the next
    // address is tried.
    QTest::newRow("host name") << u"MANUAL"_s << u"localhost"_s;
}

void RowActionsTest::direct_check_connects_to_a_listening_port() {
    QFETCH(QString, order_id);
    QFETCH(QString, host);
    Listener listener;
    TestWindow w;
    const std::string port = std::to_string(listener.port());
    Cells cells = manual_cells(to_utf8(host), " " + port);
    cells[ProxyTableModel::OrderId] = to_utf8(order_id);
    const std::string iid = w.app.table().model()->insert_row(cells);

    run_check(w, iid);
    const std::string address = to_utf8(host) + ":" + port;
    QCOMPARE(to_utf8(w.status()), "[OK] Proxy " + address + " => LIVE (kết nối trực tiếp).");
    QCOMPARE(w.cell(iid, ProxyTableModel::Live), std::string("Live"));
    QCOMPARE(listener.pending_connections(), 1);
    QVERIFY(contains(w.app_log(), "[CALL] Check kết nối " + address + "..."));
    QVERIFY(!contains(w.app_log(), "[CHECK manual]"));
}

void RowActionsTest::direct_check_failures_give_die_data() {
    QTest::addColumn<QString>("port");  // "closed": a port where nothing listens
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("log");  // the diagnostic line, or empty for none
    QTest::newRow("refused") << u"closed"_s << u"[FAIL] Proxy 127.0.0.1:{port} => DIE (kết nối trực tiếp)."_s
                             << u"[CHECK manual] 127.0.0.1:{port} error: Connection refused"_s;
    QTest::newRow("port above the TCP range")
        << u"070000"_s << u"[FAIL] Proxy 127.0.0.1:70000 => DIE (kết nối trực tiếp)."_s
        << u"[CHECK manual] 127.0.0.1:70000 error: port phải từ 0 đến 65535"_s;
    QTest::newRow("negative port") << u"-1"_s << u"[FAIL] Proxy 127.0.0.1:-1 => DIE (kết nối trực tiếp)."_s
                                   << u"[CHECK manual] 127.0.0.1:-1 error: port phải từ 0 đến 65535"_s;
    QTest::newRow("port not a number") << u"80a"_s << u"[FAIL] Proxy 127.0.0.1:80a => DIE (port không hợp lệ)."_s
                                       << QString();
}

void RowActionsTest::direct_check_failures_give_die() {
    QFETCH(QString, port);
    QFETCH(QString, status);
    QFETCH(QString, log);
    if (port == u"closed"_s) {
        Listener gone;
        port = QString::number(gone.port());
    }
    status.replace(u"{port}"_s, port);
    log.replace(u"{port}"_s, port);
    TestWindow w;
    const std::string iid = w.app.table().model()->insert_row(manual_cells("127.0.0.1", to_utf8(port)));

    StderrCapture stderr_capture;
    run_check(w, iid);
    QCOMPARE(w.status(), status);
    QCOMPARE(w.cell(iid, ProxyTableModel::Live), std::string("Die"));
    const std::string app_log = w.app_log();
    if (log.isEmpty()) {
        QVERIFY(!contains(app_log, "[CHECK manual]"));
        QVERIFY(!contains(app_log, "[CALL]"));
    } else {
        QVERIFY2(contains(app_log, to_utf8(log)), app_log.c_str());
    }
    QVERIFY(stderr_capture.text().empty());
}

void RowActionsTest::direct_check_times_out() {
    // A listener whose accept queue is full drops new connection requests,
    // so a connect neither succeeds nor is refused.
    Listener listener(0);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(listener.port()));
        // Taken, pending or refused once the backlog is full: each fills it.
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    // One of them fills the queue once its handshake is done.
    QVERIFY(one_connected(fillers));

    TestWindow w;
    w.app.check_timeout = std::chrono::milliseconds(300);
    const std::string iid =
        w.app.table().model()->insert_row(manual_cells("127.0.0.1", std::to_string(listener.port())));
    run_check(w, iid);
    for (const int fd : fillers) ::close(fd);

    const std::string address = "127.0.0.1:" + std::to_string(listener.port());
    QCOMPARE(to_utf8(w.status()), "[FAIL] Proxy " + address + " => DIE (kết nối trực tiếp).");
    QCOMPARE(w.cell(iid, ProxyTableModel::Live), std::string("Die"));
    QVERIFY(contains(w.app_log(), "[CHECK manual] " + address + " error: hết thời gian chờ"));
}

QTEST_MAIN(RowActionsTest)
#include "row_actions_test.moc"
