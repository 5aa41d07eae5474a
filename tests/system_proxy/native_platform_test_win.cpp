// The Win32 layer on the real per-user registry and WinINet (run under Wine
// in a throwaway prefix). Each test puts the two values back as it found them.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/process_identity.h"
#include "system_proxy/direct_route_guard.h"
#include "system_proxy/guard_journal.h"
#include "system_proxy/native_platform_win.h"
#include "system_proxy/system_proxy_switch.h"
#include "tests/support/overlapping_calls.h"
#include "tests/support/temp_program_dir.h"

namespace korvane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Handed straight to the registry API by the helpers below, so the checks do not lean on the
// platform layer under test. It has to name the same key as kInternetSettingsKey, because some
// tests store through one and read through the other.
const wchar_t* const kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const std::string kServer = "http=10.0.0.5:3128;https=10.0.0.5:3128";

// A value as the registry API gives it back, type included.
struct Stored {
    // The type takes part in the comparison, so a REG_SZ and a REG_EXPAND_SZ with the same bytes
    // count as different.
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
    bool operator==(const Stored&) const = default;
};

// Lets a failed expectation show the type and bytes. The cast matters because BYTE is an unsigned
// char and would otherwise be printed as a character.
std::ostream& operator<<(std::ostream& out, const Stored& value) {
    out << "type " << value.type << ", " << value.bytes.size() << " bytes:";
    for (const BYTE b : value.bytes) out << ' ' << static_cast<int>(b);
    return out;
}

Stored dword(DWORD value) {
    Stored stored{REG_DWORD, std::vector<BYTE>(4)};
    // Copies the number in the machine's own byte order, which on Windows is little-endian:
    // dword(1) holds the bytes 1, 0, 0, 0.
    std::memcpy(stored.bytes.data(), &value, 4);
    return stored;
}

// REG_SZ with its terminating NUL, as RegSetValueExW is meant to be given it.
Stored sz(const std::wstring& text, DWORD type = REG_SZ) {
    // One extra character makes room for the NUL, which c_str() always supplies. With two-byte
    // wchar_t, "ab" takes 6 bytes and an empty string takes 2, so sz(L"") is not the same as a
    // value with no bytes.
    Stored stored{type, std::vector<BYTE>((text.size() + 1) * sizeof(wchar_t))};
    std::memcpy(stored.bytes.data(), text.c_str(), stored.bytes.size());
    return stored;
}

// Widens byte by byte without decoding, so it is right for ASCII only. Text such as "việt" has to
// be given as a wide literal instead.
std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Holds an open handle to kKey for one helper call and closes it on scope exit, including the
// early returns in stored() and store(). It opens the key but does not create it.
class RegistryKey {
public:
    explicit RegistryKey(REGSAM access) {
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, access, &key_), ERROR_SUCCESS);
    }
    ~RegistryKey() { RegCloseKey(key_); }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

std::optional<Stored> stored(const wchar_t* name) {
    RegistryKey key(KEY_READ);
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes no buffer and only asks for type and size. A missing value becomes
    // nullopt, which keeps it apart from a value that exists with zero bytes.
    if (RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &size) == ERROR_FILE_NOT_FOUND)
        return std::nullopt;
    Stored value{type, std::vector<BYTE>(size)};
    EXPECT_EQ(RegQueryValueExW(key.get(), name, nullptr, &type, value.bytes.data(), &size), ERROR_SUCCESS);
    // The second query writes the number of bytes it delivered back into size, so the vector is
    // cut to exactly that.
    value.bytes.resize(size);
    return value;
}

void store(const wchar_t* name, const std::optional<Stored>& value) {
    RegistryKey key(KEY_SET_VALUE);
    // An empty optional means the value must be absent. Deleting one that is already gone is
    // accepted, so a test can ask for absence without knowing the earlier state.
    if (!value) {
        const LSTATUS status = RegDeleteValueW(key.get(), name);
        EXPECT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << status;
        return;
    }
    // Type and bytes go in exactly as given, which lets tests store strings without a NUL or other
    // unusual values.
    EXPECT_EQ(RegSetValueExW(key.get(), name, 0, value->type, value->bytes.data(),
                             static_cast<DWORD>(value->bytes.size())),
              ERROR_SUCCESS);
}

class NativePlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_enable_ = stored(L"ProxyEnable");
        saved_server_ = stored(L"ProxyServer");
    }
    // GoogleTest runs this even when an ASSERT_ has left the test body early, so a failed test
    // does not leave its proxy values in the user's registry.
    void TearDown() override {
        store(L"ProxyEnable", saved_enable_);
        store(L"ProxyServer", saved_server_);
    }

    testing::TempProgramDir dir;
    // Initialised from dir, so it must stay declared after it.
    std::filesystem::path journal = dir.file("korvane_proxy_restore.json");
    std::vector<std::string> log;
    // Captures the fixture itself, so whatever holds this callback must not call it after the
    // fixture is gone. The tests keep their guards and switches as locals for that reason.
    LogLine collect = [this](std::string_view line) { log.emplace_back(line); };

private:
    // Empty when the value did not exist before the test; TearDown then deletes it rather than
    // writing a blank one.
    std::optional<Stored> saved_enable_;
    std::optional<Stored> saved_server_;
};

TEST_F(NativePlatformTest, SwitchingOnAndOffWritesTheRealKeyWithItsTypes) {
    store(L"ProxyServer", sz(L"http=old:1;https=old:1"));
    SystemProxySwitch proxy_switch(make_native_platform(), collect);

    proxy_switch.set_system_proxy("10.0.0.5", 3128);
    EXPECT_EQ(stored(L"ProxyEnable"), dword(1));
    EXPECT_EQ(stored(L"ProxyServer"), sz(wide(kServer)));

    // Text goes to the registry as UTF-16.
    proxy_switch.set_system_proxy("prøxy.việt", 8080);
    EXPECT_EQ(stored(L"ProxyServer"), sz(L"http=pr\u00f8xy.vi\u1ec7t:8080;https=pr\u00f8xy.vi\u1ec7t:8080"));

    proxy_switch.clear_system_proxy();
    EXPECT_EQ(stored(L"ProxyEnable"), dword(0));
    // Clearing only sets ProxyEnable to 0; the server text stays as the last switch wrote it.
    EXPECT_EQ(stored(L"ProxyServer"), sz(L"http=pr\u00f8xy.vi\u1ec7t:8080;https=pr\u00f8xy.vi\u1ec7t:8080"));

    // WinINet was reached: no warning.
    EXPECT_THAT(log, IsEmpty());
}

TEST_F(NativePlatformTest, GuardSwitchesTheRealKeyOffForTheCallAndRestoresIt) {
    store(L"ProxyEnable", dword(1));
    store(L"ProxyServer", sz(wide(kServer)));
    DirectRouteGuard guard(make_native_platform(), collect, {journal, {}});
    std::optional<Stored> enable_during, server_during;
    std::optional<GuardJournal> journal_during;

    // The callback runs while the proxy is switched off, so it takes snapshots that are checked
    // after the call. Its return value has to come through run() unchanged.
    const std::string result = guard.run([&] {
        enable_during = stored(L"ProxyEnable");
        server_during = stored(L"ProxyServer");
        journal_during = read_journal(journal);
        return std::string("answer");
    });

    EXPECT_EQ(result, "answer");
    EXPECT_EQ(enable_during, dword(0));
    // During the call the server is an empty string with its NUL, not a deleted value.
    EXPECT_EQ(server_during, sz(L""));
    // The journal holds the setting from before the call, with ProxyEnable as a 64-bit number, and
    // the identity of the process that owns it. It exists only while the call lasts.
    EXPECT_EQ(journal_during, (GuardJournal{{std::uint64_t{1}, kServer}, current_process()}));
    EXPECT_EQ(stored(L"ProxyEnable"), dword(1));
    EXPECT_EQ(stored(L"ProxyServer"), sz(wide(kServer)));
    EXPECT_THAT(log, ElementsAre("Temporarily disabling system proxy for API call...",
                                 "Restoring previous system proxy after API call."));
    EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST_F(NativePlatformTest, AUseBetweenOverlappingCallsIsWhatTheLastCallPutsBack) {
    store(L"ProxyEnable", dword(1));
    store(L"ProxyServer", sz(wide(kServer)));
    const auto platform = make_native_platform();
    const auto guard = std::make_shared<DirectRouteGuard>(platform, collect, GuardJournalFiles{journal, {}});
    std::vector<std::string> app_log;
    // The switch gets the same guard that the calls run under; that is how it learns that a call
    // is in progress and defers its write.
    SystemProxySwitch proxy_switch(
        platform, [&](std::string_view line) { app_log.emplace_back(line); }, guard);
    const std::string used = "http=192.0.2.9:8080;https=192.0.2.9:8080";
    {
        // Two calls are open at once until the block ends. The proxy may come back only when the
        // last of them has finished.
        testing::OverlappingCalls calls(*guard, 2);
        proxy_switch.set_system_proxy("192.0.2.9", 8080);

        EXPECT_EQ(stored(L"ProxyEnable"), dword(0));
        EXPECT_EQ(stored(L"ProxyServer"), sz(L""));
        // The new setting replaces kServer in the journal while the registry stays off, so a
        // restore from the journal would also bring back the newer choice.
        EXPECT_EQ(read_journal(journal), (GuardJournal{{std::uint64_t{1}, used}, current_process()}));
        calls.end(0);
        // One call is still running, so ending the first must not switch the proxy on.
        EXPECT_EQ(stored(L"ProxyEnable"), dword(0));
    }
    EXPECT_EQ(stored(L"ProxyEnable"), dword(1));
    EXPECT_EQ(stored(L"ProxyServer"), sz(wide(used)));
    // Two overlapping calls give one disabling line and one restoring line. The deferral is
    // reported through the guard's log, which is why app_log stays empty.
    EXPECT_THAT(log, ElementsAre("Temporarily disabling system proxy for API call...",
                                 "System proxy switch deferred until the API call ends: ProxyEnable=1, "
                                 "ProxyServer=" +
                                     used,
                                 "Restoring previous system proxy after API call."));
    EXPECT_THAT(app_log, IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST_F(NativePlatformTest, GuardLeavesDeletedValuesAsDwordZeroAndEmptyString) {
    store(L"ProxyEnable", std::nullopt);
    store(L"ProxyServer", std::nullopt);
    DirectRouteGuard guard(make_native_platform(), collect, {journal, {}});

    guard.run([] {});

    // Missing values are read as off and empty and are written back in that form, so the guard
    // does not delete them again.
    EXPECT_EQ(stored(L"ProxyEnable"), dword(0));
    EXPECT_EQ(stored(L"ProxyServer"), sz(L""));
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(NativePlatformTest, GuardWritesBackAsDwordAndStringWhateverTheTypesWere) {
    // Text with spaces around the digit is still understood as 1 and comes back as a DWORD.
    store(L"ProxyEnable", sz(L" 1 "));
    store(L"ProxyServer", sz(wide(kServer), REG_EXPAND_SZ));
    DirectRouteGuard guard(make_native_platform(), collect, {journal, {}});

    guard.run([] {});

    EXPECT_EQ(stored(L"ProxyEnable"), dword(1));
    // sz() defaults to REG_SZ, so this also checks that REG_EXPAND_SZ is not kept.
    EXPECT_EQ(stored(L"ProxyServer"), sz(wide(kServer)));
}

TEST_F(NativePlatformTest, GuardPutsBackWhatAKilledCallLeftSwitchedOff) {
    // The state the registry has in the middle of a guarded call: disabled, with an empty server.
    store(L"ProxyEnable", dword(0));
    store(L"ProxyServer", sz(L""));
    // Written by a process that has ended since: this one's id under
    // another start time.
    ProcessIdentity ended = current_process();
    ++ended.started;
    testing::write_file(journal, journal_text({std::uint64_t{1}, kServer}, ended));
    DirectRouteGuard guard(make_native_platform(), collect, {journal, {}});

    // Recovery works without a guarded call: it writes the journal's setting back, logs one line
    // and removes the journal.
    guard.recover_interrupted_call();

    EXPECT_EQ(stored(L"ProxyEnable"), dword(1));
    EXPECT_EQ(stored(L"ProxyServer"), sz(wide(kServer)));
    EXPECT_THAT(log, ElementsAre("Restoring system proxy left switched off by an interrupted API call."));
    EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST_F(NativePlatformTest, AProgramFolderThatCannotBeWrittenKeepsTheJournalInThePerUserFolder) {
    store(L"ProxyEnable", dword(1));
    store(L"ProxyServer", sz(wide(kServer)));
    // A folder that cannot hold files (under Wine every folder is writable
    // to its owner, so a missing one stands in for Program Files).
    const GuardJournalFiles files{dir.file("Program Files") / "Korvane" / "korvane_proxy_restore.json",
                                  dir.user_state_dir_path() / "korvane_proxy_restore.json"};
    DirectRouteGuard guard(make_native_platform(), collect, files);
    std::optional<GuardJournal> kept;

    // The journal is read inside the call because it is gone once run() returns.
    guard.run([&] { kept = read_journal(files.per_user); });

    // Has to be an ASSERT_, since the next line dereferences the optional.
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->saved, (SavedProxySetting{std::uint64_t{1}, kServer}));
    EXPECT_EQ(stored(L"ProxyEnable"), dword(1));
    EXPECT_EQ(stored(L"ProxyServer"), sz(wide(kServer)));
    EXPECT_FALSE(std::filesystem::exists(files.per_user));
    EXPECT_THAT(log, ElementsAre("Temporarily disabling system proxy for API call...",
                                 "Restoring previous system proxy after API call."));
}

TEST_F(NativePlatformTest, ValuesAreReadAsStoredAndMissingIsToldApart) {
    struct Case {
        const char* why;
        std::optional<Stored> stored;
        std::optional<RegistryValue> read;
    };
    // The QWORD bytes are little-endian: 1 in the low half and 1 in the high half give
    // 0x100000001. Strings lose their final NUL if they have one, %TEMP% stays unexpanded, and
    // types that are neither number nor string come back raw with their type. The long string
    // takes 10002 bytes.
    const Case cases[] = {
        {"missing", std::nullopt, std::nullopt},
        {"REG_DWORD", dword(4294967295u), RegistryValue(std::uint64_t{4294967295u})},
        {"REG_QWORD", Stored{REG_QWORD, {1, 0, 0, 0, 1, 0, 0, 0}}, RegistryValue(std::uint64_t{0x100000001})},
        {"REG_SZ", sz(L"Vi\u1ec7t"), RegistryValue(std::string("Việt"))},
        {"REG_SZ without its NUL", Stored{REG_SZ, {'a', 0, 'b', 0}}, RegistryValue(std::string("ab"))},
        {"empty REG_SZ", Stored{REG_SZ, {}}, RegistryValue(std::string())},
        {"REG_EXPAND_SZ", sz(L"%TEMP%", REG_EXPAND_SZ), RegistryValue(std::string("%TEMP%"))},
        {"REG_BINARY", Stored{REG_BINARY, {1, 2, 3}}, RegistryValue(RawRegistryValue{REG_BINARY, {1, 2, 3}})},
        {"REG_MULTI_SZ", Stored{REG_MULTI_SZ, {'a', 0, 0, 0, 0, 0}},
         RegistryValue(RawRegistryValue{REG_MULTI_SZ, {'a', 0, 0, 0, 0, 0}})},
        {"long REG_SZ", sz(std::wstring(5000, L'x')), RegistryValue(std::string(5000, 'x'))},
    };
    const auto platform = make_native_platform();
    for (const auto& c : cases) {
        // Every type is stored under ProxyServer, whatever it holds, because the fixture puts that
        // value back afterwards.
        store(L"ProxyServer", c.stored);
        const auto key = platform->open_key(kInternetSettingsKey, KeyAccess::Read);
        EXPECT_EQ(platform->read_value(key, "ProxyServer"), c.read) << c.why;
        platform->close_key(key);
    }
}

TEST_F(NativePlatformTest, FailuresCarryTheWindowsTextAndCode) {
    const auto platform = make_native_platform();
    try {
        platform->open_key("Software\\Korvane\\NoSuchKey", KeyAccess::SetValue);
        ADD_FAILURE() << "a missing key was opened";
    } catch (const SystemProxyError& error) {
        EXPECT_THAT(error.what(), StartsWith("cannot open HKEY_CURRENT_USER\\Software\\Korvane\\NoSuchKey for "
                                             "setting values: "));
        EXPECT_THAT(error.what(), HasSubstr("(error 2)"));
    }
    HKEY created = nullptr;
    // Error 2 means not found. This checks that the failed open, though asked for write access,
    // did not create the key on the way.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Korvane", 0, KEY_READ, &created), ERROR_FILE_NOT_FOUND);

    // A key opened for setting values only cannot be read, and one opened for
    // reading cannot be written.
    const auto write_only = platform->open_key(kInternetSettingsKey, KeyAccess::SetValue);
    // Error 5 is access denied. The open itself succeeds; the refusal comes from the access rights
    // the handle was opened with.
    EXPECT_THAT([&] { platform->read_value(write_only, "ProxyEnable"); },
                ::testing::ThrowsMessage<SystemProxyError>(
                    ::testing::AllOf(StartsWith("cannot read ProxyEnable: "), HasSubstr("(error 5)"))));
    platform->close_key(write_only);
    const auto read_only = platform->open_key(kInternetSettingsKey, KeyAccess::Read);
    EXPECT_THAT([&] { platform->set_dword(read_only, "ProxyEnable", 1); },
                ::testing::ThrowsMessage<SystemProxyError>(
                    ::testing::AllOf(StartsWith("cannot set ProxyEnable: "), HasSubstr("(error 5)"))));
    platform->close_key(read_only);
}

TEST_F(NativePlatformTest, MissingWininetOnlyWarnsAndTheValuesAreWritten) {
    const auto platform = make_win32_platform(L"korvane-no-such-wininet.dll");
    SystemProxySwitch proxy_switch(platform, collect);

    proxy_switch.set_system_proxy("10.0.0.5", 3128);
    proxy_switch.clear_system_proxy();

    // The registry ends as it would with WinINet present: the missing library costs one warning
    // per operation and neither call throws.
    EXPECT_EQ(stored(L"ProxyEnable"), dword(0));
    EXPECT_EQ(stored(L"ProxyServer"), sz(wide(kServer)));
    // Stops the test here if a line is missing, because log[0] and log[1] are indexed next.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_THAT(log[0],
                StartsWith("[WARN] InternetSetOption enable failed: cannot load korvane-no-such-wininet.dll: "));
    // Error 126 is the Windows code for a module that could not be found.
    EXPECT_THAT(log[0], HasSubstr("(error 126)"));
    EXPECT_THAT(log[1], StartsWith("[WARN] InternetSetOption disable failed: cannot load "));
}

}  // namespace
}  // namespace korvane
