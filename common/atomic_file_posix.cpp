#include "common/atomic_file.h"

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/path_text.h"

namespace korvane {

namespace {

[[noreturn]] void fail(int error, const std::string& what, const std::filesystem::path& path) {
    throw std::system_error(error, std::generic_category(), what + " " + path_to_utf8(path));
}

}  // namespace

void write_file_atomically(const std::filesystem::path& target, std::string_view content) {
    std::string temp = target.string() + ".tmp-XXXXXX";
    // mkstemp creates the file with mode 0600, so it is never readable by others.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) fail(errno, "không tạo được file tạm cạnh", target);

    const auto abandon = [&](int error, const std::string& what) {
        ::close(fd);
        ::unlink(temp.c_str());
        fail(error, what, target);
    };

    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon(errno, "không ghi được");
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) abandon(errno, "không giới hạn được quyền đọc của");
    if (::fsync(fd) != 0) abandon(errno, "không ghi được xuống đĩa");
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail(error, "không đóng được", target);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail(error, "không thay được", target);
    }
}

}  // namespace korvane
