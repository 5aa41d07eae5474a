#pragma once

#include <cstddef>
#include <stop_token>
#include <utility>

#include "result_sink.h"
#include "stop_bell.h"

namespace korvane_pc {

// One kind of check over its share of a batch. run() works through every
// job on the calling thread, with whatever threads of its own it needs and
// joins, until each job has its result or the token is stopped; a stop
// must end it promptly: the bell rings after the token is stopped, to wake
// any wait.
class CheckEngine {
public:
    CheckEngine() = default;
    virtual ~CheckEngine() = default;
    CheckEngine(const CheckEngine&) = delete;
    CheckEngine& operator=(const CheckEngine&) = delete;

    virtual void run(ResultSink& sink, std::stop_token stop, StopBell& bell) = 0;
};

// What one run of an engine works from, for the run's length: the jobs by
// index, how many, the engine's settings, where results go and the stop.
template <class Targets, class Settings>
class EngineRun {
protected:
    EngineRun(const Targets& targets, std::size_t count, const Settings& settings, ResultSink& sink,
              std::stop_token stop)
        : targets_(targets), count_(count), settings_(settings), sink_(sink), stop_(std::move(stop)) {}

    const Targets& targets_;
    const std::size_t count_;
    const Settings& settings_;
    ResultSink& sink_;
    const std::stop_token stop_;
};

}  // namespace korvane_pc
