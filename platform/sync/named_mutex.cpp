/*
 * Turns a name into a lock file in a per-user runtime folder and holds that file with an exclusive
 * flock(). A lock is taken in two stages on one shared deadline. First, the threads that share one
 * object queue on `cv_` until `held_` is clear, all under `m_`. Then the one thread that set
 * `held_` takes the flock on `fd_`, which was opened once by the constructor. Unlock releases both
 * stages, and a failed flock gives `held_` back so that the next waiting thread can try. When the
 * path or the file cannot be had, the reason is kept in `error_`.
 */
#include "platform/sync/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace orvalis::sync {
namespace {

using Clock = std::chrono::steady_clock;

// An unset variable and one set to the empty string both give "", so callers treat an empty value
// as not set.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

// Creates `folder` for this user, or accepts it when it exists as a real folder that this
// user owns; a folder planted by someone else (or a symlink) in a shared place is refused.
bool PrepareFolder(const std::string& folder, mode_t mode, bool mustOwn) {
    // mkdir applies the umask to `mode`, so chmod sets the exact bits afterwards. For example,
    // 0755 under umask 077 would otherwise end up as 0700.
    if (::mkdir(folder.c_str(), mode) == 0) {
        ::chmod(folder.c_str(), mode);
        return true;
    }
    if (errno != EEXIST) {
        return false;
    }
    struct stat st {};
    // lstat does not follow links, so a symlink where the folder should be counts as "not a
    // directory" and is refused.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    // A folder that group or others may write to (0022) would let them add or swap lock files, so
    // it is refused like one owned by another uid.
    if (mustOwn && (st.st_uid != ::getuid() || (st.st_mode & 0022) != 0)) {
        errno = EACCES;
        return false;
    }
    return true;
}

// Creates every missing ancestor of `folder`, but not `folder` itself. It recurses upward first so
// that each mkdir finds its parent: for "/a/b/c" with only "/a" present, it makes "/a/b". EEXIST
// counts as success when another creator gets there first.
bool MakeParents(const std::string& folder) {
    size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos || slash == 0) {
        return true;
    }
    std::string parent = folder.substr(0, slash);
    struct stat st {};
    if (::stat(parent.c_str(), &st) == 0) {
        return true;
    }
    if (!MakeParents(parent)) {
        return false;
    }
    return ::mkdir(parent.c_str(), 0755) == 0 || errno == EEXIST;
}

}  // namespace

std::string NamedMutex::RuntimeDirectory() {
    std::string dir = Env("ORVALIS_RUNTIME_DIR");
    bool ok = false;
    if (!dir.empty()) {
        // The explicit folder may be anywhere, so its parents are created and its owner is not
        // checked.
        ok = MakeParents(dir) && PrepareFolder(dir, 0700, false);
    } else if (std::string xdg = Env("XDG_RUNTIME_DIR"); !xdg.empty()) {
        dir = xdg + "/orvalis";
        ok = PrepareFolder(dir, 0700, true);
    } else if (::getuid() == 0) {
        dir = "/run/orvalis";
        // With getuid() 0, the ownership check requires root to own /run/orvalis.
        ok = PrepareFolder(dir, 0755, true);
    } else {
        dir = "/tmp/orvalis-" + std::to_string(::getuid());
        ok = PrepareFolder(dir, 0700, true);
    }
    // On failure, errno is left as mkdir/lstat set it, or as EACCES/ENOTDIR from above; the
    // constructor reads it from there.
    return ok ? dir : std::string();
}

std::string NamedMutex::LockFilePath(std::string_view name) {
    std::string file;
    for (char c : name) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
        file += safe ? c : '_';
    }
    // For example, a 250-character name keeps its first 180 characters, then "-" and a decimal
    // hash of at most 20 digits, then ".lock". That stays under the usual 255-byte name limit.
    if (file.size() > 200) {
        // Keep long names distinct without exceeding the file name limit.
        std::string tail = std::to_string(std::hash<std::string_view>{}(name));
        file = file.substr(0, 180) + "-" + tail;
    }
    std::string dir = RuntimeDirectory();
    return dir.empty() ? std::string() : dir + "/" + file + ".lock";
}

NamedMutex::NamedMutex(std::string_view name) : path_(LockFilePath(name)) {
    if (path_.empty()) {
        // errno may be 0 here, so EACCES is the fallback; an invalid object then always reports a
        // nonzero Error().
        error_ = errno ? errno : EACCES;
        return;
    }
    // O_NOFOLLOW refuses a symlink at the lock path. Each object opens its own file description,
    // and flocks on separate descriptions conflict, which is why two objects in one process
    // exclude each other.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        error_ = errno;
    }
}

NamedMutex::~NamedMutex() {
    if (fd_ >= 0) {
        ::close(fd_);  // closing the descriptor drops the flock
    }
}

bool NamedMutex::Lock(DWORD timeoutMs) {
    if (fd_ < 0) {
        return false;
    }
    const bool infinite = timeoutMs == kInfinite;
    // One deadline covers both stages, so a 100 ms limit spans the wait for `held_` and the flock
    // polling together.
    const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);

    // First among the threads that share this object ...
    std::unique_lock lock(m_);
    if (infinite) {
        cv_.wait(lock, [this] { return !held_; });
    } else if (!cv_.wait_until(lock, deadline, [this] { return !held_; })) {
        return false;
    }
    // `held_` is set before `m_` is released. This matters because a second flock on the same
    // descriptor would succeed while the first is held, so `held_` alone keeps the sharing threads
    // apart.
    held_ = true;
    lock.unlock();

    // ... then among processes. flock() has no time limit of its own: an unlimited wait
    // blocks in the kernel, a limited one polls with a short, growing pause.
    bool acquired = false;
    if (infinite) {
        // EINTR restarts the blocking call; any other error ends the loop with `acquired` false.
        while (!(acquired = ::flock(fd_, LOCK_EX) == 0) && errno == EINTR) {
        }
    } else {
        auto pause = std::chrono::milliseconds(1);
        while (true) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                acquired = true;
                break;
            }
            // EWOULDBLOCK means that another description holds the lock, and EINTR is retried; any
            // other error ends the attempt at once.
            if (errno != EWOULDBLOCK && errno != EINTR) {
                break;
            }
            auto now = Clock::now();
            if (now >= deadline) {
                break;
            }
            // Each sleep is cut to the time left, so the deadline is not overshot. The pauses run
            // 1, 2, 4, 8, 16, 20, 20 ms and so on.
            std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::milliseconds(20));
        }
    }
    // Without clearing `held_` and waking one waiter, the other threads of this object would wait
    // on `cv_` forever.
    if (!acquired) {
        std::lock_guard relock(m_);
        held_ = false;
        cv_.notify_one();
    }
    return acquired;
}

// The flock is dropped before `held_` is cleared, both under `m_`, so a thread woken by notify_one
// finds the file lock free. Without a held lock, the call returns at once.
void NamedMutex::Unlock() {
    std::lock_guard lock(m_);
    if (!held_) {
        return;
    }
    ::flock(fd_, LOCK_UN);
    held_ = false;
    cv_.notify_one();
}

}  // namespace orvalis::sync
