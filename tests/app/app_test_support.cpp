#include "tests/app/app_test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace korvane_pc::testing {

StderrCapture::StderrCapture() {
    static std::atomic<unsigned> counter{0};
    file_ = std::filesystem::temp_directory_path() /
            ("korvane-stderr-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::fflush(stderr);
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
}

StderrCapture::~StderrCapture() {
    text();
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
}

std::string StderrCapture::text() {
    if (saved_ >= 0) {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
        text_ = korvane::testing::read_file(file_);
    }
    return text_;
}

}  // namespace korvane_pc::testing
