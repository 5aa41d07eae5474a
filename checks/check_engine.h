#pragma once

#include <stop_token>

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

}  // namespace korvane_pc
