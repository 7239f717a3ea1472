#include "platform/registry/hive_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/registry/registry.h"
#include "platform/sink/message_sink.h"

namespace orvalis::registry::detail {
namespace {

constexpr const char* kCaption = "Registry";

// Closes a descriptor when it leaves scope.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_;
};

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

std::string HomeFolder() {
    std::string home = Env("HOME");
    if (!home.empty()) {
        return home;
    }
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
        return pw->pw_dir;
    }
    return "/tmp";
}

LONG ErrorFromErrno(int e) {
    return (e == EACCES || e == EPERM || e == EROFS) ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
}

// What was last read from each hive file: its bytes and what they parse to. Comparing the
// bytes (files are small) is cheaper than parsing and cannot be fooled by reused inodes or
// coarse time stamps.
struct CacheEntry {
    std::string text;
    std::shared_ptr<const Hive> hive;
};

std::mutex& CacheMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, CacheEntry>& Cache() {
    static std::map<std::string, CacheEntry> c;
    return c;
}
// Files whose read failure was reported already, so that a lasting fault is told once.
std::set<std::string>& ReportedUnreadable() {
    static std::set<std::string> s;
    return s;
}

bool ReadAll(int fd, std::string& out) {
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return true;
        }
        out.append(buf, static_cast<size_t>(n));
    }
}

struct LoadResult {
    std::shared_ptr<const Hive> hive;
    bool readable = true;  // false: the file exists but could not be read at all
    int error = 0;
};

LoadResult LoadFile(const std::string& file) {
    std::string report;
    LoadResult result;
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd) {
        if (errno == ENOENT) {
            std::lock_guard lock(CacheMutex());
            ReportedUnreadable().erase(file);
            Cache().erase(file);
            result.hive = std::make_shared<const Hive>();
            return result;
        }
        result.readable = false;
        result.error = errno;
    } else {
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !ReadAll(fd.get(), text)) {
            result.readable = false;
            result.error = errno;
        } else if (!S_ISREG(st.st_mode)) {
            result.readable = false;
            result.error = EISDIR;
        }
    }
    {
        std::lock_guard lock(CacheMutex());
        if (!result.readable) {
            if (ReportedUnreadable().insert(file).second) {
                report = "Cannot read the registry file " + file + ": " + std::strerror(result.error) +
                         ". Its values are treated as missing.";
            }
            result.hive = std::make_shared<const Hive>();
        } else {
            ReportedUnreadable().erase(file);
            auto& cache = Cache();
            auto it = cache.find(file);
            if (it != cache.end() && it->second.text == text) {
                result.hive = it->second.hive;
            } else {
                ParseResult parsed = Parse(text);
                if (parsed.badLines > 0) {
                    report = "The registry file " + file + " is damaged: " + std::to_string(parsed.badLines) +
                             " line(s) could not be read, the first at line " +
                             std::to_string(parsed.firstBadLine) + ". Those entries are ignored.";
                }
                result.hive = std::make_shared<const Hive>(std::move(parsed.hive));
                cache[file] = CacheEntry{std::move(text), result.hive};
            }
        }
    }
    // Outside the cache lock: the sink's handler may well read the registry itself.
    if (!report.empty()) {
        sink::Report(report, kCaption, sink::Severity::Warning);
    }
    return result;
}

// Creates `folder` and its missing parents; only folders made here get `mode`.
bool MakeFolders(const std::string& folder, unsigned mode) {
    if (folder.empty()) {
        return true;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash), mode)) {
        return false;
    }
    if (::mkdir(folder.c_str(), mode) != 0) {
        return errno == EEXIST;
    }
    ::chmod(folder.c_str(), mode);  // exact mode whatever the umask
    return true;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Writes the text to a temporary file beside `loc.file` and renames it into place.
LONG ReplaceFile(const HiveLocation& loc, const std::string& text) {
    std::string tmpl = loc.file + ".tmp.XXXXXX";
    int raw = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (raw < 0) {
        return ErrorFromErrno(errno);
    }
    Fd fd(raw);
    bool ok = ::fchmod(fd.get(), loc.fileMode) == 0 && WriteAll(fd.get(), text) && ::fsync(fd.get()) == 0;
    int err = errno;
    if (ok && ::rename(tmpl.c_str(), loc.file.c_str()) == 0) {
        Fd dir(::open(loc.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir) {
            ::fsync(dir.get());
        }
        return ERROR_SUCCESS;
    }
    err = ok ? errno : err;
    ::unlink(tmpl.c_str());
    return ErrorFromErrno(err);
}

}  // namespace

HiveLocation Locate(HiveId id) {
    HiveLocation loc;
    std::string name;
    switch (id) {
        case HiveId::Machine:
            loc.folder = Env("ORVALIS_MACHINE_HIVE");
            if (loc.folder.empty()) {
                loc.folder = "/etc/orvalis";
            }
            name = "machine";
            loc.folderMode = 0755;
            loc.fileMode = 0644;
            break;
        case HiveId::Classes:
            loc.folder = Env("ORVALIS_CLASSES_HIVE");
            if (loc.folder.empty()) {
                loc.folder = "/etc/orvalis";
            }
            name = "classes";
            loc.folderMode = 0755;
            loc.fileMode = 0644;
            break;
        case HiveId::User: {
            loc.folder = Env("ORVALIS_USER_HIVE");
            if (loc.folder.empty()) {
                std::string config = Env("XDG_CONFIG_HOME");
                if (config.empty()) {
                    config = HomeFolder() + "/.config";
                }
                loc.folder = config + "/orvalis";
            }
            name = "user";
            loc.folderMode = 0700;
            loc.fileMode = 0600;
            break;
        }
    }
    while (loc.folder.size() > 1 && loc.folder.back() == '/') {
        loc.folder.pop_back();
    }
    loc.file = loc.folder + "/" + name + ".reg";
    return loc;
}

std::shared_ptr<const Hive> Load(HiveId id) {
    HiveLocation loc = Locate(id);
    // A writer only ever renames a complete file into place, so a reader always sees a whole
    // file. The shared lock (when the lock file exists) makes a read that starts during a
    // write wait for it and see its result.
    Fd lockFd(::open((loc.file + ".lock").c_str(), O_RDONLY | O_CLOEXEC));
    if (lockFd) {
        while (::flock(lockFd.get(), LOCK_SH) != 0 && errno == EINTR) {
        }
    }
    return LoadFile(loc.file).hive;
}

LONG Modify(HiveId id, const Change& change) {
    HiveLocation loc = Locate(id);
    if (!MakeFolders(loc.folder, loc.folderMode)) {
        return ErrorFromErrno(errno);
    }
    Fd lockFd(::open((loc.file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, loc.fileMode));
    if (!lockFd) {
        return ErrorFromErrno(errno);
    }
    while (::flock(lockFd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return ErrorFromErrno(errno);
        }
    }
    LoadResult current = LoadFile(loc.file);
    if (!current.readable) {
        // Replacing a file that exists but cannot be read would throw its values away.
        return ErrorFromErrno(current.error);
    }
    Hive hive = *current.hive;
    bool changed = false;
    LONG rc = change(hive, changed);
    if (rc != ERROR_SUCCESS || !changed) {
        return rc;
    }
    std::string text = Serialize(hive);
    rc = ReplaceFile(loc, text);
    if (rc == ERROR_SUCCESS) {
        std::lock_guard lock(CacheMutex());
        Cache()[loc.file] = CacheEntry{std::move(text), std::make_shared<const Hive>(std::move(hive))};
    }
    return rc;
}

}  // namespace orvalis::registry::detail
