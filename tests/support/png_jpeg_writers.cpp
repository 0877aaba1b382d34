// The PNG and JPEG writers: libpng and libjpeg encoding into memory, and the EXIF block both carry.
#include "support/picture_writers.h"

#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// Write callback for libpng. It appends each block libpng emits to the Bytes vector that EncodePng
// registers as the io pointer, so the whole file builds up in memory in write order.
void AppendToBytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Output goes to memory, so there is nothing to flush.
void NoFlush(png_structp) {}

}  // namespace

// libpng reports a failure by jumping back to this setjmp, which frees both structs and turns the
// failure into an exception. The setjmp therefore has to come before any other png_ call. Every
// chunk set below must be in place before png_write_info, which writes the header chunks ahead of
// the image data.
Bytes EncodePng(const PngFixture& fixture, const Bytes& exif) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not encode the fixture");
    }
    png_set_write_fn(png, &out, AppendToBytes, NoFlush);
    png_set_IHDR(png, info, fixture.width, fixture.height, fixture.bitDepth, fixture.colourType,
                 fixture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // Each palette entry is packed as 0xRRGGBB. For 0x336699 the shifts give 0x33, 0x66 and 0x99,
    // and each cast keeps only the low 8 bits of its shift.
    for (uint32_t entry : fixture.palette) {
        palette.push_back({static_cast<png_byte>(entry >> 16), static_cast<png_byte>(entry >> 8), static_cast<png_byte>(entry)});
    }
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    // A non-empty transparency list goes in as the alpha array of tRNS, with no single transparent
    // colour.
    if (!fixture.transparency.empty()) {
        png_set_tRNS(png, info, fixture.transparency.data(), static_cast<int>(fixture.transparency.size()), nullptr);
    }
    // Zero-initialised, so every channel is 0. When blackTransparent is set, tRNS names colour 0,
    // black, as the transparent one.
    png_color_16 black{};
    if (fixture.blackTransparent) png_set_tRNS(png, info, nullptr, 0, &black);
    // The const_cast is needed only because libpng's pointer parameter is not const.
    if (!exif.empty()) png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), const_cast<png_bytep>(exif.data()));
    png_write_info(png, info);
    // Bytes per row come from dividing the total by the height, so fixture.rows must hold exactly
    // height rows of equal length. For example, 96 bytes over 4 rows gives 24 bytes per row, which
    // is 8 RGB pixels at 8 bits.
    size_t rowBytes = fixture.rows.size() / fixture.height;
    std::vector<png_bytep> rows;
    for (uint32_t y = 0; y < fixture.height; ++y)
        rows.push_back(const_cast<png_bytep>(fixture.rows.data() + y * rowBytes));
    // png_write_image takes the whole array of row pointers and runs the Adam7 passes itself when
    // the image is interlaced.
    png_write_image(png, rows.data());
    // Writes the closing chunk. nullptr means no further chunks come after the image.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Errors go through jpeg_std_error, whose default error_exit prints a message and ends the process
// rather than throwing.
Bytes EncodeJpeg(const JpegFixture& fixture, const Bytes& exif, bool halfChroma) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates the buffer and updates buffer and size as data is written. Both are
    // final only after jpeg_finish_compress, which is why the copy happens after that call.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = fixture.width;
    info.image_height = fixture.height;
    info.input_components = fixture.components;
    // 1 component is read as grey, 4 as CMYK, and any other count as RGB.
    info.in_color_space = fixture.components == 1 ? JCS_GRAYSCALE : fixture.components == 4 ? JCS_CMYK : JCS_RGB;
    // jpeg_set_defaults derives the JPEG colour space and component settings from in_color_space,
    // so it must follow that line. Everything set after it overrides its defaults.
    jpeg_set_defaults(&info);
    // TRUE limits the quantisation table values to the baseline range.
    jpeg_set_quality(&info, fixture.quality, TRUE);
    info.arith_code = fixture.arithmetic ? TRUE : FALSE;
    info.restart_in_rows = fixture.restartRows;
    // Factor 2 on component 0 alone, against 1 on the others, gives the other components half
    // resolution in both directions. For a 64 x 32 picture they are coded at 32 x 16.
    for (int c = 0; c < info.num_components; ++c) {
        // No chroma subsampling unless asked: flat colours stay exact.
        const int factor = halfChroma && c == 0 && fixture.components == 3 ? 2 : 1;
        info.comp_info[c].h_samp_factor = factor;
        info.comp_info[c].v_samp_factor = factor;
    }
    // libjpeg reads the script during compression, so the vector must stay alive until
    // jpeg_finish_compress; declaring it at function scope ensures this.
    std::vector<jpeg_scan_info> script;
    if (fixture.extraRefinementScans > 0) {
        // DC first, then for every component and coefficient one first scan at a coarse bit
        // position and refinement scans down to bit 0: a valid script with very many scans.
        script.push_back({info.num_components, {0, 1, 2, 3}, 0, 0, 0, 0});
        // Worked example with extraRefinementScans = 2. Each coefficient gets a first scan at Al
        // 2, then refinements (Ah 2, Al 1) and (Ah 1, Al 0). With 3 components that is 1 + 3 * 63
        // * 3 = 568 scans.
        int coarsest = fixture.extraRefinementScans;
        for (int c = 0; c < info.num_components; ++c) {
            for (int k = 1; k < 64; ++k) {
                // Progressive AC scans may hold only one component, hence one scan per component
                // and coefficient.
                script.push_back({1, {c}, k, k, 0, coarsest});
                for (int al = coarsest - 1; al >= 0; --al)
                    script.push_back({1, {c}, k, k, al + 1, al});
            }
        }
        info.scan_info = script.data();
        info.num_scans = static_cast<int>(script.size());
    } else if (fixture.progressive) {
        jpeg_simple_progression(&info);
    }
    // Markers must be written after jpeg_start_compress and before the first scanline. TRUE writes
    // all tables.
    jpeg_start_compress(&info, TRUE);
    if (!exif.empty()) {
        // An APP1 payload is the six bytes Exif, 0, 0 followed by the TIFF block.
        Bytes app1{'E', 'x', 'i', 'f', 0, 0};
        app1.insert(app1.end(), exif.begin(), exif.end());
        jpeg_write_marker(&info, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    }
    // Samples are interleaved, width * components bytes per row. In a 64-wide RGB picture, row y
    // starts at byte y * 192, and next_scanline advances by one with each call.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(fixture.samples.data() +
                                            static_cast<size_t>(info.next_scanline) * fixture.width * fixture.components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // The copy must happen before the buffer is released. jpeg_mem_dest allocated the buffer with
    // malloc, so it is freed with std::free.
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

// A little-endian TIFF block with a single directory entry. It is 8 header bytes, 2 for the count,
// 12 for the entry and 4 for the next offset: 26 bytes.
Bytes ExifOrientationBlock(int orientation) {
    Bytes out{'I', 'I'};
    PutU16LE(out, 42);
    PutU32LE(out, 8);       // the directory's offset
    PutU16LE(out, 1);       // one entry
    PutU16LE(out, 0x0112);  // orientation, one SHORT held in the entry
    PutU16LE(out, 3);
    PutU32LE(out, 1);
    // A SHORT sits in the first two bytes of the entry's 4-byte value field. The zero that follows
    // fills the other two.
    PutU16LE(out, static_cast<uint32_t>(orientation));
    PutU16LE(out, 0);
    PutU32LE(out, 0);  // no next directory
    return out;
}

// Returns the offset of the chosen chunk's length field. Scanning starts at 8 to skip the
// signature. Each chunk takes 12 + length bytes: the length field, the type, the data and the CRC.
// So a 13-byte IHDR at 8 puts the next chunk at 33. The scan throws when the type is absent.
size_t FindPngChunk(const Bytes& png, const char* type) {
    size_t at = 8;
    while (at + 8 <= png.size()) {
        uint32_t length = (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        if (std::memcmp(png.data() + at + 4, type, 4) == 0) return at;
        at += 12 + length;
    }
    throw std::runtime_error(std::string("no chunk ") + type);
}
