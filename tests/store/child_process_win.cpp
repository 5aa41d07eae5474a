#include "tests/store/child_process.h"

#include <system_error>

#include <windows.h>

#include "common/path_text.h"
#include "common/program_dir.h"
#include "common/windows_error.h"

namespace korvane_pc::testing {

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::system_error(static_cast<int>(GetLastError()), korvane::windows_category(), what);
}

// One argument as the C runtime's command line parser reads it back.
std::wstring quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

struct ChildProcess::Handles {
    HANDLE process = nullptr;
    HANDLE out = nullptr;
};

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& folder)
    : handles_(std::make_unique<Handles>()) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) fail("CreatePipe");
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    std::wstring command = quoted(program.native());
    for (const std::string& argument : arguments)
        command += L" " + quoted(korvane::path_from_utf8(argument).native());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.c_str(), &startup, &info);
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        fail("CreateProcessW");
    }
    CloseHandle(info.hThread);
    handles_->process = info.hProcess;
    handles_->out = read_end;
}

ChildProcess::~ChildProcess() {
    kill();
    if (handles_->out != nullptr) CloseHandle(handles_->out);
}

std::optional<std::string> ChildProcess::read_line() {
    for (;;) {
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        char chunk[4096];
        DWORD n = 0;
        if (!ReadFile(handles_->out, chunk, sizeof chunk, &n, nullptr) || n == 0) return std::nullopt;
        buffer_.append(chunk, n);
    }
}

void ChildProcess::kill() {
    if (handles_->process == nullptr) return;
    TerminateProcess(handles_->process, 9);
    WaitForSingleObject(handles_->process, INFINITE);
    CloseHandle(handles_->process);
    handles_->process = nullptr;
}

std::filesystem::path program_beside_this_one(const std::string& name) {
    return korvane::executable_path().parent_path() / korvane::path_from_utf8(name + ".exe");
}

}  // namespace korvane_pc::testing
