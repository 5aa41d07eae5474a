#include "secret_box.h"

#include <cstdio>
#include <string>
#include <system_error>

#include <windows.h>
#include <bcrypt.h>
#include <dpapi.h>

#include "common/windows_error.h"

namespace korvane_pc::store_detail {

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
// A sealed value: this version byte, the nonce, the tag, the cipher text.
constexpr char kVersion = 1;
constexpr std::size_t kOverhead = 1 + kNonceBytes + kTagBytes;

[[noreturn]] void fail_status(NTSTATUS status, const char* what) {
    // An NTSTATUS is not a Win32 error code; the hexadecimal form says it.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(status));
    throw std::system_error(std::make_error_code(std::errc::io_error), std::string(what) + " (" + text + ")");
}

void check(NTSTATUS status, const char* what) {
    if (!BCRYPT_SUCCESS(status)) fail_status(status, what);
}

void random_bytes(unsigned char* bytes, std::size_t size) {
    check(BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG),
          "BCryptGenRandom");
}

// A DPAPI blob that frees its buffer.
struct LocalBlob {
    DATA_BLOB blob{};
    ~LocalBlob() { LocalFree(blob.pbData); }
    std::string bytes() const { return {reinterpret_cast<const char*>(blob.pbData), blob.cbData}; }
};

DATA_BLOB in_blob(std::string_view bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};  // DPAPI only reads it
}

// The current user's scope; never a prompt.
std::string protect(std::string_view key) {
    DATA_BLOB plain = in_blob(key);
    LocalBlob out;
    if (!CryptProtectData(&plain, L"Korvane PC Client table", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out.blob)) {
        throw std::system_error(static_cast<int>(GetLastError()), korvane::windows_category(), "CryptProtectData");
    }
    return out.bytes();
}

std::optional<std::string> unprotect(std::string_view stored) {
    DATA_BLOB sealed = in_blob(stored);
    LocalBlob out;
    if (!CryptUnprotectData(&sealed, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
        return std::nullopt;
    }
    std::string key = out.bytes();
    SecureZeroMemory(out.blob.pbData, out.blob.cbData);
    if (key.size() != kKeyBytes) return std::nullopt;
    return key;
}

// The nonce and tag of one value, as BCrypt takes them.
BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO gcm_info(unsigned char* nonce, unsigned char* tag) {
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = nonce;
    info.cbNonce = kNonceBytes;
    info.pbTag = tag;
    info.cbTag = kTagBytes;
    return info;
}

class AesGcmBox final : public SecretBox {
public:
    AesGcmBox(const std::string& key, std::string protected_key) : protected_key_(std::move(protected_key)) {
        check(BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_AES_ALGORITHM, nullptr, 0),
              "BCryptOpenAlgorithmProvider");
        const auto mode = reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM));
        const NTSTATUS status = BCryptSetProperty(algorithm_, BCRYPT_CHAINING_MODE, mode,
                                                  static_cast<ULONG>(sizeof(BCRYPT_CHAIN_MODE_GCM)), 0);
        if (BCRYPT_SUCCESS(status)) {
            const NTSTATUS made = BCryptGenerateSymmetricKey(
                algorithm_, &key_, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())),
                static_cast<ULONG>(key.size()), 0);
            if (BCRYPT_SUCCESS(made)) return;
            BCryptCloseAlgorithmProvider(algorithm_, 0);
            fail_status(made, "BCryptGenerateSymmetricKey");
        }
        BCryptCloseAlgorithmProvider(algorithm_, 0);
        fail_status(status, "BCryptSetProperty(GCM)");
    }
    ~AesGcmBox() override {
        BCryptDestroyKey(key_);
        BCryptCloseAlgorithmProvider(algorithm_, 0);
    }
    AesGcmBox(const AesGcmBox&) = delete;
    AesGcmBox& operator=(const AesGcmBox&) = delete;

    bool sealing() const override { return true; }
    std::string protected_key() const override { return protected_key_; }

    std::string seal(std::string_view plain) const override {
        std::string sealed(kOverhead + plain.size(), '\0');
        auto* out = reinterpret_cast<unsigned char*>(sealed.data());
        out[0] = kVersion;
        unsigned char* nonce = out + 1;
        unsigned char* tag = nonce + kNonceBytes;
        random_bytes(nonce, kNonceBytes);
        BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = gcm_info(nonce, tag);
        ULONG written = 0;
        check(BCryptEncrypt(key_, reinterpret_cast<PUCHAR>(const_cast<char*>(plain.data())),
                            static_cast<ULONG>(plain.size()), &info, nullptr, 0, tag + kTagBytes,
                            static_cast<ULONG>(plain.size()), &written, 0),
              "BCryptEncrypt");
        return sealed;
    }

    std::optional<std::string> open(std::string_view sealed) const override {
        if (sealed.size() < kOverhead || sealed[0] != kVersion) return std::nullopt;
        auto* in = reinterpret_cast<unsigned char*>(const_cast<char*>(sealed.data()));
        unsigned char* nonce = in + 1;
        unsigned char* tag = nonce + kNonceBytes;
        const std::size_t size = sealed.size() - kOverhead;
        std::string plain(size, '\0');
        BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = gcm_info(nonce, tag);
        ULONG written = 0;
        // BCrypt only reads the input and the tag when decrypting.
        const NTSTATUS status =
            BCryptDecrypt(key_, tag + kTagBytes, static_cast<ULONG>(size), &info, nullptr, 0,
                          reinterpret_cast<PUCHAR>(plain.data()), static_cast<ULONG>(size), &written, 0);
        if (!BCRYPT_SUCCESS(status)) return std::nullopt;
        return plain;
    }

private:
    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
    BCRYPT_KEY_HANDLE key_ = nullptr;
    std::string protected_key_;
};

}  // namespace

OpenedBox open_secret_box(std::string_view stored_key) {
    OpenedBox opened;
    std::optional<std::string> key;
    if (!stored_key.empty()) {
        key = unprotect(stored_key);
        opened.key_lost = !key.has_value();
    }
    std::string protected_key(stored_key);
    if (!key) {
        key = std::string(kKeyBytes, '\0');
        random_bytes(reinterpret_cast<unsigned char*>(key->data()), kKeyBytes);
        protected_key = protect(*key);
        opened.key_to_store = protected_key;
    }
    opened.box = std::make_unique<AesGcmBox>(*key, std::move(protected_key));
    SecureZeroMemory(key->data(), key->size());
    return opened;
}

}  // namespace korvane_pc::store_detail
