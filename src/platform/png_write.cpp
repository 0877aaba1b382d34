// The PNG writer for rendered surfaces: 8-bit RGB through libpng, one row at a time, into the safe
// writer's temporary file. libpng reports errors by longjmp; everything that needs cleaning up is
// owned outside the setjmp frame.
#include "platform/png_write.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <span>
#include <vector>

namespace {

constexpr int32_t bytesPerPixel = 3;

struct WriteContext {
    int fd = -1;
    std::string error;  // the reason, when writing stopped
};

void OnPngError(png_structp png, png_const_charp message) {
    auto* context = static_cast<WriteContext*>(png_get_error_ptr(png));
    if (context->error.empty()) {
        context->error = std::string("PNG: ") + (message != nullptr ? message : "unknown libpng error");
    }
    png_longjmp(png, 1);
}

// libpng's output goes straight to the descriptor; a failed write keeps the system's reason.
// png_error leaves by longjmp, so nothing with a destructor may be alive when it is called.
void OnPngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* context = static_cast<WriteContext*>(png_get_io_ptr(png));
    bool failed = false;
    {
        const Result<void> written = WriteAllBytes(context->fd, std::span<const uint8_t>(data, length));
        if (!written) {
            context->error = written.Error().phrase;
            failed = true;
        }
    }
    if (failed) png_error(png, "write failed");
}

void OnPngFlush(png_structp) {}

void OnPngWarning(png_structp, png_const_charp) {}

// One surface row as R, G, B bytes.
void FillRow(const Surface& surface, int32_t y, std::vector<png_byte>& row) {
    for (int32_t x = 0; x < surface.width; ++x) {
        const uint32_t pixel = surface.At(x, y);
        row[static_cast<size_t>(x) * bytesPerPixel + 0] = static_cast<png_byte>(pixel >> 16);
        row[static_cast<size_t>(x) * bytesPerPixel + 1] = static_cast<png_byte>(pixel >> 8);
        row[static_cast<size_t>(x) * bytesPerPixel + 2] = static_cast<png_byte>(pixel);
    }
}

// Runs libpng over an open file. Kept free of objects with destructors: the error path leaves by longjmp.
bool WriteRows(png_structp png, png_infop info, WriteContext& context, const Surface& surface, std::vector<png_byte>& row) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_write_fn(png, &context, OnPngWrite, OnPngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(surface.width), static_cast<png_uint_32>(surface.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Speed over the last bytes: zlib level 2 with every row predicted from the row above takes the
    // whole run that writes a 1024-pixel overlay of a 6000 x 4000 photo from about 315 ms to 120 ms
    // (bench/decode_bench.py), at 1.16 to 1.18 times the size libpng's defaults give (level 6, all
    // five filters tried on every row). Only sets speed and size.
    png_set_compression_level(png, 2);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    for (int32_t y = 0; y < surface.height; ++y) {
        FillRow(surface, y, row);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    return true;
}

// The PNG into an open file, or the reason (with no path) when it cannot be written.
Result<void> WritePngTo(int fd, const Surface& surface) {
    WriteContext context;
    context.fd = fd;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, OnPngError, OnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return Problem{ProblemKind::outOfMemory, "PNG: out of memory setting up the writer"};
    }
    std::vector<png_byte> row(static_cast<size_t>(surface.width) * bytesPerPixel);
    const bool written = WriteRows(png, info, context, surface, row);
    png_destroy_write_struct(&png, &info);
    if (!written) {
        // libpng stops on a failed write (a full disk) as on any other error.
        return Problem{ProblemKind::ioError, context.error};
    }
    return {};
}

}  // namespace

Result<void> WriteSurfacePng(const Surface& surface, const std::string& path, ExistingFile existing) {
    if (surface.width <= 0 || surface.height <= 0) {
        return Problem{ProblemKind::badArgument, "PNG: the surface is empty (" + std::to_string(surface.width) + " x " +
                                                     std::to_string(surface.height) + ")"};
    }
    if (surface.pixels.size() != static_cast<size_t>(surface.width) * static_cast<size_t>(surface.height)) {
        return Problem{ProblemKind::badArgument, "PNG: the surface holds " + std::to_string(surface.pixels.size()) +
                                                     " pixels, not " + std::to_string(surface.width) + " x " +
                                                     std::to_string(surface.height)};
    }
    return WriteFileSafely(path, existing, [&surface](int fd) { return WritePngTo(fd, surface); });
}
