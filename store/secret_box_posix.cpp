#include "secret_box.h"

namespace korvane_pc::store_detail {

namespace {

// The file is the current user's alone (0600, as korvane_config.json is).
class KeptAsTheyAre final : public SecretBox {
public:
    bool sealing() const override { return false; }
    std::string protected_key() const override { return {}; }
    std::string seal(std::string_view plain) const override { return std::string(plain); }
    // A value sealed on Windows (a file carried over) has no key here.
    std::optional<std::string> open(std::string_view) const override { return std::nullopt; }
};

}  // namespace

OpenedBox open_secret_box(std::string_view) { return {std::make_unique<KeptAsTheyAre>(), false, {}}; }

}  // namespace korvane_pc::store_detail
