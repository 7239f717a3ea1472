/*
 * Runs an external program through posix_spawn with standard input from /dev/null, and sends both
 * standard output and error into one non-blocking pipe. It then alternates between polling that
 * pipe and a non-blocking waitpid until the child ends or a deadline passes. Fd and SpawnSetup
 * release descriptors and spawn structures on every return path. On timeout, the child's own
 * process group gets SIGTERM, then a one-second grace wait, then SIGKILL and a blocking reap, so
 * the child is never left unreaped.
 */
#include "editor/settings/command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace orvalis::editor::settings {

namespace {

using Clock = std::chrono::steady_clock;
// Output beyond this cap is still read but discarded, so the pipe keeps draining and the child
// never blocks on a full pipe.
constexpr std::size_t kMaxOutput = 64 * 1024;
constexpr auto kStopGrace = std::chrono::seconds(1);

class Fd {
  public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }
    int Get() const { return m_fd; }
    // Resetting to -1 turns a second Close into a no-op, including the one in the destructor;
    // RunCommand relies on this after closing the write end early.
    void Close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

  private:
    int m_fd;
};

class SpawnSetup {
  public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// Reads what is there without blocking; false at end of file.
bool Drain(int fd, std::string& output) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            if (output.size() < kMaxOutput)
                output.append(buffer,
                              std::min<std::size_t>(static_cast<std::size_t>(n), kMaxOutput - output.size()));
            continue;
        }
        if (n == 0)
            return false;
        // On the non-blocking pipe, EAGAIN only means nothing more is there for now, so the pipe
        // counts as open. Any other error is treated like end of file, and the caller stops
        // polling it.
        return errno == EINTR || errno == EAGAIN;
    }
}

// Waits for the child until `deadline`; true when it ended (and `status` holds how).
bool WaitUntil(pid_t pid, Clock::time_point deadline, int fd, std::string& output, int& status) {
    // This turns false once Drain reports end of file or an error; from then on the loop sleeps
    // instead of polling.
    bool open = fd >= 0;
    for (;;) {
        // WNOHANG makes this a check rather than a block. The deadline is tested only afterwards,
        // so a child that ended right at the deadline still counts as ended.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // A final drain collects what the child wrote just before it exited.
            if (open)
                Drain(fd, output);
            return true;
        }
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // The output wakes us; without it (closed early) a short sleep keeps the wait bounded.
        const int step = static_cast<int>(std::min<long long>(left, 20));
        if (open) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, step) > 0)
                open = Drain(fd, output);
        } else {
            ::usleep(static_cast<useconds_t>(step) * 1000);
        }
    }
}

}  // namespace

std::string Command::Text() const {
    std::string text = "\"" + program + "\"";
    for (const auto& a : arguments)
        text += " " + a;
    return text;
}

CommandResult RunCommand(const Command& command, std::chrono::milliseconds limit) {
    CommandResult result;
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the child except as descriptors 1 and 2, because the
    // dup2 copies do not inherit the flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.startError = errno;
        return result;
    }
    Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    ::fcntl(readEnd.Get(), F_SETFL, O_NONBLOCK);

    // The file actions run in the child in order: standard input, output and error first, then the
    // change of folder.
    SpawnSetup setup;
    ::posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.Get(), 1);
    ::posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.Get(), 2);
    if (!command.workingDirectory.empty())
        ::posix_spawn_file_actions_addchdir_np(&setup.actions, command.workingDirectory.c_str());
    ::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&setup.attributes, 0);

    // posix_spawn takes mutable char pointers. The copies in words keep those pointers valid for
    // the whole spawn call.
    std::vector<std::string> words{command.program};
    words.insert(words.end(), command.arguments.begin(), command.arguments.end());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int error =
        ::posix_spawn(&pid, command.program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    // The parent's write end must be closed here; otherwise read would never see end of file after
    // the child exits.
    writeEnd.Close();
    // posix_spawn returns its error number rather than setting errno.
    if (error != 0) {
        result.startError = error;
        return result;
    }
    result.started = true;

    int status = 0;
    // result.output keeps accumulating across both waits, so output written during the grace
    // period is kept as well.
    if (!WaitUntil(pid, Clock::now() + limit, readEnd.Get(), result.output, status)) {
        result.timedOut = true;
        ::kill(-pid, SIGTERM);
        if (!WaitUntil(pid, Clock::now() + kStopGrace, readEnd.Get(), result.output, status)) {
            ::kill(-pid, SIGKILL);
            // A blocking reap after SIGKILL, retried when a signal interrupts it. A timed-out
            // result keeps exitStatus at -1 and signal at 0.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        return result;
    }
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

}  // namespace orvalis::editor::settings
