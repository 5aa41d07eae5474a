/*
 * Drives the token tab of the real window and checks what the user sees, what is written to the
 * settings file and what is sent to the service. A test gives the window a settings text, fills
 * the fields, clicks a button and then reads the status line, the table, the client and the files.
 * Load tests talk to a local HTTP service, whose answer has to be set before the click. The checks
 * follow the click directly, so a click must have done its work when it returns. Settings files
 * live in the window's own temporary folder.
 */
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include "app/korvane_pc_app.h"
#include "common/json_value.h"
#include "tests/app/app_test_support.h"
#include "tools/local_service/local_service.h"

using korvane::local_service::Answer;
using korvane::local_service::LocalService;
using namespace korvane_pc::testing;

namespace {

// Fields that reach the local service.
void fill_fields(TestWindow& w, const LocalService& service, const QString& order_id = {}) {
    // The blanks around the token and the cookie are there on purpose: the load tests check that
    // the client received both without them.
    w.app.var_api_base->setText(to_qstring(service.base_url()));
    w.app.var_api_token->setText(u"  tok-123456789  "_s);
    w.app.var_cookie->setText(u" sid=1 "_s);
    w.app.var_order_id->setText(order_id);
}

Json config_file(const TestWindow& w) {
    // Reads the disk anew on each call, so the caller sees what the last save left there and not
    // what the client holds in memory.
    return korvane::parse_json(korvane::testing::read_file(w.dir.file("korvane_config.json")));
}

// A settings file in the layout the client writes.
std::string config_text(const std::string& order_id) {
    // The order id is put in without quotes, so 1.20e3 stays a number in that notation. Spacing
    // and key order matter, as a test compares the saved file with this text byte by byte.
    return "{\n  \"api_base\": \"http://h:1\",\n  \"api_token\": \"tok\",\n  \"order_id\": " + order_id +
           ",\n  \"cookie\": \"c=1\"\n}";
}

}  // namespace

// A slot ending in _data supplies rows to the slot of the same name, which runs once per row with
// a new window each time.
class TokenTabTest : public QObject {
    Q_OBJECT

private slots:
    void tab_holds_the_frame_entries_and_buttons();
    void tab_key_follows_the_fields_as_they_are_read();
    void eye_shows_the_token_while_held_or_toggled();
    void fields_start_from_the_loaded_settings_data();
    void fields_start_from_the_loaded_settings();
    void save_writes_the_fields_through_the_client();
    void save_failure_is_reported();
    void numbers_keep_their_digits_through_a_save_data();
    void numbers_keep_their_digits_through_a_save();
    void unreadable_settings_are_reported_and_kept_data();
    void unreadable_settings_are_reported_and_kept();
    void unreadable_settings_that_cannot_be_kept_fail_the_save();

    void load_turns_every_record_into_a_row();
    void load_sends_the_order_id_field_data();
    void load_sends_the_order_id_field();
    void load_failures_leave_the_table_as_it_was_data();
    void load_failures_leave_the_table_as_it_was();
    void load_with_an_order_id_that_is_not_a_number();
    void load_failure_text_keeps_a_nul();

    void clear_list_removes_every_row();
    void disable_proxy_clears_the_marks_data();
    void disable_proxy_clears_the_marks();
};

void TokenTabTest::tab_holds_the_frame_entries_and_buttons() {
    TestWindow w;
    auto* frame = w.app.tab_token->findChild<QGroupBox*>();
    QVERIFY(frame != nullptr);
    QCOMPARE(frame->title(), QString::fromUtf8("Cấu hình API (Token)"));

    QCOMPARE(w.app.var_api_base->echoMode(), QLineEdit::Normal);
    QCOMPARE(w.app.var_order_id->echoMode(), QLineEdit::Normal);
    QCOMPARE(w.app.var_api_token->echoMode(), QLineEdit::Password);
    QCOMPARE(w.app.var_cookie->echoMode(), QLineEdit::Password);
    // The text itself is kept; only displayText() shows the mask, one star per character.
    w.app.var_api_token->setText(u"abc"_s);
    w.app.var_cookie->setText(u"ab"_s);
    QCOMPARE(w.app.var_api_token->displayText(), u"***"_s);
    QCOMPARE(w.app.var_cookie->displayText(), u"**"_s);
    // Widths are counted in average characters of the font. At 7 pixels each, 50 characters ask
    // for 350 pixels and 40 for 280.
    const int character = w.app.var_api_base->fontMetrics().averageCharWidth();
    // The widths asked for; a narrow window may take them down.
    QCOMPARE(w.app.var_api_base->sizeHint().width(), 50 * character);
    QCOMPARE(w.app.var_api_token->sizeHint().width(), 50 * character);
    QCOMPARE(w.app.var_cookie->sizeHint().width(), 40 * character);
    QCOMPARE(w.app.var_order_id->sizeHint().width(), 20 * character);

    // The object name on the left is how the tests find a button; the text on the right is what
    // the user reads.
    const std::pair<const char*, const char*> buttons[] = {{"save_config_button", "Lưu cấu hình"},
                                                           {"load_list_button", "Tải danh sách (Token)"},
                                                           {"clear_list_button", "Clear list"},
                                                           {"disable_proxy_button", "Disable Proxy"}};
    for (const auto& [name, text] : buttons) {
        QPushButton* found = w.button(name);
        // The name is given as the message, as the line number alone would not tell which of the
        // four is missing.
        QVERIFY2(found != nullptr, name);
        QCOMPARE(korvane_pc::shown_text(found->text()), QString::fromUtf8(text));
    }
    // The save button belongs to the frame with the fields; the other three stand outside it.
    QVERIFY(frame->isAncestorOf(w.button("save_config_button")));

    // The three list buttons stand left to right below the frame.
    w.root.show();
    // Positions mean something only after the layout has run, so the window must be on screen
    // before they are compared.
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    const QPushButton* load = w.button("load_list_button");
    const QPushButton* clear = w.button("clear_list_button");
    const QPushButton* disable = w.button("disable_proxy_button");
    QVERIFY(load->mapTo(w.app.tab_token, QPoint()).y() > frame->geometry().bottom());
    QVERIFY(load->geometry().right() < clear->geometry().left());
    QVERIFY(clear->geometry().right() < disable->geometry().left());
}

void TokenTabTest::tab_key_follows_the_fields_as_they_are_read() {
    TestWindow w;
    w.root.show();
    // Waits for an active window, not just a visible one, because keyboard focus is given only to
    // an active window.
    QVERIFY(QTest::qWaitForWindowActive(&w.root));
    w.app.var_api_base->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(w.app.var_api_base), 60000);
    // The order id comes before the cookie, and after the fields the focus runs through the
    // buttons from saving to disabling.
    const QWidget* expected[] = {w.app.var_api_token,
                                 w.app.var_order_id,
                                 w.app.var_cookie,
                                 w.button("save_config_button"),
                                 w.button("load_list_button"),
                                 w.button("clear_list_button"),
                                 w.button("disable_proxy_button")};
    for (const QWidget* next : expected) {
        // The key goes to whichever widget has the focus now, so a wrong turn shows at the step
        // where it happens.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Names are compared instead of pointers so that a failure prints which widget was
        // reached.
        QCOMPARE(QApplication::focusWidget()->objectName(), next->objectName());
    }
    // And back again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    // The loop ended on the disable button, so one step back is the clear button.
    QCOMPARE(QApplication::focusWidget(), w.button("clear_list_button"));
}

void TokenTabTest::eye_shows_the_token_while_held_or_toggled() {
    TestWindow w;
    w.app.var_api_token->setText(u"tok-123456789"_s);
    w.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.root));
    auto* eye_action = w.root.findChild<QAction*>(u"show_token_action"_s);
    QVERIFY(eye_action != nullptr);
    QToolButton* eye = nullptr;
    // The line edit makes a tool button of its own for an action placed in it. The eye is the one
    // whose default action is the one found above.
    for (auto* button : w.app.var_api_token->findChildren<QToolButton*>()) {
        if (button->defaultAction() == eye_action) eye = button;
    }
    QVERIFY(eye != nullptr);
    QVERIFY(eye->isVisible());
    // Reads the field again at each call, so it can be used before and after each mouse step.
    const auto shown = [&] { return w.app.var_api_token->displayText() == u"tok-123456789"_s; };
    QVERIFY(!shown());
    // Thirteen characters, thirteen stars.
    QCOMPARE(w.app.var_api_token->displayText(), u"*************"_s);

    // Held: shown from the press on.
    QTest::mousePress(eye, Qt::LeftButton, Qt::NoModifier, eye->rect().center());
    QVERIFY(shown());
    // Let go elsewhere (no click): masked again.
    QTest::mouseMove(eye, QPoint(-50, -50));
    // A release outside the button is no click, so the action must not be toggled. The press alone
    // had shown the token, and the release has to hide it again.
    QTest::mouseRelease(eye, Qt::LeftButton, Qt::NoModifier, QPoint(-50, -50));
    QVERIFY(!shown());
    QVERIFY(!eye_action->isChecked());

    // Clicked: stays shown until the next click.
    QTest::mouseClick(eye, Qt::LeftButton, Qt::NoModifier, eye->rect().center());
    QVERIFY(shown());
    // A press and release on the button toggles the action, and its checked state is what keeps
    // the token shown after the release.
    QVERIFY(eye_action->isChecked());
    // The token is also shown during this second press; only the release unticks the action and
    // brings the mask back.
    QTest::mouseClick(eye, Qt::LeftButton, Qt::NoModifier, eye->rect().center());
    QVERIFY(!shown());
    // Nothing else of the field changed.
    QCOMPARE(w.app.var_api_token->text(), u"tok-123456789"_s);
}

void TokenTabTest::fields_start_from_the_loaded_settings_data() {
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("api_base");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("order_id");
    QTest::addColumn<QString>("cookie");
    // The base address the client uses when the file has none. An empty one in the file counts as
    // none too.
    const QString fallback = to_qstring(korvane_client::DEFAULT_API_BASE);
    QTest::newRow("no file") << QString() << fallback << QString() << QString() << QString();
    QTest::newRow("empty api base, order id 0")
        << uR"({"api_base": "", "api_token": "tok", "order_id": 0, "cookie": "c=1"})"_s << fallback << u"tok"_s
        << QString() << u"c=1"_s;
    // A number in the file appears as its digits in the field; keys left out give empty fields.
    QTest::newRow("order id as a number") << uR"({"api_base": "http://h:1", "order_id": 12})"_s << u"http://h:1"_s
                                          << QString() << u"12"_s << QString();
    // The field shows a text as it stands in the file, with the leading blank and the letter, even
    // though it is no valid order id.
    QTest::newRow("order id as a text is shown unchanged")
        << uR"({"order_id": " 7a"})"_s << fallback << QString() << u" 7a"_s << QString();
    // False and null are values without content and leave the field empty rather than showing
    // those words.
    QTest::newRow("order id false, cookie null")
        << uR"({"order_id": false, "cookie": null})"_s << fallback << QString() << QString() << QString();
    QTest::newRow("order id empty text")
        << uR"({"order_id": ""})"_s << fallback << QString() << QString() << QString();
    // Thirty digits are more than a 64-bit integer or a double can hold exactly, so the number has
    // to be carried as text from the file to the field.
    QTest::newRow("order id beyond 64 bits keeps its digits")
        << uR"({"order_id": 123456789012345678901234567890})"_s << fallback << QString()
        << u"123456789012345678901234567890"_s << QString();
    // Numbers keep their notation: turning them into a value and back would give 1200 and 2.5.
    QTest::newRow("order id and cookie as written")
        << uR"({"order_id": 1.20e3, "cookie": 2.50})"_s << fallback << QString() << u"1.20e3"_s << u"2.50"_s;
    // Zero means "no value" here, whichever way it is written, so 0.0 and -0 leave the fields
    // empty just as 0 does.
    QTest::newRow("order id zero in other notations")
        << uR"({"order_id": 0.0, "cookie": -0})"_s << fallback << QString() << QString() << QString();
    // U+FEFF is no white space and no byte-order mark inside a text.
    QTest::newRow("leading U+FEFF kept")
        << u"{\"api_base\": \"\ufeffhttp://h\", \"api_token\": \"\ufefftok\", \"order_id\": \"\ufeff7\", "
           u"\"cookie\": \"\ufeffc=1\"}"_s
        << u"\ufeffhttp://h"_s << u"\ufefftok"_s << u"\ufeff7"_s << u"\ufeffc=1"_s;
}

void TokenTabTest::fields_start_from_the_loaded_settings() {
    QFETCH(QString, config);
    QFETCH(QString, api_base);
    QFETCH(QString, token);
    QFETCH(QString, order_id);
    QFETCH(QString, cookie);
    // The settings must be there when the window is built, as the fields are filled then; nothing
    // is clicked in this test.
    TestWindow w(nullptr, to_utf8(config));
    QCOMPARE(w.app.var_api_base->text(), api_base);
    QCOMPARE(w.app.var_api_token->text(), token);
    QCOMPARE(w.app.var_order_id->text(), order_id);
    QCOMPARE(w.app.var_cookie->text(), cookie);
}

void TokenTabTest::save_writes_the_fields_through_the_client() {
    // Four old values, so that after the save it is clear which were replaced and which were kept.
    TestWindow w(nullptr, R"({"api_base": "http://old", "api_token": "t", "order_id": 5, "cookie": "keep=1"})");
    w.app.var_api_base->setText(u" http://new:8 "_s);
    w.app.var_api_token->setText(u" secret-token "_s);
    w.app.var_order_id->setText(u" 42 "_s);
    w.app.var_cookie->setText(QString());
    w.click("save_config_button");
    QCOMPARE(w.status(), QString::fromUtf8("[OK] Đã lưu cấu hình."));
    // The same line goes to the log file as well as to the status line.
    QVERIFY(w.app_log().find("[OK] Đã lưu cấu hình.") != std::string::npos);
    Json saved = config_file(w);
    QCOMPARE(saved["api_base"].get<std::string>(), std::string("http://new:8"));
    QCOMPARE(saved["api_token"].get<std::string>(), std::string("secret-token"));
    // The field's text " 42 " is saved as the number 42, not as a string.
    QCOMPARE(saved["order_id"], Json(42));
    // An empty cookie field keeps the cookie the file held.
    QCOMPARE(saved["cookie"].get<std::string>(), std::string("keep=1"));

    // Letters in the order id field: saved all the same, order id kept.
    w.app.var_order_id->setText(u"abc"_s);
    w.click("save_config_button");
    QCOMPARE(w.status(), QString::fromUtf8("[OK] Đã lưu cấu hình."));
    // A save is lenient where a load is not: text that is no number leaves the saved 42 alone,
    // while a load with such text is refused with a message.
    QCOMPARE(config_file(w)["order_id"], Json(42));
}

// The obstacle is made after the window was built, so the start sees no settings file and only the
// save runs into it.
void TokenTabTest::save_failure_is_reported() {
    TestWindow w;
    // A folder where the file should go cannot be replaced by a file.
    std::filesystem::create_directories(w.dir.file("korvane_config.json") / "inside");
    w.click("save_config_button");
    QVERIFY2(w.status().startsWith(QString::fromUtf8("[FAIL] Lỗi lưu cấu hình: ")), qPrintable(w.status()));
    // There must be more than the fixed words, that is, a reason after the colon.
    QVERIFY(w.status().size() > QString::fromUtf8("[FAIL] Lỗi lưu cấu hình: ").size());
}

void TokenTabTest::numbers_keep_their_digits_through_a_save_data() {
    QTest::addColumn<QString>("order_id");
    // Each of these would change if it passed through an integer or a double: digits lost, the
    // notation changed or the sign dropped.
    QTest::newRow("thirty digits") << u"123456789012345678901234567890"_s;
    QTest::newRow("exponent") << u"1.20e3"_s;
    QTest::newRow("negative zero") << u"-0"_s;
}

void TokenTabTest::numbers_keep_their_digits_through_a_save() {
    QFETCH(QString, order_id);
    const std::string file = config_text(to_utf8(order_id));
    TestWindow w(nullptr, file);
    // The untouched status shows that the file was read without complaint before the save is
    // tried.
    QCOMPARE(w.status(), QString::fromUtf8("Sẵn sàng."));
    // The field is handed back as it is shown; the file keeps its digits.
    w.click("save_config_button");
    QCOMPARE(w.status(), QString::fromUtf8("[OK] Đã lưu cấu hình."));
    // Compares the whole file, so a changed space or key order would fail as much as a changed
    // digit.
    QCOMPARE(korvane::testing::read_file(w.dir.file("korvane_config.json")), file);
    // A backup is made only for a file that could not be read, and this one could.
    QVERIFY(!std::filesystem::exists(w.dir.file("korvane_config.json.bak")));
}

void TokenTabTest::unreadable_settings_are_reported_and_kept_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason");
    // The comma after "tok" is missing. Column 56 is the closing quote of "order_id", the last
    // character of the text that should not be there.
    QTest::newRow("a typo") << QByteArray("{\"api_base\": \"http://h:1\", \"api_token\": \"tok\" \"order_id\": 7}")
                            << u"parse error at line 1, column 56: syntax error while parsing object - "
                               u"unexpected string literal; expected '}'"_s;
    // This is valid JSON, but a token must be a text. The message therefore names the key and
    // gives no position.
    QTest::newRow("token a number, base applied")
        << QByteArray("{\"api_base\": \"http://h:1\", \"api_token\": 5}") << u"\"api_token\" is not a text"_s;
    // The length 28 is given because of the NUL at the end: 3 bytes of mark, 22 up to the closing
    // brace, 2 for CR LF and the NUL itself. Without it the array would stop before the NUL.
    QTest::newRow("byte-order mark, CR LF and a NUL")
        << QByteArray("\xEF\xBB\xBF{\r\n\"api_token\": \"tok\"}\r\n\0", 28)
        << u"unexpected UTF-8 byte-order mark at the start of the file"_s;
}

void TokenTabTest::unreadable_settings_are_reported_and_kept() {
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    // Copied with its size and not as a C string, so the NUL also reaches the file and the later
    // comparison.
    const std::string bytes(file.constData(), static_cast<std::size_t>(file.size()));
    TestWindow w(nullptr, bytes);
    const QString failure = QString::fromUtf8("[FAIL] Không đọc được cấu hình korvane_config.json: ") + reason;
    QCOMPARE(w.status(), failure);
    // The whole message must be in the log too, reason included.
    QVERIFY(w.app_log().find(to_utf8(failure)) != std::string::npos);

    w.app.var_api_base->setText(u"http://new:2"_s);
    // The save goes through although the file could not be read, but the old bytes have to be put
    // aside first.
    w.click("save_config_button");
    QCOMPARE(w.status(), QString::fromUtf8("[OK] Đã lưu cấu hình."));
    const auto backup = w.dir.file("korvane_config.json.bak");
    QCOMPARE(korvane::testing::read_file(backup), bytes);
    struct stat info {};
    QCOMPARE(::stat(backup.c_str(), &info), 0);
    // Only the owner may read or write the backup, since it can hold a token and a cookie.
    QCOMPARE(info.st_mode & 0777, 0600u);
    QCOMPARE(config_file(w)["api_base"], Json("http://new:2"));

    // A second save replaces the new file and leaves the kept one alone.
    w.app.var_api_base->setText(u"http://third:3"_s);
    w.click("save_config_button");
    QCOMPARE(w.status(), QString::fromUtf8("[OK] Đã lưu cấu hình."));
    // The file on disk is readable by now, so this save has nothing to put aside. Backing it up
    // again would overwrite the only copy of the user's original text.
    QCOMPARE(korvane::testing::read_file(backup), bytes);
    QCOMPARE(config_file(w)["api_base"], Json("http://third:3"));
}

void TokenTabTest::unreadable_settings_that_cannot_be_kept_fail_the_save() {
    // A key without a value, which no JSON reader accepts.
    const std::string bytes = R"({"api_token": })";
    TestWindow w(nullptr, bytes);
    QVERIFY2(w.status().startsWith(QString::fromUtf8("[FAIL] Không đọc được cấu hình korvane_config.json: ")),
             qPrintable(w.status()));
    // A folder that is not empty stands where the backup would go.
    std::filesystem::create_directories(w.dir.file("korvane_config.json.bak") / "inside");
    w.click("save_config_button");
    const QString failure = QString::fromUtf8(
        "[FAIL] Lỗi lưu cấu hình: cannot keep the unreadable korvane_config.json as "
        "korvane_config.json.bak: ");
    QVERIFY2(w.status().startsWith(failure), qPrintable(w.status()));
    // The save has to stop before it writes: with no backup, the unreadable file is the only copy
    // there is.
    QCOMPARE(korvane::testing::read_file(w.dir.file("korvane_config.json")), bytes);
}

void TokenTabTest::load_turns_every_record_into_a_row() {
    LocalService service;
    // Eleven entries make nine rows, as the bare 7 and the string are skipped. The records mix ip
    // with host, protocol with scheme, and username with user, and they write the same value as a
    // number, a text or an exponent.
    service.answer_with(Answer::json(R"({"data": [
        {"order_id": 12, "ip": "10.0.0.1", "port": 8080, "protocol": "http", "username": "u", "password": "p",
         "proxyType": 1},
        {"order_id": "13", "host": "h.example", "port": "3128", "scheme": "socks5", "proxyType": "1"},
        {"order_id": 14, "ip": "10.0.0.3", "port": 80, "proxyType": 0, "username": 0, "password": ""},
        {"order_id": 15, "ip": "10.0.0.4", "port": 81, "proxyType": 2},
        {"order_id": 16, "ip": "10.0.0.5", "port": 82, "proxyType": 1.0},
        {"order_id": 17, "ip": "10.0.0.6", "port": 83, "proxyType": " 1", "user": "alt", "pass": "pw"},
        {"order_id": null, "port": null, "type": true},
        {"order_id": 123456789012345678901234567890, "ip": "10.0.0.7", "port": 1e2, "proxyType": 1e0},
        {"order_id": -0, "ip": "10.0.0.8", "port": 8.08e3, "username": 0.0, "password": 1.50, "proxyType": 0.0,
         "type": 1},
        7, "not an item"
    ]})"));
    // Built after the answer was set, and without a settings file, so the check for a missing file
    // further down means that loading wrote none.
    TestWindow w;
    // A row of the last load gives way; the user's own row stays, after the
    // loaded ones.
    w.app.table().model()->insert_row({"1", "10.9.9.9", "1"}, korvane_pc::RowOrigin::Service);
    w.app.table().model()->insert_row({"MANUAL", "old"}, korvane_pc::RowOrigin::Manual);
    fill_fields(w, service);
    w.click("load_list_button");

    // The status gives both counts: nine loaded, and one row of the user's own kept at the end.
    QCOMPARE(w.status(),
             QString::fromUtf8("[OK] Đã tải 9 proxy từ API. Giữ lại 1 proxy tự thêm (Manual, List) ở cuối bảng."));
    QVERIFY(w.app_log().find("[CALL] Đang tải danh sách proxy từ API...") != std::string::npos);
    // Only rows of type Rotate offer the rotate command, so the type decides between these two
    // texts.
    const std::string rotate = "[Use]   [Rotate]   [Check]";
    const std::string fixed = "[Use]   [Check]";
    // The number 1 and the text "1" give Rotate; 1.0, 1e0 and " 1" do not, as the written form
    // counts. In the last record proxyType is zero, so its type of 1 decides. A zero username
    // becomes empty, while the password 1.50 keeps its digits.
    const std::vector<Cells> expected = {
        {"12", "10.0.0.1", "8080", "http", "Rotate", "u", "p", "", "", "", rotate},
        {"13", "h.example", "3128", "socks5", "Rotate", "", "", "", "", "", rotate},
        {"14", "10.0.0.3", "80", "http", "Static", "", "", "", "", "", fixed},
        {"15", "10.0.0.4", "81", "http", "Static", "", "", "", "", "", fixed},
        {"16", "10.0.0.5", "82", "http", "Static", "", "", "", "", "", fixed},
        {"17", "10.0.0.6", "83", "http", "Static", "alt", "pw", "", "", "", fixed},
        {"", "", "", "http", "Static", "", "", "", "", "", fixed},
        // Numbers show the digits the service wrote; 1e0 is no "1".
        {"123456789012345678901234567890", "10.0.0.7", "1e2", "http", "Static", "", "", "", "", "", fixed},
        {"-0", "10.0.0.8", "8.08e3", "http", "Rotate", "", "1.50", "", "", "", rotate},
    };
    // Nine loaded rows and the manual one; the earlier service row is gone.
    QCOMPARE(w.app.table().model()->rowCount(), static_cast<int>(expected.size()) + 1);
    for (std::size_t row = 0; row < expected.size(); ++row) {
        QCOMPARE(w.cells(static_cast<int>(row)), to_qstrings(expected[row]));
        // Loading marks no row as being in use.
        QVERIFY(!w.marked(static_cast<int>(row)));
    }
    // Row numbers start at 0, so index 9 is the first place after the loaded rows.
    QCOMPARE(w.app.table().model()->rows().cells(expected.size()), (Cells{"MANUAL", "old"}));

    // Undo brings the replaced row back and takes the loaded ones away.
    w.click("undo_button");
    // One undo reverses the whole load, not row by row, and the order from before is back.
    QCOMPARE(w.app.table().model()->rowCount(), 2);
    QCOMPARE(w.app.table().model()->rows().cells(0), (Cells{"1", "10.9.9.9", "1"}));
    QCOMPARE(w.app.table().model()->rows().cells(1), (Cells{"MANUAL", "old"}));

    // The fields went into the client, trimmed; the file was not written.
    QCOMPARE(w.app.client.api_base, service.base_url());
    QCOMPARE(w.app.client.api_token, std::string("tok-123456789"));
    QCOMPARE(w.app.client.cookie, Json("sid=1"));
    QVERIFY(!std::filesystem::exists(w.dir.file("korvane_config.json")));
    const auto requests = service.requests();
    // One click makes exactly one request.
    QCOMPARE(requests.size(), std::size_t{1});
    QCOMPARE(requests[0].target, std::string("/proxy/list"));
    QCOMPARE(requests[0].header("Cookie").value_or(""), std::string("sid=1"));
}

void TokenTabTest::load_sends_the_order_id_field_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("order_id");  // in the client afterwards, as JSON
    QTest::newRow("blanks around 12") << u"  12 "_s << uR"({"order_id": 12})"_s << u"12"_s;
    // The sign is accepted but not sent: the body has the plain number 12.
    QTest::newRow("sign") << u"+12"_s << uR"({"order_id": 12})"_s << u"12"_s;
    // Blanks alone count as no order id. The body is an empty object, and the client ends up with
    // null instead of the 99 from the file.
    QTest::newRow("only blanks") << u"   "_s << u"{}"_s << u"null"_s;
    QTest::newRow("empty") << QString() << u"{}"_s << u"null"_s;
    // Zero is a number, so the client takes it, but the request leaves it out.
    QTest::newRow("zero is not sent") << u"0"_s << u"{}"_s << u"0"_s;
}

void TokenTabTest::load_sends_the_order_id_field() {
    QFETCH(QString, field);
    QFETCH(QString, body);
    QFETCH(QString, order_id);
    LocalService service;
    service.answer_with(Answer::json("[]"));
    // The 99 differs from all the expected values, so a field that was ignored would be noticed.
    TestWindow w(nullptr, R"({"order_id": 99})");
    fill_fields(w, service, field);
    w.click("load_list_button");
    QCOMPARE(w.status(), QString::fromUtf8("[OK] Đã tải 0 proxy từ API."));
    QCOMPARE(w.app.table().model()->rowCount(), 0);
    const auto requests = service.requests();
    QCOMPARE(requests.size(), std::size_t{1});
    // Both sides are parsed first, so spacing in the body does not matter.
    QCOMPARE(Json::parse(requests[0].body), Json::parse(to_utf8(body)));
    QCOMPARE(w.app.client.order_id, Json::parse(to_utf8(order_id)));
}

void TokenTabTest::load_failures_leave_the_table_as_it_was_data() {
    QTest::addColumn<QString>("answer");    // empty: an HTTP 500
    QTest::addColumn<QString>("api_base");  // "service": the local service
    QTest::addColumn<QString>("token");
    // The expected text is only the beginning of the status; what follows it may differ from case
    // to case.
    QTest::addColumn<QString>("status");
    // Tells whether stderr must name the handler, which is expected for an unforeseen error but
    // not for those the client reports itself.
    QTest::addColumn<bool>("trace");
    const QString service = u"service"_s;
    QTest::newRow("HTTP 500") << QString() << service << u"t"_s << u"[FAIL] API Error: API HTTP 500: "_s << false;
    QTest::newRow("no API base") << u"[]"_s << u"  "_s << u"t"_s
                                 << QString::fromUtf8("[FAIL] API Error: Chưa cấu hình API Base.") << false;
    QTest::newRow("no token") << u"[]"_s << service << u" "_s
                              << QString::fromUtf8("[FAIL] API Error: Chưa cấu hình Authorization token.")
                              << false;
    QTest::newRow("answer neither list nor object")
        << u"\"text\""_s << service << u"t"_s
        << QString::fromUtf8("[FAIL] API Error: Định dạng JSON không hợp lệ (không phải list / object).") << false;
    // The object is well formed but its data is no list. This ends in the general error message,
    // not in one of the API errors.
    QTest::newRow("ordinary failure: a number where the list should be")
        << uR"({"data": 5})"_s << service << u"t"_s << QString::fromUtf8("[FAIL] Lỗi: ") << true;
}

void TokenTabTest::load_failures_leave_the_table_as_it_was() {
    QFETCH(QString, answer);
    QFETCH(QString, api_base);
    QFETCH(QString, token);
    QFETCH(QString, status);
    QFETCH(bool, trace);
    LocalService service;
    // An empty answer text stands for the failing request, as a real empty body is not among the
    // cases.
    service.answer_with(answer.isEmpty() ? Answer::json(R"({"error": "boom"})", 500)
                                         : Answer::json(to_utf8(answer)));
    TestWindow w;
    w.app.table().model()->insert_row({"MANUAL", "old"});
    fill_fields(w, service);
    // The service's address is known only at run time, so the rows hold a placeholder, and
    // fill_fields has already set the real one.
    if (api_base != u"service"_s) w.app.var_api_base->setText(api_base);
    w.app.var_api_token->setText(token);

    // Capturing starts just before the click, so nothing written while the window was built is
    // mixed in.
    StderrCapture stderr_capture;
    w.click("load_list_button");
    const std::string errors = stderr_capture.text();

    QVERIFY2(w.status().startsWith(status), qPrintable(w.status()));
    QCOMPARE(w.app.table().model()->rowCount(), 1);
    QCOMPARE(w.app.table().model()->rows().cells(0), (Cells{"MANUAL", "old"}));
    // Comparing with the flag tests both ways: the trace must be there when expected and absent
    // when not.
    QCOMPARE(errors.find("on_load_list") != std::string::npos, trace);
    // In the unforeseen case the prefix is very short, so the test also asks for a reason after
    // it.
    if (trace) QVERIFY(w.status().size() > status.size());
}

void TokenTabTest::load_with_an_order_id_that_is_not_a_number() {
    // No answer is set, because the load must be refused before anything is sent.
    LocalService service;
    TestWindow w(nullptr, R"({"order_id": 5})");
    w.app.table().model()->insert_row({"MANUAL", "old"});
    fill_fields(w, service, u" 12a "_s);
    w.click("load_list_button");

    // The message quotes the field without its blanks, so the user sees exactly what was rejected.
    QCOMPARE(w.status(), QString::fromUtf8("[FAIL] order_id không hợp lệ: 12a"));
    QCOMPARE(w.app.table().model()->rowCount(), 1);
    QCOMPARE(w.app.client.api_base, service.base_url());
    QCOMPARE(w.app.client.api_token, std::string("tok-123456789"));
    QCOMPARE(w.app.client.cookie, Json("sid=1"));
    // The other three fields reached the client before the order id was refused; the order id
    // itself keeps the value from the file.
    QCOMPARE(w.app.client.order_id, Json(5));
    QVERIFY(service.requests().empty());
}

void TokenTabTest::load_failure_text_keeps_a_nul() {
    LocalService service;
    // The length 3 is needed, as a string made from the bare literal would end at the NUL.
    service.answer_with(Answer::text(std::string("a\0b", 3), "text/plain", 500));
    TestWindow w;
    fill_fields(w, service);
    w.click("load_list_button");

    const QString expected = u"[FAIL] API Error: API HTTP 500: a\0b"_s;
    // The status keeps the NUL and the "b" after it, so the text is not cut on its way from the
    // answer.
    QCOMPARE(w.status(), expected);
    // The log has the whole line too; only the status line draws the NUL
    // as an escape.
    QVERIFY(w.app_log().find(to_utf8(expected) + "\n") != std::string::npos);
    // A NUL has no visible form, so the text for drawing has the four characters \x00 in its
    // place.
    QCOMPARE(korvane_pc::status_display_text(w.status(), 1000), u"[FAIL] API Error: API HTTP 500: a\\x00b"_s);
}

void TokenTabTest::clear_list_removes_every_row() {
    auto platform = std::make_shared<FakeSystemProxyPlatform>();
    TestWindow w(platform);
    const std::string used =
        w.app.table().model()->insert_row({"MANUAL", "a", "1", "http", "Manual", "", "", "Using"});
    w.app.table().model()->set_tags(used, ProxyTableModel::TagUsing);
    w.app.table().model()->insert_row({"MANUAL", "b"});
    // Forgets the calls made so far, so that only those caused by the button count.
    platform->clear_calls();
    w.click("clear_list_button");
    QCOMPARE(w.status(), QString::fromUtf8("[INFO] Đã xoá toàn bộ danh sách proxy hiện tại."));
    QCOMPARE(w.app.table().model()->rowCount(), 0);
    // Clearing the list must not touch the system proxy, even though a row in use was among those
    // removed.
    QVERIFY(platform->calls().empty());

    // Ctrl+Z brings both back, the mark with them.
    QCOMPARE(korvane_pc::shown_text(w.button("undo_button")->text()), QString::fromUtf8("Hoàn tác (2)"));
    w.root.show();
    w.root.activateWindow();
    // A key press needs an active window, while the button clicks before this did without one.
    QVERIFY(QTest::qWaitForWindowActive(&w.root));
    QTest::keyClick(static_cast<QWidget*>(w.app.tree), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w.status(), QString::fromUtf8("[OK] Đã hoàn tác: đưa lại 2 proxy đã xoá bằng Clear list."));
    QCOMPARE(w.app.table().model()->rowCount(), 2);
    // The row returns under its old id, so whatever refers to it by id still finds it.
    QCOMPARE(w.app.table().model()->iid_at(0), used);
    QVERIFY(w.marked(0));
    // That was the only step recorded, so nothing is left to undo.
    QVERIFY(!w.button("undo_button")->isEnabled());
}

void TokenTabTest::disable_proxy_clears_the_marks_data() {
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("status");
    // The fake platform reports another system here, so the switch-off fails with a message that
    // only Windows is supported.
    QTest::newRow("off Windows")
        << false << QString::fromUtf8("[FAIL] Không tắt được System Proxy: Auto System Proxy chỉ hỗ trợ Windows.");
    QTest::newRow("on Windows") << true << QString::fromUtf8("[OK] Đã tắt System Proxy.");
}

void TokenTabTest::disable_proxy_clears_the_marks() {
    QFETCH(bool, windows);
    QFETCH(QString, status);
    auto platform = std::make_shared<FakeSystemProxyPlatform>();
    platform->set_windows(windows);
    // The proxy starts switched on, so a 0 afterwards can only come from the button.
    platform->set_value("ProxyEnable", std::uint64_t{1});
    TestWindow w(platform);
    const std::string used = w.app.table().model()->insert_row(
        {"MANUAL", "a", "080", "http", "Manual", "", "", "Using", "Live", "OK", "[Use]   [Check]"});
    w.app.table().model()->set_tags(used, ProxyTableModel::TagUsing);

    w.click("disable_proxy_button");
    QCOMPARE(w.status(), status);
    // Checked in both cases: the mark goes even when the switch-off itself failed.
    QVERIFY(!w.marked(used));
    // Only the text of the Using cell is emptied; the check results stay. The port given as 080
    // reads back as 80.
    QCOMPARE(*w.app.table().model()->read_cells(used),
             (Cells{"MANUAL", "a", "80", "http", "Manual", "", "", "", "Live", "OK", "[Use]   [Check]"}));
    // Off Windows the value is not looked at, since there only the message and the marks matter.
    if (windows) QCOMPARE(platform->value("ProxyEnable"), std::optional<korvane::RegistryValue>(std::uint64_t{0}));
}

// As the class is declared in this source file, its moc output is included below, after the
// declaration it depends on.
QTEST_MAIN(TokenTabTest)
#include "token_tab_test.moc"
