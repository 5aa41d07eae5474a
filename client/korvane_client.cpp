#include "client/korvane_client.h"

#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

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
    korvane::GuardJournalFiles files{GUARD_JOURNAL_FILE(), {}};
    try {
        files.per_user = GUARD_JOURNAL_FALLBACK_FILE();
    } catch (const std::exception&) {
        // No per-user folder: the journal goes beside the program or nowhere.
    }
    return files;
}

namespace {

std::string without_trailing_slashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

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

// nlohmann prefixes its messages with "[json.exception.xxx.nnn] ", which
// tells the user nothing.
std::string json_error_text(const nlohmann::json::exception& error) {
    std::string text = error.what();
    if (!text.empty() && text.front() == '[') {
        const auto end = text.find("] ");
        if (end != std::string::npos) text.erase(0, end + 2);
    }
    return text;
}

class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string read_config_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ConfigError("cannot open " + korvane::path_to_utf8(file));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw ConfigError("cannot read " + korvane::path_to_utf8(file));
    // The file is plain UTF-8: a byte-order mark is refused, not skipped.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        throw ConfigError("unexpected UTF-8 byte-order mark at the start of the file");
    }
    if (!korvane::is_valid_utf8(bytes)) throw ConfigError("the file is not valid UTF-8 text");
    return bytes;
}

// Layout of the configuration file: two-blank indent, ": " after names,
// non-ASCII as itself, the platform's line breaks, none after the last "}".
std::string config_file_text(const Json& settings) {
    const std::string text = settings.dump(2, ' ', false, Json::error_handler_t::replace);
    if (korvane::kLineBreak == "\n") return text;
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == '\n') {
            out += korvane::kLineBreak;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

KorvaneClient::KorvaneClient(std::string api_base_, std::string api_token_, Json order_id_,
                             std::optional<std::string> cookie_,
                             std::optional<std::filesystem::path> config_file_)
    : api_base(without_trailing_slashes(std::move(api_base_))),
      api_token(korvane::trim(api_token_)),
      order_id(std::move(order_id_)),
      cookie(cookie_ && !cookie_->empty() ? Json(korvane::trim(*cookie_)) : Json(nullptr)),
      config_file(config_file_ ? std::move(*config_file_) : DEFAULT_CONFIG_FILE()) {}

void KorvaneClient::_log(std::string_view msg) const noexcept {
    try {
        std::string line;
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

void KorvaneClient::load_config() {
    std::error_code ignored;
    if (!std::filesystem::exists(config_file, ignored)) return;
    try {
        const std::string text = read_config_text(config_file);
        if (korvane::json_nesting_exceeds(text)) {
            throw ConfigError("arrays and objects nest more than " + std::to_string(korvane::kMaxJsonNesting) +
                              " levels deep");
        }
        const Json data = Json::parse(text);
        if (!data.is_object()) throw ConfigError("the configuration is not a JSON object");

        // Each member is applied as soon as it is read; a failure keeps what
        // was applied before it.
        if (const auto it = data.find("api_base"); it != data.end()) {
            if (!it->is_string()) throw ConfigError("\"api_base\" is not a text");
            api_base = it->get<std::string>();
        }
        api_base = without_trailing_slashes(std::move(api_base));

        if (const auto it = data.find("api_token"); it != data.end()) {
            if (!it->is_string()) throw ConfigError("\"api_token\" is not a text");
            api_token = it->get<std::string>();
        }
        api_token = korvane::trim(api_token);

        if (const auto it = data.find("order_id"); it != data.end()) order_id = *it;
        if (const auto it = data.find("cookie"); it != data.end()) cookie = *it;
    } catch (const nlohmann::json::exception& error) {
        _log("Load config error: " + json_error_text(error));
    } catch (const std::exception& error) {
        _log(std::string("Load config error: ") + error.what());
    }
}

void KorvaneClient::save_config(std::optional<std::string> api_base_,
                                std::optional<std::string> api_token_,
                                std::optional<std::string> order_id_,
                                std::optional<std::string> cookie_) {
    if (api_base_ && !api_base_->empty()) api_base = without_trailing_slashes(std::move(*api_base_));
    if (api_token_) api_token = korvane::trim(*api_token_);
    if (order_id_ && !order_id_->empty()) {
        if (const auto number = korvane::read_whole_number(*order_id_)) {
            order_id = *number;
        } else {
            _log("WARNING: order_id không hợp lệ: " + *order_id_);
        }
    }
    if (cookie_) {
        std::string trimmed = korvane::trim(*cookie_);
        cookie = trimmed.empty() ? Json(nullptr) : Json(std::move(trimmed));
    }

    Json settings = Json::object();
    settings["api_base"] = api_base;
    settings["api_token"] = api_token;
    settings["order_id"] = order_id;
    settings["cookie"] = cookie;
    korvane::write_file_atomically(config_file, config_file_text(settings));

    const std::size_t cookie_len =
        korvane::is_filled(cookie) ? korvane::character_count(korvane::text_form(cookie)) : 0;
    std::ostringstream line;
    line << "Saved config: api_base=" << api_base
         << ", token_len=" << korvane::character_count(api_token)
         << ", order_id=" << (order_id.is_null() ? std::string("None") : korvane::text_form(order_id))
         << ", cookie_len=" << cookie_len;
    _log(line.str());
}

void KorvaneClient::set_system_proxy_platform(std::shared_ptr<korvane::SystemProxyPlatform> platform) {
    platform_ = std::move(platform);
    guard_.reset();
}

korvane::DirectRouteGuard& KorvaneClient::guard() {
    if (!guard_) {
        if (!platform_) platform_ = korvane::make_native_platform();
        guard_ = std::make_unique<korvane::DirectRouteGuard>(
            platform_, [this](std::string_view line) { _log(line); }, guard_journal_files());
    }
    return *guard_;
}

}  // namespace korvane_client
