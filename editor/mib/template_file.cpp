#include "editor/mib/template_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "editor/pointfile/point_text_file.h"

namespace orvalis::mib {

namespace {
std::string Failure(const std::string&, int error) {
    return std::strerror(error);
}
}  // namespace

bool WriteTemplateFile(const std::string& path, std::string_view utf8, std::string* error) {
    const std::string bytes = pointfile::IsAscii(utf8)
                                  ? std::string(utf8)
                                  : pointfile::EncodeText(utf8, pointfile::ConfiguredCodePage());
    const std::filesystem::path target(path);
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        *error = Failure(path, errno);
        return false;
    }
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        *error = Failure(path, err);
        return false;
    };
    // A template is an ordinary file of the user's: the mode a newly created file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~mask);
    if (::fchmod(fd, mode) != 0)
        return fail(errno);
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        *error = Failure(path, err);
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        *error = Failure(path, err);
        return false;
    }
    return true;
}

}  // namespace orvalis::mib
