/*
 * Starts a program through a double fork. The intermediate child opens a new session, forks the
 * grandchild that runs the program, and exits at once, so the caller reaps only that child. A
 * close-on-exec pipe carries back an errno from a failed fork or execve; a successful execve
 * closes it unwritten.
 */
#include "launcher/program_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace orvalis::launcher {

int StartDetached(const std::string& program, const std::vector<std::string>& args) {
    // Everything the children need is made before fork: after it only async-signal-safe calls.
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    // The grandchild writes its exec's errno here; a successful exec closes the pipe unwritten.
    int status[2];
    // O_CLOEXEC keeps the write end out of the started program, so its closing at exec signals
    // success.
    if (::pipe2(status, O_CLOEXEC) != 0)
        return errno;
    const pid_t child = ::fork();
    if (child < 0) {
        const int e = errno;
        ::close(status[0]);
        ::close(status[1]);
        return e;
    }
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            // The grandchild clears any inherited signal mask and points stdin and stdout at
            // /dev/null; stderr is left as it is.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            const int devnull = ::open("/dev/null", O_RDWR);
            if (devnull >= 0) {
                ::dup2(devnull, 0);
                ::dup2(devnull, 1);
            }
            ::execve(argv[0], argv.data(), environ);
            // execve takes the path as given, with no PATH search, so reaching here means it
            // failed.
            const int e = errno;
            (void)!::write(status[1], &e, sizeof e);
            ::_exit(127);
        }
        if (grandchild < 0) {
            const int e = errno;
            (void)!::write(status[1], &e, sizeof e);
        }
        ::_exit(0);
    }
    ::close(status[1]);
    // The write end was closed above so that read can reach end of file; reaping the child that
    // exits at once leaves no zombie, and EINTR is retried.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    do {
        got = ::read(status[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(status[0]);
    // Anything but a full int, including end of file, counts as a successful start.
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

}  // namespace orvalis::launcher
