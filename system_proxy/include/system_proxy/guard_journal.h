#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_value.h"
#include "common/process_identity.h"
#include "system_proxy/platform.h"

namespace korvane {

// The two values the direct route guard found before switching the system
// proxy off, taken as stored.
struct SavedProxySetting {
    RegistryValue enable;
    RegistryValue server;
    bool operator==(const SavedProxySetting&) const = default;
};

// The journal keeps the saved setting on disk for the length of one guarded
// call, so that a program killed meanwhile can put it back at the next start.
// It names the process that wrote it, so that the start of a second copy of
// the program never undoes a call that the first is still making.
struct GuardJournal {
    SavedProxySetting saved;
    // Absent in a journal of the first format, which named no process.
    std::optional<ProcessIdentity> writer;
    bool operator==(const GuardJournal&) const = default;
};

// A registry value in a journal as stored: {"number": n}, {"text": "..."}
// or {"type": t, "bytes": "hex"}; nothing for JSON that is none of these.
Json registry_value_json(const RegistryValue& value);
std::optional<RegistryValue> registry_value_from_json(const Json& json);

std::string journal_text(const SavedProxySetting& saved, const ProcessIdentity& writer);

// Gives nothing for a text that is not a journal of this program.
std::optional<GuardJournal> parse_journal(std::string_view text);

// Reads and parses the file; nothing when it is missing, unreadable or not
// a journal.
std::optional<GuardJournal> read_journal(const std::filesystem::path& file);

}  // namespace korvane
