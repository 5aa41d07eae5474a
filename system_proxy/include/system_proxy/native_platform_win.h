#pragma once

#include <memory>
#include <string_view>

#include "system_proxy/platform.h"

namespace korvane {

// The Win32 layer with WinINet looked for under another name in the system
// folder: make_native_platform() uses "wininet.dll"; tests name a DLL that
// does not exist. Defined by Windows builds only.
std::shared_ptr<SystemProxyPlatform> make_win32_platform(std::wstring_view wininet_dll);

}  // namespace korvane
