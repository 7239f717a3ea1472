/*
 * Reads and writes lists of names stored one per line. ParseIdv splits on newline, drops a
 * trailing carriage return, counts and skips empty or overlong lines, and keeps only the first
 * copy of a repeated name. WriteIdvFile formats the list, writes it to a temporary file, syncs it,
 * then renames it over the target, so the target is either left as it was or fully replaced.
 */
#include "viewer/idv_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_set>

namespace orvalis::viewer {

IdvContent ParseIdv(std::string_view text) {
    IdvContent out;
    // The set holds views into text, which stays alive for the whole parse.
    std::unordered_set<std::string_view> seen;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        // A last line with no newline is still taken, and pos then ends the loop.
        pos = end == std::string_view::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.size() > kMaxIdvLine) {
            ++out.skippedLines;
            continue;
        }
        if (seen.insert(line).second)
            out.names.emplace_back(line);
    }
    return out;
}

std::string FormatIdv(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) {
        out += n;
        out += '\n';
    }
    return out;
}

bool ReadIdvFile(const std::filesystem::path& path, IdvContent* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        if (error)
            *error = "read error";
        return false;
    }
    *out = ParseIdv(text.str());
    return true;
}

bool WriteIdvFile(const std::filesystem::path& path, const std::vector<std::string>& names,
                  std::string* error) {
    const std::string text = FormatIdv(names);
    // The process id in the temporary name keeps two processes writing the same path from sharing
    // one temporary file.
    const std::string temp = path.string() + ".tmp" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    auto fail = [&](int err) {
        if (error)
            *error = std::strerror(err);
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    if (fd < 0)
        return fail(errno);
    std::size_t done = 0;
    while (done < text.size()) {
        // write may store fewer bytes than asked, so the loop resumes at done. An interrupted call
        // is simply retried.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0)
        return fail(errno);
    ::close(fd);
    // fd is cleared after close so a failing rename does not make fail close it again.
    fd = -1;
    if (::rename(temp.c_str(), path.c_str()) != 0)
        return fail(errno);
    return true;
}

}  // namespace orvalis::viewer
