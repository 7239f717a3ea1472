/*
 * Reads and writes whole point files with plain POSIX calls, keeping text as UTF-8 in memory and
 * in the configured code page on disk. Pure-ASCII text skips the code-page library both ways.
 * Descriptor closes the file on every return path, and its explicit Close lets a write see an
 * error that only shows at close. Reading collects the file in 64 KiB chunks and decodes once at
 * the end. Writing encodes first, then writes until every byte is out, retrying on EINTR.
 */
#include "editor/pointfile/point_text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/codepage/codepage.h"

namespace orvalis::pointfile {
namespace {

// Builds the "<path>: <system's reason>" text the header promises; callers pass errno at once, or
// a fixed code such as EISDIR.
std::string Failure(const std::string& path, int err) {
    return path + ": " + std::strerror(err);
}

// Closes a descriptor on every way out.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    // Closes now, so that a late write error (NFS, quota) is seen.
    int Close() { return ::close(std::exchange(fd_, -1)); }

  private:
    int fd_;
};

}  // namespace

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string ConfiguredCodePage() {
    return codepage::AnsiCodePage();
}

bool ReadPointFile(const std::string& path, const std::string& codePage, std::string* utf8,
                   std::string* error) {
    // O_CLOEXEC keeps the descriptor out of any process started while the file is open.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        *error = Failure(path, errno);
        return false;
    }
    struct stat st {};
    // Opening a directory read-only succeeds, so it is refused here with EISDIR; if fstat itself
    // fails, st stays zeroed and reading goes on without a size hint.
    if (::fstat(fd.Get(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = Failure(path, EISDIR);
        return false;
    }
    std::string bytes;
    // The size is only a reservation hint; the loop reads to end of file whatever the size turns
    // out to be.
    if (st.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            // A read interrupted by a signal is retried, not reported.
            if (errno == EINTR)
                continue;
            *error = Failure(path, errno);
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    *utf8 = DecodeText(bytes, codePage);
    return true;
}

std::string EncodeText(std::string_view utf8, const std::string& codePage) {
    // ASCII is identical in every such code page, so the library is only called for text holding a
    // byte of 0x80 or above.
    return IsAscii(utf8) ? std::string(utf8) : codepage::FromUtf8(utf8, codePage);
}

std::string DecodeText(std::string_view bytes, const std::string& codePage) {
    return IsAscii(bytes) ? std::string(bytes) : codepage::ToUtf8(bytes, codePage);
}

bool WritePointBytes(const std::string& path, std::string_view bytes, std::string* error) {
    // O_TRUNC takes effect only when open succeeds, so a file that cannot be opened keeps its
    // content; new files get 0666 less the umask.
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.Get() < 0) {
        *error = Failure(path, errno);
        return false;
    }
    std::string_view rest = bytes;
    while (!rest.empty()) {
        ssize_t n = ::write(fd.Get(), rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = Failure(path, errno);
            return false;
        }
        // write may take fewer bytes than asked; the remainder goes out in the next round.
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // A close error (late write failure) counts as a failed write.
    if (fd.Close() != 0) {
        *error = Failure(path, errno);
        return false;
    }
    return true;
}

bool WritePointFile(const std::string& path, std::string_view utf8, const std::string& codePage,
                    std::string* error) {
    // Converted before the file is touched, so nothing can fail between emptying and writing it
    // but the disk itself.
    return WritePointBytes(path, EncodeText(utf8, codePage), error);
}

bool SurvivesCodePage(std::string_view utf8, const std::string& codePage) {
    if (IsAscii(utf8))
        return true;
    // Round trip: a character the code page lacks comes back changed, so the comparison fails.
    return codepage::ToUtf8(codepage::FromUtf8(utf8, codePage), codePage) == utf8;
}

}  // namespace orvalis::pointfile
