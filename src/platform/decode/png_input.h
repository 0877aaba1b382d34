// Where the PNG decoder's bytes come from: a span already in memory, or the file itself, read a piece
// at a time so that a large PNG is never held whole. Every read is checked against the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class PngInput {
public:
    virtual ~PngInput() = default;
    virtual uint64_t Size() const = 0;
    // Exactly count bytes from the cursor, which moves past them; false when the data ends first or
    // cannot be read (Failure() then says why).
    virtual bool Read(uint8_t* out, size_t count) = 0;
    // Exactly count bytes at offset, the cursor left where it is; false as for Read.
    virtual bool ReadAt(uint64_t offset, uint8_t* out, size_t count) = 0;
    // Why the last read failed when the system refused it; empty when the data simply ended.
    virtual std::string Failure() const { return {}; }
};

class SpanPngInput final : public PngInput {
public:
    explicit SpanPngInput(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    bool Read(uint8_t* out, size_t count) override;
    bool ReadAt(uint64_t offset, uint8_t* out, size_t count) override;

private:
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};

// Reads an open file of a known size in pieces of bufferBytes; the descriptor stays the caller's.
class FilePngInput final : public PngInput {
public:
    FilePngInput(int fd, uint64_t size) : fd_(fd), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool Read(uint8_t* out, size_t count) override;
    bool ReadAt(uint64_t offset, uint8_t* out, size_t count) override;
    std::string Failure() const override { return failure_; }

    // Only sets speed: large enough that reads are few, small beside the picture's rows.
    static constexpr size_t bufferBytes = size_t{256} << 10;

private:
    bool Fill();

    int fd_;
    uint64_t size_;
    uint64_t position_ = 0;  // of the cursor in the file
    std::vector<uint8_t> buffer_;
    size_t bufferStart_ = 0;  // the first unread byte in buffer_
    std::string failure_;
};
