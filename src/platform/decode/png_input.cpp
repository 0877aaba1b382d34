#include "platform/decode/png_input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// An empty read copies nothing: its pointers may be null (an empty span, an empty chunk's buffer), which
// memcpy does not allow even for no bytes.
bool SpanPngInput::Read(uint8_t* out, size_t count) {
    if (count > bytes_.size() - position_) return false;
    if (count == 0) return true;
    std::memcpy(out, bytes_.data() + position_, count);
    position_ += count;
    return true;
}

bool SpanPngInput::ReadAt(uint64_t offset, uint8_t* out, size_t count) {
    if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
    if (count == 0) return true;
    std::memcpy(out, bytes_.data() + offset, count);
    return true;
}

// The next piece of the file after what the buffer holds; false at the file's end or on an error.
bool FilePngInput::Fill() {
    const uint64_t heldEnd = position_ + (buffer_.size() - bufferStart_);
    if (heldEnd >= size_) return false;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(bufferBytes, size_ - heldEnd));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(bufferStart_));
    bufferStart_ = 0;
    const size_t kept = buffer_.size();
    buffer_.resize(kept + want);
    ssize_t got = -1;
    do {
        got = pread(fd_, buffer_.data() + kept, want, static_cast<off_t>(heldEnd));
    } while (got < 0 && errno == EINTR);
    if (got < 0) failure_ = std::string("cannot read the file: ") + std::strerror(errno);
    buffer_.resize(kept + static_cast<size_t>(std::max<ssize_t>(got, 0)));
    return got > 0;  // 0: the file shrank while it was read
}

bool FilePngInput::Read(uint8_t* out, size_t count) {
    while (buffer_.size() - bufferStart_ < count) {
        if (!Fill()) return false;
    }
    if (count == 0) return true;
    std::memcpy(out, buffer_.data() + bufferStart_, count);
    bufferStart_ += count;
    position_ += count;
    return true;
}

bool FilePngInput::ReadAt(uint64_t offset, uint8_t* out, size_t count) {
    if (offset > size_ || count > size_ - offset) return false;
    size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failure_ = std::string("cannot read the file: ") + std::strerror(errno);
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}
