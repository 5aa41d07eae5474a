// korvane_test_proxies_host: the proxies of the checks' tests for the
// Windows build under Wine, which cannot start Debian's programs itself.
// Starts them, writes "http=PORT socks5=PORT socks5-odd=PORT https-tls=PORT
// https-tls-certificate=FILE" into the file given (the value of
// KORVANE_TEST_PROXIES; FILE, beside it, holds the TLS proxy's certificate),
// and keeps them until it is ended by a signal; they end with it.
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX sigwait

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/local_proxies.h"
#include "tests/support/temp_program_dir.h"

int main(int argc, char** argv) {
    if (argc != 3 || std::string_view(argv[1]) != "--ports-file") {
        std::fprintf(stderr, "usage: %s --ports-file FILE\n", argv[0]);
        return 2;
    }
    // Waited for below rather than handled, so that the proxies end in order.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    try {
        const korvane::testing::TestProxies proxies;
        const std::filesystem::path file = argv[2];
        const std::filesystem::path partial = file.string() + ".partial";
        const std::filesystem::path certificate = std::filesystem::absolute(file.string() + ".tls.pem");
        korvane::testing::write_file(certificate, proxies.tls_certificate_pem());
        // Whole or not at all: the stage waits for the file to exist.
        korvane::testing::write_file(partial, proxies.ports_text() + " " + korvane::testing::kTlsCertificateWord +
                                                  "=" + certificate.string() + "\n");
        std::filesystem::rename(partial, file);
        int signal = 0;
        sigwait(&ending, &signal);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "korvane_test_proxies_host: %s\n", error.what());
        return 1;
    }
    return 0;
}
