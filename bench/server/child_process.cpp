/*
 * Runs a program through posix_spawnp with its standard input and output as pipes, then talks to
 * it in newline-ended lines and reads its CPU time and resident size from /proc by its pid. The
 * constructor keeps only the parent's pipe ends. ReadLine keeps bytes past the first newline in
 * m_buffer for the next call. Stop closes the input, waits, kills the process after the grace time
 * and closes the output; the destructor calls it with ten seconds, so the pid and both descriptors
 * end at -1.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace orvalis::bench {

ChildProcess::ChildProcess(std::vector<std::string> args, const std::string& errorFile) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        // argv points into the strings of args, which is taken by value and outlives the spawn
        // call.
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    int toChild[2];
    int fromChild[2];
    // O_CLOEXEC keeps the pipe ends out of the child; the dup2 copies on its standard input and
    // output are not close-on-exec.
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        m_error = "pipe failed";
        return;
    }
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        m_error = "pipe failed";
        return;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    if (!errorFile.empty()) {
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                           O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    // After spawning, the parent closes the child's ends, so ReadLine sees end of file once the
    // child exits and its output pipe has no other writer.
    const int spawned = ::posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // These ends are kept even when spawning failed; Stop closes them.
    m_toChild = toChild[1];
    m_fromChild = fromChild[0];
    if (spawned != 0) {
        // posix_spawnp can leave m_pid unspecified on failure, so it is reset for Stop and the
        // /proc readers.
        m_pid = -1;
        m_error = std::string(args[0]) + " could not be started: " + std::strerror(spawned);
    }
}

ChildProcess::~ChildProcess() {
    Stop(std::chrono::seconds(10));
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::size_t end = m_buffer.find('\n');
        if (end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            // A line ended by CRLF loses its CR: the buffer "ab\r\ncd" yields "ab" and keeps "cd".
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (m_fromChild < 0 || left.count() <= 0) {
            return std::nullopt;
        }
        pollfd ready{m_fromChild, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        // On EINTR the loop retries, recomputing the time left.
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            return std::nullopt;
        }
        char data[4096];
        const ssize_t got = ::read(m_fromChild, data, sizeof data);
        // 0 is end of file; a partial line stays in m_buffer and is never returned.
        if (got <= 0) {
            return std::nullopt;
        }
        m_buffer.append(data, static_cast<std::size_t>(got));
    }
}

bool ChildProcess::WriteLine(const std::string& line) {
    if (m_toChild < 0) {
        return false;
    }
    const std::string text = line + "\n";
    // A short write counts as failure and is not retried.
    return ::write(m_toChild, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

double ChildProcess::CpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold blanks and parentheses: the fields that follow it start after
    // its last ")". utime and stime are fields 14 and 15, 12 and 13 after the state.
    const std::size_t close = text.rfind(')');
    // A process that has ended has no stat file, so the text is empty and the result is 0.
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    // Parsing starts just after ") ", at the state, field 3. For example, utime 250 and stime 50
    // at 100 ticks per second give 3.0 s.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            utime = std::stoull(field);
        } else if (i == 15) {
            stime = std::stoull(field);
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::size_t ChildProcess::ResidentBytes() const {
    std::ifstream statm("/proc/" + std::to_string(m_pid) + "/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    // The second field is the count of resident pages: 12800 pages of 4096 bytes give 52,428,800
    // bytes.
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

int ChildProcess::Stop(std::chrono::milliseconds grace) {
    if (m_toChild >= 0) {
        ::close(m_toChild);
        m_toChild = -1;
    }
    int result = -1;
    if (m_pid > 0) {
        const auto deadline = std::chrono::steady_clock::now() + grace;
        int status = 0;
        pid_t ended = 0;
        // Polling every 20 ms with WNOHANG keeps the wait within the grace time.
        while ((ended = ::waitpid(m_pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // ended is 0 only when the process still ran at the deadline; the result stays -1, and
        // also when waitpid failed.
        if (ended == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        } else if (ended == m_pid && WIFEXITED(status)) {
            // A process ended by a signal keeps -1.
            result = WEXITSTATUS(status);
        }
        m_pid = -1;
    }
    if (m_fromChild >= 0) {
        ::close(m_fromChild);
        m_fromChild = -1;
    }
    return result;
}

}  // namespace orvalis::bench
