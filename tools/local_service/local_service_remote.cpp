// LocalService for programs that cannot host one themselves (the Windows
// build under Wine): the same interface, each call carried out by
// korvane_local_service_host, a Linux process on 127.0.0.1 whose control
// address is in KORVANE_LOCAL_SERVICE_HOST. The service listens on the
// host's loopback, which a Wine program reaches as its own.
#include "tools/local_service/local_service.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "tools/local_service/control_protocol.h"

namespace korvane::local_service {

namespace {

struct Reply {
    long status = 0;
    std::string body;
};

struct CurlFree {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};

struct SlistFree {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

std::string host_address() {
    const char* value = std::getenv(kHostVariable);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string(kHostVariable) +
                                 " is not set: this build's tests need korvane_local_service_host running "
                                 "(scripts/test-stages/20-windows.sh starts it)");
    }
    return value;
}

// One control call; fails unless the host answers with the expected status.
Reply call(const std::string& method, const std::string& path, const std::string& body, long expected) {
    static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (started != CURLE_OK) throw std::runtime_error("libcurl cannot start");
    const std::unique_ptr<CURL, CurlFree> easy(curl_easy_init());
    if (!easy) throw std::runtime_error("libcurl cannot make a handle");
    CURL* handle = easy.get();
    const std::string url = host_address() + path;
    Reply reply;
    char error[CURL_ERROR_SIZE] = "";
    const auto set = [&](CURLoption option, auto value) {
        if (curl_easy_setopt(handle, option, value) != CURLE_OK) {
            throw std::runtime_error("local service host: cannot set libcurl option " + std::to_string(option));
        }
    };
    set(CURLOPT_ERRORBUFFER, error);
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROXY, "");
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CUSTOMREQUEST, method.c_str());
    // Bytes, not a form: libcurl would label a body as a form, and the
    // host's HTTP library caps forms at 8 KiB.
    const std::unique_ptr<curl_slist, SlistFree> headers(
        curl_slist_append(nullptr, "Content-Type: application/octet-stream"));
    if (method == "POST" || method == "PUT") {
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        set(CURLOPT_POSTFIELDS, body.data());
        set(CURLOPT_HTTPHEADER, headers.get());
    }
    set(CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    set(CURLOPT_TIMEOUT_MS, 120000L);
    set(CURLOPT_WRITEFUNCTION, &collect);
    set(CURLOPT_WRITEDATA, &reply.body);
    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
        throw std::runtime_error("local service host " + method + " " + path + ": " +
                                 (error[0] != '\0' ? std::string(error) : curl_easy_strerror(code)));
    }
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
    if (reply.status != expected) {
        throw std::runtime_error("local service host " + method + " " + path + ": HTTP " +
                                 std::to_string(reply.status) + " " + reply.body);
    }
    return reply;
}

}  // namespace

struct LocalService::Impl {
    Scheme scheme = Scheme::Http;
    std::string id;
    int port = -1;
    std::string certificate_pem;
    bool stopped = false;
};

LocalService::LocalService(Scheme scheme) : impl_(std::make_unique<Impl>()) {
    impl_->scheme = scheme;
    const Reply reply = call("POST", "/services", scheme == Scheme::Https ? "https" : "http", 200);
    // "{id} {port}\n" and the certificate.
    const std::size_t space = reply.body.find(' ');
    const std::size_t line_end = reply.body.find('\n');
    if (space == std::string::npos || line_end == std::string::npos || space > line_end) {
        throw std::runtime_error("local service host: unexpected answer " + reply.body.substr(0, 80));
    }
    impl_->id = reply.body.substr(0, space);
    impl_->port = std::stoi(reply.body.substr(space + 1, line_end - space - 1));
    impl_->certificate_pem = reply.body.substr(line_end + 1);
}

LocalService::~LocalService() {
    try {
        stop();
    } catch (...) {
        // The host ends the service with its own process at the latest.
    }
}

// Both signatures are the in-process service's, which keeps what it is given.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void LocalService::answer_with(Answer answer) {
    call("PUT", "/services/" + impl_->id + "/answer", encode_answer(answer), 204);
}

// NOLINTNEXTLINE(performance-unnecessary-value-param)
void LocalService::set_handler(Handler) {
    throw std::logic_error(
        "LocalService::set_handler: a computed answer cannot cross to the host process; tests that need "
        "one run on Linux only");
}

int LocalService::port() const { return impl_->port; }

std::string LocalService::base_url() const {
    return std::string(impl_->scheme == Scheme::Https ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(impl_->port);
}

const std::string& LocalService::certificate_pem() const { return impl_->certificate_pem; }

std::vector<RecordedRequest> LocalService::requests() const {
    const Reply reply = call("GET", "/services/" + impl_->id + "/requests", {}, 200);
    auto requests = decode_requests(reply.body);
    if (!requests) throw std::runtime_error("local service host: unreadable requests");
    return std::move(*requests);
}

void LocalService::stop() {
    if (impl_->stopped) return;
    impl_->stopped = true;
    call("DELETE", "/services/" + impl_->id, {}, 204);
}

}  // namespace korvane::local_service
