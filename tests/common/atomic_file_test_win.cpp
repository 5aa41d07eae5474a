// The Windows side of the atomic file: the file is private to the current
// user from the moment it exists (a protected DACL with one entry).
#include <string>
#include <system_error>
#include <vector>

#include <windows.h>
#include <aclapi.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/atomic_file.h"
#include "common/windows_error.h"
#include "tests/support/temp_program_dir.h"

namespace korvane {
namespace {

using testing::TempProgramDir;

std::vector<unsigned char> current_user_sid() {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, user.data(), size, &size));
    CloseHandle(token);
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    const auto* bytes = static_cast<const unsigned char*>(sid);
    return std::vector<unsigned char>(bytes, bytes + GetLengthSid(sid));
}

bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

struct Access {
    bool dacl_protected = false;
    std::size_t entries = 0;
    bool user_has_full_access = false;
    // Allow entries for anyone but the current user and the system account.
    std::size_t others = 0;
};

Access access_of(const std::filesystem::path& file) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_EQ(GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &dacl, nullptr, &descriptor),
              ERROR_SUCCESS);
    Access access;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    EXPECT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    access.dacl_protected = (control & SE_DACL_PROTECTED) != 0;
    const auto user = current_user_sid();
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        EXPECT_TRUE(GetAce(dacl, i, &ace));
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        ++access.entries;
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        const auto* bytes = static_cast<const unsigned char*>(sid);
        if (std::vector<unsigned char>(bytes, bytes + GetLengthSid(sid)) == user) {
            access.user_has_full_access = (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
        } else if (!IsWellKnownSid(sid, WinLocalSystemSid)) {
            ++access.others;
        }
    }
    LocalFree(descriptor);
    return access;
}

TEST(AtomicFileWindows, ReplacedFileIsForTheCurrentUserAlone) {
    TempProgramDir dir;
    const auto target = dir.file("korvane_config.json");
    testing::write_file(target, "old content that is longer");
    // The check below can fail: an ordinary file is open to others.
    EXPECT_GT(access_of(target).others, 0u);

    write_file_atomically(target, "new");

    EXPECT_EQ(testing::read_file(target), "new");
    const Access access = access_of(target);
    EXPECT_TRUE(access.user_has_full_access);
    EXPECT_EQ(access.others, 0u);
    if (!running_under_wine()) {
        // Wine keeps no access lists of its own: it maps them to Unix mode
        // bits and back, adding the system account. Windows keeps ours.
        EXPECT_TRUE(access.dacl_protected);
        EXPECT_EQ(access.entries, 1u);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AtomicFileWindows, FailureCarriesTheWindowsTextAndCode) {
    TempProgramDir dir;
    const auto target = dir.file("no-such-folder") / "korvane_config.json";
    try {
        write_file_atomically(target, "new");
        FAIL() << "expected a failure";
    } catch (const std::system_error& error) {
        EXPECT_EQ(&error.code().category(), &windows_category());
        EXPECT_EQ(error.code().value(), ERROR_PATH_NOT_FOUND);
        EXPECT_THAT(error.what(), ::testing::HasSubstr("korvane_config.json"));
        EXPECT_THAT(error.what(), ::testing::HasSubstr("(error 3)"));
    }
}

// Another program holding the target open without sharing its deletion
// (an antivirus scanner looking at the file that just changed).
HANDLE hold_open(const std::filesystem::path& file) {
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    return handle;
}

TEST(AtomicFileWindows, WaitsOutAMomentaryHoldOnTheTargetAndThenReplacesIt) {
    TempProgramDir dir;
    const auto target = dir.file("korvane_config.json");
    testing::write_file(target, "old");
    const HANDLE held = hold_open(target);
    // The other program lets go once the replacement has met its hold.
    int held_tries = 0;
    set_replace_retry_hook([&] {
        if (++held_tries == 1) CloseHandle(held);
    });

    write_file_atomically(target, "new");
    set_replace_retry_hook({});

    EXPECT_EQ(held_tries, 1);
    EXPECT_EQ(testing::read_file(target), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AtomicFileWindows, AHoldThatLastsFailsWithItsReasonAndKeepsTheOldFile) {
    TempProgramDir dir;
    const auto target = dir.file("korvane_config.json");
    testing::write_file(target, "old");
    const HANDLE held = hold_open(target);
    int held_tries = 0;
    set_replace_retry_hook([&] { ++held_tries; });

    try {
        write_file_atomically(target, "new");
        ADD_FAILURE() << "replaced a file another program holds";
    } catch (const std::system_error& error) {
        EXPECT_EQ(&error.code().category(), &windows_category());
        EXPECT_THAT(error.code().value(), ::testing::AnyOf(ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED))
            << error.what();
        EXPECT_THAT(error.what(), ::testing::HasSubstr("không thay được"));
    }
    set_replace_retry_hook({});
    // Tried again and again, about 2 s in all, before giving up.
    EXPECT_EQ(held_tries, 9);
    CloseHandle(held);
    EXPECT_EQ(testing::read_file(target), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace korvane
