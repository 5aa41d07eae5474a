// korvane_local_service_host: LocalService instances for test programs that
// cannot run one themselves (the Windows build under Wine), behind the small
// control API of control_protocol.h on 127.0.0.1. Prints its control address
// as the first line of standard output (or into --url-file), then serves
// until it is ended by a signal (SIGTERM from the test stage).
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <httplib.h>

#include "tools/local_service/control_protocol.h"
#include "tools/local_service/local_service.h"

namespace {

using korvane::local_service::LocalService;
using korvane::local_service::Scheme;

class Services {
public:
    // The new service's id.
    std::pair<int, std::shared_ptr<LocalService>> create(Scheme scheme) {
        auto service = std::make_shared<LocalService>(scheme);
        const std::lock_guard lock(mutex_);
        const int id = next_id_++;
        services_.emplace(id, service);
        return {id, service};
    }
    std::shared_ptr<LocalService> find(int id) {
        const std::lock_guard lock(mutex_);
        const auto it = services_.find(id);
        return it == services_.end() ? nullptr : it->second;
    }
    std::shared_ptr<LocalService> take(int id) {
        const std::lock_guard lock(mutex_);
        const auto it = services_.find(id);
        if (it == services_.end()) return nullptr;
        auto service = std::move(it->second);
        services_.erase(it);
        return service;
    }

private:
    std::mutex mutex_;
    std::map<int, std::shared_ptr<LocalService>> services_;
    int next_id_ = 1;
};

int id_of(const httplib::Request& request) { return std::stoi(request.matches[1].str()); }

}  // namespace

int main(int argc, char** argv) {
    std::string url_file;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--url-file" && i + 1 < argc) {
            url_file = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--url-file FILE]\n", argv[0]);
            return 2;
        }
    }

    Services services;
    httplib::Server server;
    // An answer of the hostile tests is larger than 64 MiB.
    server.set_payload_max_length(std::size_t{512} << 20);

    server.Post("/services", [&](const httplib::Request& request, httplib::Response& response) {
        if (request.body != "http" && request.body != "https") {
            response.status = 400;
            response.set_content("scheme must be http or https", "text/plain");
            return;
        }
        const auto [id, service] = services.create(request.body == "https" ? Scheme::Https : Scheme::Http);
        response.set_content(
            std::to_string(id) + " " + std::to_string(service->port()) + "\n" + service->certificate_pem(),
            "text/plain");
    });
    server.Put(R"(/services/(\d+)/answer)", [&](const httplib::Request& request, httplib::Response& response) {
        const auto service = services.find(id_of(request));
        auto answer = korvane::local_service::decode_answer(request.body);
        if (!service || !answer) {
            response.status = service ? 400 : 404;
            return;
        }
        service->answer_with(std::move(*answer));
        response.status = 204;
    });
    server.Get(R"(/services/(\d+)/requests)", [&](const httplib::Request& request, httplib::Response& response) {
        const auto service = services.find(id_of(request));
        if (!service) {
            response.status = 404;
            return;
        }
        response.set_content(korvane::local_service::encode_requests(service->requests()),
                             "application/octet-stream");
    });
    server.Delete(R"(/services/(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
        const auto service = services.take(id_of(request));
        if (service) service->stop();
        response.status = service ? 204 : 404;
    });

    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "korvane_local_service_host: cannot listen on 127.0.0.1\n");
        return 1;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    if (url_file.empty()) {
        std::printf("%s\n", url.c_str());
        std::fflush(stdout);
    } else {
        // Written whole, then renamed: a reader never sees half an address.
        const std::string partial = url_file + ".partial";
        std::ofstream(partial) << url << "\n";
        std::rename(partial.c_str(), url_file.c_str());
    }

    // Ended by a signal: nothing of it needs to outlive the process.
    server.listen_after_bind();
    return 0;
}
