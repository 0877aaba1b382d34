// Child processes for the end-to-end tests: fork and exec with the environment built beforehand, a
// parent-death signal so nothing outlives an aborted test, and bounded waits that end in SIGKILL.
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr Milliseconds exitPollInterval{10};
// Exit status the child uses when any step between fork and execve fails, so the parent sees exit
// status 127 for a missing working directory or a failed exec alike.
constexpr int execFailedStatus = 127;

// The test's environment with the given entries replacing those of the same name; an entry without
// '=' removes the variable.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& overrides) {
    // Entries from the current environment whose name no override shares are kept in order, then
    // every override containing '=' is appended; e.g. environ {"HOME=/h", "LANG=C"} with overrides
    // {"LANG=fr", "HOME"} gives {"LANG=fr"}, since a bare "HOME" compares equal to the name and
    // removes it.
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& o : overrides) {
            replaced = replaced || o.substr(0, o.find('=')) == name;
        }
        if (!replaced) {
            merged.push_back(text);
        }
    }
    for (const std::string& o : overrides) {
        if (o.find('=') != std::string::npos) {
            merged.push_back(o);
        }
    }
    return merged;
}

// The pointers point into the strings' own buffers, so the vector of strings must outlive the
// result and stay unchanged; the trailing null is the terminator execve expects.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& t : texts) {
        pointers.push_back(t.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void BecomeChild(const ChildOptions& options, const std::string& program, char** argv, char** envp, int outFd,
                              int errFd, pid_t parent) {
    // The parent-death signal is set before checking the parent: if the parent died between fork
    // and prctl, no signal would ever come, so the pid captured before fork is compared and the
    // child gives up.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(execFailedStatus);
    }
    // The program gets SIGINT and SIGTERM as from a terminal, whatever the test runner ignores or
    // blocks (a shell's background job ignores SIGINT).
    sigset_t endSignals;
    sigemptyset(&endSignals);
    for (const int signal : {SIGINT, SIGTERM}) {
        std::signal(signal, SIG_DFL);
        sigaddset(&endSignals, signal);
    }
    sigprocmask(SIG_UNBLOCK, &endSignals, nullptr);
    // Standard input reads from /dev/null; the extra descriptor opened here is closed again by the
    // loop below.
    const int inFd = open("/dev/null", O_RDONLY);
    if (inFd < 0 || dup2(inFd, STDIN_FILENO) < 0 || dup2(outFd, STDOUT_FILENO) < 0 || dup2(errFd, STDERR_FILENO) < 0) {
        _exit(execFailedStatus);
    }
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
        _exit(execFailedStatus);
    }
    // Only the standard streams and the one descriptor asked for reach the program.
    const int highest = static_cast<int>(sysconf(_SC_OPEN_MAX));
    // Closes descriptors from 3 up to the smaller of the open-file limit and 1024, except
    // keepOpenFd.
    for (int fd = STDERR_FILENO + 1; fd < highest && fd < 1024; ++fd) {
        if (fd != options.keepOpenFd) {
            close(fd);
        }
    }
    if (options.keepOpenFd >= 0) {
        // Clearing the descriptor flags removes close-on-exec, so the one kept descriptor survives
        // execve.
        fcntl(options.keepOpenFd, F_SETFD, 0);
    }
    execve(program.c_str(), argv, envp);
    // execve returns only on failure.
    _exit(execFailedStatus);
}

// The argument and environment arrays are built before fork, so the child only passes ready
// pointers; returns -1 when a bare program name is not found on PATH, otherwise fork's result.
pid_t Spawn(const ChildOptions& options, int outFd, int errFd) {
    std::string program = options.argv.at(0);
    if (program.find('/') == std::string::npos) {
        program = FindInPath(program);
        if (program.empty()) {
            return -1;
        }
    }
    std::vector<std::string> args = options.argv;
    std::vector<std::string> env = MergedEnvironment(options.environment);
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(env);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        BecomeChild(options, program, argv.data(), envp.data(), outFd, errFd, parent);
    }
    return pid;
}

// Close-on-exec keeps these files out of other children; dup2 in the child makes copies without
// that flag.
int OpenForWriting(const std::string& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

// Negative once the deadline has passed.
Milliseconds Remaining(Clock::time_point deadline) { return std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()); }

}  // namespace

// The parent's copies of both files are closed after Spawn, as the child holds its own duplicates;
// if either file cannot be opened, no child is started.
ChildProcess::ChildProcess(const ChildOptions& options) {
    const int outFd = OpenForWriting(options.stdoutPath);
    const int errFd = OpenForWriting(options.stderrPath);
    if (outFd >= 0 && errFd >= 0) {
        pid_ = Spawn(options, outFd, errFd);
    }
    if (outFd >= 0) close(outFd);
    if (errFd >= 0) close(errFd);
}

// The moved-from object gets pid -1, so its destructor's Kill does nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), status_(other.status_) {
    other.pid_ = -1;
    other.status_.reset();
}

// The child this object held is killed and reaped before the other's is taken over.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        Kill();
        pid_ = other.pid_;
        status_ = other.status_;
        other.pid_ = -1;
        other.status_.reset();
    }
    return *this;
}

ChildProcess::~ChildProcess() { Kill(); }

// A status once collected is cached and returned again; a zero timeout makes a single non-blocking
// check, and nullopt means still running, timed out or waitpid failed.
std::optional<int> ChildProcess::WaitForExit(Milliseconds timeout) {
    if (status_ || pid_ <= 0) {
        return status_;
    }
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = status;
            return status_;
        }
        if (done < 0 || Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(exitPollInterval);
    }
}

bool ChildProcess::Running() { return pid_ > 0 && !WaitForExit(Milliseconds{0}); }

// SIGKILL followed by a blocking waitpid reaps the child, so none is left as a zombie; nothing is
// done once a status is known.
void ChildProcess::Kill() {
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        int status = 0;
        if (waitpid(pid_, &status, 0) == pid_) {
            status_ = status;
        }
    }
}

std::string DescribeWaitStatus(int status) {
    if (WIFEXITED(status)) {
        return "exit status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    }
    return "wait status " + std::to_string(status);
}

bool CommandResult::Succeeded() const { return finished && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

std::string CommandResult::Describe() const {
    return (finished ? DescribeWaitStatus(status) : std::string("killed at its time limit")) + "; stdout: \"" + out +
           "\"; stderr: \"" + err + "\"";
}

// Both pipe write ends are closed in the parent right after Spawn, so each read end reaches end of
// file once the child's copies close; output is gathered until both streams end or the deadline
// passes.
CommandResult RunCommand(const std::vector<std::string>& argv, Milliseconds timeout) {
    CommandResult result;
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        result.err = "cannot make a pipe";
        return result;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        result.err = "cannot make a pipe";
        return result;
    }
    ChildOptions options;
    options.argv = argv;
    const pid_t pid = Spawn(options, outPipe[1], errPipe[1]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        result.err = "cannot start " + argv.at(0) + " (not installed?)";
        return result;
    }

    const Clock::time_point deadline = Clock::now() + timeout;
    pollfd streams[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    // A poll that times out or fails just loops again, and the condition rechecks the deadline.
    while (open > 0 && Remaining(deadline).count() > 0) {
        if (poll(streams, 2, static_cast<int>(Remaining(deadline).count())) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (streams[i].fd >= 0 && streams[i].revents != 0) {
                char buffer[4096];
                const ssize_t n = read(streams[i].fd, buffer, sizeof buffer);
                // A read of zero (end of file) or an error closes that stream and stops polling it
                // by setting its fd to -1.
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<size_t>(n));
                } else {
                    close(streams[i].fd);
                    streams[i].fd = -1;
                    --open;
                }
            }
        }
    }
    for (pollfd& s : streams) {
        if (s.fd >= 0) close(s.fd);
    }
    int status = 0;
    // Streams still open mean the deadline passed, so the child is killed before being reaped;
    // finished stays false in that case.
    if (open > 0) {
        kill(pid, SIGKILL);
    }
    waitpid(pid, &status, 0);
    result.finished = open == 0;
    result.status = status;
    return result;
}

std::string FindInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    // An empty PATH entry stands for the current directory; e.g. "/usr/bin::/bin" tries
    // "/usr/bin/x", "./x", then "/bin/x", returning the first regular executable file.
    std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = folders.find(':', start);
        const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (end == std::string::npos) {
            return {};
        }
        start = end + 1;
    }
}
