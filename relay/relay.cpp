#include "relay/relay.h"

#include <algorithm>
#include <thread>

#include "client_connection.h"
#include "relay_core.h"

namespace korvane {

namespace {

// Accepting pauses this long when the system has no socket to give (too
// many open files), instead of spinning.
constexpr std::chrono::milliseconds kAcceptPause(50);

std::string upstream_text(const Upstream& upstream) {
    std::string text =
        std::string(upstream_kind_name(upstream.kind)) + " " + upstream.host + ":" + std::to_string(upstream.port);
    if (upstream.has_login()) text += " (with login)";
    return text;
}

#ifdef _WIN32
// Keeps another program from binding the same port beside the relay.
using ExclusiveAddressUse = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
#endif

}  // namespace

struct Relay::Impl {
    Impl(RelaySettings settings, RelayCallbacks callbacks)
        : core(std::move(settings), std::move(callbacks)), acceptor(core.io()), pause(core.io()) {}

    void accept();
    bool make_room();
    void listen(std::uint16_t port, std::error_code& error);

    RelayCore core;
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer pause;
    std::thread thread;
    bool asked_port_was_busy = false;
    std::mutex stop_mutex;
    bool stopped = false;
};

void Relay::Impl::listen(std::uint16_t port, std::error_code& error) {
    const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    acceptor.open(endpoint.protocol(), error);
    if (error) return;
#ifdef _WIN32
    acceptor.set_option(ExclusiveAddressUse(true), error);
#else
    // A port left in TIME_WAIT by the last run is free to take again.
    acceptor.set_option(asio::socket_base::reuse_address(true), error);
#endif
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        std::error_code ignored;
        acceptor.close(ignored);
    }
}

bool Relay::Impl::make_room() {
    // A flood of connections that ask for nothing must not lock out the
    // programs that do: the one that has waited longest makes room.
    auto& connections = core.connections();
    const auto oldest = std::find_if(connections.rbegin(), connections.rend(), [](const auto& weak) {
        const auto connection = weak.lock();
        return connection && connection->waiting();
    });
    if (oldest == connections.rend()) return false;
    oldest->lock()->close();
    ++core.refused;
    return true;
}

void Relay::Impl::accept() {
    acceptor.async_accept([this](const std::error_code& error, asio::ip::tcp::socket socket) {
        if (error == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (error) {
            pause.expires_after(kAcceptPause);
            pause.async_wait([this](const std::error_code& waited) {
                if (!waited) accept();
            });
            return;
        }
        if (core.open.load() >= core.settings().max_connections && !make_room()) {
            ++core.refused;
            std::error_code ignored;
            socket.close(ignored);
        } else {
            std::make_shared<ClientConnection>(core, std::move(socket))->start();
        }
        accept();
    });
}

std::unique_ptr<Relay> Relay::start(const RelaySettings& settings, RelayCallbacks callbacks) {
    check_upstream(settings.upstream);
    auto impl = std::make_unique<Impl>(settings, std::move(callbacks));
    std::error_code error;
    impl->listen(settings.port, error);
    if (error == asio::error::address_in_use && settings.port != 0 && settings.take_free_port_if_busy) {
        impl->asked_port_was_busy = true;
        error.clear();
        impl->listen(0, error);
    }
    if (error) {
        throw RelayError("Không mở được cổng relay 127.0.0.1:" + std::to_string(settings.port) + ": " +
                         error.message());
    }
    impl->core.port = impl->acceptor.local_endpoint().port();
    impl->core.set_upstream(std::make_shared<UpstreamSetting>(UpstreamSetting{settings.upstream, {}}));
    impl->core.set_bypass(std::make_shared<BypassList>(settings.bypass));

    std::string line = "Relay started on 127.0.0.1:" + std::to_string(impl->core.port);
    if (impl->asked_port_was_busy) line += " (port " + std::to_string(settings.port) + " was in use)";
    line += ", upstream " + upstream_text(settings.upstream);
    Impl& state = *impl;
    asio::post(state.core.io(), [&state, line] {
        state.core.log(line);
        state.accept();
    });
    state.thread = std::thread([&state] { state.core.io().run(); });
    return std::unique_ptr<Relay>(new Relay(std::move(impl)));
}

Relay::Relay(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Relay::~Relay() { stop(); }

void Relay::stop() {
    {
        const std::lock_guard lock(impl_->stop_mutex);
        if (impl_->stopped) return;
        impl_->stopped = true;
    }
    Impl& state = *impl_;
    asio::post(state.core.io(), [&state] {
        std::error_code ignored;
        state.acceptor.close(ignored);
        state.pause.cancel();
        for (const auto& weak : state.core.connections()) {
            if (const auto connection = weak.lock()) connection->close();
        }
        state.core.log("Relay stopped (127.0.0.1:" + std::to_string(state.core.port) + ")");
        // What the closed connections still wait for ends with the loop.
        state.core.io().stop();
    });
    if (state.thread.joinable()) state.thread.join();
}

void Relay::set_upstream(const Upstream& upstream) {
    check_upstream(upstream);
    impl_->core.set_upstream(std::make_shared<UpstreamSetting>(UpstreamSetting{upstream, {}}));
    Impl& state = *impl_;
    asio::post(state.core.io(),
               [&state, line = "Relay upstream changed to " + upstream_text(upstream)] { state.core.log(line); });
}

void Relay::set_bypass(BypassList bypass) {
    impl_->core.set_bypass(std::make_shared<BypassList>(std::move(bypass)));
}

std::uint16_t Relay::port() const { return impl_->core.port; }

RelayState Relay::state() const {
    const RelayCore& core = impl_->core;
    RelayState state;
    {
        const std::lock_guard lock(impl_->stop_mutex);
        state.running = !impl_->stopped;
    }
    state.port = core.port;
    state.asked_port_was_busy = impl_->asked_port_was_busy;
    if (const auto setting = core.upstream()) {
        state.upstream_kind = setting->upstream.kind;
        state.upstream_host = setting->upstream.host;
        state.upstream_port = setting->upstream.port;
        state.upstream_user = setting->upstream.user;
    }
    state.connections_open = core.open.load();
    state.connections_total = core.total.load();
    state.connections_refused = core.refused.load();
    state.bytes_sent = core.bytes_sent.load();
    state.bytes_received = core.bytes_received.load();
    state.last_failure = core.last_failure();
    return state;
}

}  // namespace korvane
