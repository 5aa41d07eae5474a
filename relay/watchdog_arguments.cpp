#include <charconv>

#include "common/path_text.h"
#include "relay/watchdog.h"

namespace korvane {

namespace {

std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

void add_path(std::vector<std::string>& line, const char* name, const std::filesystem::path& path) {
    if (path.empty()) return;
    line.emplace_back(name);
    line.push_back(path_to_utf8(path));
}

}  // namespace

std::vector<std::string> watchdog_command_line(const WatchdogArguments& arguments) {
    std::vector<std::string> line{
        "--parent",     std::to_string(arguments.parent_id) + ":" + std::to_string(arguments.parent_started),
        "--relay-port", std::to_string(arguments.relay_port),
        "--released",   std::to_string(arguments.released)};
    add_path(line, "--handback-journal", arguments.handback_journal.beside_program);
    add_path(line, "--handback-journal-per-user", arguments.handback_journal.per_user);
    add_path(line, "--guard-journal", arguments.guard_journal.beside_program);
    add_path(line, "--guard-journal-per-user", arguments.guard_journal.per_user);
    add_path(line, "--log", arguments.log_file);
    return line;
}

std::optional<WatchdogArguments> parse_watchdog_command_line(const std::vector<std::string>& arguments) {
    WatchdogArguments parsed;
    bool parent = false;
    bool port = false;
    bool released = false;
    for (std::size_t i = 0; i + 1 < arguments.size(); i += 2) {
        const std::string& name = arguments[i];
        const std::string& value = arguments[i + 1];
        if (name == "--parent") {
            const std::size_t colon = value.find(':');
            if (colon == std::string::npos) return std::nullopt;
            const auto id = number(std::string_view(value).substr(0, colon));
            const auto started = number(std::string_view(value).substr(colon + 1));
            if (!id || !started) return std::nullopt;
            parsed.parent_id = *id;
            parsed.parent_started = *started;
            parent = true;
        } else if (name == "--relay-port") {
            const auto value_number = number(value);
            if (!value_number || *value_number == 0 || *value_number > 65535) return std::nullopt;
            parsed.relay_port = static_cast<std::uint16_t>(*value_number);
            port = true;
        } else if (name == "--released") {
            const auto value_number = number(value);
            if (!value_number) return std::nullopt;
            parsed.released = *value_number;
            released = true;
        } else if (name == "--handback-journal") {
            parsed.handback_journal.beside_program = path_from_utf8(value);
        } else if (name == "--handback-journal-per-user") {
            parsed.handback_journal.per_user = path_from_utf8(value);
        } else if (name == "--guard-journal") {
            parsed.guard_journal.beside_program = path_from_utf8(value);
        } else if (name == "--guard-journal-per-user") {
            parsed.guard_journal.per_user = path_from_utf8(value);
        } else if (name == "--log") {
            parsed.log_file = path_from_utf8(value);
        } else {
            return std::nullopt;
        }
    }
    if (arguments.size() % 2 != 0 || !parent || !port || !released) return std::nullopt;
    return parsed;
}

}  // namespace korvane
