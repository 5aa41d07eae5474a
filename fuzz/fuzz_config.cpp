// Any bytes as the configuration file: loading never fails or crashes, and
// what it loaded survives a save and a second load unchanged.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/korvane_client.h"
#include "common/text.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_support.h"

using korvane_client::KorvaneClient;
namespace fuzzing = korvane::fuzzing;

namespace {

bool is_structured(const korvane::Json& value) { return value.is_object() || value.is_array(); }

std::size_t count_lines(const std::string& text) {
    // Starts at one because the last line has no newline after it.
    std::size_t lines = 1;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
}

}  // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::silence_standard_output();
    fuzzing::program_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Inputs share one process, so files left by the previous one must not affect this one.
    fuzzing::clear_program_folder();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    fuzzing::write_file(korvane_client::DEFAULT_CONFIG_FILE(), bytes);

    KorvaneClient loaded;
    loaded.load_config();
    FUZZ_CHECK(!loaded.api_base.ends_with('/'));
    // Trimming the token again must change nothing, or it would differ after the second load.
    FUZZ_CHECK(loaded.api_token == korvane::trim(loaded.api_token));

    loaded.save_config();
    const auto config = korvane_client::DEFAULT_CONFIG_FILE();
    struct stat info {};
    FUZZ_CHECK(stat(config.c_str(), &info) == 0);
    // The mask drops the file type bits; only the owner may read and write the saved file.
    FUZZ_CHECK((info.st_mode & 0777) == 0600);

    const std::string saved = fuzzing::read_file(config);
    FUZZ_CHECK(saved.starts_with("{\n  \"api_base\": "));
    FUZZ_CHECK(saved.ends_with("\n}"));
    // An object or array may spread over several lines, so the fixed count holds only when neither
    // value is one.
    if (!is_structured(loaded.order_id) && !is_structured(loaded.cookie)) {
        FUZZ_CHECK(count_lines(saved) == 6);
    }

    // The first load may log an error for arbitrary bytes. Removing the log makes the search below
    // see only what the second load wrote.
    std::filesystem::remove(korvane_client::LOG_FILE());
    KorvaneClient reread;
    reread.load_config();
    FUZZ_CHECK(fuzzing::read_file(korvane_client::LOG_FILE()).find("Load config error") == std::string::npos);
    FUZZ_CHECK(reread.api_base == loaded.api_base);
    FUZZ_CHECK(reread.api_token == loaded.api_token);
    FUZZ_CHECK(reread.order_id == loaded.order_id);
    FUZZ_CHECK(reread.cookie == loaded.cookie);
    return 0;
}
