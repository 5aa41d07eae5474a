#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tcp_sockets.h"

namespace korvane_pc {

// A few threads that resolve host names with the system's resolver, off the
// thread that multiplexes the connections. Threads start as names come, up
// to the limit.
class ResolverPool {
public:
    struct Answer {
        std::size_t tag;
        tcp::Resolution resolution;
    };

    // wake: called, from a resolver thread, whenever an answer is ready.
    ResolverPool(std::size_t threads, std::function<void()> wake);
    // Joins every thread. A thread still inside the system's resolver after
    // a short grace cannot be interrupted: it is left to end on its own
    // once the resolver returns, touching nothing but the state it shares
    // with the pool, and calling wake no more.
    ~ResolverPool();
    ResolverPool(const ResolverPool&) = delete;
    ResolverPool& operator=(const ResolverPool&) = delete;

    void submit(std::size_t tag, std::string host, std::int64_t port);
    // The answers ready since the last call, added to answers.
    void take_answers(std::vector<Answer>& answers);

private:
    struct State;
    static void serve(const std::shared_ptr<State>& state, std::size_t self);

    std::shared_ptr<State> state_;
    std::vector<std::thread> threads_;
    std::size_t limit_;
};

}  // namespace korvane_pc
