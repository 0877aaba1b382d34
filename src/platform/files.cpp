// Files and start-up on Linux: the command line kept for the main loop, the program's own folder made
// the working directory, file types by stat() and the working directory in '/' form.
#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/desktop_helpers.h"
#include "platform/report.h"

namespace {

constexpr size_t firstPathBufferSize = 256;
constexpr size_t largestPathBufferSize = size_t{1} << 20;

std::vector<std::string> arguments;

// The program file's own path, "" when the system does not say.
std::string ProgramPath() {
    for (size_t size = firstPathBufferSize; size <= largestPathBufferSize; size *= 2) {
        std::string buffer(size, '\0');
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return {};
        }
        // A result that fills the buffer may have been cut short.
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            return buffer;
        }
    }
    errno = ENAMETOOLONG;
    return {};
}

// Relative paths, on the command line as well, are taken from the program's own folder.
void MoveToProgramFolder() {
    const std::string program = ProgramPath();
    if (program.empty()) {
        const int error = errno;
        ReportPlatformProblem(
            {KindOfSystemError(error), std::string("cannot find the program's own folder: ") + std::strerror(error)});
        return;
    }
    const std::string folder = SplitInitialPath(program).folder;
    if (chdir(folder.c_str()) != 0) {
        const int error = errno;
        ReportPlatformProblem(
            {KindOfSystemError(error), "cannot change to the program's folder " + folder + ": " + std::strerror(error)});
    }
}

}  // namespace

void StartPlatform(int argc, char** argv) {
    arguments.clear();
    for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
        arguments.emplace_back(argv[i]);
    }
    MoveToProgramFolder();
}

std::vector<std::string> CommandLineArguments() { return arguments; }

int32_t QueryFileType(const std::string& path) {
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0) {
        return noFileType;
    }
    if (S_ISREG(info.st_mode)) {
        return regularFileType;
    }
    return S_ISDIR(info.st_mode) ? directoryFileType : noFileType;
}

// getcwd already gives '/' separators and no trailing one except for the root itself.
std::string CurrentDirectory() {
    for (size_t size = firstPathBufferSize; size <= largestPathBufferSize; size *= 2) {
        std::string buffer(size, '\0');
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE) {
            break;
        }
    }
    const int error = errno;
    ReportPlatformProblem({KindOfSystemError(error), std::string("cannot read the working directory: ") + std::strerror(error)});
    return {};
}
