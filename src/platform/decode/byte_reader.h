// The one way the decoders read file bytes: a cursor over a span whose every read is checked
// against the end, so no header field or pixel can be read from outside the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t Position() const { return position_; }
    size_t Size() const { return bytes_.size(); }
    size_t Remaining() const { return bytes_.size() - position_; }

    // Moves to an absolute offset; false (and no move) when it lies past the end.
    bool Seek(uint64_t offset) {
        if (offset > bytes_.size()) return false;
        position_ = static_cast<size_t>(offset);
        return true;
    }
    bool Skip(uint64_t count) {
        if (count > Remaining()) return false;
        position_ += static_cast<size_t>(count);
        return true;
    }

    bool ReadU8(uint8_t& out) {
        if (Remaining() < 1) return false;
        out = bytes_[position_++];
        return true;
    }
    bool ReadU16LE(uint16_t& out) {
        if (Remaining() < 2) return false;
        out = static_cast<uint16_t>(bytes_[position_] | (bytes_[position_ + 1] << 8));
        position_ += 2;
        return true;
    }
    bool ReadU32LE(uint32_t& out) {
        if (Remaining() < 4) return false;
        out = static_cast<uint32_t>(bytes_[position_]) | (static_cast<uint32_t>(bytes_[position_ + 1]) << 8) |
              (static_cast<uint32_t>(bytes_[position_ + 2]) << 16) | (static_cast<uint32_t>(bytes_[position_ + 3]) << 24);
        position_ += 4;
        return true;
    }
    bool ReadI32LE(int32_t& out) {
        uint32_t raw = 0;
        if (!ReadU32LE(raw)) return false;
        out = static_cast<int32_t>(raw);
        return true;
    }
    bool ReadU32BE(uint32_t& out) {
        if (Remaining() < 4) return false;
        out = (static_cast<uint32_t>(bytes_[position_]) << 24) | (static_cast<uint32_t>(bytes_[position_ + 1]) << 16) |
              (static_cast<uint32_t>(bytes_[position_ + 2]) << 8) | static_cast<uint32_t>(bytes_[position_ + 3]);
        position_ += 4;
        return true;
    }
    // Up to count bytes from the cursor (fewer at the end of the data); the cursor moves past them.
    std::span<const uint8_t> ReadUpTo(size_t count) {
        size_t taken = count < Remaining() ? count : Remaining();
        std::span<const uint8_t> part = bytes_.subspan(position_, taken);
        position_ += taken;
        return part;
    }
    // Exactly count bytes, or an empty span and no move when fewer remain.
    bool ReadSpan(size_t count, std::span<const uint8_t>& out) {
        if (count > Remaining()) return false;
        out = bytes_.subspan(position_, count);
        position_ += count;
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};
