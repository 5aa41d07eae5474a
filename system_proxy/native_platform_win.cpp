#include "system_proxy/native_platform_win.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "common/text.h"
#include "common/windows_error.h"

namespace korvane {

namespace {

constexpr DWORD kInternetOptionSettingsChanged = 39;
constexpr DWORD kInternetOptionRefresh = 37;

using InternetSetOptionWFunction = BOOL(WINAPI*)(void* internet, DWORD option, void* buffer, DWORD length);

std::wstring wide(std::string_view utf8) {
    const std::u16string utf16 = to_utf16(utf8);
    return std::wstring(utf16.begin(), utf16.end());
}

std::string utf8(std::wstring_view text) { return from_utf16(std::u16string(text.begin(), text.end())); }

[[noreturn]] void fail(const std::string& what, DWORD code) {
    throw SystemProxyError(what + ": " + windows_category().message(static_cast<int>(code)));
}

// The platform interface keeps an open key as a plain integer handle.
HKEY to_hkey(SystemProxyPlatform::Key key) {
    return reinterpret_cast<HKEY>(key);  // NOLINT(performance-no-int-to-ptr)
}

// REG_SZ data: UTF-16 up to the first NUL, or all of it when the writer left
// the terminator out.
std::string text_from_registry(const std::vector<BYTE>& data) {
    std::u16string text(data.size() / 2, u'\0');
    std::memcpy(text.data(), data.data(), text.size() * 2);
    if (const auto end = text.find(u'\0'); end != std::u16string::npos) text.resize(end);
    return from_utf16(text);
}

std::uint64_t little_endian(const std::vector<BYTE>& data) {
    std::uint64_t number = 0;
    for (std::size_t i = data.size(); i-- > 0;) number = (number << 8) | data[i];
    return number;
}

class Win32Platform final : public SystemProxyPlatform {
public:
    explicit Win32Platform(std::wstring wininet_dll) : wininet_dll_(std::move(wininet_dll)) {}

    bool is_windows() const override { return true; }

    // The registry functions come from advapi32, which the program imports
    // at load time, and WinINet is reached at each notification (its absence
    // has its own log line there). So nothing can be missing at this point.
    void make_available() override {}

    Key open_key(std::string_view path, KeyAccess access) override {
        HKEY key = nullptr;
        const REGSAM sam = access == KeyAccess::Read ? KEY_READ : KEY_SET_VALUE;
        // Opened, never created: a missing key is the caller's failure.
        const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, sam, &key);
        if (status != ERROR_SUCCESS) {
            fail(std::string("cannot open HKEY_CURRENT_USER\\") + std::string(path) +
                     (access == KeyAccess::Read ? " for reading" : " for setting values"),
                 static_cast<DWORD>(status));
        }
        return reinterpret_cast<Key>(key);
    }

    void set_dword(Key key, std::string_view name, std::uint32_t value) override {
        const DWORD data = value;
        set(key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    }

    void set_string(Key key, std::string_view name, std::string_view value) override {
        const std::wstring text = wide(value);
        set(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }

    std::optional<RegistryValue> read_value(Key key, std::string_view name) override {
        const std::wstring wide_name = wide(name);
        std::vector<BYTE> data(256);
        DWORD type = REG_NONE;
        for (;;) {
            DWORD size = static_cast<DWORD>(data.size());
            const LSTATUS status =
                RegQueryValueExW(to_hkey(key), wide_name.c_str(), nullptr, &type, data.data(), &size);
            if (status == ERROR_SUCCESS) {
                data.resize(size);
                break;
            }
            if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
            // The value may grow between two calls: ask again with its new size.
            if (status == ERROR_MORE_DATA) {
                data.resize(std::max<std::size_t>(size, data.size() * 2));
                continue;
            }
            fail("cannot read " + std::string(name), static_cast<DWORD>(status));
        }
        switch (type) {
        case REG_DWORD:
            if (data.size() == 4) return RegistryValue(little_endian(data));
            break;
        case REG_QWORD:
            if (data.size() == 8) return RegistryValue(little_endian(data));
            break;
        case REG_SZ:
        case REG_EXPAND_SZ: return RegistryValue(text_from_registry(data));
        default: break;
        }
        return RegistryValue(RawRegistryValue{static_cast<std::uint32_t>(type), {data.begin(), data.end()}});
    }

    void close_key(Key key) noexcept override { RegCloseKey(to_hkey(key)); }

    void notify_settings_changed() override {
        const auto set_option = internet_set_option();
        // The answers are not looked at: the notification only helps.
        set_option(nullptr, kInternetOptionSettingsChanged, nullptr, 0);
        set_option(nullptr, kInternetOptionRefresh, nullptr, 0);
    }

private:
    void set(Key key, std::string_view name, DWORD type, const BYTE* data, DWORD size) {
        const LSTATUS status = RegSetValueExW(to_hkey(key), wide(name).c_str(), 0, type, data, size);
        if (status != ERROR_SUCCESS) fail("cannot set " + std::string(name), static_cast<DWORD>(status));
    }

    // Loaded from the system folder only, never from the program's folder or
    // the current one. The module stays loaded for the rest of the run, as
    // any import would.
    InternetSetOptionWFunction internet_set_option() {
        if (set_option_ != nullptr) return set_option_;
        HMODULE module = LoadLibraryExW(wininet_dll_.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr) fail("cannot load " + utf8(wininet_dll_), GetLastError());
        const FARPROC function = GetProcAddress(module, "InternetSetOptionW");
        if (function == nullptr) {
            const DWORD error = GetLastError();
            FreeLibrary(module);
            fail("cannot find InternetSetOptionW in " + utf8(wininet_dll_), error);
        }
        set_option_ = reinterpret_cast<InternetSetOptionWFunction>(reinterpret_cast<void (*)()>(function));
        return set_option_;
    }

    std::wstring wininet_dll_;
    InternetSetOptionWFunction set_option_ = nullptr;
};

}  // namespace

std::shared_ptr<SystemProxyPlatform> make_win32_platform(std::wstring_view wininet_dll) {
    return std::make_shared<Win32Platform>(std::wstring(wininet_dll));
}

std::shared_ptr<SystemProxyPlatform> make_native_platform() { return make_win32_platform(L"wininet.dll"); }

}  // namespace korvane
