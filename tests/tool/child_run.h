// Running the built zorva-axis as a child the test can watch: started without waiting (to signal
// it), with any standard input and output, and waited for with its exit status and peak memory.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/picture_writers.h"
#include "tool_run.h"

struct Child {
    pid_t pid = -1;
};

// Starts `program` with `args`; its standard input, output and error are these descriptors
// (-1: /dev/null). SIGPIPE is ignored in the child when asked, as a program that runs it might.
inline Child StartChild(const std::string& program, const std::vector<std::string>& args, int in, int out, int err,
                        bool ignoreSigpipe = false, const fs::path& cwd = {}) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(in >= 0 ? in : null, STDIN_FILENO);
        dup2(out >= 0 ? out : null, STDOUT_FILENO);
        dup2(err >= 0 ? err : null, STDERR_FILENO);
        signal(SIGPIPE, ignoreSigpipe ? SIG_IGN : SIG_DFL);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return Child{pid};
}

struct ChildEnd {
    int status = -1;         // the exit status, or -1 when a signal ended it
    int signal = 0;          // the signal that ended it, if one did
    long peakKilobytes = 0;  // the most memory it held at once
};

inline ChildEnd WaitForChild(const Child& child) {
    int raw = 0;
    rusage usage{};
    while (wait4(child.pid, &raw, 0, &usage) < 0 && errno == EINTR) {
    }
    ChildEnd end;
    end.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    end.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    end.peakKilobytes = usage.ru_maxrss;
    return end;
}

// A file for the child's output.
inline int CreateOutput(const fs::path& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

// A picture of random colours as an uncompressed 24-bit BMP: its overlay hardly compresses, so it
// fills a small file system quickly; each seed gives other pixels.
inline std::string NoiseBmp(int32_t width, int32_t height, uint32_t seed = 1) {
    BmpFixture bmp;
    bmp.width = width;
    bmp.height = height;
    const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) / 4 * 4;
    Bytes noise(static_cast<size_t>(rowBytes) * static_cast<uint32_t>(height));
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : noise) {
        state = state * 1664525u + 1013904223u;  // a plain LCG: the high byte is random enough
        byte = static_cast<uint8_t>(state >> 24);
    }
    bmp.pixelData = noise;  // every byte of the rows, their padding too
    return AsString(BuildBmp(bmp));
}

// The temporary files of the safe writer left in a folder.
inline std::vector<std::string> PartFiles(const fs::path& folder) {
    std::vector<std::string> parts;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().ends_with(".part")) parts.push_back(entry.path().filename().string());
    }
    return parts;
}
