/*
 * Keeps one append-mode log file and a running byte count. Open seeds the count from the file's
 * end, WriteText adds what fwrite took, and RollOverIfNeeded compares the count with the limit to
 * move the file to "<path>.prev" and start a fresh one. Both write their header through WriteText.
 */
#include "server/log_file.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "server/server_strings.h"

namespace orvalis::server {

std::string LogTimeText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's tm, so concurrent callers do not share one static result.
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%m/%d/%y %H:%M:%S", &local);
    return stamp;
}

CLogFile::~CLogFile() {
    Close();
}

void CLogFile::Close() {
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}

bool CLogFile::Open(const std::string& path) {
    Close();
    m_path = path;
    if (path.empty())
        return false;
    std::error_code ec;
    // Checked before fopen creates the file; only a file that already existed gets the three blank
    // lines.
    const bool exists = std::filesystem::exists(path, ec);
    if (!exists) {
        const auto folder = std::filesystem::path(path).parent_path();
        if (!folder.empty())
            std::filesystem::create_directories(folder, ec);
    }
    m_file = std::fopen(path.c_str(), "ab");
    if (!m_file)
        return false;
    std::fseek(m_file, 0, SEEK_END);
    const long at = std::ftell(m_file);
    // ftell returns -1 on failure; that case and an empty file both start the count at zero.
    m_size = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    if (exists)
        WriteText("\n\n\n");
    WriteHeader("Server Started\n", "Start Time: ");
    return true;
}

bool CLogFile::WriteText(std::string_view text) {
    if (!m_file)
        return false;
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), m_file);
    const bool flushed = std::fflush(m_file) == 0;
    // Counts only the bytes fwrite accepted, even when the flush failed.
    m_size += written;
    if (!flushed)
        std::clearerr(m_file);
    return written == text.size() && flushed;
}

void CLogFile::WriteHeader(const char* first, const char* timeLabel) {
    std::string header = LoadServerString(IDS_VERSION_TITLE);
    header += "\n";
    header += first;
    header += timeLabel;
    header += LogTimeText();
    header += "\n\n";
    WriteText(header);
}

bool CLogFile::WriteLine(std::string_view line) {
    if (!m_file)
        return false;
    std::string text(line);
    text += '\n';
    return WriteText(text);
}

void CLogFile::RollOverIfNeeded() {
    if (!m_file || m_size <= m_rollOverBytes)
        return;
    // Any older ".prev" is removed first, so only one earlier generation is kept.
    const std::string previous = m_path + ".prev";
    std::error_code ec;
    std::filesystem::remove(previous, ec);
    Close();
    std::filesystem::rename(m_path, previous, ec);
    if (ec) {
        // The old file stays in place: keep writing to it rather than lose its lines.
        m_file = std::fopen(m_path.c_str(), "ab");
        return;
    }
    // "wb" truncates, so the count restarts at zero.
    m_file = std::fopen(m_path.c_str(), "wb");
    m_size = 0;
    if (m_file)
        WriteHeader("Logfile Rolled Over\n", "Roll Over Time: ");
}

}  // namespace orvalis::server
