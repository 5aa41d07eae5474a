#include "store_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/path_text.h"

namespace korvane_pc::store_detail {

bool folder_accepts_files(const std::filesystem::path& folder, std::string& reason) {
    std::string probe = (folder / ".korvane_pc.db-probe-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

void make_private_folder(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return;
    std::filesystem::create_directories(folder.parent_path());
    if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), "không tạo được " + korvane::path_to_utf8(folder));
    }
}

void make_owner_only_file(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "không mở được " + korvane::path_to_utf8(file));
    const int narrowed = ::fchmod(fd, S_IRUSR | S_IWUSR);
    const int error = errno;
    ::close(fd);
    if (narrowed != 0) {
        throw std::system_error(error, std::generic_category(),
                                "không giới hạn được quyền đọc của " + korvane::path_to_utf8(file));
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string companion = file.string() + suffix;
        if (::chmod(companion.c_str(), S_IRUSR | S_IWUSR) != 0 && errno != ENOENT) {
            throw std::system_error(errno, std::generic_category(),
                                    "không giới hạn được quyền đọc của " + companion);
        }
    }
}

}  // namespace korvane_pc::store_detail
