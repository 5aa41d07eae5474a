#include "desktop_platform.h"

#include <cwchar>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QWidget>

#include <windows.h>

#include "common/path_text.h"
#include "common/program_dir.h"

namespace korvane_pc {

namespace {

constexpr DWORD kUseImmersiveDarkMode = 20;
// The same attribute's number before Windows 10 20H1.
constexpr DWORD kUseImmersiveDarkModeBefore20H1 = 19;

using DwmSetWindowAttributeFunction = HRESULT(WINAPI*)(HWND window, DWORD attribute, LPCVOID value, DWORD size);

// dwmapi.dll from the system folder, reached at run time: a Windows or a
// Wine without it still starts.
DwmSetWindowAttributeFunction dwm_set_window_attribute() {
    static const DwmSetWindowAttributeFunction function = []() -> DwmSetWindowAttributeFunction {
        const HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (dwm == nullptr) return nullptr;
        return reinterpret_cast<DwmSetWindowAttributeFunction>(  // NOLINT(clang-diagnostic-cast-function-type)
            reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")));
    }();
    return function;
}

class ColourSchemeFilter final : public QAbstractNativeEventFilter {
public:
    explicit ColourSchemeFilter(std::function<void()> changed) : changed_(std::move(changed)) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_generic_MSG") return false;
        const auto* msg = static_cast<const MSG*>(message);
        if (msg->message != WM_SETTINGCHANGE || msg->lParam == 0) return false;
        // For this message Windows passes the setting's name as the pointer.
        const auto* setting = reinterpret_cast<const wchar_t*>(msg->lParam);  // NOLINT(performance-no-int-to-ptr)
        if (std::wcscmp(setting, L"ImmersiveColorSet") != 0) return false;
        // Every top-level window hears the broadcast: one change is taken
        // once, after the message, outside the window procedure.
        if (!pending_) {
            pending_ = true;
            QMetaObject::invokeMethod(
                &context_,
                [this] {
                    pending_ = false;
                    changed_();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> changed_;
    bool pending_ = false;
    // A call still queued when the filter goes is dropped with this.
    QObject context_;
};

}  // namespace

std::optional<bool> system_prefers_dark() {
    DWORD light = 1;
    DWORD size = sizeof light;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return light == 0;
}

void set_dark_title_bar(QWidget* window, bool dark) {
    const auto set_attribute = dwm_set_window_attribute();
    if (set_attribute == nullptr) return;
    const auto handle = reinterpret_cast<HWND>(window->winId());  // NOLINT(performance-no-int-to-ptr)
    const BOOL value = dark ? TRUE : FALSE;
    if (FAILED(set_attribute(handle, kUseImmersiveDarkMode, &value, sizeof value))) {
        set_attribute(handle, kUseImmersiveDarkModeBefore20H1, &value, sizeof value);
    }
}

std::unique_ptr<QAbstractNativeEventFilter> watch_colour_scheme(const std::function<void()>& changed) {
    return std::make_unique<ColourSchemeFilter>(changed);
}

void bring_before_others(QWidget* window) {
    SetForegroundWindow(reinterpret_cast<HWND>(window->winId()));  // NOLINT(performance-no-int-to-ptr)
}

std::string licenses_text() {
    return "Giấy phép của Qt (LGPL-3.0), curl và MinGW runtime: thư mục licenses\\ cạnh korvane_pc.exe (" +
           korvane::path_to_utf8(korvane::program_dir() / L"licenses") + ")";
}

}  // namespace korvane_pc
