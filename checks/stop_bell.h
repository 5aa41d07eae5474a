#pragma once

#include <functional>
#include <list>
#include <mutex>

namespace korvane_pc {

// What wakes a batch's waits when it is stopped. std::stop_callback would
// do it, but its destructor waits on a std::binary_semaphore for a callback
// running on another thread, and MinGW's libstdc++ 12 loses that wake-up:
// a batch stopped at the wrong moment hung for good. A mutex does the same
// here: ring() calls the wakes under it, and a Hook's end waits for it.
class StopBell {
public:
    // A wake called by every ring() while this lives (at once, if the bell
    // has rung already).
    class Hook {
    public:
        Hook(StopBell& bell, std::function<void()> wake);
        ~Hook();
        Hook(const Hook&) = delete;
        Hook& operator=(const Hook&) = delete;

    private:
        StopBell& bell_;
        std::list<std::function<void()>>::iterator place_;
    };

    void ring();

private:
    std::mutex mutex_;
    bool rung_ = false;
    std::list<std::function<void()>> wakes_;
};

}  // namespace korvane_pc
