// The relay's speed, each figure beside its yardstick measured in the same
// run: one tunnel moving 256 MiB, and 10,000 small kept-alive GETs, through
// relay + tinyproxy against straight through tinyproxy (and privoxy and the
// relay in front of microsocks, for comparison); then 1,000 CONNECT tunnels
// at once, 1 MiB each, through the relay and microsocks to a local sink,
// with the relay's memory. The relay runs in a process of its own (this
// program started again), so that its memory is its own.
#include <curl/curl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX kill
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>
#include <benchmark/benchmark.h>

#include "relay/http_message.h"
#include "relay/relay.h"
#include "tests/support/local_proxies.h"
#include "tests/support/temp_program_dir.h"
#include "tools/local_service/local_service.h"

namespace {

using korvane::testing::ProxyProcess;
using Clock = std::chrono::steady_clock;
using tcp = asio::ip::tcp;

// One login for the whole run: the upstream proxies are started with it, the relay sends it
// upstream, and the direct path through tinyproxy gives it itself.
constexpr const char* kUser = "bench-user";
constexpr const char* kPassword = "bench-pw.1";

// --rows=N scales the work (100,000 = the bars' sizes; the CI smoke run
// passes a small N).
double g_scale = 1.0;
// The path this program was started by, set first in main. RelayChild passes it to execl, which
// does not search PATH, so it has to be a usable path and not a bare name.
std::string g_self;

// With --rows=1000 the scale is 0.01, which gives 2,684,354 bytes here, 100 requests and 10
// tunnels. The two counts below have floors, 20 and 4, so that a tiny scale still measures
// something.
std::uint64_t tunnel_bytes() { return static_cast<std::uint64_t>(256.0 * 1024 * 1024 * g_scale); }
int request_count() { return std::max(20, static_cast<int>(10000 * g_scale)); }
int tunnel_count() { return std::max(4, static_cast<int>(1000 * g_scale)); }

// Lifts the soft limit on open files to the hard limit, which a process may do without privileges.
// If it fails the program goes on with the limit it has.
void raise_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// --- The relay in a child process: this program with --relay-host.
class RelayChild {
public:
    // Starts the child and returns only once the relay's port is known, so a constructed object
    // can be connected to at once. The child reports the port through a file in a folder of its
    // own.
    RelayChild(const std::string& kind, int upstream_port) {
        // The process id keeps two runs of the program apart, and the upstream port keeps the two
        // relays of one run apart.
        folder_ = std::filesystem::temp_directory_path() /
                  ("korvane-bench-relay-" + std::to_string(::getpid()) + "-" + std::to_string(upstream_port));
        std::filesystem::create_directories(folder_);
        const std::string port_file = (folder_ / "port").string();
        pid_ = ::fork();
        // The child must not run on into the parent's code: either execl replaces it, or _exit
        // ends it with 127 without running the parent's exit handlers.
        if (pid_ == 0) {
            // Ends with this program, however it ends.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::execl(g_self.c_str(), g_self.c_str(), "--relay-host", kind.c_str(),
                    std::to_string(upstream_port).c_str(), port_file.c_str(), nullptr);
            ::_exit(127);
        }
        const auto until = Clock::now() + std::chrono::seconds(30);
        // Polls every 5 ms for up to 30 seconds. The file appears under this name only when it is
        // complete, so the first non-empty read already holds the whole number.
        while (korvane::testing::read_file(port_file).empty()) {
            if (Clock::now() > until) throw std::runtime_error("the relay did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        port_ = std::stoi(korvane::testing::read_file(port_file));
    }
    ~RelayChild() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // With an error code remove_all reports failure instead of throwing, which must not happen
        // in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    int port() const { return port_; }
    // The most memory the relay's process has held (VmHWM), in MB.
    double peak_mb() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            // The kernel writes the figure in kB, padded with spaces: from "VmHWM:   20480 kB",
            // stod skips the padding, stops at the unit and gives 20480, so the result is 20.0.
            if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
        }
        // Reached when the status file cannot be read or has no such line, so a 0 in the report
        // means unknown.
        return 0;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::filesystem::path folder_;
};

// The child's whole life: it starts the relay for the given kind of upstream, publishes the port
// and then sleeps until RelayChild kills it.
int relay_host(const std::string& kind, int upstream_port, const std::string& port_file) {
    // Each tunnel costs the relay a client socket and an upstream socket, so 1,000 tunnels need
    // about 2,000 descriptors, more than a common soft limit of 1,024.
    raise_file_limit();
    korvane::RelaySettings settings;
    settings.upstream = korvane::upstream_for_row(kind, "127.0.0.1", upstream_port, kUser, kPassword);
    // Every destination here is on loopback: through the upstream all the same.
    settings.bypass_local_destinations = false;
    const auto relay = korvane::Relay::start(settings);
    // Written under another name and then renamed, because a rename within one folder is atomic:
    // the waiting parent sees no file or the full number, never part of it.
    korvane::testing::write_file(port_file + ".partial", std::to_string(relay->port()));
    std::filesystem::rename(port_file + ".partial", port_file);
    // Never returns, which keeps the local relay object alive for as long as the process runs.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// --- A sink on 127.0.0.1: reads each connection to its end, then closes it.
class Sink {
public:
    // Port 0 lets the kernel choose a free port, which port() reads back from the acceptor.
    Sink() : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        acceptor_.listen(asio::socket_base::max_listen_connections);
        // The first accept is queued before the thread starts; without pending work io_.run()
        // would return at once and nothing would be served.
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~Sink() {
        // An accept is always pending, so run() does not end by itself. It has to be stopped
        // first, or the join would wait forever.
        io_.stop();
        thread_.join();
    }
    int port() const { return acceptor_.local_endpoint().port(); }

private:
    // One connection being drained. Nothing else owns it: each pending read holds a shared pointer
    // to it, so it lives until a read ends without starting another.
    struct Reader : std::enable_shared_from_this<Reader> {
        explicit Reader(tcp::socket s) : socket(std::move(s)) {}
        void read() {
            socket.async_read_some(asio::buffer(buffer),
                                   [self = shared_from_this()](std::error_code error, std::size_t) {
                                       if (error) {
                                           // The end of the stream arrives here as an error too.
                                           // This close is the signal both tunnel benchmarks wait
                                           // for, as it shows that the data has come through.
                                           self->socket.close(error);
                                           return;
                                       }
                                       self->read();
                                   });
        }
        tcp::socket socket;
        std::vector<char> buffer = std::vector<char>(std::size_t{64} * 1024);
    };
    void accept() {
        // Handles one connection and then queues the next accept, after an error as well, so one
        // failed accept does not end the sink.
        acceptor_.async_accept([this](std::error_code error, tcp::socket socket) {
            if (!error) std::make_shared<Reader>(std::move(socket))->read();
            accept();
        });
    }
    // Declared before the acceptor, which is built from it and has to be destroyed before it.
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
};

// The proxies and the service of one run, started once.
struct World {
    // Members are built in the order they are declared, not the order written here. Privoxy and
    // the relays need the ports of the proxies they forward to, so tinyproxy and microsocks have
    // to stay declared first.
    World()
        : tinyproxy(ProxyProcess::tinyproxy(kUser, kPassword)),
          microsocks(ProxyProcess::microsocks(kUser, kPassword)),
          privoxy(ProxyProcess::privoxy(microsocks->port(), kUser, kPassword)),
          relay_tinyproxy("http", tinyproxy->port()),
          relay_microsocks("socks5", microsocks->port()) {
        service.answer_with(korvane::local_service::Answer::text("ok", "text/plain"));
    }
    static World& get() {
        // Built on the first call and shared by every benchmark. It is destroyed when the program
        // exits normally, which is when the relay children are killed and their folders removed.
        static World world;
        return world;
    }
    std::unique_ptr<ProxyProcess> tinyproxy;
    std::unique_ptr<ProxyProcess> microsocks;
    std::unique_ptr<ProxyProcess> privoxy;
    RelayChild relay_tinyproxy;
    RelayChild relay_microsocks;
    korvane::local_service::LocalService service;
    Sink sink;
};

// Path 0: straight through tinyproxy (with its login); 1: relay + tinyproxy;
// 2: privoxy + microsocks; 3: relay + microsocks.
int proxy_port(int path) {
    World& world = World::get();
    switch (path) {
    case 0: return world.tinyproxy->port();
    case 1: return world.relay_tinyproxy.port();
    case 2: return world.privoxy->port();
    default: return world.relay_microsocks.port();
    }
}
// The names follow the path numbers of proxy_port, so a new path needs an entry in both. The
// number is used as an index unchecked and must be 0 to 3.
const char* path_name(int path) {
    static const char* names[] = {"tinyproxy", "relay+tinyproxy", "privoxy+microsocks", "relay+microsocks"};
    return names[path];
}

// CONNECT through the proxy on `port` to the sink; the open socket.
tcp::socket open_tunnel(asio::io_context& io, int port, bool login) {
    tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(port)});
    socket.set_option(tcp::no_delay(true));
    const std::string target = "127.0.0.1:" + std::to_string(World::get().sink.port());
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (login)
        request += "Proxy-Authorization: Basic " + korvane::base64(std::string(kUser) + ":" + kPassword) + "\r\n";
    request += "\r\n";
    asio::write(socket, asio::buffer(request));
    asio::streambuf answer;
    // May read past the blank line into answer, which is dropped on return. Nothing is lost, since
    // the sink never sends data.
    asio::read_until(socket, answer, "\r\n\r\n");
    const std::string head(asio::buffers_begin(answer.data()), asio::buffers_end(answer.data()));
    // Matching the code with its leading space accepts a status line of HTTP/1.0 as well as one of
    // HTTP/1.1. At most 40 characters of a refusal go into the error.
    if (head.find(" 200") == std::string::npos) throw std::runtime_error("CONNECT refused: " + head.substr(0, 40));
    return socket;
}

void BM_OneTunnel(benchmark::State& state) {
    const int path = static_cast<int>(state.range(0));
    const std::uint64_t total = tunnel_bytes();
    std::vector<char> block(std::size_t{64} * 1024, 'k');
    double seconds = 0;
    for (auto _ : state) {
        asio::io_context io;
        const auto started = Clock::now();
        tcp::socket socket = open_tunnel(io, proxy_port(path), path == 0);
        // At full scale this is 4,096 writes of 64 KiB. When the total is not a multiple of the
        // block, min cuts the last write to what is left.
        for (std::uint64_t sent = 0; sent < total; sent += block.size()) {
            asio::write(socket, asio::buffer(block.data(), std::min<std::uint64_t>(block.size(), total - sent)));
        }
        // Closes only the sending side: the sink then sees the end of the stream, while this
        // socket can still receive the sink's close.
        socket.shutdown(tcp::socket::shutdown_send);
        // The sink has read it all once it closes its end.
        std::error_code end;
        char byte;
        // Blocks until the other end closes. That close is reported as an error, so the overload
        // with an error code is needed to keep it from throwing.
        socket.read_some(asio::buffer(&byte, 1), end);
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    // Total size over total time: 256 MiB in 0.5 seconds gives 512.
    state.counters["MiB_per_s"] =
        static_cast<double>(total) * static_cast<double>(state.iterations()) / (1024.0 * 1024.0) / seconds;
    state.SetLabel(path_name(path));
}

// Throws the body away. It has to return the full size, because curl takes any other number as a
// failed write and aborts the transfer.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_RequestLatency(benchmark::State& state) {
    const int path = static_cast<int>(state.range(0));
    const int requests = request_count();
    const std::string url = World::get().service.base_url() + "/small";
    const std::string proxy = "http://127.0.0.1:" + std::to_string(proxy_port(path));
    const std::string login = std::string(kUser) + ":" + kPassword;
    std::vector<double> times;
    int retried = 0;
    for (auto _ : state) {
        // One handle serves all the requests of an iteration. Curl keeps the connection in the
        // handle, so a new handle per request would measure connecting as well.
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
        if (path == 0) curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, login.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
        // Cleared for each iteration, so the median below is that of the last one, while the retry
        // count adds up over all of them.
        times.clear();
        times.reserve(static_cast<std::size_t>(requests));
        const auto started = Clock::now();
        for (int i = 0; i < requests; ++i) {
            const auto begun = Clock::now();
            CURLcode code = curl_easy_perform(curl);
            // A kept connection that the proxy closed as curl sent on it
            // (tinyproxy, now and then): once more, on both paths alike.
            if (code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR) {
                ++retried;
                code = curl_easy_perform(curl);
            }
            if (code != CURLE_OK) {
                // Static, so that the text outlives this block when only a pointer to it is handed
                // over.
                static std::string failure;
                failure = "request " + std::to_string(i) + " failed: " + curl_easy_strerror(code);
                state.SkipWithError(failure.c_str());
                break;
            }
            // Counted from before the first attempt, so a request that was sent twice carries the
            // time of both.
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
        curl_easy_cleanup(curl);
    }
    // Puts only the middle element in its place, which is cheaper than a full sort. For an even
    // count it is the upper of the two middle ones: with 20 times, index 10, the 11th smallest.
    std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
    state.counters["median_ms"] = times.empty() ? 0.0 : times[times.size() / 2];
    state.counters["retried"] = retried;
    state.SetLabel(path_name(path));
}

// 1,000 tunnels at once through relay + microsocks, each moving 1 MiB.
void BM_ThousandTunnels(benchmark::State& state) {
    // Every tunnel is a chain of callbacks on this one thread: connect, send the CONNECT, read the
    // answer's head, write the blocks, close the sending side, wait for the sink's close. A step
    // that fails ends its own chain without being counted, and the others go on.
    const int count = tunnel_count();
    constexpr std::size_t kEach = std::size_t{1024} * 1024;
    World& world = World::get();
    const int port = world.relay_microsocks.port();
    int completed = 0;
    for (auto _ : state) {
        asio::io_context io;
        std::atomic<int> done{0};
        // All tunnels send from this one block. They hold it and done by reference, which is valid
        // because io.run() returns before either goes out of scope.
        std::vector<char> block(std::size_t{64} * 1024, 'm');
        // The state of one connection, kept alive by the shared pointer that each callback of its
        // chain captures.
        struct Tunnel : std::enable_shared_from_this<Tunnel> {
            explicit Tunnel(asio::io_context& io) : socket(io) {}
            tcp::socket socket;
            asio::streambuf answer;
            std::size_t sent = 0;
            char byte = 0;
        };
        const std::string target = "127.0.0.1:" + std::to_string(world.sink.port());
        // One request text for all tunnels, without a login, as the relay adds its own upstream.
        // The write callbacks do not hold it, so this pointer must stay in scope until io.run()
        // has returned.
        auto request = std::make_shared<std::string>("CONNECT " + target);
        *request += " HTTP/1.1\r\nHost: " + target;
        *request += "\r\n\r\n";
        const auto started = Clock::now();
        for (int i = 0; i < count; ++i) {
            auto tunnel = std::make_shared<Tunnel>(io);
            // Only starts the connection. Callbacks run inside io.run() below, so all the connects
            // are under way before the first tunnel moves on.
            tunnel->socket.async_connect(
                {asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(port)},
                [tunnel, request, &block, &done](std::error_code error) {
                    if (error) return;
                    asio::async_write(
                        tunnel->socket, asio::buffer(*request),
                        [tunnel, &block, &done](std::error_code error, std::size_t) {
                            if (error) return;
                            asio::async_read_until(
                                tunnel->socket, tunnel->answer, "\r\n\r\n",
                                [tunnel, &block, &done](std::error_code error, std::size_t) {
                                    if (error) return;
                                    // Writes one block, and its completion calls it again. The
                                    // function captures a pointer to itself, a cycle that would
                                    // keep the tunnel alive for good, so both ways out, a failed
                                    // write and the final read, clear it.
                                    auto send = std::make_shared<std::function<void()>>();
                                    *send = [tunnel, &block, &done, send] {
                                        // 16 blocks of 64 KiB make 1 MiB, so the 17th call takes
                                        // this branch. The size sent is exact only while the block
                                        // divides kEach.
                                        if (tunnel->sent >= kEach) {
                                            std::error_code ignored;
                                            tunnel->socket.shutdown(tcp::socket::shutdown_send, ignored);
                                            tunnel->socket.async_read_some(
                                                asio::buffer(&tunnel->byte, 1),
                                                [tunnel, &done, send](std::error_code, std::size_t) {
                                                    // The error is left unnamed because the sink's
                                                    // close, the expected ending, arrives as one.
                                                    ++done;
                                                    *send = nullptr;
                                                });
                                            return;
                                        }
                                        asio::async_write(
                                            tunnel->socket, asio::buffer(block),
                                            [tunnel, send](std::error_code error, std::size_t written) {
                                                if (error) {
                                                    *send = nullptr;
                                                    return;
                                                }
                                                tunnel->sent += written;
                                                (*send)();
                                            });
                                    };
                                    (*send)();
                                });
                        });
                });
        }
        // Returns when no callback is pending, which means that every tunnel has either finished
        // or failed.
        io.run();
        completed = done.load();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    }
    state.counters["tunnels"] = count;
    state.counters["completed"] = completed;
    // The highest figure since that relay's process started, so earlier benchmarks that went
    // through the same relay count towards it.
    state.counters["relay_MB"] = world.relay_microsocks.peak_mb();
    if (completed != count) state.SkipWithError("not every tunnel completed");
}

}  // namespace

int main(int argc, char** argv) {
    g_self = argv[0];
    // Has to come before anything else is set up, since the child runs the relay and no
    // benchmarks. The five arguments are the program, the flag, the upstream's kind, its port and
    // the port file.
    if (argc == 5 && std::string(argv[1]) == "--relay-host")
        return relay_host(argv[2], std::atoi(argv[3]), argv[4]);
    // The --rows argument is taken out here, so the benchmark library is given only the arguments
    // meant for it.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--rows=", 0) == 0) {
            g_scale = std::stod(argument.substr(7)) / 100000.0;
        } else {
            rest.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(rest.size());
    // This process holds both the client's and the sink's end of each tunnel, about 2,000 sockets
    // at full scale. The children started later inherit the raised limit.
    raise_file_limit();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Manual time makes the library report what each benchmark passes to SetIterationTime. The
    // range registers one run for each of the four paths.
    benchmark::RegisterBenchmark("BM_OneTunnel", BM_OneTunnel)
        ->DenseRange(0, 3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    // Not privoxy: its kept-alive requests to a SOCKS5 parent stall here.
    benchmark::RegisterBenchmark("BM_RequestLatency", BM_RequestLatency)
        ->Arg(0)
        ->Arg(1)
        ->Arg(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("BM_ThousandTunnels", BM_ThousandTunnels)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
