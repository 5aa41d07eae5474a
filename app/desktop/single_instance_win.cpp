#include "app/desktop/single_instance.h"

#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "folder_hash.h"

namespace korvane_pc {

namespace {

constexpr wchar_t kWindowClass[] = L"KorvanePcInstance";

// The registered message that asks the first copy to show its window.
UINT wake_message() {
    static const UINT message = RegisterWindowMessageW(L"Korvane.PC.ShowWindow");
    return message;
}

std::wstring widen(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

}  // namespace

std::string program_folder_key(const std::filesystem::path& program_folder) {
    std::wstring path = program_folder.native();
    std::vector<wchar_t> buffer(32768);
    if (const DWORD length =
            GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        length > 0 && length < buffer.size()) {
        path.assign(buffer.data(), length);
    }
    // A short (8.3) name and its long name are one folder.
    if (const DWORD length = GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        length > 0 && length < buffer.size()) {
        path.assign(buffer.data(), length);
    }
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    while (path.size() > 3 && path.back() == L'\\') path.pop_back();
    // Folder names differ only in case as the file system sees it.
    if (!path.empty()) CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    std::string bytes;
    for (const wchar_t c : path) {
        bytes += static_cast<char>(c & 0xff);
        bytes += static_cast<char>((c >> 8) & 0xff);
    }
    return folder_hash(bytes);
}

struct SingleInstance::Impl {
    bool first = true;
    HANDLE mutex = nullptr;
    HWND window = nullptr;
    bool pending = false;
    std::function<void()> handler;

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == wake_message() && message != 0) {
            // The window keeps its owner as an integer.
            auto* self = reinterpret_cast<Impl*>(  // NOLINT(performance-no-int-to-ptr)
                GetWindowLongPtrW(window, GWLP_USERDATA));
            if (self != nullptr) {
                if (self->handler) {
                    self->handler();
                } else {
                    self->pending = true;
                }
            }
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    // A message-only window named after the folder, where later starts find
    // this copy: made at once, before the event loop runs, so that a start
    // right after this one finds it; its messages wait until then.
    void make_window(const std::wstring& name) {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = &Impl::window_procedure;
        window_class.hInstance = instance;
        window_class.lpszClassName = kWindowClass;
        RegisterClassExW(&window_class);
        window = CreateWindowExW(0, kWindowClass, name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                                 nullptr);
        if (window != nullptr) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }

    // Asks the copy that made the window to show its own. It may bring its
    // window to the front: this start is what the user just did.
    static bool wake(const std::wstring& name) {
        const HWND target = FindWindowExW(HWND_MESSAGE, nullptr, kWindowClass, name.c_str());
        if (target == nullptr || wake_message() == 0) return false;
        DWORD process = 0;
        GetWindowThreadProcessId(target, &process);
        if (process != 0) AllowSetForegroundWindow(process);
        return PostMessageW(target, wake_message(), 0, 0) != 0;
    }

    ~Impl() {
        if (window != nullptr) DestroyWindow(window);
        if (mutex != nullptr) CloseHandle(mutex);
    }
};

SingleInstance::SingleInstance(const std::filesystem::path& program_folder) : impl_(std::make_unique<Impl>()) {
    const std::wstring name = L"KorvanePC-" + widen(program_folder_key(program_folder));
    // The copy that holds the folder may not have made its window yet, or
    // be about to end: ask again for a moment, then claim anew.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // "Local\": the session's own namespace, so that two users of one
        // PC each run their copy.
        impl_->mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
        if (impl_->mutex == nullptr) return;  // cannot take part: run on its own
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            impl_->make_window(name);
            return;
        }
        CloseHandle(impl_->mutex);
        impl_->mutex = nullptr;
        if (Impl::wake(name)) {
            impl_->first = false;
            return;
        }
        Sleep(20);
    }
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::is_first() const { return impl_->first; }

void SingleInstance::on_wake(std::function<void()> handler) {
    impl_->handler = std::move(handler);
    if (std::exchange(impl_->pending, false) && impl_->handler) impl_->handler();
}

}  // namespace korvane_pc
