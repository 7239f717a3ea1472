/*
 * Reads and writes the password file. ReadPasswordFile takes a missing file to mean the sentinel.
 * It accepts only a regular file of at most 4096 bytes whose first line is the header and whose
 * second line is the sentinel or a hash, with nothing but empty lines after it. Anything else
 * yields an error text and an empty value. WritePasswordFile refuses any other value, writes a
 * hidden temporary file in the same folder, syncs it and renames it over the target, so readers
 * see either the old file or the new one whole.
 */
#include "editor/password/password_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "editor/password/password_hash.h"
#include "editor/password/password_texts.h"

namespace orvalis::editor::password {

namespace {

namespace fs = std::filesystem;

// Far more than a header and a hash: anything bigger is not ours.
constexpr std::uintmax_t kMaxFileSize = 4096;

// The extra 512 bytes cover kDamagedFile's fixed text around its two %s.
std::string Damaged(const std::string& path, const std::string& why) {
    std::vector<char> text(path.size() + why.size() + 512);
    std::snprintf(text.data(), text.size(), texts::kDamagedFile, path.c_str(), why.c_str());
    return text.data();
}

std::string Unreadable(const std::string& path, int error) {
    char why[256];
    std::snprintf(why, sizeof why, texts::kUnreadable, std::strerror(error));
    return Damaged(path, why);
}

}  // namespace

// write may take fewer bytes than asked, so the loop goes on from `done`. A return of zero counts
// as failure so the loop cannot spin forever.
bool WriteWhole(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string PasswordFileFor(const std::string& programPath) {
    return programPath + ".password";
}

bool IsStorableValue(const std::string& value) {
    return value == texts::kSentinel || IsPasswordHash(value);
}

StoredPassword ReadPasswordFile(const std::string& path) {
    StoredPassword stored;
    std::error_code ec;
    const auto status = fs::status(path, ec);
    // A missing file is not an error: the next check turns it into the sentinel.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        stored.error = Unreadable(path, ec.value());
        return stored;
    }
    if (!fs::exists(status)) {
        stored.value = texts::kSentinel;
        return stored;
    }
    // Directories and other non-regular files end up here. When file_size fails it returns the
    // largest uintmax_t, so that case is refused as well.
    if (!fs::is_regular_file(status) || fs::file_size(path, ec) > kMaxFileSize) {
        stored.error = Damaged(path, texts::kForeign);
        return stored;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A failed ifstream need not set errno, so EACCES stands in for a zero errno.
        stored.error = Unreadable(path, errno ? errno : EACCES);
        return stored;
    }
    std::stringstream content;
    content << in.rdbuf();
    std::istringstream lines(content.str());
    std::string header, value, rest;
    // getline strips only '\n', so a line ending "\r\n" keeps its '\r' and fails the header
    // comparison.
    std::getline(lines, header);
    if (header != kFileHeader) {
        stored.error = Damaged(path, texts::kForeign);
        return stored;
    }
    std::getline(lines, value);
    // Trailing empty lines are allowed; a second value is not. A missing value line leaves `value`
    // empty, which IsStorableValue refuses.
    while (std::getline(lines, rest))
        if (!rest.empty()) {
            stored.error = Damaged(path, texts::kDamaged);
            return stored;
        }
    if (!IsStorableValue(value)) {
        stored.error = Damaged(path, texts::kDamaged);
        return stored;
    }
    stored.value = value;
    return stored;
}

std::string WritePasswordFile(const std::string& path, const std::string& value) {
    if (!IsStorableValue(value))
        return "the value to store is neither a password hash nor the sentinel";
    const fs::path target(path);
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // The temporary sits in the target's own folder so the rename stays on one filesystem.
    // Example: "dir/.kiteform.password.XXXXXX".
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkstemp creates the file with mode 0600; fchmod below widens it.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return std::string("cannot create a file in ") + folder.string() + ": " + std::strerror(errno);
    const std::string content = std::string(kFileHeader) + "\n" + value + "\n";
    // Readable by every user who runs the editor; only the hash is in it.
    const bool written = ::fchmod(fd, 0644) == 0 && WriteWhole(fd, content) && ::fsync(fd) == 0;
    // Saved because close can overwrite errno.
    const int writeError = errno;
    // A failing close also counts as a failed write, and the temporary is then removed.
    if (::close(fd) != 0 || !written) {
        ::unlink(temporary.c_str());
        return std::string("cannot write ") + temporary + ": " + std::strerror(written ? errno : writeError);
    }
    // rename replaces the target in one step, so no reader sees a partly written file.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return std::string("cannot replace ") + path + ": " + std::strerror(error);
    }
    // The rename itself is kept across a power failure once the folder is on disk.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: if the folder cannot be opened or synced, the call still succeeds.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace orvalis::editor::password
