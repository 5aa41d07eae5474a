#include <windows.h>

#include "common/path_text.h"
#include "common/process_identity.h"
#include "common/text.h"
#include "common/windows_error.h"
#include "relay/upstream.h"
#include "relay/watchdog.h"

namespace korvane {

namespace {

std::wstring wide(std::string_view utf8) {
    const std::u16string utf16 = to_utf16(utf8);
    return std::wstring(utf16.begin(), utf16.end());
}

// One argument as CommandLineToArgvW reads it back: quoted, with the
// backslashes before a quote (and at the end) doubled.
void append_quoted(std::wstring& line, const std::wstring& argument) {
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

[[noreturn]] void fail(DWORD code) {
    throw RelayError("Không mở được watchdog: " + windows_category().message(static_cast<int>(code)));
}

}  // namespace

struct Watchdog::Impl {
    HANDLE released = nullptr;
    HANDLE process = nullptr;
    std::optional<int> status;
};

std::unique_ptr<Watchdog> Watchdog::start(const WatchdogOptions& options) {
    auto impl = std::make_unique<Impl>();
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    impl->released = CreateEventW(&inherited, TRUE, FALSE, nullptr);
    if (impl->released == nullptr) fail(GetLastError());

    const ProcessIdentity self = current_process();
    const WatchdogArguments arguments{self.id,
                                      self.started,
                                      options.relay_port,
                                      reinterpret_cast<std::uintptr_t>(impl->released),
                                      options.handback_journal,
                                      options.guard_journal,
                                      options.log_file};
    const std::wstring program = options.program.wstring();
    std::wstring line;
    append_quoted(line, program);
    for (const std::string& argument : watchdog_command_line(arguments)) {
        line += L' ';
        append_quoted(line, wide(argument));
    }

    // Only the event is handed down, nothing else the program holds.
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        const DWORD error = GetLastError();
        CloseHandle(impl->released);
        fail(error);
    }
    HANDLE handed[1] = {impl->released};
    UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed, sizeof handed, nullptr,
                              nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION started{};
    const BOOL made = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                     EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW, nullptr, nullptr,
                                     &startup.StartupInfo, &started);
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    if (!made) {
        CloseHandle(impl->released);
        fail(error);
    }
    CloseHandle(started.hThread);
    impl->process = started.hProcess;
    return std::unique_ptr<Watchdog>(new Watchdog(std::move(impl)));
}

Watchdog::Watchdog(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Watchdog::~Watchdog() {
    if (impl_->released != nullptr) CloseHandle(impl_->released);
    if (impl_->process != nullptr) CloseHandle(impl_->process);
}

std::uint64_t Watchdog::process_id() const { return GetProcessId(impl_->process); }

void Watchdog::release() noexcept {
    if (impl_->released != nullptr) SetEvent(impl_->released);
}

std::optional<int> Watchdog::wait_for_exit(std::chrono::milliseconds guard) {
    if (impl_->status) return impl_->status;
    if (WaitForSingleObject(impl_->process, static_cast<DWORD>(guard.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(impl_->process, &code);
    impl_->status = static_cast<int>(code);
    return impl_->status;
}

}  // namespace korvane
