#pragma once

#include <string>

namespace korvane::local_service {

// A key and a self-signed certificate for 127.0.0.1, ::1 and localhost, in
// PEM form, made on the spot with OpenSSL (no files, no command-line tool).
struct TlsIdentity {
    std::string certificate_pem;
    std::string private_key_pem;
};

TlsIdentity make_self_signed_identity();

}  // namespace korvane::local_service
