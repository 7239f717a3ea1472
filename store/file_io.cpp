/*
 * Implements the byte level of device files. Every FileReader and FileWriter registers its own
 * address, so a handle crossing the interface is checked against the live set before it is cast
 * back. Texts skip code-page conversion when they are pure ASCII. A save runs WriteTempFile, then
 * optionally FlushTempFile or SyncFileSystem, then CommitTempFile; DiscardTempFile is the way to
 * abandon a save. CommitTempFile keeps the replaced version as a hidden spare, which the next
 * WriteTempFile takes over and overwrites in place.
 */
#include "store/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/codepage/codepage.h"

namespace stockroll {
namespace {

// Open readers and writers, so that a number passed across the interface is checked before use.
struct OpenFiles {
    // Guards the set, so that Add, Remove and Contains called from different threads do not race.
    std::mutex mutex;
    std::unordered_set<const void*> files;

    void Add(const void* f) {
        std::lock_guard lock(mutex);
        files.insert(f);
    }
    void Remove(const void* f) {
        std::lock_guard lock(mutex);
        files.erase(f);
    }
    bool Contains(const void* f) {
        std::lock_guard lock(mutex);
        return files.count(f) != 0;
    }
};

// A function-local static is built on first use, so a reader or writer created during another
// object's static initialisation still finds the registry constructed.
OpenFiles& Registry() {
    static OpenFiles registry;
    return registry;
}

// Bytes below 0x80 mean the same in every code page. The cast matters because plain char may be
// signed.
bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

std::string ErrnoText(int err) {
    std::string text = std::strerror(err);
    return text;
}

}  // namespace

FileReader::FileReader(std::string data, std::string codePage)
    : data_(std::move(data)), codePage_(std::move(codePage)) {
    Registry().Add(this);
}
FileReader::~FileReader() {
    Registry().Remove(this);
}

// With 10 bytes held and pos_ at 8, Take(4) finds only 2 left. It moves pos_ to 10 and returns
// nullptr, so every later Take fails too and AtEnd is true.
const char* FileReader::Take(std::size_t n) {
    if (n > Remaining()) {
        pos_ = data_.size();
        return nullptr;
    }
    const char* p = data_.data() + pos_;
    pos_ += n;
    return p;
}

// The handle is the reader's address; it is dereferenced only after the registry confirms that a
// live object has that address.
FileReader* FileReader::FromHandle(STOCKROLL_FILE handle) {
    auto* p = reinterpret_cast<const FileReader*>(handle);
    return Registry().Contains(p) ? const_cast<FileReader*>(p) : nullptr;
}

FileWriter::FileWriter(std::string codePage) : codePage_(std::move(codePage)) {
    Registry().Add(this);
}
FileWriter::~FileWriter() {
    Registry().Remove(this);
}

// resize zero-fills the new bytes. It may reallocate, so the returned pointer holds only until the
// next Extend or Append.
char* FileWriter::Extend(std::size_t n) {
    std::size_t at = data_.size();
    data_.resize(at + n, '\0');
    return data_.data() + at;
}

FileWriter* FileWriter::FromHandle(STOCKROLL_FILE handle) {
    auto* p = reinterpret_cast<const FileWriter*>(handle);
    return Registry().Contains(p) ? const_cast<FileWriter*>(p) : nullptr;
}

std::string ToFileText(std::string_view utf8, const std::string& codePage) {
    if (IsAscii(utf8))
        return std::string(utf8);
    return orvalis::codepage::FromUtf8(utf8, codePage);
}

std::string FromFileText(std::string_view bytes, const std::string& codePage) {
    if (IsAscii(bytes))
        return std::string(bytes);
    return orvalis::codepage::ToUtf8(bytes, codePage);
}

// A round trip through the code page yields the text as it will read back after a save.
std::string ThroughCodePage(std::string_view utf8, const std::string& codePage) {
    if (IsAscii(utf8))
        return std::string(utf8);
    return FromFileText(ToFileText(utf8, codePage), codePage);
}

// For a width of 256 holding "abc" followed by a zero, n is 3; if the field has no zero, all 256
// bytes are used.
std::string GetTextField(const char* field, std::size_t width, const std::string& codePage) {
    const void* zero = std::memchr(field, 0, width);
    std::size_t n = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - field) : width;
    return FromFileText(std::string_view(field, n), codePage);
}

// The field must already be zeroed and width at least 1. At most width-1 bytes are copied, so a
// 300-byte text in a 256-byte field keeps 255 bytes and the final zero.
void PutTextField(char* field, std::size_t width, std::string_view utf8, const std::string& codePage) {
    std::string bytes = ToFileText(utf8, codePage);
    std::size_t n = std::min(bytes.size(), width - 1);
    std::memcpy(field, bytes.data(), n);
}

// A "/" would reach outside the data directory, and a zero byte would cut the path short when
// passed as a C string.
bool IsSafeFileBaseName(std::string_view name) {
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// The loop reads until read returns 0 instead of trusting st_size, which only sizes the
// reservation. A directory is reported with the EISDIR text. If fstat fails, st stays zeroed, so
// errno's own text is used.
bool ReadWholeFile(const std::string& path, std::string* data, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = ErrnoText(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode) ? ErrnoText(EISDIR) : ErrnoText(errno);
        ::close(fd);
        return false;
    }
    data->clear();
    data->reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = ErrnoText(errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        data->append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// "/data/Switch1.spi" gives "/data/.Switch1.spi.spare", and "a.spi" gives ".a.spi.spare".
std::string SpareFileOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return dir + "." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".spare";
}

namespace {

// A fresh hidden name beside `path` that no other writer uses: the file mkstemp made for it.
bool MakePrivateFile(const std::string& path, std::string* name, int* err) {
    // For "/data/Switch1.spi" the pattern is "/data/.Switch1.spi.XXXXXX". mkstemp creates the file
    // under a unique name, and keeping that file reserves the name.
    std::string dir = FolderOf(path);
    std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    // Hidden and without the ".spi" ending, so that a left-over is never loaded as a device.
    std::string temp = (path.rfind('/') == std::string::npos ? std::string() : dir) + "." + base + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        *err = errno;
        return false;
    }
    ::close(fd);
    *name = std::move(temp);
    return true;
}

}  // namespace

bool WriteTempFile(const std::string& path, std::string_view data, bool flush, TempFile* out,
                   std::string* error) {
    std::string temp;
    int err = 0;
    if (!MakePrivateFile(path, &temp, &err)) {
        *error = ErrnoText(err);
        return false;
    }
    // The previous version of the file, kept by the last save, is taken over and written in
    // place: replacing a file frees its blocks, which costs far more on many disks than
    // rewriting blocks already allocated. The rename claims it for this writer alone; without
    // one the new, empty private file is used.
    bool reused = ::rename(SpareFileOf(path).c_str(), temp.c_str()) == 0;
    // Whether or not the spare was renamed over it, the file at temp exists here.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = ErrnoText(errno);
        ::unlink(temp.c_str());
        return false;
    }
    // Closes and removes the temporary file on any failure, so a failed save leaves nothing
    // behind.
    auto fail = [&](int e) {
        ::close(fd);
        ::unlink(temp.c_str());
        *error = ErrnoText(e);
        return false;
    };
    // Keep the permissions of the file being replaced; a new file gets those a plain create gives.
    struct stat old {};
    // 07777 keeps the permission bits plus setuid, setgid and sticky. umask can only be read by
    // setting it, so the old mask is put straight back.
    mode_t mode;
    if (::stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // Needed because mkstemp creates the file as 0600 and a reused spare carries its old mode.
    if (::fchmod(fd, mode) != 0)
        return fail(errno);
    std::size_t done = 0;
    while (done < data.size()) {
        // Writes at explicit offsets from 0, so a reused spare is overwritten from its start; a
        // short write continues where it stopped.
        ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    // Only a reused spare can be longer than the new data; a fresh private file starts empty.
    if (reused && ::ftruncate(fd, static_cast<off_t>(data.size())) != 0)
        return fail(errno);
    if (flush && ::fsync(fd) != 0)
        return fail(errno);
    // Write errors may first surface at close, so its result is checked like any write.
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        *error = ErrnoText(e);
        return false;
    }
    *out = {std::move(temp), path};
    return true;
}

bool FlushTempFile(const TempFile& file, std::string* error) {
    // fsync flushes the file's data whichever descriptor reaches it, so a read-only open is
    // enough.
    int fd = ::open(file.temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        *error = ErrnoText(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

bool CommitTempFile(const TempFile& file, std::string* error) {
    // The old file stays linked under a private name, so that the rename frees nothing; it then
    // becomes the spare that the next save writes into.
    std::string old;
    int err = 0;
    // Reserves a private name, frees it, then hard-links the current target there. On a first save
    // the target is missing, link fails and keepOld is false.
    bool keepOld = MakePrivateFile(file.path, &old, &err) && ::unlink(old.c_str()) == 0 &&
                   ::link(file.path.c_str(), old.c_str()) == 0;
    // rename replaces the target atomically, so readers see either the old file or the new one.
    if (::rename(file.temp.c_str(), file.path.c_str()) != 0) {
        *error = ErrnoText(errno);
        ::unlink(file.temp.c_str());
        if (keepOld)
            ::unlink(old.c_str());
        return false;
    }
    // The kept old version becomes the spare; if that rename fails it is dropped.
    if (keepOld && ::rename(old.c_str(), SpareFileOf(file.path).c_str()) != 0)
        ::unlink(old.c_str());
    return true;
}

// Errors of unlink are ignored, so a missing file or spare is no error.
void RemoveFileAndSpare(const std::string& path) {
    ::unlink(path.c_str());
    ::unlink(SpareFileOf(path).c_str());
}

void DiscardTempFile(const TempFile& file) {
    ::unlink(file.temp.c_str());
}

// syncfs flushes the whole file system that holds the folder, so one call covers many saved files.
bool SyncFileSystem(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

// fsync on the directory makes its renamed entries durable; a failure to open or flush is ignored.
void SyncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace stockroll
