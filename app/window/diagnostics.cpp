/*
 * Turns exceptions into status texts and into traces on standard error. failure_text supplies the
 * message for both, and service_failure_text also writes a trace when the failure isn't a
 * KorvaneError.
 */
#include "window/diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <typeinfo>

// The Itanium C++ ABI's demangler (GCC, Clang, MinGW); MSVC's type names
// are readable as they are.
#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define KORVANE_HAS_CXXABI 1
#endif

#include "client/korvane_error.h"

namespace korvane_pc {

namespace {

std::string type_name(const std::exception& error) {
    // Through a reference to a polymorphic type, typeid gives the type actually thrown, not
    // std::exception.
    const char* name = typeid(error).name();
#ifdef KORVANE_HAS_CXXABI
    int status = 0;
    // Given no buffer, the demangler allocates one with malloc, hence the free below; if it fails,
    // the raw name is used.
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string readable = status == 0 && demangled ? demangled : name;
    std::free(demangled);
    return readable;
#else
    return name;
#endif
}

}  // namespace

std::string failure_text(const std::exception& error) {
    if (const auto* korvane_error = dynamic_cast<const korvane_client::KorvaneError*>(&error)) {
        return korvane_error->message();
    }
    return error.what();
}

std::string service_failure_text(const ServiceFailureWords& words, const std::exception& error) {
    if (dynamic_cast<const korvane_client::KorvaneError*>(&error) != nullptr) {
        return std::string(words.korvane_error) + failure_text(error);
    }
    write_trace(words.handler, error);
    return std::string(words.other) + failure_text(error);
}

void write_trace(std::string_view where, const std::exception& error) {
    const std::string text = "Traceback: failure in " + std::string(where) + "\n  " + type_name(error) + ": " +
                             failure_text(error) + "\n";
    // Written by length, because a KorvaneError's message may contain a NUL, where fputs would
    // stop.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void write_trace(std::string_view where, std::exception_ptr error) {
    try {
        // Rethrowing is the way to reach the exception behind the pointer; one not derived from
        // std::exception, such as a thrown int, is traced without a text.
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
