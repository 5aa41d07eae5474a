#include "client/korvane_client.h"

#include <cerrno>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "api_base.h"
#include "common/atomic_file.h"
#include "common/log_file.h"
#include "common/path_text.h"
#include "common/program_dir.h"
#include "common/text.h"

namespace korvane_client {

using korvane::Json;

std::filesystem::path BASE_DIR() { return korvane::program_dir(); }
std::filesystem::path DEFAULT_CONFIG_FILE() { return BASE_DIR() / "korvane_config.json"; }
std::filesystem::path LOG_FILE() { return BASE_DIR() / "korvane_client.log"; }
std::filesystem::path GUARD_JOURNAL_FILE() { return BASE_DIR() / "korvane_proxy_restore.json"; }
std::filesystem::path GUARD_JOURNAL_FALLBACK_FILE() {
    return korvane::user_state_dir() / "korvane_proxy_restore.json";
}

korvane::GuardJournalFiles guard_journal_files() {
    // Only the per-user path may be missing: when finding it throws, per_user stays empty. The
    // first path is found outside the try, so a failure there reaches the caller.
    korvane::GuardJournalFiles files{GUARD_JOURNAL_FILE(), {}};
    try {
        files.per_user = GUARD_JOURNAL_FALLBACK_FILE();
    } catch (const std::exception&) {
        // No per-user folder: the journal goes beside the program or nowhere.
    }
    return files;
}

namespace {

// The conversions used here fill the caller's own tm, because several threads may log at once and
// plain localtime may share one buffer between them. The text has 19 characters, so it fits the 32
// bytes with its ending NUL.
std::string local_timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// A refusal of the file's content. load_config catches it together with read and parse failures
// and keeps its text in load_error_.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file's bytes as they are. Streams do not promise to leave the reason
// in errno; where they do not, the failure still says what failed.
std::string read_file_bytes(const std::filesystem::path& file) {
    // Cleared first, so that an errno left by earlier work is not reported as the reason; if it is
    // still 0 at a failure, EIO stands in.
    errno = 0;
    const auto fail = [&file](const char* what) {
        const int error = errno != 0 ? errno : EIO;
        throw std::system_error(error, std::generic_category(), what + korvane::path_to_utf8(file));
    };
    std::ifstream in(file, std::ios::binary);
    if (!in) fail("cannot open ");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) fail("cannot read ");
    return bytes;
}

std::string read_config_text(const std::filesystem::path& file) {
    std::string bytes = read_file_bytes(file);
    // The file is plain UTF-8: a byte-order mark is refused, not skipped.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        throw ConfigError("unexpected UTF-8 byte-order mark at the start of the file");
    }
    // A byte-order mark is itself valid UTF-8 and would pass this test, so it needs the separate
    // check above.
    if (!korvane::is_valid_utf8(bytes)) throw ConfigError("the file is not valid UTF-8 text");
    return bytes;
}

}  // namespace

// Reads no configuration: the values given here stand until load_config is called. An absent or
// empty cookie becomes null.
KorvaneClient::KorvaneClient(const std::string& api_base_, const std::string& api_token_, Json order_id_,
                             std::optional<std::string> cookie_, std::optional<std::filesystem::path> config_file_)
    : api_base(without_trailing_slashes(api_base_)),
      api_token(korvane::trim(api_token_)),
      order_id(std::move(order_id_)),
      cookie(cookie_ && !cookie_->empty() ? Json(korvane::trim(*cookie_)) : Json(nullptr)),
      config_file(config_file_ ? std::move(*config_file_) : DEFAULT_CONFIG_FILE()) {}

void write_client_log(std::string_view msg) noexcept {
    try {
        std::string line;
        // 22 is the fixed part of the line: 1 for the opening bracket, 19 for the timestamp and 2
        // for the closing bracket and space.
        line.reserve(msg.size() + 22);
        line += '[';
        line += local_timestamp();
        line += "] ";
        line += msg;
        korvane::write_log_line(&LOG_FILE, line);
    } catch (...) {
        // Out of memory for the line: logging only helps.
    }
}

// The guard logs through the free function, not through KorvaneClient::_log, so its logging does
// not depend on the life of a client.
std::shared_ptr<korvane::DirectRouteGuard> make_direct_route_guard(
    std::shared_ptr<korvane::SystemProxyPlatform> platform) {
    return std::make_shared<korvane::DirectRouteGuard>(std::move(platform), &write_client_log,
                                                       guard_journal_files());
}

void KorvaneClient::_log(std::string_view msg) const noexcept { write_client_log(msg); }

void KorvaneClient::load_config() {
    load_error_.reset();
    std::error_code ignored;
    if (!std::filesystem::exists(config_file, ignored)) return;
    try {
        const Json data = korvane::parse_json(read_config_text(config_file));
        if (!data.is_object()) throw ConfigError("the configuration is not a JSON object");
        // Taken only after the file is read and parsed, so calls do not wait for the disk. It is
        // released on leaving the try block, before the handler logs.
        const auto lock = settings_lock();

        // Each member is applied as soon as it is read; a failure keeps what
        // was applied before it.
        if (const auto it = data.find("api_base"); it != data.end()) {
            if (!it->is_string()) throw ConfigError("\"api_base\" is not a text");
            api_base = it->get<std::string>();
        }
        api_base = without_trailing_slashes(api_base);

        if (const auto it = data.find("api_token"); it != data.end()) {
            // With a number here, for example, a new api_base has already been applied and stays,
            // while the token, order_id and cookie keep their old values.
            if (!it->is_string()) throw ConfigError("\"api_token\" is not a text");
            api_token = it->get<std::string>();
        }
        api_token = korvane::trim(api_token);

        // These two accept any JSON type. An explicit null clears the setting, while an absent
        // name leaves it as it was.
        if (const auto it = data.find("order_id"); it != data.end()) order_id = *it;
        if (const auto it = data.find("cookie"); it != data.end()) cookie = *it;
    } catch (const std::exception& error) {
        load_error_ = error.what();
        _log("Load config error: " + *load_error_);
    }
}

// An argument left out keeps its setting. An empty api_base or order_id is ignored too, whereas an
// empty api_token clears the token and a blank cookie becomes null.
void KorvaneClient::save_config(std::optional<std::string> api_base_, std::optional<std::string> api_token_,
                                std::optional<std::string> order_id_, std::optional<std::string> cookie_) {
    Json settings = Json::object();
    bool order_id_refused = false;
    {
        const auto lock = settings_lock();
        if (api_base_ && !api_base_->empty()) api_base = without_trailing_slashes(*api_base_);
        if (api_token_) api_token = korvane::trim(*api_token_);
        if (order_id_ && !order_id_->empty()) {
            if (const auto number = korvane::read_whole_number(*order_id_)) {
                order_id = *number;
            } else {
                // The old order_id stays and the other settings are still saved; the warning waits
                // until the lock is released.
                order_id_refused = true;
            }
        }
        if (cookie_) {
            std::string trimmed = korvane::trim(*cookie_);
            cookie = trimmed.empty() ? Json(nullptr) : Json(std::move(trimmed));
        }
        // Copied under the lock, so that the file and the log line show one state even if another
        // thread changes the settings during the write.
        settings["api_base"] = api_base;
        settings["api_token"] = api_token;
        settings["order_id"] = order_id;
        settings["cookie"] = cookie;
    }
    if (order_id_refused) _log("WARNING: order_id không hợp lệ: " + *order_id_);
    // A file that did not load may hold what the user still needs: it is
    // kept before anything replaces it, or the save fails.
    if (load_error_) {
        keep_unreadable_config();
        // Reached only once the copy is kept. If keeping it throws, the error stays set, the
        // configuration file is not written, and the next save tries again.
        load_error_.reset();
    }
    // A failure here reaches the caller with the new settings already in use in memory.
    korvane::write_file_atomically(config_file, korvane::dump_indented(settings, korvane::kLineBreak));

    const Json& saved_cookie = settings["cookie"];
    const Json& saved_order_id = settings["order_id"];
    // The line logged below gives only the lengths of the token and cookie, not their text. The
    // cookie may be of any JSON type after load_config, hence the conversion to text before
    // counting.
    const std::size_t cookie_len =
        korvane::is_filled(saved_cookie) ? korvane::character_count(korvane::json_text_form(saved_cookie)) : 0;
    std::ostringstream line;
    line << "Saved config: api_base=" << settings["api_base"].get_ref<const std::string&>()
         << ", token_len=" << korvane::character_count(settings["api_token"].get_ref<const std::string&>())
         << ", order_id="
         << (saved_order_id.is_null() ? std::string("None") : korvane::json_text_form(saved_order_id))
         << ", cookie_len=" << cookie_len;
    _log(line.str());
}

std::filesystem::path KorvaneClient::config_backup_file() const {
    std::filesystem::path backup = config_file;
    // Appends to the whole name instead of replacing the extension: korvane_config.json gives
    // korvane_config.json.bak.
    backup += ".bak";
    return backup;
}

void KorvaneClient::keep_unreadable_config() {
    const std::filesystem::path backup = config_backup_file();
    std::error_code error;
    // Only a definite "does not exist" ends here. When the check itself fails, the copy is still
    // tried, and a failure of that stops the save.
    if (!std::filesystem::exists(config_file, error) && !error) return;  // nothing left to lose
    const std::string names =
        korvane::path_to_utf8(config_file.filename()) + " as " + korvane::path_to_utf8(backup.filename());
    try {
        // Copies raw bytes through read_file_bytes, since read_config_text would refuse the very
        // files that failed to load for their encoding.
        korvane::write_file_atomically(backup, read_file_bytes(config_file));
    } catch (const std::exception& failure) {
        throw std::runtime_error("cannot keep the unreadable " + names + ": " + failure.what());
    }
    _log("Kept the unreadable " + names);
}

// Passing null makes guard() create a native one at its next use.
void KorvaneClient::set_direct_route_guard(std::shared_ptr<korvane::DirectRouteGuard> guard) {
    const auto lock = settings_lock();
    guard_ = std::move(guard);
}

void KorvaneClient::set_unguarded(bool unguarded) {
    const auto lock = settings_lock();
    unguarded_ = unguarded;
}

bool KorvaneClient::unguarded() const {
    const auto lock = settings_lock();
    return unguarded_;
}

void KorvaneClient::set_request_timeout(std::chrono::milliseconds timeout) {
    const auto lock = settings_lock();
    request_timeout_ = timeout;
}

void KorvaneClient::set_ca_file(std::filesystem::path ca_file) {
    const auto lock = settings_lock();
    ca_file_ = std::move(ca_file);
}

std::chrono::milliseconds KorvaneClient::request_timeout() const {
    const auto lock = settings_lock();
    return request_timeout_;
}

std::optional<std::filesystem::path> KorvaneClient::ca_file() const {
    const auto lock = settings_lock();
    return ca_file_;
}

// The values follow the order of the members of CallSettings. api_base and api_token are both
// strings, so swapping them would still compile.
KorvaneClient::CallSettings KorvaneClient::call_settings() const {
    const auto lock = settings_lock();
    return CallSettings{api_base, api_token, order_id, cookie, request_timeout_, ca_file_};
}

// The test and the creation share one lock, so threads making their first calls together get the
// same guard. Whatever runs while it is created must not take settings_lock().
std::shared_ptr<korvane::DirectRouteGuard> KorvaneClient::guard() {
    const auto lock = settings_lock();
    if (!guard_) guard_ = make_direct_route_guard(korvane::make_native_platform());
    return guard_;
}

}  // namespace korvane_client
