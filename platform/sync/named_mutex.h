#pragma once
// A mutex shared by every process of the machine under one name ("NarwenPingDiscoveryProcessMutex",
// "Global\Lumabridge_SingleInstanceMutex"). It is a lock file in the runtime folder held with
// flock(), so the kernel releases it when the holder dies, however it dies.
//
// Runtime folder: $ORVALIS_RUNTIME_DIR when set; else $XDG_RUNTIME_DIR/orvalis; else
// /run/orvalis for root and /tmp/orvalis-<uid> for others. Two NamedMutex objects exclude each
// other even inside one process; threads sharing one object exclude each other too.

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"
#include "platform/sync/event.h"

namespace orvalis::sync {

class NamedMutex {
  public:
    explicit NamedMutex(std::string_view name);
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;
    ~NamedMutex();  // releases the mutex if held

    // False when the lock file cannot be opened (the reason is in Error()).
    bool Valid() const { return fd_ >= 0; }
    int Error() const { return error_; }

    bool TryLock() { return Lock(0); }
    // True when acquired within `timeoutMs`.
    bool Lock(DWORD timeoutMs = kInfinite);
    void Unlock();

    const std::string& Path() const { return path_; }

    // The folder of the lock files (created on demand, private to the user); empty when it
    // cannot be made or a folder of that name belongs to someone else.
    static std::string RuntimeDirectory();
    // The lock file for `name` (empty without a runtime folder): characters other than letters, digits, ".",
    // "_" and "-" (the "\" of "Global\" among them) become "_", so a name never leaves the folder.
    static std::string LockFilePath(std::string_view name);

  private:
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false;  // by one of this object's users
};

}  // namespace orvalis::sync
