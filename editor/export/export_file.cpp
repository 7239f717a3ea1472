/*
 * Writes export files so that a reader sees either the old file or the whole new one. The text
 * gets CR LF line ends and is encoded in the configured code page. It then goes into a hidden
 * temporary file in the target's folder, is flushed with fsync and is renamed over the target.
 * NameFilters turns the wizard's bar-separated filter string into file-dialog name filters.
 */
#include "editor/export/export_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "editor/pointfile/point_text_file.h"

namespace fs = std::filesystem;

namespace orvalis::editor::exporting {
namespace {

std::string Failure(const std::string& path, int err) {
    return path + ": " + std::strerror(err);
}

// Loops until every byte is out: a short write leaves the rest for the next round and a write
// interrupted by a signal is retried; any other error returns false with errno set.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

int CreateFileBeside(const std::string& target, std::string* tempPath) {
    const std::string folder = fs::path(target).parent_path().string();
    // For "out/tags.txt" the pattern is "out/.tags.txt.XXXXXX", whose X's mkstemp replaces; a bare
    // file name uses the current folder, so the rename stays within one folder.
    std::string temp = (folder.empty() ? std::string(".") : folder) + "/." +
                       fs::path(target).filename().string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return -1;
    // mkstemp makes the file private: it gets the replaced file's mode, or a new file's.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        ::fchmod(fd, old.st_mode & 07777);
    } else {
        // umask can only be read by setting it, so it is set to 0 and restored at once; with a
        // mask of 022 the new file gets 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    *tempPath = std::move(temp);
    return fd;
}

std::string WithCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

bool WriteExportFile(const std::string& path, std::string_view utf8, std::string* error) {
    std::string target = path;
    std::error_code ec;
    // A link is resolved so that the rename replaces the file it points to and the link stays; if
    // resolution fails the path is used as given.
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec)
            target = resolved.string();
    }
    const std::string bytes = pointfile::EncodeText(WithCrLf(utf8), pointfile::ConfiguredCodePage());

    std::string temp;
    const int fd = CreateFileBeside(target, &temp);
    if (fd < 0) {
        *error = Failure(path, errno);
        return false;
    }
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // errno is saved before close can overwrite it, and a close error counts only when every
    // earlier step succeeded, so the message gives the first failure's reason.
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    // The rename is the last step, so on any failure the target is untouched and only the
    // temporary file has to be removed.
    if (!ok) {
        ::unlink(temp.c_str());
        *error = Failure(path, err);
    }
    return ok;
}

}  // namespace orvalis::editor::exporting

namespace orvalis::editor::exporting {

std::vector<std::string> NameFilters(std::string_view pairs) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < pairs.size()) {
        const std::size_t bar = pairs.find('|', start);
        const std::size_t end = bar == std::string_view::npos ? pairs.size() : bar;
        parts.emplace_back(pairs.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> filters;
    // Parts come in description and pattern pairs; an empty description ends the list, as the
    // doubled bar at the end does, and an unpaired last part is ignored.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string description = parts[i];
        if (description.empty())
            break;
        // A trailing " (...)" is dropped and rebuilt from the patterns, so "Export Files
        // (*.txt;*.csv)" with "*.txt; *.csv" becomes "Export Files (*.txt *.csv)".
        const std::size_t open = description.rfind(" (");
        if (open != std::string::npos && description.back() == ')')
            description.erase(open);
        std::string patterns;
        std::size_t p = 0;
        const std::string& list = parts[i + 1];
        while (p < list.size()) {
            std::size_t semi = list.find(';', p);
            if (semi == std::string::npos)
                semi = list.size();
            std::string one = list.substr(p, semi - p);
            one.erase(0, one.find_first_not_of(' '));
            one.erase(one.find_last_not_of(' ') + 1);
            if (!one.empty())
                patterns += (patterns.empty() ? "" : " ") + one;
            p = semi + 1;
        }
        filters.push_back(description + " (" + patterns + ")");
    }
    return filters;
}

}  // namespace orvalis::editor::exporting
