#pragma once

#include <string>
#include <string_view>

#include "system_proxy/platform.h"

namespace korvane {

// What the per-user Internet Settings say about the system proxy at the
// moment they are read, for showing to the user. Whoever changed them (this
// program, another one, the system's settings pages), this is what the PC
// goes through.
struct SystemProxyState {
    enum class Kind {
        NotWindows,  // no system proxy to read on this system
        Off,         // ProxyEnable 0 or missing
        On,          // ProxyEnable set; `address` says where to
        Unreadable,  // the key or a value could not be read; `error` says why
    };
    Kind kind = Kind::Off;
    std::string address;
    std::string error;

    bool operator==(const SystemProxyState&) const = default;
};

// Reads ProxyEnable and ProxyServer through the platform; never writes, and
// never throws: a failure is the Unreadable state.
SystemProxyState read_system_proxy_state(SystemProxyPlatform& platform);

// The address of a ProxyServer text: "http=h:p;https=h:p" and "h:p" give
// "h:p", one address for every protocol listed gives that address; a text
// that names different addresses is given whole. Blanks around the entries
// are left out.
std::string proxy_server_address(std::string_view server);

}  // namespace korvane
