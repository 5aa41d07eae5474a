/*
 * Makes a fresh P-256 key and a certificate signed with that same key, and returns both as PEM
 * text built in memory. The certificate's fields come first, then its extensions, and the
 * signature last, because it covers everything set before it. Failed steps throw through fail(),
 * and the unique_ptrs free what was made up to then.
 */
#include "tools/local_service/self_signed_identity.h"

#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace korvane::local_service {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct X509Free {
    void operator()(X509* cert) const noexcept { X509_free(cert); }
};
struct BioFree {
    void operator()(BIO* bio) const noexcept { BIO_free(bio); }
};
struct ExtensionFree {
    void operator()(X509_EXTENSION* extension) const noexcept { X509_EXTENSION_free(extension); }
};

[[noreturn]] void fail(const char* step) {
    char reason[256] = "unknown reason";
    if (const unsigned long code = ERR_get_error()) ERR_error_string_n(code, reason, sizeof reason);
    throw std::runtime_error(std::string("cannot make the test certificate (") + step + "): " + reason);
}

// Zero and negative results both count as failure; success may be more than 1, as X509_sign
// returns the signature's size.
void check(int result, const char* step) {
    if (result <= 0) fail(step);
}

void add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    const std::unique_ptr<X509_EXTENSION, ExtensionFree> extension(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    if (!extension) fail("extension");
    // X509_add_ext appends a copy (-1 means at the end), so the original is still freed here.
    check(X509_add_ext(cert, extension.get(), -1), "add extension");
}

std::string pem_text(BIO* bio) {
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, which has no terminating zero, so the text is
    // copied by size.
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

TlsIdentity make_self_signed_identity() {
    const std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_EC_gen("P-256"));
    if (!key) fail("key");
    const std::unique_ptr<X509, X509Free> cert(X509_new());
    if (!cert) fail("certificate");

    // Versions count from zero: 2 means X.509 v3, which extensions require.
    check(X509_set_version(cert.get(), 2), "version");
    std::uint64_t serial = 0;
    check(RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial), "serial");
    // Every certificate made here has the same issuer name, so a random serial tells them apart;
    // the shift leaves 63 bits, which fit a positive eight-byte integer.
    check(ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), serial >> 1), "serial");
    // Valid from an hour ago, to tolerate a clock that is slightly behind, until seven days from
    // now.
    if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600)) fail("not before");
    if (!X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600)) fail("not after");
    check(X509_set_pubkey(cert.get(), key.get()), "public key");

    X509_NAME* name = X509_get_subject_name(cert.get());
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("Korvane local service"), -1, -1, 0),
          "subject");
    check(X509_set_issuer_name(cert.get(), name), "issuer");
    // Its own authority as well as the server's certificate, so that a client
    // can be told to trust exactly this one.
    add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    add_extension(cert.get(), NID_ext_key_usage, "serverAuth");
    // The hash is taken from the certificate's public key, which must therefore be set already.
    add_extension(cert.get(), NID_subject_key_identifier, "hash");
    add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
    check(X509_sign(cert.get(), key.get(), EVP_sha256()), "signature");

    const std::unique_ptr<BIO, BioFree> cert_bio(BIO_new(BIO_s_mem()));
    const std::unique_ptr<BIO, BioFree> key_bio(BIO_new(BIO_s_mem()));
    if (!cert_bio || !key_bio) fail("memory");
    check(PEM_write_bio_X509(cert_bio.get(), cert.get()), "certificate PEM");
    // No cipher is given, so the key is written unencrypted and can be read back without a
    // passphrase.
    check(PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr), "key PEM");
    return {pem_text(cert_bio.get()), pem_text(key_bio.get())};
}

}  // namespace korvane::local_service
