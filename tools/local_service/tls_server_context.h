#pragma once

#include <memory>

#include <openssl/ssl.h>

#include "tools/local_service/self_signed_identity.h"

namespace korvane::local_service {

struct SslContextFree {
    void operator()(SSL_CTX* context) const noexcept { SSL_CTX_free(context); }
};
using SslContext = std::unique_ptr<SSL_CTX, SslContextFree>;

// A TLS server context that presents this identity.
SslContext make_server_context(const TlsIdentity& identity);

}  // namespace korvane::local_service
