/*
 * Replaces a file as a whole. Open creates a uniquely named hidden temporary beside the target
 * with mkstemp and gives it the target's permissions. Commit writes, syncs, closes and renames it
 * over the target. Discard, also run by the destructor, closes the descriptor and unlinks any
 * temporary still held. Commit needs a successful Open first, and after success it leaves no
 * descriptor and no temporary name behind.
 */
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

TemplateFileWriter::~TemplateFileWriter() {
    Discard();
}

void TemplateFileWriter::Discard() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    temp_.clear();
}

bool TemplateFileWriter::Open(const std::string& path, std::string* error) {
    Discard();
    const std::filesystem::path target(path);
    // Staying in the target's folder keeps the rename on one filesystem; for /a/b.tpl this gives
    // /a/.b.tpl.XXXXXX, and mkstemp replaces the X's inside temp's own buffer.
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    fd_ = ::mkstemp(temp.data());
    if (fd_ < 0) {
        *error = std::strerror(errno);
        return false;
    }
    path_ = path;
    temp_ = std::move(temp);
    // A template is an ordinary file of the user's: the mode of the file it replaces, or the mode
    // a newly created file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    // The umask can only be read by setting it, hence the set-and-restore above. The 07777 mask
    // keeps the permission, setuid, setgid and sticky bits and drops the file type; with umask 022
    // a new file gets 0644.
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~mask);
    if (::fchmod(fd_, mode) != 0) {
        *error = std::strerror(errno);
        Discard();
        return false;
    }
    return true;
}

bool TemplateFileWriter::Commit(std::string_view utf8, std::string* error) {
    if (fd_ < 0) {
        *error = std::strerror(EBADF);
        return false;
    }
    // Pure ASCII text is written unchanged; any other text is converted to the configured code
    // page first.
    const std::string bytes = pointfile::IsAscii(utf8)
                                  ? std::string(utf8)
                                  : pointfile::EncodeText(utf8, pointfile::ConfiguredCodePage());
    auto fail = [&](int err) {
        *error = std::strerror(err);
        Discard();
        return false;
    };
    std::string_view rest = bytes;
    while (!rest.empty()) {
        // write may accept fewer bytes than asked, so the view advances by what was taken and the
        // loop goes on; EINTR retries the same bytes.
        const ssize_t n = ::write(fd_, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd_) != 0)
        return fail(errno);
    // fd_ is cleared before close, so that when close fails, fail's Discard does not close the
    // same descriptor a second time and only unlinks the temporary.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        return fail(errno);
    if (::rename(temp_.c_str(), path_.c_str()) != 0)
        return fail(errno);
    // After the rename the temporary's name belongs to nothing, so clearing it leaves the
    // destructor's Discard nothing to unlink.
    temp_.clear();
    return true;
}

bool WriteTemplateFile(const std::string& path, std::string_view utf8, std::string* error) {
    TemplateFileWriter writer;
    return writer.Open(path, error) && writer.Commit(utf8, error);
}

}  // namespace orvalis::mib
