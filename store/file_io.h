#pragma once
// The byte level of device files: a reader over a whole file held in memory, a writer that
// collects a file in memory, conversion of texts to and from the file's code page, and the
// file system operations of the store (reading a file, replacing one atomically).

#include <cstdint>
#include <string>
#include <string_view>

#include "store/stockroll.h"

namespace stockroll {

// Sizes of the fixed blocks of a device file.
constexpr std::size_t kTextField = 256;
constexpr std::size_t kDeviceHeaderSize = 1820;
constexpr std::size_t kTagBlockSize = 548;
constexpr std::size_t kTagV100Size = 780;
constexpr std::size_t kTagV210Size = 1044;

class FileReader {
  public:
    FileReader(std::string data, std::string codePage);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // The next n bytes, or nullptr (and the reader at its end) when fewer are left.
    const char* Take(std::size_t n);
    std::size_t Remaining() const { return data_.size() - pos_; }
    bool AtEnd() const { return pos_ >= data_.size(); }
    const std::string& CodePage() const { return codePage_; }

    STOCKROLL_FILE Handle() const { return reinterpret_cast<STOCKROLL_FILE>(this); }
    // The reader behind a handle, or null for a number that is no open reader.
    static FileReader* FromHandle(STOCKROLL_FILE handle);

  private:
    std::string data_;
    std::string codePage_;
    std::size_t pos_ = 0;
};

class FileWriter {
  public:
    explicit FileWriter(std::string codePage);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Room for n more bytes, zero-filled, at the end of the file.
    char* Extend(std::size_t n);
    void Append(std::string_view bytes) { data_.append(bytes); }
    const std::string& Data() const { return data_; }
    const std::string& CodePage() const { return codePage_; }

    STOCKROLL_FILE Handle() const { return reinterpret_cast<STOCKROLL_FILE>(this); }
    static FileWriter* FromHandle(STOCKROLL_FILE handle);

  private:
    std::string data_;
    std::string codePage_;
};

// Little-endian 32-bit integers at a byte position.
inline std::int32_t GetInt(const char* p) {
    auto b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
        static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
}
inline void PutInt(char* p, std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// UTF-8 text to the file's code page and back. ASCII passes unchanged in every code page.
std::string ToFileText(std::string_view utf8, const std::string& codePage);
std::string FromFileText(std::string_view bytes, const std::string& codePage);
// A text that has been through the code page: characters it lacks become "?".
std::string ThroughCodePage(std::string_view utf8, const std::string& codePage);

// A zero-terminated text field of `width` bytes (the whole field when it has no zero).
std::string GetTextField(const char* field, std::size_t width, const std::string& codePage);
// Writes a text into a zeroed field, cut so that the field ends with a zero byte.
void PutTextField(char* field, std::size_t width, std::string_view utf8, const std::string& codePage);

// Whether a device name can name a file inside the data directory: no "/" and no zero byte.
bool IsSafeFileBaseName(std::string_view name);

// The whole file; false with errno's text in *error when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string* data, std::string* error);
// A new version of a file, written beside it under a hidden temporary name.
struct TempFile {
    std::string temp;  // the temporary file
    std::string path;  // the file it will replace
};

// Writes `data` to a temporary file in the folder of `path`; with `flush` it is also forced to
// disk. False with the reason (and nothing left behind) on failure.
bool WriteTempFile(const std::string& path, std::string_view data, bool flush, TempFile* out,
                   std::string* error);
// Forces to disk a temporary file written without `flush`.
bool FlushTempFile(const TempFile& file, std::string* error);
// Renames the temporary file over its target: the target is either the old file or the new one,
// never a part of either. On failure the temporary file is removed. The old version is kept as
// the file's spare (SpareFileOf), which the next WriteTempFile rewrites in place.
bool CommitTempFile(const TempFile& file, std::string* error);
void DiscardTempFile(const TempFile& file);
// Forces every file of the file system that holds `folder` to disk: one flush for many files.
bool SyncFileSystem(const std::string& folder);
// Makes the renames in a folder durable.
void SyncFolder(const std::string& folder);
// The hidden spare beside a file (".X.spi.spare"); removed with the file.
std::string SpareFileOf(const std::string& path);
// Deletes a file and its spare; a missing file is no error.
void RemoveFileAndSpare(const std::string& path);
// The folder part of a path, ending in "/" ("./" for a bare name).
std::string FolderOf(const std::string& path);

}  // namespace stockroll
