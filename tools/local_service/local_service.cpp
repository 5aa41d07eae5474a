/*
 * Runs an HTTP or HTTPS server on a background thread, records requests from the raw bytes of
 * their connection and writes the scripted answer straight to that connection instead of through
 * cpp-httplib's response. A request goes from RecordingServer through the route lambda to
 * Impl::handle, which parses, stores and answers it. One mutex guards the handler and the recorded
 * requests, and also pairs with the condition variable that lets stop() end a pause early.
 */
#include "tools/local_service/local_service.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "tools/local_service/answer.h"
#include "tools/local_service/connection_stream.h"
#include "tools/local_service/self_signed_identity.h"
#include "tools/local_service/tls_server_context.h"

namespace korvane::local_service {

namespace {

// cpp-httplib hands a route handler only the parsed request; the connection
// it came on is found through this.
thread_local ConnectionStream* current_connection = nullptr;

class RecordingServer final : public httplib::Server {
public:
    RecordingServer(SSL_CTX* tls, const std::atomic<bool>& stopping) : tls_(tls), stopping_(stopping) {}

private:
    // One request per connection, over our own stream so that every byte the
    // client sent is kept.
    bool process_and_close_socket(socket_t socket) override {
        ConnectionStream connection(socket, tls_, stopping_);
        if (!connection.open()) return false;
        // Routes run inside process_request on this same thread, so the pointer is valid for
        // exactly as long as a handler may need it, and worker threads do not see each other's
        // connection.
        current_connection = &connection;
        bool closed = false;
        const bool done = process_request(connection, true, closed, [](httplib::Request&) {});
        current_connection = nullptr;
        return done;
    }

    SSL_CTX* tls_;
    const std::atomic<bool>& stopping_;
};

}  // namespace

struct LocalService::Impl {
    Scheme scheme = Scheme::Http;
    TlsIdentity identity;
    SslContext tls;
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex;
    std::condition_variable wake;
    Handler handler;
    std::vector<RecordedRequest> requests;

    // Declared after tls and stopping, which the server refers to, so that it is destroyed before
    // them.
    std::unique_ptr<RecordingServer> server;
    std::thread listener;
    int port = -1;

    void handle(const httplib::Request& request) {
        ConnectionStream& connection = *current_connection;
        RecordedRequest recorded = parse_request_head(connection.received());
        recorded.body = request.body;
        Handler answer_for;
        {
            // The request is stored before it is answered, so a client that has its answer finds
            // the request in requests(). The handler is copied and then run without the lock: one
            // that blocks does not hold up other requests or set_handler().
            const std::lock_guard lock(mutex);
            requests.push_back(recorded);
            answer_for = handler;
        }
        send(connection, answer_for ? answer_for(recorded) : Answer::json("{}"));
        connection.mute();
    }

    // False when the service stops meanwhile.
    bool pause(std::chrono::milliseconds length) {
        if (length <= std::chrono::milliseconds::zero()) return !stopping;
        std::unique_lock lock(mutex);
        // The wait releases the mutex, so other requests go on; the predicate also covers a stop
        // that came before the wait.
        wake.wait_for(lock, length, [this] { return stopping.load(); });
        return !stopping;
    }

    void send(ConnectionStream& connection, const Answer& answer) {
        if (!pause(answer.delay)) return;
        if (answer.raw) {
            connection.send_all(*answer.raw);
            connection.cut();
            return;
        }
        const std::string_view body = answer.body_text();
        // With a 10-byte body, break_at 4 sends 4 bytes, pauses, then sends 6; break_at 50 is cut
        // to 10, so the pause follows the whole body.
        const std::size_t split = std::min(answer.break_at.value_or(body.size()), body.size());
        if (!connection.send_all(answer_head(answer)) || !connection.send_all(body.substr(0, split))) return;
        if (answer.break_at) {
            const bool running = pause(answer.pause);
            if (answer.close_at_break || !running) {
                connection.cut();
                return;
            }
        }
        connection.send_all(body.substr(split));
    }
};

LocalService::LocalService(Scheme scheme) : impl_(std::make_unique<Impl>()) {
    // A client that hangs up makes a write fail; it must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    impl_->scheme = scheme;
    if (scheme == Scheme::Https) {
        impl_->identity = make_self_signed_identity();
        impl_->tls = make_server_context(impl_->identity);
    }
    impl_->server = std::make_unique<RecordingServer>(impl_->tls.get(), impl_->stopping);
    const auto route = [impl = impl_.get()](const httplib::Request& request, httplib::Response&) {
        impl->handle(request);
    };
    impl_->server->Get(".*", route).Post(".*", route).Put(".*", route).Patch(".*", route);
    impl_->server->Delete(".*", route).Options(".*", route);

    socket_t listening = INVALID_SOCKET;
    // This callback replaces cpp-httplib's default one, hence the explicit call to it, and is how
    // the listening socket gets out for the second listen below.
    impl_->server->set_socket_options([&listening](socket_t socket) {
        httplib::default_socket_options(socket);
        listening = socket;
    });
    impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("the local service cannot listen on 127.0.0.1");
    // cpp-httplib listens with a queue of 5: a client that opens dozens of
    // connections at once (checks through many proxies) would find it full
    // and wait a second for each retry.
    if (::listen(listening, SOMAXCONN) != 0) throw std::runtime_error("the local service cannot widen its queue");
    impl_->listener = std::thread([server = impl_->server.get()] { server->listen_after_bind(); });
    // stop() only reaches a server that has begun accepting.
    while (!impl_->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalService::~LocalService() { stop(); }

void LocalService::answer_with(Answer answer) {
    // The answer is copied for each request; a large body in made_body is shared, not copied.
    set_handler([answer = std::move(answer)](const RecordedRequest&) { return answer; });
}

void LocalService::set_handler(Handler handler) {
    const std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(handler);
}

int LocalService::port() const { return impl_->port; }

std::string LocalService::base_url() const {
    return std::string(impl_->scheme == Scheme::Https ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(impl_->port);
}

const std::string& LocalService::certificate_pem() const { return impl_->identity.certificate_pem; }

std::vector<RecordedRequest> LocalService::requests() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

void LocalService::stop() {
    if (!impl_->listener.joinable()) return;
    {
        // Set under the mutex so that it cannot fall between a pause's check and its sleep, where
        // the notification would be lost and the pause run its full length.
        const std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    impl_->server->stop();
    // Returns only once running handlers have ended, so a handler that waits for something must be
    // released first.
    impl_->listener.join();
}

}  // namespace korvane::local_service
