/*
 * Resolves host names on a small set of threads, so that blocking lookups stay off the caller.
 * submit queues a name and starts a thread when too few are idle; serve takes names in order,
 * resolves each without the lock, stores the answer and calls wake; take_answers moves out what is
 * ready. What the threads touch lives in State under one mutex, and each thread shares its
 * ownership, so State can outlive the pool. threads_ has no lock of its own, so submit and the
 * destructor must not run at the same time.
 */
#include "resolver_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>

namespace korvane_pc {

namespace {

// How long the end of a batch waits for the lookups under way.
constexpr std::chrono::milliseconds kGrace(100);

}  // namespace

struct ResolverPool::State {
    struct Request {
        std::size_t tag;
        std::string host;
        std::int64_t port;
    };

    std::mutex mutex;
    std::condition_variable requested;
    std::condition_variable settled;
    std::deque<Request> requests;
    std::vector<Answer> answers;
    std::function<void()> wake;
    std::size_t idle = 0;
    // Per thread: inside the system's resolver.
    std::vector<bool> resolving;
    bool closing = false;
};

ResolverPool::ResolverPool(std::size_t threads, std::function<void()> wake)
    : state_(std::make_shared<State>()), limit_(std::max<std::size_t>(threads, 1)) {
    state_->wake = std::move(wake);
}

ResolverPool::~ResolverPool() {
    std::vector<bool> resolving;
    {
        std::unique_lock lock(state_->mutex);
        state_->closing = true;
        state_->requests.clear();
        state_->wake = nullptr;
        state_->requested.notify_all();
        // A lookup in the hosts file or a quick answer of the DNS is worth
        // the wait; one stuck until the resolver's own time-out is not.
        state_->settled.wait_for(lock, kGrace, [&] {
            return std::none_of(state_->resolving.begin(), state_->resolving.end(),
                                [](bool busy) { return busy; });
        });
        // Copied under the lock: a detached thread may still change the shared flags while the
        // loop below reads them.
        resolving = state_->resolving;
    }
    for (std::size_t i = 0; i < threads_.size(); ++i) {
        if (resolving[i]) {
            threads_[i].detach();
        } else {
            threads_[i].join();
        }
    }
}

void ResolverPool::submit(std::size_t tag, std::string host, std::int64_t port) {
    const std::lock_guard lock(state_->mutex);
    state_->requests.push_back({tag, std::move(host), port});
    // With one idle thread and two names queued, 1 < 2 starts another thread; at the limit the
    // name waits its turn.
    if (state_->idle < state_->requests.size() && threads_.size() < limit_) {
        try {
            state_->resolving.push_back(false);
            threads_.emplace_back(&ResolverPool::serve, state_, threads_.size());
        } catch (const std::system_error& error) {
            // Drops the flag of the thread that did not start, so that flags and threads keep the
            // same indexes. Threads already running will take the name.
            state_->resolving.resize(threads_.size());
            // With no thread at all the name would wait for ever.
            if (threads_.empty()) {
                state_->requests.clear();
                state_->answers.push_back(
                    {tag, {{}, std::string("no thread to resolve the name: ") + error.what()}});
                // wake runs with the mutex held, here and in serve, so it must not call back into
                // the pool.
                state_->wake();
            }
        }
    }
    state_->requested.notify_one();
}

void ResolverPool::take_answers(std::vector<Answer>& answers) {
    const std::lock_guard lock(state_->mutex);
    for (Answer& answer : state_->answers) answers.push_back(std::move(answer));
    state_->answers.clear();
}

void ResolverPool::serve(const std::shared_ptr<State>& state, std::size_t self) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        ++state->idle;
        state->requested.wait(lock, [&] { return state->closing || !state->requests.empty(); });
        --state->idle;
        if (state->closing) return;
        State::Request request = std::move(state->requests.front());
        state->requests.pop_front();
        state->resolving[self] = true;
        lock.unlock();
        tcp::Resolution resolution = tcp::resolve(request.host, request.port);
        lock.lock();
        state->resolving[self] = false;
        // The destructor may be waiting on settled. The answer is dropped, since wake is already
        // empty.
        if (state->closing) {
            state->settled.notify_all();
            return;
        }
        state->answers.push_back({request.tag, std::move(resolution)});
        state->wake();
    }
}

}  // namespace korvane_pc
