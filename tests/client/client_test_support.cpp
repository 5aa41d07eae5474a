#include "tests/client/client_test_support.h"

#include <regex>

#include <gtest/gtest.h>

#include "common/text.h"
#include "tests/support/loopback_socket.h"

namespace korvane::testing {

SilentPort::SilentPort() = default;

SilentPort::~SilentPort() {
    for (const std::uintptr_t socket : accepted_) close_socket(socket);
}

std::vector<std::string> client_log_lines() {
    static const std::regex prefix(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] )");
    std::string text = read_file(korvane_client::LOG_FILE());
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a line break runs to the end of the text; start then passes the size
        // and the loop ends.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::smatch match;
        if (std::regex_search(line, match, prefix)) {
            lines.push_back(line.substr(match.length()));
        } else {
            ADD_FAILURE() << "a client log line without its timestamp: " << line;
            lines.push_back("NO TIMESTAMP: " + line);
        }
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> guard_lines() {
#ifdef _WIN32
    return {"Temporarily disabling system proxy for API call...",
            "Restoring previous system proxy after API call."};
#else
    return {};
#endif
}

bool matches(const std::string& text, const std::string& pattern) {
    // "Saved*" matches any text that begins with "Saved", and "*" alone matches everything.
    if (!pattern.empty() && pattern.back() == '*') return text.starts_with(pattern.substr(0, pattern.size() - 1));
    return text == pattern;
}

void expect_lines(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
    std::string shown;
    for (const auto& line : actual) shown += "\n  " + line;
    // ASSERT, because the loop below indexes both lists by the same i.
    ASSERT_EQ(actual.size(), expected.size()) << "log lines:" << shown;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(matches(actual[i], expected[i]))
            << "line " << i << ": " << actual[i] << "\nexpected: " << expected[i];
    }
}

// The members are built in their declared order, folder, service, client: the client needs the
// service's address and the folder's path.
ClientAgainstService::ClientAgainstService(local_service::Scheme scheme)
    : service(scheme),
      client(service.base_url(), kToken, nullptr, std::nullopt, dir.file("korvane_config.json")) {}

std::vector<std::string> ClientAgainstService::request_lines(const std::string& path,
                                                             const std::string& payload) const {
    return {"REQUEST POST " + service.base_url() + path,
            "Headers: {'Content-Type': 'application/json', 'Authorization': 'tok_12...(hidden)'}",
            "Payload: " + payload};
}

std::vector<std::string> ClientAgainstService::exchange_lines(const std::string& path,
                                                              const std::string& payload) const {
    std::vector<std::string> lines = request_lines(path, payload);
    // guard_lines() returns a temporary that lives through the loop, so its strings can be moved
    // out.
    for (std::string& line : guard_lines()) lines.push_back(std::move(line));
    return lines;
}

}  // namespace korvane::testing
