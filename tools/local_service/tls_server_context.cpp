/*
 * Turns the PEM texts of a TlsIdentity into an OpenSSL server context that the caller owns. Both
 * texts are parsed through in-memory BIOs and loaded into the context, and the key is then checked
 * against the certificate. A failed step throws with OpenSSL's reason.
 */
#include "tools/local_service/tls_server_context.h"

#include <stdexcept>
#include <string>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

namespace korvane::local_service {

namespace {

struct BioFree {
    void operator()(BIO* bio) const noexcept { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* cert) const noexcept { X509_free(cert); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};

[[noreturn]] void fail(const char* step) {
    char reason[256] = "unknown reason";
    if (const unsigned long code = ERR_get_error()) ERR_error_string_n(code, reason, sizeof reason);
    throw std::runtime_error(std::string("cannot set up TLS for the local service (") + step + "): " + reason);
}

// The BIO reads the string's own bytes without copying them, so pem must outlive it.
std::unique_ptr<BIO, BioFree> reader(const std::string& pem) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) fail("memory");
    return bio;
}

}  // namespace

SslContext make_server_context(const TlsIdentity& identity) {
    SslContext context(SSL_CTX_new(TLS_server_method()));
    if (!context) fail("context");
    const std::unique_ptr<X509, X509Free> cert(
        PEM_read_bio_X509(reader(identity.certificate_pem).get(), nullptr, nullptr, nullptr));
    const std::unique_ptr<EVP_PKEY, PkeyFree> key(
        PEM_read_bio_PrivateKey(reader(identity.private_key_pem).get(), nullptr, nullptr, nullptr));
    if (!cert || !key) fail("reading the identity");
    // The context takes its own references to the certificate and the key, so the local owners can
    // release theirs on return.
    if (SSL_CTX_use_certificate(context.get(), cert.get()) != 1) fail("certificate");
    if (SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1) fail("key");
    if (SSL_CTX_check_private_key(context.get()) != 1) fail("key check");
    return context;
}

}  // namespace korvane::local_service
