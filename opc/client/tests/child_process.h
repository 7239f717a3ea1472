#pragma once
// A program of the tests in a process of its own: started with its own environment additions,
// its output read until a line says it is ready, stopped with SIGTERM (then SIGKILL) and
// reaped, so no process outlives the test.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orvalis::opc::client::test {

class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { Stop(); }

    // Starts argv[0] (looked up on PATH) with extra "NAME=value" entries in its environment and
    // waits until a line of its output contains `ready`; false (with the output so far) otherwise.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& ready, std::chrono::milliseconds limit) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> envText(env);
        for (char** e = environ; *e; ++e)
            envText.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        fd_ = out[0];
        if (rc != 0) {
            pid_ = -1;
            return false;
        }
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (output.find(ready) != std::string::npos)
                return true;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buf[4096];
                ssize_t n = ::read(fd_, buf, sizeof buf);
                if (n <= 0)
                    return false;
                output.append(buf, static_cast<std::size_t>(n));
            }
        }
        return output.find(ready) != std::string::npos;
    }

    // What it wrote since, without waiting.
    std::string& Drain() {
        while (fd_ >= 0) {
            pollfd p{fd_, POLLIN, 0};
            char buf[4096];
            ssize_t n = ::poll(&p, 1, 0) > 0 ? ::read(fd_, buf, sizeof buf) : 0;
            if (n <= 0)
                break;
            output.append(buf, static_cast<std::size_t>(n));
        }
        return output;
    }

    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            for (int i = 0; i < 100; ++i) {
                if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (pid_ > 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                pid_ = -1;
            }
        }
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Stops it at once, as a crash would.
    void Kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    pid_t Pid() const { return pid_; }

    std::string output;

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

}  // namespace orvalis::opc::client::test
