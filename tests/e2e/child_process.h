// Child processes for the end-to-end tests: the program under test, the X server and the small
// command-line tools that drive them, each bounded in time and killed if it outlives the test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using Milliseconds = std::chrono::milliseconds;

struct ChildOptions {
    std::vector<std::string> argv;  // argv[0] is the program, looked up in PATH when it has no '/'
    std::string workingDirectory;   // empty: the test's own
    std::string stdoutPath = "/dev/null";
    std::string stderrPath = "/dev/null";
    std::vector<std::string> environment;  // "NAME=value" set on top of the test's environment, "NAME" unset
    int keepOpenFd = -1;                   // a descriptor the child inherits under the same number
};

// One running child. It dies with the test process (parent-death signal) and is SIGKILLed when the
// object goes away while it still runs: a hung program must never outlive its test.
class ChildProcess {
public:
    ChildProcess() = default;
    explicit ChildProcess(const ChildOptions& options);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // The raw wait status once the child has ended within the timeout, nothing while it still runs.
    std::optional<int> WaitForExit(Milliseconds timeout);
    bool Running();
    void Kill();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// "exit status 0", "killed by signal 9".
std::string DescribeWaitStatus(int status);

struct CommandResult {
    bool finished = false;  // false: it was killed at the timeout
    int status = -1;        // raw wait status
    std::string out;
    std::string err;

    bool Succeeded() const;
    std::string Describe() const;  // for failure messages: status and both streams
};

// Runs a short command to its end (stdin empty), capturing both streams.
CommandResult RunCommand(const std::vector<std::string>& argv, Milliseconds timeout);

// The full path of a program found in PATH, empty when there is none.
std::string FindInPath(const std::string& program);
