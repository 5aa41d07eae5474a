#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvane_pc::store_detail {

// Keeps passwords (and the window's own values, which may hold a pasted
// list) out of the file in the clear where the platform can. On Windows a
// random data key, protected once with DPAPI for the current user, seals
// each value with AES-256-GCM: one DPAPI call per start instead of one per
// password, which 100,000 rows would make slow. Elsewhere values are kept as
// they are, in a file only the current user may read.
class SecretBox {
public:
    virtual ~SecretBox() = default;

    // Whether seal() is used: false where values are kept as they are.
    virtual bool sealing() const = 0;
    // The protected data key to keep in the file; empty when none.
    virtual std::string protected_key() const = 0;
    virtual std::string seal(std::string_view plain) const = 0;
    // Nothing when the value cannot be unsealed (another key, or damaged).
    virtual std::optional<std::string> open(std::string_view sealed) const = 0;
};

struct OpenedBox {
    std::unique_ptr<SecretBox> box;
    // The stored key could not be unprotected, so a new one was made: the
    // values sealed with the old one cannot be read.
    bool key_lost = false;
    // A new protected key to keep in the file; empty when unchanged.
    std::string key_to_store;
};

// With the protected key the file holds (empty when it holds none). Throws
// std::system_error when the platform's cryptography cannot be used.
OpenedBox open_secret_box(std::string_view stored_key);

}  // namespace korvane_pc::store_detail
