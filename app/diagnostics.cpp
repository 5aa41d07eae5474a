/*
 * Turns a caught exception into text and writes it to standard error. The exception_ptr overload
 * rethrows to recover the object, then hands any std::exception to the other overload, which joins
 * place, type name and message.
 */
#include "app/diagnostics.h"

#include <cstdio>
#include <string>
#include <typeinfo>

#include <cxxabi.h>

#include "client/korvane_error.h"

namespace korvane_pc {

namespace {

std::string type_name(const std::exception& error) {
    // The reference is to a polymorphic type, so typeid gives the thrown class, not
    // std::exception.
    const char* mangled = typeid(error).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // Copied before the buffer is freed; when demangling fails the raw name serves.
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    return name;
}

}  // namespace

std::string failure_text(const std::exception& error) {
    if (const auto* korvane_error = dynamic_cast<const korvane_client::KorvaneError*>(&error)) {
        return korvane_error->message();
    }
    return error.what();
}

void write_trace(std::string_view where, const std::exception& error) {
    const std::string text = "Traceback: failure in " + std::string(where) + "\n  " + type_name(error) +
                             ": " + failure_text(error) + "\n";
    // Written by length, so a NUL inside the message does not cut it short.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void write_trace(std::string_view where, std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        write_trace(where, e);
    } catch (...) {
        const std::string text = "Traceback: failure in " + std::string(where) + "\n  unknown failure\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
}

}  // namespace korvane_pc
