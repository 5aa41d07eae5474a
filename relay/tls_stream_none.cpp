#include "byte_stream.h"
#include "relay/upstream.h"

// This build has no TLS library for the relay: check_upstream refuses a TLS
// upstream before a context is ever made.
namespace korvane {

struct TlsClientContext::Impl {};

TlsClientContext::TlsClientContext(const std::filesystem::path&) {
    throw RelayError("Relay của bản này không có TLS tới proxy.");
}

TlsClientContext::~TlsClientContext() = default;

std::unique_ptr<ByteStream> TlsClientContext::wrap(asio::ip::tcp::socket, const std::string&) { return nullptr; }

void TlsClientContext::handshake(ByteStream&, std::function<void(const std::error_code&)> done) {
    const auto refused = std::move(done);
    refused(asio::error::operation_not_supported);
}

}  // namespace korvane
