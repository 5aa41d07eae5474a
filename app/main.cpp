#include <exception>

#include "app/diagnostics.h"
#include "app/korvane_pc_app.h"

int main(int argc, char** argv) {
    try {
        return korvane_pc::main(argc, argv);
    } catch (...) {
        korvane_pc::write_trace("main", std::current_exception());
        return 1;
    }
}
