// The safe writer: a temporary file beside the final name, flushed, then renamed onto the name (or
// linked to it, when nothing may be replaced).
#include "platform/safe_write.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include "platform/stop_request.h"

namespace {

// The temporary file's name keeps this much of the final name, so that it stays within a file
// name's 255 bytes and still says what it is for.
constexpr size_t keptNameBytes = 96;
// Random names tried before giving up: a clash needs another file of the same random name.
constexpr int temporaryNameTries = 64;

const char* const stoppedReason = "stopped by a signal before the file was complete";

Problem SystemProblem(const std::string& path, int error) {
    return {KindOfSystemError(error), path + ": " + std::strerror(error)};
}

// The folder part with its last '/', and the name after it.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string RandomSuffix() {
    thread_local std::mt19937_64 random{std::random_device{}() ^ (static_cast<uint64_t>(getpid()) << 32)};
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix;
    for (int i = 0; i < 8; ++i)
        suffix += letters[random() % (sizeof letters - 1)];
    return suffix;
}

// Creates the temporary file: never through a link, never over an existing file; listed for an
// end at once by a second stop signal to remove (`held`).
Result<int> CreateTemporary(const std::string& folder, const std::string& name, std::string& temporary, int& held) {
    for (int attempt = 0; attempt < temporaryNameTries; ++attempt) {
        temporary = folder + "." + name.substr(0, keptNameBytes) + "." + RandomSuffix() + ".part";
        const int fd = CreateTemporaryFile(temporary.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666, held);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return SystemProblem(folder + name, errno);
    }
    return SystemProblem(folder + name, EEXIST);
}

// Gives the complete temporary file its name: in one step over what was there, or only when the
// name is free (a file made there meanwhile, by anyone, is kept and the name refused).
Result<void> GiveName(const std::string& temporary, const std::string& path, ExistingFile existing) {
    if (existing == ExistingFile::replace) {
        if (rename(temporary.c_str(), path.c_str()) != 0) return SystemProblem(path, errno);
        return {};
    }
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno == EEXIST) return Problem{ProblemKind::ioError, path + ": " + nameTakenReason};
    if (errno != EINVAL && errno != ENOSYS) return SystemProblem(path, errno);
    // A file system without RENAME_NOREPLACE: a hard link is made only where the name is free.
    if (link(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        return error == EEXIST ? Problem{ProblemKind::ioError, path + ": " + nameTakenReason} : SystemProblem(path, error);
    }
    unlink(temporary.c_str());
    return {};
}

// A device or a pipe under the name (possibly behind a link, as /dev/stdout is) is written to as it
// is: there is no file to replace, and the caller asked for that very name.
bool NamesDeviceOrPipe(const std::string& path) {
    struct stat target {};
    return stat(path.c_str(), &target) == 0 && (S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode));
}

Result<void> WriteToDevice(const std::string& path, const FileFiller& fill) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return SystemProblem(path, errno);
    Result<void> filled = fill(fd);
    if (close(fd) != 0 && filled) return SystemProblem(path, errno);
    if (!filled) return Problem{filled.Error().kind, path + ": " + filled.Error().phrase};
    return {};
}

// What may not take the new file's place, seen before anything is written.
std::optional<Problem> RefusedName(const std::string& path, ExistingFile existing) {
    struct stat current {};
    if (lstat(path.c_str(), &current) != 0) return std::nullopt;  // free (or the folder is missing: said on creating)
    if (existing == ExistingFile::keep) return Problem{ProblemKind::ioError, path + ": " + nameTakenReason};
    if (S_ISDIR(current.st_mode)) return SystemProblem(path, EISDIR);
    if (!S_ISREG(current.st_mode) && !S_ISLNK(current.st_mode)) {
        return Problem{ProblemKind::notRegularFile, path + ": not a regular file"};
    }
    return std::nullopt;
}

}  // namespace

Result<void> WriteAllBytes(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Problem{ProblemKind::ioError, std::strerror(errno)};
        done += static_cast<size_t>(n);
    }
    return {};
}

Result<void> WriteFileSafely(const std::string& path, ExistingFile existing, const FileFiller& fill) {
    const auto [folder, name] = SplitPath(path);
    if (name.empty() || name == "." || name == "..") return SystemProblem(path, EISDIR);
    if (existing == ExistingFile::replace && NamesDeviceOrPipe(path)) return WriteToDevice(path, fill);
    if (std::optional<Problem> refused = RefusedName(path, existing)) return *refused;

    std::string temporary;
    int held = -1;
    Result<int> created = CreateTemporary(folder, name, temporary, held);
    if (!created) return created.Error();
    const int fd = *created;
    Result<void> outcome = fill(fd);
    if (!outcome) {
        outcome = Problem{outcome.Error().kind, path + ": " + outcome.Error().phrase};
    } else if (fsync(fd) != 0) {
        outcome = SystemProblem(path, errno);
    }
    if (close(fd) != 0 && outcome) outcome = SystemProblem(path, errno);
    if (outcome && StopRequested()) outcome = Problem{ProblemKind::ioError, path + ": " + stoppedReason};
    if (outcome) outcome = GiveName(temporary, path, existing);
    if (!outcome) unlink(temporary.c_str());
    ForgetTemporaryFile(held);
    return outcome;
}

Result<void> WriteBytesSafely(const std::string& path, std::span<const uint8_t> bytes, ExistingFile existing) {
    return WriteFileSafely(path, existing, [bytes](int fd) { return WriteAllBytes(fd, bytes); });
}
