#pragma once

// The secrets of the audit session, shared by the driver that uses them and
// the test that searches every output for them. Each is distinctive, so that
// any trace of it in a log or stream is found.
namespace audit {

inline constexpr const char* kToken = "tKn9Qz-secret-token-0123456789";
inline constexpr const char* kTokenShown = "tKn9Qz...(hidden)";
inline constexpr const char* kCookie = "sid=ck-SECRET-cookie-777";
inline constexpr const char* kOrderId = "4242";

// Passwords that reach the client: in the service's list (as "password" and
// as "pass"), echoed in a failed answer, pasted on the List tab and typed on
// the Manual tab.
inline constexpr const char* kPasswords[] = {
    "pw-list-alpha-111", "pw-list-beta-222",  "pw-esc\\\"q-333",
    "pw-paste-bad-444",  "pw-paste-good-555", "pw-manual-666",
};
// The escaped one as the program holds it after decoding.
inline constexpr const char* kDecodedEscapedPassword = "pw-esc\"q-333";

// A wrong password given to each proxy of the check through the proxy (whose
// own accounts are those of tests/support/local_proxies.h).
inline constexpr const char* kWrongProxyPassword = "pw-wrong-proxy-777";

}  // namespace audit
