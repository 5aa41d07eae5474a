/*
 * Runs the program and turns an escaping exception into a trace and exit code 1.
 */
#include <exception>

#include "app/app_main.h"
#include "window/diagnostics.h"

int main(int argc, char** argv) {
    try {
        return korvane_pc::run_program(argc, argv);
    } catch (...) {
        korvane_pc::write_trace("main", std::current_exception());
        return 1;
    }
}
