#pragma once
// The server's log file: opened (or continued) at start-up with a header, one flushed line per
// message, and rolled over to "<path>.prev" once it grows past its limit. Every failure (a
// folder that cannot be made, a full disk, a ".prev" in the way) leaves the server logging on,
// in the window if not on disk.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace orvalis::server {

class CLogFile {
  public:
    static constexpr std::uint64_t kRollOverBytes = 10000000;

    CLogFile() = default;
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // An existing file is continued after three empty lines; a new one is created with every
    // missing folder of its path. Writes the start header. False when the file cannot be opened.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }
    const std::string& Path() const { return m_path; }

    // Writes the line and a line end and flushes. False when the disk took less than all of it.
    bool WriteLine(std::string_view line);
    // Rolls over when the file is longer than the limit; afterwards logging goes on in the new
    // file, or in the old one when it could not be moved aside, or nowhere when no new file
    // could be created.
    void RollOverIfNeeded();
    void SetRollOverBytes(std::uint64_t bytes) { m_rollOverBytes = bytes; }

  private:
    bool WriteText(std::string_view text);
    void WriteHeader(const char* first, const char* timeLabel);

    std::FILE* m_file = nullptr;
    std::string m_path;
    std::uint64_t m_size = 0;
    std::uint64_t m_rollOverBytes = kRollOverBytes;
};

// The local time as log lines and reports show it: "%m/%d/%y %H:%M:%S".
std::string LogTimeText();

}  // namespace orvalis::server
