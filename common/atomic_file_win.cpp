#include "common/atomic_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <windows.h>

#include "common/path_text.h"
#include "common/windows_error.h"

namespace korvane {

namespace {

[[noreturn]] void fail(DWORD error, const std::string& what, const std::filesystem::path& path) {
    throw std::system_error(static_cast<int>(error), windows_category(), what + " " + path_to_utf8(path));
}

// Owns one Windows handle and closes it once: close() resets the member, so a later close() or the
// destructor does nothing. Code that must know whether closing worked calls close() itself, since
// the destructor drops the result.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle_; }
    bool close() {
        if (handle_ == INVALID_HANDLE_VALUE || handle_ == nullptr) return true;
        const bool closed = CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

// A security descriptor whose DACL grants the current user alone full
// access and inherits nothing from the folder, so the file is private from
// the moment it exists.
class OwnerOnlySecurity {
public:
    OwnerOnlySecurity() {
        HANDLE raw_token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token))
            throw_last("không đọc được tài khoản hiện tại");
        Handle token(raw_token);
        DWORD size = 0;
        GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
        user_.resize(size);
        if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user_.data(), size, &size)) {
            throw_last("không đọc được tài khoản hiện tại");
        }
        PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;

        acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
        auto* acl = reinterpret_cast<PACL>(acl_.data());
        if (!InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
            !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
            !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
            !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
            throw_last("không lập được danh sách quyền chỉ cho chủ file");
        }
        attributes_.nLength = sizeof(attributes_);
        attributes_.lpSecurityDescriptor = &descriptor_;
        attributes_.bInheritHandle = FALSE;
    }

    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

private:
    [[noreturn]] static void throw_last(const std::string& what) {
        throw std::system_error(static_cast<int>(GetLastError()), windows_category(), what);
    }

    std::vector<unsigned char> user_;
    // descriptor_ points into this buffer and attributes_ points to descriptor_, so a copied
    // object would still refer to the one it was copied from.
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

// The process id keeps programs apart and the counter keeps calls within one process apart, even
// in the same tick. The result looks like name.tmp-4120-88000-0.
std::wstring temporary_name(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    return target.native() + L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++);
}

std::function<void()>& replace_retry_hook() {
    static std::function<void()> hook;
    return hook;
}

// Another program (an antivirus scanner, a backup tool or search indexer,
// a reader of the file) may hold the target open for a moment, and then the
// rename fails with a sharing violation or access denied. Such a hold is
// brief: tries with pauses doubling from 10 ms up to half a second, about
// 2 s in all, before the failure goes to the caller.
DWORD replace_file(const std::wstring& from, const std::filesystem::path& to) {
    using std::chrono::milliseconds;
    constexpr milliseconds kLongestPause{500};
    constexpr milliseconds kAllPauses{2000};
    milliseconds pause{10};
    milliseconds paused{0};
    for (;;) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return ERROR_SUCCESS;
        }
        const DWORD error = GetLastError();
        const bool held =
            error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
        // The pauses run 10, 20, 40, 80, 160 and 320 ms, then 500 ms three times. After these
        // nine, paused is 2130, so a tenth failed try is the last.
        if (!held || paused >= kAllPauses) return error;
        if (const auto& hook = replace_retry_hook()) hook();
        std::this_thread::sleep_for(pause);
        paused += pause;
        pause = std::min(pause * 2, kLongestPause);
    }
}

}  // namespace

void set_replace_retry_hook(std::function<void()> hook) { replace_retry_hook() = std::move(hook); }

void write_file_atomically(const std::filesystem::path& target, std::string_view content) {
    OwnerOnlySecurity security;

    std::wstring temp;
    HANDLE raw = INVALID_HANDLE_VALUE;
    for (int attempt = 0; raw == INVALID_HANDLE_VALUE; ++attempt) {
        temp = temporary_name(target);
        raw = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, security.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
        if (raw == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt == 9)) {
            fail(GetLastError(), "không tạo được file tạm cạnh", target);
        }
    }
    Handle file(raw);

    const auto abandon = [&](DWORD error, const std::string& what) {
        file.close();
        DeleteFileW(temp.c_str());
        fail(error, what, target);
    };

    std::size_t written = 0;
    while (written < content.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - written, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(file.get(), content.data() + written, chunk, &n, nullptr)) {
            abandon(GetLastError(), "không ghi được");
        }
        written += n;
    }
    if (!FlushFileBuffers(file.get())) abandon(GetLastError(), "không ghi được xuống đĩa");
    if (!file.close()) abandon(GetLastError(), "không đóng được");
    if (const DWORD error = replace_file(temp, target); error != ERROR_SUCCESS) {
        DeleteFileW(temp.c_str());
        fail(error, "không thay được", target);
    }
}

}  // namespace korvane
