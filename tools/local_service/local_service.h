#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A small HTTP(S) service on 127.0.0.1 with an ephemeral port, run in the
// calling process: it records every request exactly as received and answers
// as scripted, well-behaved or not. The tests and the demo service use it.
namespace korvane::local_service {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method;
    std::string target;  // as in the request line, query included
    HeaderList headers;  // names and values as received, in order
    std::string body;    // bytes as received

    // Value of the first header with this name (letter case ignored).
    std::optional<std::string> header(std::string_view name) const;
};

// What the service sends back for one request.
struct Answer {
    int status = 200;
    HeaderList headers;  // sent in this order; Content-Length is added unless given
    std::string body;
    // Sent instead of body when set: a large answer made once and then sent
    // as it stands, so that answering costs the service no copy of it.
    std::shared_ptr<const std::string> made_body;

    // Misbehaviour, for the failure cases of a client.
    std::chrono::milliseconds delay{0};   // silence before anything is sent
    std::optional<std::size_t> break_at;  // body bytes sent before a break
    std::chrono::milliseconds pause{0};   // length of that break
    bool close_at_break = false;          // end the connection at the break
    std::optional<std::string> raw;       // exactly these bytes as the whole answer

    std::string_view body_text() const {
        return made_body ? std::string_view(*made_body) : std::string_view(body);
    }

    static Answer json(std::string body, int status = 200);
    static Answer text(std::string body, std::string content_type, int status = 200);
};

using Handler = std::function<Answer(const RecordedRequest&)>;

enum class Scheme { Http, Https };

class LocalService {
public:
    // Listens at once; answers every request with an empty JSON object until
    // told otherwise. Https uses a self-signed certificate made for this run.
    explicit LocalService(Scheme scheme = Scheme::Http);
    ~LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    // The same answer for every request from now on.
    void answer_with(Answer answer);
    // Computes the answer of each request (called on a service thread).
    void set_handler(Handler handler);

    int port() const;
    // "http://127.0.0.1:{port}" or "https://127.0.0.1:{port}".
    std::string base_url() const;
    // The certificate in PEM form (empty for Http): a client that trusts it
    // as its only authority accepts this service.
    const std::string& certificate_pem() const;

    std::vector<RecordedRequest> requests() const;

    // Stops listening and cuts every pause short; also done on destruction.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::local_service
