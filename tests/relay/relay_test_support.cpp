/*
 * Records what a relay reports through its callbacks and drives the relay from the client side,
 * with libcurl or with bytes written by hand. The callbacks fill the recorder's lists under one
 * mutex, and a test takes copies of them or waits on the condition variable. A fetch turns its
 * options into settings on one curl handle, while raw connections share one asio context that runs
 * only during a read.
 */
#include "tests/relay/relay_test_support.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <asio.hpp>

#include "tests/support/temp_program_dir.h"

namespace korvane::testing {

// The callbacks hold a pointer to this recorder, so it must outlive the relay they are given to.
// The lock in each lets them come from another thread while a test reads.
RelayCallbacks RelayRecorder::callbacks() {
    RelayCallbacks callbacks;
    callbacks.log = [this](std::string_view line) {
        const std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    };
    callbacks.upstream_failure = [this](const UpstreamFailure& failure) {
        {
            const std::lock_guard lock(mutex_);
            failures_.push_back(failure);
        }
        changed_.notify_all();
    };
    return callbacks;
}

std::vector<UpstreamFailure> RelayRecorder::failures() const {
    const std::lock_guard lock(mutex_);
    return failures_;
}

std::vector<std::string> RelayRecorder::log_lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
}

void RelayRecorder::wait_for_failures(std::size_t count, std::chrono::seconds guard) {
    std::unique_lock lock(mutex_);
    const bool came = changed_.wait_for(lock, guard, [&] { return failures_.size() >= count; });
    // The assertion ends only this function, and the calling test goes on. The lock is held again
    // here, so the count in the message is steady.
    ASSERT_TRUE(came) << "hang guard: " << failures_.size() << " of " << count << " failures reported";
}

RelaySettings test_relay_settings(const Upstream& upstream) {
    RelaySettings settings;
    settings.upstream = upstream;
    settings.bypass_local_destinations = false;
    return settings;
}

std::filesystem::path authority_file(const std::string& pem) {
    static const TempProgramDir dir;
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    // The name comes from a hash of the text, so the same PEM gives the same path, and a file that
    // already holds it is not written again under a relay that may be reading it.
    auto file = dir.file("authority-" + std::to_string(std::hash<std::string>()(pem)) + ".pem");
    if (read_file(file) != pem) write_file(file, pem);
    return file;
}

namespace {

size_t append_body(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

struct Upload {
    std::string_view rest;
};

// Hands out the body piece by piece: 10 bytes through a 4-byte buffer go as 4, 4 and 2, and the
// next call returns 0, which tells curl the body is over.
size_t read_body(char* buffer, size_t size, size_t count, void* user) {
    auto& upload = *static_cast<Upload*>(user);
    const size_t take = std::min(size * count, upload.rest.size());
    std::copy_n(upload.rest.data(), take, buffer);
    upload.rest.remove_prefix(take);
    return take;
}

// curl calls this once for each socket it creates, before connecting, so a request on a kept
// connection adds nothing.
int count_connection(void* user, curl_socket_t, curlsocktype) {
    ++*static_cast<long*>(user);
    return CURL_SOCKOPT_OK;
}

}  // namespace

Fetcher::Fetcher(int relay_port) : handle_(curl_easy_init()), relay_port_(relay_port) {}

Fetcher::~Fetcher() { curl_easy_cleanup(static_cast<CURL*>(handle_)); }

Fetched Fetcher::fetch(const std::string& url, const FetchOptions& options) {
    CURL* curl = static_cast<CURL*>(handle_);
    // Clears the options of the last fetch but keeps the handle's open connections, which lets the
    // next request reuse one.
    curl_easy_reset(curl);
    Fetched fetched;
    char error[CURL_ERROR_SIZE] = {};
    // curl has no http-tunnel scheme, so that way becomes an http proxy plus the tunnel option
    // below; the other ways are curl's own scheme names.
    const std::string scheme = options.way == "http-tunnel" ? "http" : options.way;
    const std::string proxy = scheme + "://127.0.0.1:" + std::to_string(relay_port_);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    if (options.way == "http-tunnel") curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
    if (!options.proxy_login.empty()) curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, options.proxy_login.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetched.body);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, count_connection);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, &connections_);
    // A hang guard only.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    Upload upload{options.body};
    curl_slist* headers = nullptr;
    for (const std::string& header : options.headers) headers = curl_slist_append(headers, header.c_str());
    if (options.chunked) headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
    if (options.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_body);
        curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
        if (!options.chunked) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(options.body.size()));
        }
    } else if (options.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, options.method.c_str());
        // Without NOBODY curl would wait for a body that an answer to HEAD never has.
        if (options.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
    if (code != CURLE_OK) fetched.error = std::string(curl_easy_strerror(code)) + ": " + error;
    return fetched;
}

Fetched fetch_through(int relay_port, const std::string& url, const FetchOptions& options) {
    Fetcher fetcher(relay_port);
    return fetcher.fetch(url, options);
}

namespace {

// One for every raw connection: a flood of them must not need three
// descriptors each.
asio::io_context& raw_io() {
    // Reads must take turns, because each one restarts and runs this one context.
    static asio::io_context io;
    return io;
}

}  // namespace

struct RawConnection::Impl {
    asio::io_context& io = raw_io();
    asio::ip::tcp::socket socket{io};
};

RawConnection::RawConnection(int port) : impl_(std::make_unique<Impl>()) {
    impl_->socket.connect({asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(port)});
}

RawConnection::~RawConnection() = default;

bool RawConnection::send(std::string_view bytes) {
    std::error_code error;
    asio::write(impl_->socket, asio::buffer(bytes.data(), bytes.size()), error);
    return !error;
}

// Each completed read starts the next until count is reached: for 5000, a first read of 4096 leads
// to another. Bytes beyond count are returned too and not kept for a later call.
std::string RawConnection::read_at_least(std::size_t count, std::chrono::seconds guard) {
    std::string got;
    bool ended = false;
    std::function<void()> next;
    char buffer[4096];
    next = [&] {
        impl_->socket.async_read_some(asio::buffer(buffer), [&](const std::error_code& error, std::size_t read) {
            got.append(buffer, read);
            if (error) {
                ended = true;
                return;
            }
            if (got.size() < count) next();
        });
    };
    next();
    // A context that has run out of work stays stopped, and run_for would then return at once.
    impl_->io.restart();
    impl_->io.run_for(guard);
    if (!ended && got.size() < count) {
        ADD_FAILURE() << "hang guard: the peer neither sent " << count << " bytes nor closed";
        // The pending read still refers to buffer, got and next on this stack, so it is cancelled
        // and its handler run before returning.
        impl_->socket.cancel();
        impl_->io.restart();
        impl_->io.run();
    }
    return got;
}

std::string RawConnection::read_until_closed(std::chrono::seconds guard) {
    // The largest size_t is never reached, so only the peer's close, an error or the guard ends
    // the read.
    return read_at_least(static_cast<std::size_t>(-1), guard);
}

// Never accepted: the system completes the connections into its queue.
SilentPort::SilentPort() : HeldLoopbackSocket(static_cast<int>(asio::socket_base::max_listen_connections)) {}

int connections_this_process_may_open(int wanted) {
#ifdef _WIN32
    // Winsock has no such limit; Wine's sockets are costly, so fewer.
    return std::min(wanted, 2000);
#else
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::min(wanted, 500);
    // The soft limit may go up to the hard one without privileges. It is read back afterwards
    // because the system may refuse the change.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Signed, so that a low limit can go below zero: 4096 leaves room for 3096, while 512 gives
    // -488 and the floor of 100 applies.
    const auto room = static_cast<long long>(limit.rlim_cur) - 1000;
    return static_cast<int>(std::max<long long>(100, std::min<long long>(wanted, room)));
#endif
}

bool wait_until_idle(const Relay& relay, std::chrono::seconds guard) {
    const auto until = std::chrono::steady_clock::now() + guard;
    while (relay.state().connections_open != 0) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace korvane::testing
