#include "system_proxy/system_proxy_handback.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/atomic_file.h"
#include "common/path_text.h"
#include "common/program_dir.h"
#include "internet_settings_key.h"
#include "proxy_server_value.h"
#include "system_proxy/guard_journal.h"

namespace korvane {

namespace {

constexpr int kJournalVersion = 1;
constexpr std::uintmax_t kMaxJournalSize = 1 << 20;
constexpr const char* kJournalName = "korvane_relay_restore.json";

// Whether the setting points at the relay, as WinINet would read it.
bool points_at(const std::optional<RegistryValue>& enable, const std::optional<RegistryValue>& server,
               const std::string& relay_server) {
    const auto* number = enable ? std::get_if<std::uint64_t>(&*enable) : nullptr;
    const auto* text = server ? std::get_if<std::string>(&*server) : nullptr;
    return number != nullptr && *number != 0 && text != nullptr && *text == relay_server;
}

std::optional<HandbackJournal> read_handback_journal(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > kMaxJournalSize) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) return std::nullopt;
    return parse_handback_journal(text);
}

}  // namespace

std::string handback_journal_text(const HandbackJournal& journal) {
    Json json{{"version", kJournalVersion}, {"relay_server", journal.relay_server}};
    json["ProxyServer"] = journal.saved_server ? registry_value_json(*journal.saved_server) : Json(nullptr);
    json["writer"] = Json{{"process_id", journal.writer.id}, {"started", journal.writer.started}};
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<HandbackJournal> parse_handback_journal(std::string_view text) {
    const Json json = Json::parse(text, nullptr, false);
    if (!json.is_object() || json.size() != 4 || !json.contains("version") || json["version"] != kJournalVersion ||
        !json.contains("relay_server") || !json["relay_server"].is_string() || !json.contains("ProxyServer") ||
        !json.contains("writer")) {
        return std::nullopt;
    }
    HandbackJournal journal;
    journal.relay_server = json["relay_server"].get<std::string>();
    if (!json["ProxyServer"].is_null()) {
        journal.saved_server = registry_value_from_json(json["ProxyServer"]);
        if (!journal.saved_server) return std::nullopt;
    }
    const Json& writer = json["writer"];
    if (!writer.is_object() || writer.size() != 2 || !writer.contains("process_id") ||
        !writer["process_id"].is_number_unsigned() || !writer.contains("started") ||
        !writer["started"].is_number_unsigned()) {
        return std::nullopt;
    }
    journal.writer = {writer["process_id"].get<std::uint64_t>(), writer["started"].get<std::uint64_t>()};
    return journal;
}

GuardJournalFiles handback_journal_files() {
    GuardJournalFiles files{program_dir() / kJournalName, {}};
    try {
        files.per_user = user_state_dir() / kJournalName;
    } catch (const std::exception&) {
        // No per-user folder: beside the program or nowhere.
    }
    return files;
}

SystemProxyHandback::SystemProxyHandback(std::shared_ptr<SystemProxyPlatform> platform, LogLine log,
                                         GuardJournalFiles journal_files, std::shared_ptr<DirectRouteGuard> guard)
    : platform_(std::move(platform)),
      log_(std::move(log)),
      journal_files_(std::move(journal_files)),
      guard_(std::move(guard)) {}

std::optional<std::string> SystemProxyHandback::relay_server() const {
    const std::lock_guard lock(mutex_);
    if (!held_) return std::nullopt;
    return held_->relay_server;
}

void SystemProxyHandback::before_take(std::string_view relay_host, std::int64_t relay_port) {
    if (!platform_->is_windows()) throw SystemProxyError(std::string(kOnlyWindowsMessage));
    const std::string relay = proxy_server_value(relay_host, relay_port);
    const std::lock_guard lock(mutex_);
    if (held_ && held_->relay_server == relay) return;

    std::optional<RegistryValue> current;
    std::string failure;
    const auto read = [&](SavedProxySetting* held_back) {
        if (held_back) {
            // A service call holds the system proxy off: what it puts back is
            // what the relay takes over.
            current = held_back->server;
            return;
        }
        try {
            platform_->make_available();
            InternetSettingsKey key(*platform_, KeyAccess::Read);
            current = key.read_value("ProxyServer");
        } catch (const std::exception& error) {
            failure = error.what();
        }
    };
    guard_ ? guard_->change_setting(read) : read(nullptr);
    if (!failure.empty()) throw SystemProxyError(failure);

    HandbackJournal journal{relay, std::move(current), current_process()};
    // A relay of an earlier setting (another port): what it saved stays the
    // user's; the relay's own text is nothing to put back.
    if (held_) {
        journal.saved_server = held_->saved_server;
    } else if (journal.saved_server && *journal.saved_server == RegistryValue(relay)) {
        journal.saved_server = RegistryValue(std::string());
    }
    save_journal(journal);
    held_ = std::move(journal);
}

std::filesystem::path SystemProxyHandback::save_journal(const HandbackJournal& journal) {
    std::string first_failure;
    for (const std::filesystem::path* file : {&journal_files_.beside_program, &journal_files_.per_user}) {
        if (file->empty()) continue;
        try {
            if (file == &journal_files_.per_user) {
                std::error_code error;
                std::filesystem::create_directories(file->parent_path(), error);
                if (error) throw std::system_error(error, "cannot create " + path_to_utf8(file->parent_path()));
            }
            write_file_atomically(*file, handback_journal_text(journal));
            return *file;
        } catch (const std::exception& error) {
            if (first_failure.empty()) first_failure = error.what();
        }
    }
    // Handed back all the same at exit; only a crash could not be repaired.
    if (!first_failure.empty()) log("Save relay hand-back journal failed (non-critical): " + first_failure);
    return {};
}

HandbackResult SystemProxyHandback::hand_back() noexcept {
    try {
        return hand_back_held();
    } catch (const std::exception& error) {
        return {HandbackResult::Kind::Failed, error.what()};
    } catch (...) {
        return {HandbackResult::Kind::Failed, {}};
    }
}

HandbackResult SystemProxyHandback::hand_back_held() {
    std::optional<HandbackJournal> held;
    {
        const std::lock_guard lock(mutex_);
        held = held_;
    }
    if (!held) return {};
    HandbackResult result = give_back(held->relay_server, held->saved_server);
    if (result.kind != HandbackResult::Kind::Failed) {
        const std::lock_guard lock(mutex_);
        held_.reset();
        remove_journals(current_process());
    }
    return result;
}

HandbackResult SystemProxyHandback::repair_left_over() noexcept {
    try {
        return repair_journals();
    } catch (const std::exception& error) {
        return {HandbackResult::Kind::Failed, error.what()};
    } catch (...) {
        return {HandbackResult::Kind::Failed, {}};
    }
}

HandbackResult SystemProxyHandback::repair_journals() {
    if (guard_) guard_->recover_interrupted_call();
    HandbackResult result;
    for (const std::filesystem::path* file : {&journal_files_.beside_program, &journal_files_.per_user}) {
        std::error_code error;
        if (file->empty() || !std::filesystem::exists(*file, error)) continue;
        const auto journal = read_handback_journal(*file);
        // A copy of the program that runs holds its relay on purpose.
        if (journal && is_running(journal->writer)) continue;
        if (journal && result.kind != HandbackResult::Kind::HandedBack) {
            result = give_back(journal->relay_server, journal->saved_server);
            if (result.kind == HandbackResult::Kind::Failed) continue;
        }
        std::filesystem::remove(*file, error);
    }
    return result;
}

HandbackResult SystemProxyHandback::hand_back_for(const ProcessIdentity& writer,
                                                  std::uint16_t relay_port) noexcept {
    try {
        return hand_back_left_by(writer, relay_port);
    } catch (const std::exception& error) {
        return {HandbackResult::Kind::Failed, error.what()};
    } catch (...) {
        return {HandbackResult::Kind::Failed, {}};
    }
}

HandbackResult SystemProxyHandback::hand_back_left_by(const ProcessIdentity& writer, std::uint16_t relay_port) {
    std::optional<HandbackJournal> journal;
    for (const std::filesystem::path* file : {&journal_files_.beside_program, &journal_files_.per_user}) {
        if (file->empty()) continue;
        if (auto found = read_handback_journal(*file); found && found->writer == writer) {
            journal = std::move(found);
            break;
        }
    }
    HandbackResult result;
    if (journal) {
        result = give_back(journal->relay_server, journal->saved_server);
    } else {
        try {
            // No journal could be written: the relay's port alone tells its
            // text; ProxyServer then keeps it, switched off.
            result = give_back(proxy_server_value("127.0.0.1", relay_port), std::nullopt);
        } catch (const std::exception& error) {
            return {HandbackResult::Kind::Failed, error.what()};
        }
    }
    if (result.kind != HandbackResult::Kind::Failed) remove_journals(writer);
    return result;
}

HandbackResult SystemProxyHandback::give_back(const std::string& relay_server,
                                              const std::optional<RegistryValue>& saved) noexcept {
    HandbackResult result;
    const auto act = [&](SavedProxySetting* held_back) {
        try {
            if (held_back) {
                // A guarded call ends by putting back what it saved: that is
                // what gets handed back.
                if (!points_at(held_back->enable, held_back->server, relay_server)) {
                    result.kind = HandbackResult::Kind::LeftAlone;
                    return;
                }
                held_back->enable = std::uint64_t{0};
                if (saved && std::holds_alternative<std::string>(*saved)) held_back->server = *saved;
                result.kind = HandbackResult::Kind::HandedBack;
                return;
            }
            if (!platform_->is_windows()) return;
            platform_->make_available();
            {
                InternetSettingsKey key(*platform_, KeyAccess::Read);
                if (!points_at(key.read_value("ProxyEnable"), key.read_value("ProxyServer"), relay_server)) {
                    result.kind = HandbackResult::Kind::LeftAlone;
                    return;
                }
            }
            {
                InternetSettingsKey key(*platform_, KeyAccess::SetValue);
                key.set_dword("ProxyEnable", 0);
                // A saved value that is no text (or none) cannot be written as
                // ProxyServer: it keeps the relay's, switched off.
                if (saved) {
                    if (const auto* text = std::get_if<std::string>(&*saved)) key.set_string("ProxyServer", *text);
                }
            }
            result.kind = HandbackResult::Kind::HandedBack;
            try {
                platform_->notify_settings_changed();
            } catch (const std::exception& error) {
                log(std::string("InternetSetOption failed (non-critical): ") + error.what());
            }
        } catch (const std::exception& error) {
            result = {HandbackResult::Kind::Failed, error.what()};
        }
    };
    try {
        guard_ ? guard_->change_setting(act) : act(nullptr);
    } catch (const std::exception& error) {
        result = {HandbackResult::Kind::Failed, error.what()};
    }
    switch (result.kind) {
    case HandbackResult::Kind::HandedBack:
        log("System proxy handed back from the relay (" + relay_server + ").");
        break;
    case HandbackResult::Kind::LeftAlone: log("System proxy no longer points at the relay; left as it is."); break;
    case HandbackResult::Kind::Failed: log("Hand back system proxy failed: " + result.detail); break;
    case HandbackResult::Kind::NothingToDo: break;
    }
    return result;
}

void SystemProxyHandback::remove_journals(const std::optional<ProcessIdentity>& writer) {
    for (const std::filesystem::path* file : {&journal_files_.beside_program, &journal_files_.per_user}) {
        if (file->empty()) continue;
        const auto journal = read_handback_journal(*file);
        if (!journal || (writer && journal->writer != *writer)) continue;
        std::error_code error;
        std::filesystem::remove(*file, error);
        if (error) log("Remove relay hand-back journal failed (non-critical): " + error.message());
    }
}

void SystemProxyHandback::log(const std::string& line) noexcept {
    try {
        if (log_) log_(line);
    } catch (...) {
        // Logging only helps.
    }
}

}  // namespace korvane
