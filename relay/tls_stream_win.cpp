// TLS to an upstream proxy on Windows: Schannel through SSPI, driven by the
// relay's own event loop over the socket it already has. The proxy's
// certificate is checked here rather than by Schannel, against the Windows
// store (or the given authorities) and for the proxy's host name.
#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>

#include "byte_stream.h"

#define SECURITY_WIN32
#define SCHANNEL_USE_BLACKLISTS
#include <windows.h>

#include <wincrypt.h>

#include <security.h>
#include <subauth.h>

#include <schannel.h>

#include "common/path_text.h"
#include "common/text.h"
#include "common/windows_error.h"
#include "relay/upstream.h"

namespace korvane {

namespace {

// A TLS record starts with one byte of type, two of version and two of length; decrypt_one reads
// the length from the last two of these five.
constexpr std::size_t kRecordHeader = 5;
// The largest record a peer may send: 2^14 bytes of data and at most 2,048
// of expansion, after its header.
constexpr std::size_t kMaxRecord = kRecordHeader + 16384 + 2048;
// What is held of the peer's bytes at most: a handshake's messages (a long
// certificate chain) need more than a record.
constexpr std::size_t kMaxHeld = std::size_t{256} * 1024;
// The size incoming gets at its first read. After that read_more doubles it when room runs short:
// 32, 64, 128, then 256 KiB, where kMaxHeld ends the growth.
constexpr std::size_t kFirstRead = std::size_t{32} * 1024;
// Less free room than this makes read_more grow incoming before it reads. With 29,000 bytes held
// in a 32,768 byte buffer, 3,768 are left, so it is doubled first.
constexpr std::size_t kMinRead = 4096;
// Plaintext encrypted for one write to the socket.
constexpr std::size_t kWriteBatch = std::size_t{64} * 1024;

// wininet.h's SECURITY_FLAG_IGNORE_UNKNOWN_CA, for the SSL policy.
constexpr DWORD kIgnoreUnknownAuthority = 0x00000100;

// The same flags go with every call on the context, the close_notify in close() included.
// ISC_REQ_ALLOCATE_MEMORY makes Schannel allocate the tokens it returns, so they must be given
// back with FreeContextBuffer; ISC_REQ_MANUAL_CRED_VALIDATION leaves the certificate to
// verify_certificate.
constexpr ULONG kRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                           ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_MANUAL_CRED_VALIDATION;

std::error_code schannel_error(SECURITY_STATUS status) { return {static_cast<int>(status), windows_category()}; }

// CERT_E_* and TRUST_E_* codes: the usual ones in the program's own words
// on every system (Wine has no text for them), the rest in Windows' own.
class CertificateCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "tls certificate"; }
    std::string message(int code) const override {
        // Codes arrive as int, some of them cast from the policy's DWORD. The constants are
        // negative HRESULTs, so the cast back is what lets them match.
        switch (static_cast<HRESULT>(code)) {
        case CERT_E_UNTRUSTEDROOT:
        case CERT_E_CHAINING: return "không do nơi cấp đáng tin cậy cấp";
        case CERT_E_CN_NO_MATCH: return "cấp cho tên máy khác";
        case CERT_E_EXPIRED: return "hết hạn hoặc chưa có hiệu lực";
        case CERT_E_WRONG_USAGE: return "không dùng được cho máy chủ";
        case CERT_E_REVOKED: return "đã bị thu hồi";
        case TRUST_E_CERT_SIGNATURE: return "chữ ký không hợp lệ";
        // Not a result of the chain policy: handshake_finished uses this code when the context has
        // no remote certificate to show.
        case SEC_E_CERT_UNKNOWN: return "proxy không gửi chứng chỉ nào";
        default: return windows_category().message(code);
        }
    }
};

struct CertificateFree {
    void operator()(const CERT_CONTEXT* certificate) const noexcept { CertFreeCertificateContext(certificate); }
};
struct ChainFree {
    void operator()(const CERT_CHAIN_CONTEXT* chain) const noexcept { CertFreeCertificateChain(chain); }
};
struct StoreClose {
    void operator()(void* store) const noexcept { CertCloseStore(store, 0); }
};
using Store = std::unique_ptr<void, StoreClose>;

// The handle Schannel issues for outgoing connections, shared by every
// stream of a context and freed after the last.
struct Credentials {
    CredHandle handle{};
    // Set after acquire() has succeeded. If it fails, the TlsClientContext constructor throws, and
    // the destructor here must not free a handle that was not issued.
    bool acquired = false;
    Store authorities;  // null: the Windows store's
    Credentials() = default;
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;
    ~Credentials() {
        if (acquired) FreeCredentialsHandle(&handle);
    }
};

// TLS 1.2 and 1.3 where the system has them: SCH_CREDENTIALS where Windows
// knows it (10, 1809 on; the only way to 1.3), SCHANNEL_CRED before that
// and under Wine.
SECURITY_STATUS acquire(CredHandle& handle) {
    // Manual validation keeps Schannel from judging the proxy's certificate itself, and no default
    // credentials keeps it from picking a client certificate out of the user's store.
    constexpr DWORD kFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
    TimeStamp expiry{};
    TLS_PARAMETERS parameters{};
    // SCH_CREDENTIALS lists what is disabled, hence the inverted mask: every protocol bit but
    // those of the TLS 1.2 and 1.3 client. SCHANNEL_CRED below lists what is enabled, so there the
    // same bits stand uninverted.
    parameters.grbitDisabledProtocols = ~static_cast<DWORD>(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT);
    SCH_CREDENTIALS modern{};
    modern.dwVersion = SCH_CREDENTIALS_VERSION;
    modern.dwFlags = kFlags;
    modern.cTlsParameters = 1;
    modern.pTlsParameters = &parameters;
    auto* package = const_cast<SEC_WCHAR*>(UNISP_NAME_W);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    SECURITY_STATUS status = AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &modern,
                                                       nullptr, nullptr, &handle, &expiry);
    // At most three attempts: SCH_CREDENTIALS above, then SCHANNEL_CRED with TLS 1.2 and 1.3, then
    // with 1.2 alone for a system that refuses the 1.3 bit. The first success ends the loop before
    // another handle is asked for; if all fail, the caller gets the status of the last.
    for (const DWORD protocols : {static_cast<DWORD>(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT),
                                  static_cast<DWORD>(SP_PROT_TLS1_2_CLIENT)}) {
        if (status == SEC_E_OK) break;
        SCHANNEL_CRED older{};
        older.dwVersion = SCHANNEL_CRED_VERSION;
        older.dwFlags = kFlags;
        older.grbitEnabledProtocols = protocols;
        status = AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &older, nullptr,
                                           nullptr, &handle, &expiry);
    }
    return status;
}

// The certificates of a PEM file in a store of their own.
Store load_authorities(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw RelayError("Không nạp được chứng chỉ gốc cho TLS tới proxy: " + path_to_utf8(file));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A store in memory: the authorities count for this context and are not added to any store of
    // Windows.
    Store store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    if (!store) throw RelayError("Không nạp được chứng chỉ gốc cho TLS tới proxy.");
    constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    int added = 0;
    // The search goes on one character past the last BEGIN line, so a block that cannot be decoded
    // is passed over and those after it still load. Of three blocks with a broken second one, two
    // are added. A BEGIN line with no END line after it ends the search.
    for (std::size_t at = text.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
         at = text.find("-----BEGIN CERTIFICATE-----", at + 1)) {
        const std::size_t end = text.find(kEnd, at);
        if (end == std::string::npos) break;
        const std::string block = text.substr(at, end + kEnd.size() - at);
        // CryptStringToBinaryA is called twice: without a buffer it gives the size needed, then it
        // decodes into der and sets size to the bytes written, which is the length handed to the
        // store.
        DWORD size = 0;
        if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                                  nullptr, &size, nullptr, nullptr)) {
            continue;
        }
        std::string der(size, '\0');
        // With CERT_STORE_ADD_USE_EXISTING a certificate that is in the file twice is kept once,
        // and the second still counts as added.
        if (CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                                 reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr) &&
            CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING,
                                             reinterpret_cast<const BYTE*>(der.data()), size,
                                             CERT_STORE_ADD_USE_EXISTING, nullptr)) {
            ++added;
        }
    }
    // An empty store would not be the same as none: verify_certificate would look for the root in
    // it, find nothing and refuse every proxy. So a file without a usable certificate fails here,
    // when the context is made.
    if (added == 0) {
        throw RelayError("Không nạp được chứng chỉ gốc cho TLS tới proxy: " + path_to_utf8(file) +
                         " không có chứng chỉ nào");
    }
    return store;
}

// An address the proxy was named by, in the certificate's iPAddress
// names: the SSL policy checks host names only.
bool names_address(const CERT_CONTEXT* certificate, const asio::ip::address& address) {
    std::string wanted;
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        wanted.assign(bytes.begin(), bytes.end());
    } else {
        const auto bytes = address.to_v6().to_bytes();
        wanted.assign(bytes.begin(), bytes.end());
    }
    const CERT_INFO* info = certificate->pCertInfo;
    // The alternative names can be under the current identifier or the older one, and both decode
    // to the same structure. An extension that is absent or cannot be decoded is passed over; with
    // no match in either the answer is false.
    for (const char* oid : {szOID_SUBJECT_ALT_NAME2, szOID_SUBJECT_ALT_NAME}) {
        const CERT_EXTENSION* extension = CertFindExtension(oid, info->cExtension, info->rgExtension);
        if (extension == nullptr) continue;
        CERT_ALT_NAME_INFO* names = nullptr;
        DWORD size = 0;
        if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                                 extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size)) {
            continue;
        }
        bool found = false;
        for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
            const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
            if (entry.dwAltNameChoice != CERT_ALT_NAME_IP_ADDRESS) continue;
            const auto* bytes = reinterpret_cast<const char*>(entry.IPAddress.pbData);
            found = std::string(bytes, bytes + entry.IPAddress.cbData) == wanted;
        }
        // CRYPT_DECODE_ALLOC_FLAG had the decoder allocate names, entries included, so it is
        // released here, once the loop has finished comparing them.
        LocalFree(names);
        if (found) return true;
    }
    return false;
}

// The proxy's certificate: a chain to a trusted root for server use, valid
// today, for this host name. With authorities given, the chain must end at
// one of them instead of at a root of the Windows store. Built from the
// store and what the proxy sent: nothing is fetched from the network, so
// the relay's thread never waits on it.
std::error_code verify_certificate(const CERT_CONTEXT* certificate, const std::string& host, void* authorities) {
    Store others;
    // The context Schannel hands out refers to a store with the certificates the proxy sent, which
    // is where the chain engine finds the intermediates.
    HCERTSTORE sent = certificate->hCertStore;
    if (authorities != nullptr) {
        // A collection searches both stores as one without copying certificates between them, so
        // the engine can build up to a given root that the proxy did not send. It is closed when
        // others goes out of scope, after the chain is done with.
        others.reset(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
        if (!others || !CertAddStoreToCollection(others.get(), sent, 0, 0) ||
            !CertAddStoreToCollection(others.get(), authorities, 0, 0)) {
            return {static_cast<int>(GetLastError()), windows_category()};
        }
        sent = others.get();
    }
    char server_use[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {server_use};
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    // With a single usage listed, a chain that is not valid for server authentication gets an
    // error bit in its trust status.
    parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
    parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    const CERT_CHAIN_CONTEXT* raw_chain = nullptr;
    // The null time means now. Success here says only that a chain was built, even an expired or
    // untrusted one; what is wrong with it is in its trust status, which the policy call and the
    // check of the root read below.
    if (!CertGetCertificateChain(nullptr, certificate, nullptr, sent, &parameters,
                                 CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, nullptr, &raw_chain)) {
        return {static_cast<int>(GetLastError()), windows_category()};
    }
    const std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree> chain(raw_chain);

    std::error_code not_address;
    const asio::ip::address address = asio::ip::make_address(host, not_address);
    const std::u16string wide = to_utf16(host);
    // wchar_t is 16 bits on Windows, so the UTF-16 units carry over one by one. The string must
    // outlive the policy call, as https points into it.
    std::wstring name(wide.begin(), wide.end());
    HTTPSPolicyCallbackData https{};
    https.cbStruct = sizeof https;
    https.dwAuthType = AUTHTYPE_SERVER;
    // An address is checked below.
    https.pwszServerName = not_address ? name.data() : nullptr;
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &https;
    if (authorities != nullptr) {
        // The root's trust is decided below; the rest is the policy's.
        https.fdwChecks = kIgnoreUnknownAuthority;
        policy.dwFlags = CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG;
    }
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    // The return value tells whether the check could be made, not how it came out: the verdict is
    // in status.dwError. A failed call is reported in Windows' own category, a verdict in the
    // certificate category.
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status)) {
        return {static_cast<int>(GetLastError()), windows_category()};
    }
    if (status.dwError != 0) return {static_cast<int>(status.dwError), tls_certificate_category()};
    if (!not_address && !names_address(certificate, address)) {
        return {static_cast<int>(CERT_E_CN_NO_MATCH), tls_certificate_category()};
    }
    if (authorities == nullptr) return {};

    // The elements run from the proxy's certificate up, so the last is the top of the chain: with
    // a leaf, an intermediate and a root, cElement is 3 and the root is at index 2.
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    const CERT_CONTEXT* root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    // A private authority is normally unknown to Windows, so an untrusted root is expected here,
    // and no revocation check was asked for. Any other bit, such as that of a chain that does not
    // reach its root, makes whole false.
    constexpr DWORD kAllowed =
        CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
    const bool whole = (chain->TrustStatus.dwErrorStatus & ~kAllowed) == 0 && chain->cChain == 1;
    // The certificate at the top must itself be in the given store. The returned context is a
    // reference of its own, which known releases.
    const std::unique_ptr<const CERT_CONTEXT, CertificateFree> known(
        CertFindCertificateInStore(authorities, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr));
    if (!whole || !known) return {static_cast<int>(CERT_E_UNTRUSTEDROOT), tls_certificate_category()};
    return {};
}

// One TLS connection's state. The stream's operations and the handlers of
// its socket share it, so that a handler that runs after the stream is gone
// finds it still there. The relay's thread only.
struct Session : std::enable_shared_from_this<Session> {
    using Step = std::function<void(const std::error_code&)>;

    Session(asio::ip::tcp::socket s, std::shared_ptr<Credentials> c, std::string h)
        : socket(std::move(s)), credentials(std::move(c)), host(std::move(h)) {
        const std::u16string wide = to_utf16(host);
        target.assign(wide.begin(), wide.end());
    }
    // The body runs before the members are destroyed, so the context is deleted while credentials
    // still holds the handle it was made from.
    ~Session() {
        if (has_context) DeleteSecurityContext(&context);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Callers' handlers go through here, so none runs inside the call that started its operation,
    // even when the result is there at once.
    void post(std::function<void()> call) { asio::post(socket.get_executor(), std::move(call)); }

    // --- Handshakes: the first, and any the proxy starts later.

    void handshake_step(Step done) {
        // The second buffer starts empty so that Schannel can mark it SECBUFFER_EXTRA and say how
        // many bytes at the end it did not use; keep_extra reads that.
        SecBuffer in[2] = {{static_cast<ULONG>(held), SECBUFFER_TOKEN, incoming.data()},
                           {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc in_desc{SECBUFFER_VERSION, 2, in};
        SecBuffer out[2] = {{0, SECBUFFER_TOKEN, nullptr}, {0, SECBUFFER_ALERT, nullptr}};
        SecBufferDesc out_desc{SECBUFFER_VERSION, 2, out};
        ULONG attributes = 0;
        // Taken before the call, because has_context changes right after it. The first call gives
        // Schannel no input, so its empty in[1] must not be read as "everything was used".
        const bool had_input = has_context;
        const SECURITY_STATUS status = InitializeSecurityContextW(
            &credentials->handle, has_context ? &context : nullptr, target.data(), kRequest, 0, 0,
            has_context ? &in_desc : nullptr, 0, &context, &out_desc, &attributes, nullptr);
        // From here on the destructor has a context to delete. If the very first call fails, there
        // is none.
        if (!has_context && !FAILED(status)) has_context = true;
        std::string token;
        // Schannel allocated these buffers, so both kinds are freed, and the token is copied out
        // first because it has to live until the socket has written it.
        for (SecBuffer& buffer : out) {
            if (buffer.pvBuffer == nullptr) continue;
            if (buffer.BufferType == SECBUFFER_TOKEN)
                token.append(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
            FreeContextBuffer(buffer.pvBuffer);
        }
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            // Nothing was used, so held stays as it is: the read appends to it and the next turn
            // offers the whole again. That turn takes incoming.data() anew, as the read may have
            // moved the buffer.
            read_more([self = shared_from_this(), done = std::move(done)](const std::error_code& error) mutable {
                if (error) {
                    done(error);
                    return;
                }
                self->handshake_step(std::move(done));
            });
            return;
        }
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
            // SEC_I_INCOMPLETE_CREDENTIALS too: the proxy asks for a client
            // certificate, which the relay has none of.
            done(schannel_error(status));
            return;
        }
        // Done before the token is written, since next decides by held whether there is input for
        // another turn.
        keep_extra(in[1], had_input);
        const bool finished = status == SEC_E_OK;
        auto next = [self = shared_from_this(), finished,
                     done = std::move(done)](const std::error_code& error) mutable {
            if (error) {
                done(error);
            } else if (finished) {
                self->handshake_finished(done);
            } else if (self->held > 0) {
                // The proxy may have sent its next messages together with the last. Reading first
                // could then wait for bytes that do not come, as the proxy is itself waiting for
                // an answer.
                self->handshake_step(std::move(done));
            } else {
                self->read_more([self, done = std::move(done)](const std::error_code& failed) mutable {
                    if (failed) {
                        done(failed);
                        return;
                    }
                    self->handshake_step(std::move(done));
                });
            }
        };
        if (token.empty()) {
            next({});
        } else {
            // A handshake the proxy started is under way from here: records
            // of data wait until it is over.
            if (renegotiating) holding_writes = true;
            write_raw(std::move(token), std::move(next));
        }
    }

    // Bytes after those the last call used stay for the next.
    void keep_extra(const SecBuffer& extra, bool had_input) {
        if (!had_input) return;
        if (extra.BufferType == SECBUFFER_EXTRA && extra.cbBuffer > 0 && extra.cbBuffer <= held) {
            // The unused bytes are the tail of what was held. With 1,500 held and 300 extra, bytes
            // 1,200 to 1,499 move to the front and held becomes 300. The ranges can overlap, hence
            // memmove.
            std::memmove(incoming.data(), incoming.data() + (held - extra.cbBuffer), extra.cbBuffer);
            held = extra.cbBuffer;
        } else {
            held = 0;
        }
    }

    void handshake_finished(const Step& done) {
        // Not older than TLS 1.2, whatever the credentials could say (Wine
        // does not read what SCH_CREDENTIALS disables).
        SecPkgContext_ConnectionInfo connection{};
        if (QueryContextAttributesW(&context, SECPKG_ATTR_CONNECTION_INFO, &connection) != SEC_E_OK ||
            (connection.dwProtocol & (SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT)) == 0) {
            done(schannel_error(SEC_E_UNSUPPORTED_FUNCTION));
            return;
        }
        // Asked for once, after the first handshake. A zero cbMaximumMessage must not get past
        // here: pump_write takes at most that many bytes for a record and would loop without
        // advancing.
        if (sizes.cbMaximumMessage == 0) {
            const SECURITY_STATUS status = QueryContextAttributesW(&context, SECPKG_ATTR_STREAM_SIZES, &sizes);
            if (status != SEC_E_OK || sizes.cbMaximumMessage == 0) {
                done(schannel_error(status != SEC_E_OK ? status : SEC_E_INTERNAL_ERROR));
                return;
            }
        }
        // After every handshake: one the proxy starts may bring another
        // certificate. The same one again is not checked twice.
        const CERT_CONTEXT* raw = nullptr;
        if (QueryContextAttributesW(&context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &raw) != SEC_E_OK ||
            raw == nullptr) {
            done({static_cast<int>(SEC_E_CERT_UNKNOWN), tls_certificate_category()});
            return;
        }
        const std::unique_ptr<const CERT_CONTEXT, CertificateFree> certificate(raw);
        // The whole encoded certificate is compared. verified changes only after a successful
        // check, so one that was refused is not taken as known later.
        std::string encoded(reinterpret_cast<const char*>(certificate->pbCertEncoded), certificate->cbCertEncoded);
        if (encoded == verified) {
            done({});
            return;
        }
        const std::error_code error = verify_certificate(certificate.get(), host, credentials->authorities.get());
        if (!error) verified = std::move(encoded);
        done(error);
    }

    // --- Reading

    // Appends what the socket gives to incoming; an end or an error of the
    // connection is done's error.
    void read_more(Step done) {
        // Growing can move the buffer, so pointers into incoming do not hold across a read. With
        // all 256 KiB allocated and less than kMinRead free, the connection ends with message_size
        // rather than holding more.
        if (incoming.size() - held < kMinRead) {
            if (incoming.size() >= kMaxHeld) {
                done(asio::error::message_size);
                return;
            }
            incoming.resize(std::min(kMaxHeld, std::max(kFirstRead, incoming.size() * 2)));
        }
        // The socket writes straight into incoming behind the held bytes, so nothing may resize or
        // shift the buffer until the handler has run.
        socket.async_read_some(
            asio::buffer(incoming.data() + held, incoming.size() - held),
            [self = shared_from_this(), done = std::move(done)](const std::error_code& error, std::size_t read) {
                self->held += read;
                // After close() even a read that succeeded is reported as aborted, so that callers
                // do not carry on with a closed session.
                done(self->closed ? asio::error::operation_aborted : error);
            });
    }

    // What a call of decrypt_one came to. Data means plain has bytes to hand out; Renegotiate,
    // that handshake bytes are left in incoming; Ended, a close_notify with no data before it;
    // Failed, that failure holds the reason.
    enum class Decrypted { Data, NeedMore, Renegotiate, Ended, Failed };

    // One record of incoming into plain.
    Decrypted decrypt_one() {
        if (held < kRecordHeader) return Decrypted::NeedMore;
        const auto* bytes = reinterpret_cast<const unsigned char*>(incoming.data());
        // The length is big-endian: 01 40 in bytes 3 and 4 is 320, so the record takes 325 bytes
        // with its header. It is checked against kMaxRecord before the rest has arrived, so an
        // impossible length fails at once instead of filling the buffer.
        const std::size_t record = kRecordHeader + (std::size_t{bytes[3]} << 8 | bytes[4]);
        if (record > kMaxRecord) {
            failure = asio::error::message_size;
            return Decrypted::Failed;
        }
        if (held < record) return Decrypted::NeedMore;
        // Schannel decrypts in place and retypes the buffers: one becomes the plaintext, and
        // another can report the bytes after the record. All the bytes held are offered, but one
        // record is decrypted for each call.
        SecBuffer buffers[4] = {{static_cast<ULONG>(held), SECBUFFER_DATA, incoming.data()},
                                {0, SECBUFFER_EMPTY, nullptr},
                                {0, SECBUFFER_EMPTY, nullptr},
                                {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = DecryptMessage(&context, &desc, 0, nullptr);
        if (status == SEC_E_INCOMPLETE_MESSAGE) return Decrypted::NeedMore;
        if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE && status != SEC_I_CONTEXT_EXPIRED) {
            failure = schannel_error(status);
            return Decrypted::Failed;
        }
        // This drops the last record's plaintext, so it must have been read to its end; pump_read
        // calls here only when plain_at has reached plain's size.
        plain.clear();
        plain_at = 0;
        const SecBuffer* extra = nullptr;
        for (const SecBuffer& buffer : buffers) {
            if (buffer.BufferType == SECBUFFER_DATA && buffer.cbBuffer > 0) {
                const auto* data = static_cast<const char*>(buffer.pvBuffer);
                plain.assign(data, data + buffer.cbBuffer);
            } else if (buffer.BufferType == SECBUFFER_EXTRA && buffer.cbBuffer > 0) {
                extra = &buffer;
            }
        }
        // The plaintext lies inside incoming, so this move has to come after the copy to plain,
        // which it could overwrite. With 900 bytes held and 300 extra, the last 300 go to the
        // front.
        if (extra != nullptr && extra->cbBuffer <= held) {
            std::memmove(incoming.data(), incoming.data() + (held - extra->cbBuffer), extra->cbBuffer);
            held = extra->cbBuffer;
        } else {
            held = 0;
        }
        if (status == SEC_I_CONTEXT_EXPIRED) {
            // The proxy's close_notify: what came before it is still read.
            ended = true;
            return plain.empty() ? Decrypted::Ended : Decrypted::Data;
        }
        // The handshake bytes that came with this are the extra just kept, and renegotiate() feeds
        // them to handshake_step as its input.
        if (status == SEC_I_RENEGOTIATE) return Decrypted::Renegotiate;
        return plain.empty() ? Decrypted::NeedMore : Decrypted::Data;
    }

    // There is one slot for a waiting read, so the next must not start before this one's handler
    // is called. The buffer is not copied and must stay valid until then.
    void read_some(asio::mutable_buffer buffer, IoHandler handler) {
        user_buffer = buffer;
        user_read = std::move(handler);
        pump_read();
    }

    void finish_read(const std::error_code& error, std::size_t count) {
        // The slot is emptied before the handler is posted, so the handler can start the next
        // read. It is set to null explicitly because a moved-from std::function need not be empty,
        // and pump_read tests it.
        IoHandler handler = std::move(user_read);
        user_read = nullptr;
        post([handler = std::move(handler), error, count] { handler(error, count); });
    }

    // Moves the waiting read on until it is answered or has to wait. The order of the checks
    // matters: plaintext already decrypted is handed out before a failure or the end is reported.
    // A record of 16,384 bytes serves four reads of 4,096 before the next is decrypted.
    void pump_read() {
        for (;;) {
            if (!user_read) return;
            if (closed) {
                finish_read(asio::error::operation_aborted, 0);
                return;
            }
            if (plain_at < plain.size()) {
                const std::size_t count = std::min(user_buffer.size(), plain.size() - plain_at);
                std::memcpy(user_buffer.data(), plain.data() + plain_at, count);
                plain_at += count;
                finish_read({}, count);
                return;
            }
            // The read stays in its slot, and the handler in renegotiate() calls pump_read again.
            // Decrypting now would take bytes the handshake needs.
            if (renegotiating) return;
            if (failure) {
                finish_read(failure, 0);
                return;
            }
            if (ended) {
                finish_read(asio::error::eof, 0);
                return;
            }
            switch (decrypt_one()) {
            // decrypt_one has left its result in plain, ended or failure, and the checks at the
            // top of the loop turn that into the read's answer.
            case Decrypted::Data:
            case Decrypted::Ended:
            case Decrypted::Failed: continue;
            case Decrypted::Renegotiate: renegotiate(); return;
            case Decrypted::NeedMore:
                read_more([self = shared_from_this()](const std::error_code& error) {
                    if (error == asio::error::operation_aborted) {
                        // Cancelled or closed: the stream itself stays as it was.
                        if (self->user_read) self->finish_read(error, 0);
                        return;
                    }
                    if (error == asio::error::eof) {
                        self->ended = true;
                    } else if (error) {
                        self->failure = error;
                    }
                    self->pump_read();
                });
                return;
            }
        }
    }

    // The proxy asks for a new handshake (or, in TLS 1.3, sends a ticket or
    // a new key): what it sent goes to Schannel, and reads wait until that
    // is over.
    void renegotiate() {
        // Keeps pump_read away from incoming while handshake_step uses it. Writes are held
        // separately, by holding_writes, and only from the moment a token has to be sent: taking
        // in a ticket that needs no answer does not stop them.
        renegotiating = true;
        handshake_step([self = shared_from_this()](const std::error_code& error) {
            self->renegotiating = false;
            self->holding_writes = false;
            // Recorded before the two calls below, so that a read or write that waited for the
            // handshake ends with this error.
            if (error && !self->failure) self->failure = error;
            self->pump_write();
            self->pump_read();
        });
    }

    // --- Writing

    // Bytes to the socket in the order given: records, handshake tokens and
    // the close_notify never interleave.
    void write_raw(std::string bytes, Step done) {
        // The queue owns the bytes until they are written. A deque does not move its elements when
        // one is added at the end, so the buffer asio is writing from stays put.
        raw.push_back({std::move(bytes), std::move(done)});
        if (!raw_writing) next_raw();
    }

    void next_raw() {
        if (raw.empty()) return;
        raw_writing = true;
        asio::async_write(socket, asio::buffer(raw.front().bytes),
                          [self = shared_from_this()](const std::error_code& error, std::size_t) {
                              // The entry is taken out and raw_writing cleared before done runs,
                              // because done may queue more and start it itself. The check after
                              // done keeps a second write from being started beside that one.
                              RawWrite done = std::move(self->raw.front());
                              self->raw.pop_front();
                              self->raw_writing = false;
                              // A connection error ends the reads and writes to come as well. A
                              // cancelled write is reported to its own caller and is not recorded
                              // as a failure.
                              if (error && error != asio::error::operation_aborted && !self->failure) {
                                  self->failure = error;
                              }
                              done.done(self->closed ? asio::error::operation_aborted : error);
                              if (!self->raw_writing) self->next_raw();
                          });
    }

    // write_rest points into the caller's memory, which must stay valid until the handler is
    // called. There is one slot, so one write at a time. The handler gets the number of plaintext
    // bytes written.
    void write_all(asio::const_buffer buffer, IoHandler handler) {
        user_write = std::move(handler);
        write_rest = buffer;
        written = 0;
        pump_write();
    }

    void finish_write(const std::error_code& error) {
        IoHandler handler = std::move(user_write);
        user_write = nullptr;
        // written is copied now, as the next write_all sets it back to zero and may do so before a
        // later use of it.
        post([handler = std::move(handler), error, count = written] { handler(error, count); });
    }

    void pump_write() {
        if (!user_write) return;
        if (closed) {
            finish_write(asio::error::operation_aborted);
            return;
        }
        if (failure) {
            finish_write(failure);
            return;
        }
        if (holding_writes) return;
        // Both the normal end of a write and the answer to an empty one, which succeeds with 0
        // bytes and sends no record.
        if (write_rest.size() == 0) {
            finish_write({});
            return;
        }
        std::string out;
        std::size_t taken = 0;
        const auto* from = static_cast<const char*>(write_rest.data());
        // One or more records up to about kWriteBatch of plaintext. If cbMaximumMessage is 16,384,
        // a write of 100,000 bytes goes as 65,536 in four records and then 34,464 in three: two
        // full ones and one of 1,696.
        while (taken < write_rest.size() && taken < kWriteBatch) {
            const std::size_t count = std::min<std::size_t>(write_rest.size() - taken, sizes.cbMaximumMessage);
            const std::size_t at = out.size();
            // Room for the largest header and trailer around the data. The data is copied in
            // because EncryptMessage works in place and the caller's bytes are const. record is
            // taken after the resize, which may move the string.
            out.resize(at + sizes.cbHeader + count + sizes.cbTrailer);
            char* record = out.data() + at;
            std::memcpy(record + sizes.cbHeader, from + taken, count);
            SecBuffer buffers[4] = {{sizes.cbHeader, SECBUFFER_STREAM_HEADER, record},
                                    {static_cast<ULONG>(count), SECBUFFER_DATA, record + sizes.cbHeader},
                                    {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record + sizes.cbHeader + count},
                                    {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
            const SECURITY_STATUS status = EncryptMessage(&context, 0, &desc, 0);
            if (status != SEC_E_OK) {
                failure = schannel_error(status);
                finish_write(failure);
                return;
            }
            // The trailer can come out shorter than cbTrailer. Cutting to the real sizes makes the
            // next record start right behind this one; a gap would be read by the proxy as the
            // start of a record.
            out.resize(at + buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
            taken += count;
        }
        write_raw(std::move(out), [self = shared_from_this(), taken](const std::error_code& error) {
            if (!self->user_write) return;
            if (error) {
                self->finish_write(error);
                return;
            }
            // Counted only when the socket has taken the batch, so the number a failed write
            // reports leaves that batch out.
            self->written += taken;
            self->write_rest += taken;
            self->pump_write();
        });
    }

    // --- Ending

    // The close_notify, when it can go at once without waiting; then the
    // socket is closed, which ends whatever waits on it.
    void close() noexcept {
        // The owner may close the stream and then destroy it, which closes again. closed is set
        // before anything else, so the handlers that closing the socket sets off report
        // operation_aborted.
        if (closed) return;
        closed = true;
        // A close_notify needs a finished handshake and a working context. With a write under way
        // it could land in the middle of a record, since it bypasses the queue.
        if (established && !failure && !raw_writing && !renegotiating) {
            DWORD type = SCHANNEL_SHUTDOWN;
            SecBuffer control{sizeof type, SECBUFFER_TOKEN, &type};
            SecBufferDesc control_desc{SECBUFFER_VERSION, 1, &control};
            // This only tells the context that it is being shut down. The bytes of the
            // close_notify come from the InitializeSecurityContextW call after it, which takes no
            // input.
            if (ApplyControlToken(&context, &control_desc) == SEC_E_OK) {
                SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
                SecBufferDesc out_desc{SECBUFFER_VERSION, 1, &out};
                ULONG attributes = 0;
                const SECURITY_STATUS status =
                    InitializeSecurityContextW(&credentials->handle, &context, target.data(), kRequest, 0, 0,
                                               nullptr, 0, &context, &out_desc, &attributes, nullptr);
                if (out.pvBuffer != nullptr) {
                    if (status == SEC_E_OK && out.cbBuffer > 0) {
                        std::error_code ignored;
                        // Without blocking, a full socket buffer cannot hold up the relay's
                        // thread. Whether the send succeeds makes no difference, as the socket is
                        // closed next either way.
                        socket.non_blocking(true, ignored);
                        socket.send(asio::buffer(out.pvBuffer, out.cbBuffer), 0, ignored);
                    }
                    FreeContextBuffer(out.pvBuffer);
                }
            }
        }
        std::error_code ignored;
        socket.close(ignored);
    }

    asio::ip::tcp::socket socket;
    // Shared, so that the Schannel handle and the authorities outlive the TlsClientContext for as
    // long as a session uses them.
    std::shared_ptr<Credentials> credentials;
    std::string host;
    std::wstring target;  // the host name in the handshake (SNI)
    CtxtHandle context{};
    bool has_context = false;
    SecPkgContext_StreamSizes sizes{};
    // Set by SchannelStream::handshake after the first handshake has succeeded, certificate check
    // included; close() sends no close_notify before that.
    bool established = false;
    bool renegotiating = false;
    // Set while a handshake the proxy started has a token to send, and cleared when it is over;
    // pump_write then takes up the write that waited.
    bool holding_writes = false;
    bool closed = false;
    bool ended = false;  // the proxy's close_notify, or the end of its connection
    // Not cleared once set: later writes end with it, and so do reads when the plaintext left over
    // has been handed out.
    std::error_code failure;
    std::string verified;  // the certificate last found good

    std::vector<char> incoming;  // the proxy's bytes not yet used, first `held` of it
    std::size_t held = 0;
    std::vector<char> plain;  // one record's plaintext, from plain_at on not yet read
    std::size_t plain_at = 0;
    asio::mutable_buffer user_buffer;
    IoHandler user_read;

    struct RawWrite {
        std::string bytes;
        Step done;
    };
    // While raw_writing is set, the front entry is the one on its way to the socket and must stay
    // in place.
    std::deque<RawWrite> raw;
    bool raw_writing = false;
    asio::const_buffer write_rest;
    std::size_t written = 0;
    IoHandler user_write;
};

// The owner's end of a Session. Destroying it closes the connection, while the session itself
// lives on until the socket's last handler, each holding a reference, has run.
class SchannelStream final : public ByteStream {
public:
    SchannelStream(asio::ip::tcp::socket socket, std::shared_ptr<Credentials> credentials, const std::string& host)
        : session_(std::make_shared<Session>(std::move(socket), std::move(credentials), host)) {}
    ~SchannelStream() override { session_->close(); }
    SchannelStream(const SchannelStream&) = delete;
    SchannelStream& operator=(const SchannelStream&) = delete;

    void handshake(std::function<void(const std::error_code&)> done) {
        session_->handshake_step([session = session_, done = std::move(done)](const std::error_code& error) {
            // Set before done is posted, so a close() that comes in between already sends its
            // close_notify. If the stream was closed during the handshake, done gets
            // operation_aborted whatever the result.
            if (!error) session->established = true;
            const std::error_code told = session->closed ? asio::error::operation_aborted : error;
            session->post([done, told] { done(told); });
        });
    }

    void read_some(asio::mutable_buffer buffer, IoHandler handler) override {
        session_->read_some(buffer, std::move(handler));
    }
    void write_all(asio::const_buffer buffer, IoHandler handler) override {
        session_->write_all(buffer, std::move(handler));
    }
    // As over OpenSSL: TLS 1.2 has no half-close, and a close_notify would
    // end the proxy's side too; the tunnel's other end closing says enough.
    void shutdown_send() noexcept override {}
    void close() noexcept override { session_->close(); }
    // Bytes Schannel or this stream hold already mean the proxy has sent.
    void wait_readable(std::function<void(const std::error_code&)> done) override {
        Session& session = *session_;
        if (session.closed) {
            session.post([done = std::move(done)] { done(asio::error::operation_aborted); });
        } else if (session.held > 0 || session.plain_at < session.plain.size() || session.ended ||
                   session.failure) {
            // The end and a failure count as readable so that the next read picks them up. Held
            // bytes may be only part of a record, so a read after this can still have to wait.
            session.post([done = std::move(done)] { done({}); });
        } else {
            session.socket.async_wait(asio::socket_base::wait_read, std::move(done));
        }
    }
    // Ends what waits on the socket but leaves the session open: a waiting read gets
    // operation_aborted, with neither failure nor ended set, and another can follow.
    void cancel() noexcept override {
        std::error_code ignored;
        session_->socket.cancel(ignored);
    }

private:
    std::shared_ptr<Session> session_;
};

}  // namespace

const std::error_category& tls_certificate_category() {
    // One object for the whole program, because error categories are compared by address: two
    // instances would make equal codes differ.
    static const CertificateCategory category;
    return category;
}

struct TlsClientContext::Impl {
    std::shared_ptr<Credentials> credentials = std::make_shared<Credentials>();
};

TlsClientContext::TlsClientContext(const std::filesystem::path& authority_file) : impl_(std::make_unique<Impl>()) {
    // Done before the handle is acquired: if the file cannot be loaded, the exception leaves with
    // acquired still false and there is no handle to free.
    if (!authority_file.empty()) impl_->credentials->authorities = load_authorities(authority_file);
    const SECURITY_STATUS status = acquire(impl_->credentials->handle);
    impl_->credentials->acquired = status == SEC_E_OK;
    if (status != SEC_E_OK) {
        throw RelayError("Không dùng được Schannel cho TLS tới proxy: " + schannel_error(status).message());
    }
}

TlsClientContext::~TlsClientContext() = default;

std::unique_ptr<ByteStream> TlsClientContext::wrap(asio::ip::tcp::socket socket, const std::string& host) {
    // Nothing is sent yet. handshake() has to succeed before the stream is read or written, as it
    // creates the context and fills in the record sizes that both depend on.
    return std::make_unique<SchannelStream>(std::move(socket), impl_->credentials, host);
}

void TlsClientContext::handshake(ByteStream& stream, std::function<void(const std::error_code&)> done) {
    // The cast is not checked, so the stream must be one that wrap() returned.
    static_cast<SchannelStream&>(stream).handshake(std::move(done));
}

}  // namespace korvane
