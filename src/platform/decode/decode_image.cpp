// The decoders' front: reads a file safely (regular files only, size-limited, never blocking) and
// hands its bytes to the first decoder that recognises their content (JPEG, TGA, BMP, PNG, and last a
// TGA cut short); a PNG is handed the file itself, read a piece at a time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/decode.h"
#include "platform/decode/bmp.h"
#include "platform/decode/jpeg.h"
#include "platform/decode/limits.h"
#include "platform/decode/options.h"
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

Problem OpenProblem(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return {ProblemKind::notFound, "file does not exist"};
        case EACCES:
        case EPERM:
            return {ProblemKind::noPermission, "no permission to read the file"};
        case ENXIO:
            return {ProblemKind::notRegularFile, "not a regular file (a socket or a device with nothing behind it)"};
        default:
            return {ProblemKind::ioError, std::string("cannot open the file: ") + std::strerror(error)};
    }
}

Problem KindProblem(mode_t mode) {
    constexpr ProblemKind kind = ProblemKind::notRegularFile;
    if (S_ISDIR(mode)) return {kind, "a folder, not a picture file"};
    if (S_ISFIFO(mode)) return {kind, "a pipe (FIFO), not a regular file"};
    if (S_ISCHR(mode) || S_ISBLK(mode)) return {kind, "a device, not a regular file"};
    if (S_ISSOCK(mode)) return {kind, "a socket, not a regular file"};
    return {kind, "not a regular file"};
}

const Problem emptyFile{ProblemKind::malformed, "file is empty"};

// Reads up to size bytes; a file that shrinks while being read gives what it still holds.
Result<void> ReadAll(int fd, std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Problem{ProblemKind::ioError, std::string("cannot read the file: ") + std::strerror(errno)};
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    if (bytes.empty()) return emptyFile;
    return {};
}

// The size of an open file that may be read: a regular file, not empty, not over the limit.
Result<uint64_t> ReadableSize(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        return Problem{ProblemKind::ioError, std::string("cannot query the file: ") + std::strerror(errno)};
    }
    if (!S_ISREG(status.st_mode)) return KindProblem(status.st_mode);
    if (status.st_size == 0) return emptyFile;
    if (status.st_size > decode_limits::largestFileBytes) {
        return Problem{ProblemKind::overLimit, "file is " + std::to_string(status.st_size) +
                                                   " bytes; the largest that can be read is " +
                                                   std::to_string(decode_limits::largestFileBytes)};
    }
    return static_cast<uint64_t>(status.st_size);
}

// The file's first bytes (read without moving the file's offset); fewer when the file is shorter.
std::span<const uint8_t> FileHead(int fd, std::span<uint8_t> head) {
    ssize_t got = -1;
    do {
        got = pread(fd, head.data(), head.size(), 0);
    } while (got < 0 && errno == EINTR);
    return head.first(static_cast<size_t>(std::max<ssize_t>(got, 0)));
}

DecodeOptions OptionsFor(const DecodeRequest& request) {
    DecodeOptions options;
    options.upright = true;
    options.leastLongerSide = request.leastLongerSide;
    options.threads = request.threads;
    return options;
}

const Problem noMemoryToDecode{ProblemKind::outOfMemory, "not enough memory to decode the picture"};

Result<DecodedPicture> DecodeRecognised(std::span<const uint8_t> bytes, const DecodeOptions& options) {
    // Content alone decides. JPEG, BMP and PNG open with a signature; TGA, the one format without
    // one, is known by its whole header, checked strictly. That makes the order safe: a TGA header's
    // second byte, its colour map type, must be 0 or 1, and the second byte of every signature
    // (0xD8 of JPEG, 'M' of BMP, 'P' of PNG) is neither, so no file is claimed by two of these
    // checks, whichever runs first, and trying TGA second takes nothing from BMP or PNG.
    if (LooksLikeJpeg(bytes)) return DecodeJpeg(bytes, options);
    if (LooksLikeTga(bytes)) return DecodeTga(bytes, options);
    if (LooksLikeBmp(bytes)) return DecodeBmp(bytes, options);
    if (LooksLikePng(bytes)) return DecodePng(bytes, options);
    // Tried last: a sane TGA header without the data it declares, so a cut TGA is refused as a cut
    // TGA rather than as an unknown file, once every format with a signature has had its say.
    if (LooksLikeTgaHeader(bytes)) return DecodeTga(bytes, options);
    return Problem{ProblemKind::unknownFormat, "not a picture this tool can read (JPEG, PNG, BMP or TGA)"};
}

DecodeResult PictureOf(Result<DecodedPicture> decoded) {
    if (!decoded) return decoded.Error();
    return std::move(decoded->picture);
}

}  // namespace

Result<DecodedPicture> DecodeImageBytesFor(std::span<const uint8_t> bytes, const DecodeRequest& request) {
    if (bytes.empty()) return emptyFile;
    try {
        return DecodeRecognised(bytes, OptionsFor(request));
    } catch (const std::bad_alloc&) {
        return noMemoryToDecode;
    }
}

// O_NONBLOCK keeps opening a FIFO or a device from waiting; such files are refused right after.
Result<DecodedPicture> DecodeImageFileFor(const std::string& path, const DecodeRequest& request) {
    try {
        FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (file.Get() < 0) return OpenProblem(errno);
        Result<uint64_t> size = ReadableSize(file.Get());
        if (!size) return size.Error();
        // JPEG and PNG files are read a piece at a time, so a large one is never held whole. JPEG is
        // tried first anyway, and PNG's signature starts no file of the formats tried before it, so
        // the order stays as it is.
        uint8_t headBytes[8];
        const std::span<const uint8_t> head = FileHead(file.Get(), headBytes);
        try {
            if (LooksLikeJpeg(head)) return DecodeJpegFile(file.Get(), *size, OptionsFor(request));
            if (LooksLikePng(head)) return DecodePngFile(file.Get(), *size, OptionsFor(request));
        } catch (const std::bad_alloc&) {
            return noMemoryToDecode;
        }
        std::vector<uint8_t> bytes(static_cast<size_t>(*size));
        if (Result<void> read = ReadAll(file.Get(), bytes); !read) return read.Error();
        return DecodeImageBytesFor(bytes, request);
    } catch (const std::bad_alloc&) {
        return Problem{ProblemKind::outOfMemory, "not enough memory to read the file"};
    }
}

int32_t CoreCount() { return static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency())); }

DecodeResult DecodeImageBytes(std::span<const uint8_t> bytes) { return PictureOf(DecodeImageBytesFor(bytes, {})); }

DecodeResult DecodeImageFile(const std::string& path, int32_t threads) {
    return PictureOf(DecodeImageFileFor(path, {0, threads}));
}
