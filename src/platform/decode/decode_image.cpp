// The decoders' front: reads a file safely (regular files only, size-limited, never blocking) and
// hands its bytes to the first decoder that recognises their content.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/decode.h"
#include "platform/decode/bmp.h"
#include "platform/decode/jpeg.h"
#include "platform/decode/limits.h"
#include "platform/decode/png.h"
#include "platform/decode/tga.h"

namespace {

// Closes the descriptor however the read ends.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

std::string OpenProblem(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return "file does not exist";
        case EACCES:
        case EPERM:
            return "no permission to read the file";
        case ENXIO:
            return "not a regular file (a socket or a device with nothing behind it)";
        default:
            return std::string("cannot open the file: ") + std::strerror(error);
    }
}

std::string KindProblem(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder, not a picture file";
    if (S_ISFIFO(mode)) return "a pipe (FIFO), not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
    if (S_ISSOCK(mode)) return "a socket, not a regular file";
    return "not a regular file";
}

// Reads up to size bytes; a file that shrinks while being read gives what it still holds.
std::string ReadAll(int fd, std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::string("cannot read the file: ") + std::strerror(errno);
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    if (bytes.empty()) return "file is empty";
    return {};
}

// O_NONBLOCK keeps opening a FIFO or a device from waiting; such files are refused right after.
std::string ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes) {
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0) return OpenProblem(errno);
    struct stat status {};
    if (fstat(file.Get(), &status) != 0) return std::string("cannot query the file: ") + std::strerror(errno);
    if (!S_ISREG(status.st_mode)) return KindProblem(status.st_mode);
    if (status.st_size == 0) return "file is empty";
    if (status.st_size > decode_limits::largestFileBytes) {
        return "file is " + std::to_string(status.st_size) + " bytes; the largest that can be read is " +
               std::to_string(decode_limits::largestFileBytes);
    }
    bytes.resize(static_cast<size_t>(status.st_size));
    return ReadAll(file.Get(), bytes);
}

DecodeResult DecodeRecognised(std::span<const uint8_t> bytes) {
    // Content alone decides; the search order matters because TGA has no signature and is checked
    // strictly before the formats that have one.
    if (LooksLikeJpeg(bytes)) return DecodeJpeg(bytes);
    if (LooksLikeTga(bytes)) return DecodeTga(bytes);
    if (LooksLikeBmp(bytes)) return DecodeBmp(bytes);
    if (LooksLikePng(bytes)) return DecodePng(bytes);
    return DecodeResult::Fail("not a picture this tool can read (JPEG, PNG, BMP or TGA)");
}

}  // namespace

DecodeResult DecodeImageBytes(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return DecodeResult::Fail("file is empty");
    try {
        return DecodeRecognised(bytes);
    } catch (const std::bad_alloc&) {
        return DecodeResult::Fail("not enough memory to decode the picture");
    }
}

DecodeResult DecodeImageFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    try {
        if (std::string problem = ReadFileBytes(path, bytes); !problem.empty()) return DecodeResult::Fail(problem);
    } catch (const std::bad_alloc&) {
        return DecodeResult::Fail("not enough memory to read the file");
    }
    return DecodeImageBytes(bytes);
}
