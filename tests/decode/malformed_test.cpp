// Every bad input in one table: each row is a file (or a path that is no file), the kind of problem
// it must give and the words its phrase must contain. Truncations are made at every header field and at every JPEG marker.
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <functional>

#include "decode/fixtures.h"
#include "platform/decode.h"

namespace {

struct BadCase {
    std::string name;
    std::function<std::string()> makePath;  // writes the file (or makes the folder, FIFO...) and names it
    ProblemKind kind;                       // the problem's kind
    std::string reason;                     // must appear in the problem's phrase
    bool needsPermissionChecks = false;     // meaningless where the tests run as root
};

// The table every Add function appends to and the test reads in order. AddBytes names each file
// after the row count at the time, so the order rows are added in fixes the file names.
std::vector<BadCase> cases;

// Short aliases so the rows below stay on one line each.
constexpr ProblemKind notFound = ProblemKind::notFound;
constexpr ProblemKind noPermission = ProblemKind::noPermission;
constexpr ProblemKind notRegularFile = ProblemKind::notRegularFile;
constexpr ProblemKind unknownFormat = ProblemKind::unknownFormat;
constexpr ProblemKind malformed = ProblemKind::malformed;
constexpr ProblemKind unsupported = ProblemKind::unsupported;
constexpr ProblemKind overLimit = ProblemKind::overLimit;

// The file name is "case" plus the current row count, so it counts rows pushed directly as well as
// those added here. For example, AddFileCases pushes six rows before its text file, which becomes
// "case6". The bytes are captured by value and written only when the test calls makePath.
void AddBytes(const std::string& name, const Bytes& bytes, ProblemKind kind, const std::string& reason) {
    std::string file = "case" + std::to_string(cases.size());
    cases.push_back({name, [file, bytes] { return WriteTestFile(file, bytes); }, kind, reason});
}

// Keeps the first length bytes; length must not exceed bytes.size().
Bytes Cut(const Bytes& bytes, size_t length) { return Bytes(bytes.begin(), bytes.begin() + length); }

// Lowest byte first, as BMP fields are stored: 20 written at 14 puts 20, 0, 0, 0 into bytes 14 to
// 17.
void SetU32LE(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
// Highest byte first, as PNG fields are stored: 16384 (0x4000) becomes 00 00 40 00.
void SetU32BE(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}
// Only the low 16 bits of value are kept, so a value over 65535 would wrap; 40000, the largest
// used below, fits.
void SetU16BE(Bytes& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
}

// Rewrites a chunk's CRC after its data was changed, so that only the intended fault remains.
void FixPngCrc(Bytes& png, size_t chunk) {
    // The length is read big-endian from the chunk's first four bytes. The CRC covers type and
    // data, length + 4 bytes from chunk + 4, and sits right after the data. For IHDR at 8 with
    // length 13, it covers bytes 12 to 28 and is stored at 29 to 32.
    uint32_t length = (png[chunk] << 24) | (png[chunk + 1] << 16) | (png[chunk + 2] << 8) | png[chunk + 3];
    uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + chunk + 4, length + 4));
    SetU32BE(png, chunk + 8 + length, crc);
}

// Starts from the default fixture, applies one change and builds the file, so each row differs
// from a good BMP in that change only.
Bytes Bmp(const std::function<void(BmpFixture&)>& change) {
    BmpFixture bmp;
    change(bmp);
    return BuildBmp(bmp);
}

// colorsUsed follows the palette's size, and the pixels are palette indices, not colours.
BmpFixture Paletted(uint16_t bits, std::vector<uint32_t> palette, std::vector<uint32_t> indices) {
    BmpFixture bmp;
    bmp.bitsPerPixel = bits;
    bmp.colorsUsed = static_cast<uint32_t>(palette.size());
    bmp.palette = std::move(palette);
    bmp.pixels = std::move(indices);
    return bmp;
}

// Type 10 is run-length true colour; packets go into the file as given, with no encoding by the
// builder.
Bytes RunLengthTga(uint16_t width, uint16_t height, Bytes packets) {
    TgaFixture tga;
    tga.imageType = 10;
    tga.width = width;
    tga.height = height;
    tga.pixelData = std::move(packets);
    return BuildTga(tga);
}

void AddFileCases() {
    // The path is never created, but the test folder itself exists, so only the file is missing.
    cases.push_back({"missing file", [] { return TestFolder() + "/no-such-file.png"; }, notFound, "does not exist"});
    // An empty file must be malformed, not unknownFormat.
    cases.push_back({"empty file", [] { return WriteTestFile("empty", {}); }, malformed, "file is empty"});
    cases.push_back({"a folder",
                     [] {
                         std::string path = TestFolder() + "/folder";
                         mkdir(path.c_str(), 0755);
                         return path;
                     },
                     notRegularFile, "folder"});
    cases.push_back({"a FIFO, refused without waiting for a writer",
                     [] {
                         std::string path = TestFolder() + "/fifo";
                         // Opening a FIFO for reading blocks until a writer opens it, so this row
                         // would hang the test if the decoder opened the path before checking what
                         // it is.
                         mkfifo(path.c_str(), 0644);
                         return path;
                     },
                     notRegularFile, "FIFO"});
    // /dev/null is a character device on POSIX systems, so this needs no file of its own.
    cases.push_back({"a device", [] { return std::string("/dev/null"); }, notRegularFile, "device"});
    cases.push_back({"no read permission",
                     [] {
                         // The file is a good BMP, so removing every permission with mode 0 is the
                         // only fault; root ignores the mode, hence the flag.
                         std::string path = WriteTestFile("unreadable", BuildBmp({}));
                         chmod(path.c_str(), 0);
                         return path;
                     },
                     noPermission, "no permission", true});
    // The text is not a format the decoder reads, so the decoder must not recognise it at all.
    std::string text = "P3\n# not a format this tool reads\n";
    AddBytes("a text file", Bytes(text.begin(), text.end()), unknownFormat, "not a picture this tool can read");
}

void AddBmpCases() {
    Bytes good = BuildBmp({});
    // Field boundaries of the file header and the 40-byte info header.
    for (size_t cut : {2, 6, 8, 10})
        AddBytes("BMP cut at " + std::to_string(cut), Cut(good, cut), malformed, "BMP: file ends inside the file header");
    // The info header starts at 14 and runs to 54; each cut falls at a field boundary inside it.
    for (size_t cut : {14, 18, 22, 26, 28, 30, 34, 38, 42, 46, 50}) {
        AddBytes("BMP cut at " + std::to_string(cut), Cut(good, cut), malformed, "BMP: file ends inside the bitmap header");
    }
    // 54 is 14 + 40, where the default pixel data starts, so nothing of it remains.
    AddBytes("BMP cut after the header", Cut(good, 54), malformed, "BMP: pixel data offset 54 is past the end of the file");
    AddBytes("BMP cut inside the pixels", Cut(good, good.size() - 4), malformed, "BMP: pixel data needs");
    Bytes v5 = Bmp([](BmpFixture& b) { b.headerSize = 124; });
    // A 124-byte header would end at 138; cutting at 100 leaves it partial.
    AddBytes("BMP cut inside a 124-byte header", Cut(v5, 100), malformed, "BMP: file ends inside the bitmap header");
    BmpFixture bitFields;
    bitFields.bitsPerPixel = 16;
    bitFields.compression = 3;  // masks after the header
    // With bit fields and a 40-byte header, the masks follow at 54, so a cut at 60 falls inside
    // them.
    AddBytes("BMP cut inside the bit masks", Cut(BuildBmp(bitFields), 60), malformed, "BMP: file ends inside the bit masks");
    BmpFixture paletted = Paletted(8, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5});
    // Six palette entries of four bytes each occupy 54 to 77, so a cut at 60 falls inside the
    // palette.
    AddBytes("BMP cut inside the palette", Cut(BuildBmp(paletted), 60), malformed, "BMP: file ends inside the palette");
    // One byte is not even the whole signature, so the file is not recognised as a BMP.
    AddBytes("BMP of one byte", Cut(good, 1), unknownFormat, "not a picture this tool can read");

    // Clears the fixture's pixels so that the size fields alone decide the outcome.
    auto sized = [](int32_t width, int32_t height) {
        return Bmp([&](BmpFixture& b) {
            b.width = width;
            b.height = height;
            b.pixels.clear();
        });
    };
    AddBytes("BMP width 0", sized(0, 2), malformed, "BMP: picture width 0 is not positive");
    AddBytes("BMP height 0", sized(3, 0), malformed, "BMP: picture height 0 is not positive");
    AddBytes("BMP negative width", sized(-3, 2), malformed, "BMP: picture width -3 is not positive");
    AddBytes("BMP too wide", sized(70000, 2), overLimit,
             "BMP: picture is 70000 pixels wide; the largest that can be decoded is 32768");
    // A negative BMP height means rows run top-down; its magnitude is what the limit is checked
    // against.
    AddBytes("BMP too high, top-down", sized(3, -70000), overLimit, "BMP: picture is 70000 pixels high");
    // The magnitude of INT32_MIN, 2147483648, does not fit an int32, and the reason must still
    // print it in full.
    AddBytes("BMP height -2^31", sized(3, INT32_MIN), overLimit, "BMP: picture is 2147483648 pixels high");
    // Each side is within the 32768 limit, but 32768 x 32768 = 1073741824 pixels is over the
    // picture limit.
    AddBytes("BMP pixel count past 2^32 bytes", sized(32768, 32768), overLimit,
             "BMP: picture has 1073741824 pixels; the largest");
    // Both sides are over the per-side limit; the reason must name the width, which is checked
    // first.
    AddBytes("BMP sizes whose product passes 2^64 bits", sized(INT32_MAX, INT32_MAX), overLimit,
             "BMP: picture is 2147483647 pixels wide");
    Bytes fewBytes = sized(16000, 16000);
    fewBytes.insert(fewBytes.end(), 16, 0x7F);
    // At the default 24 bits, 16000 x 16000 x 3 = 768000000 bytes are needed against the 16 given.
    // This is malformed, unlike the run-length case further down, which is overLimit.
    AddBytes("BMP large picture with few bytes", fewBytes, malformed, "BMP: pixel data needs 768000000 bytes");
    AddBytes("BMP pixel offset inside the header", Bmp([](BmpFixture& b) { b.pixelOffset = 20; }), malformed,
             "BMP: pixel data offset 20 lies inside the header");
    // The header and palette end at 54 + 24 = 78, so offset 70 lies in the palette; the reason
    // still calls it the header.
    paletted.pixelOffset = 70;
    AddBytes("BMP pixel offset inside the palette", BuildBmp(paletted), malformed,
             "BMP: pixel data offset 70 lies inside the header");
    AddBytes("BMP pixel offset past the end", Bmp([](BmpFixture& b) { b.pixelOffset = 5000; }), malformed,
             "BMP: pixel data offset 5000 is past the end");

    // Index 9 fits in 4 bits but lies past the four palette entries.
    BmpFixture badIndex = Paletted(4, {0, 1, 2, 3}, {0, 1, 2, 3, 9, 1});
    AddBytes("BMP palette index beyond the palette", BuildBmp(badIndex), malformed,
             "BMP: palette index 9 out of range (palette has 4 entries)");
    // Resetting the offset lets the builder place the pixels after the palette; 1 bit allows 2
    // entries against the 6 declared.
    BmpFixture bigPalette = paletted;
    bigPalette.pixelOffset.reset();
    bigPalette.bitsPerPixel = 1;
    bigPalette.colorsUsed = 6;
    bigPalette.pixels = {0, 1, 0, 1, 0, 1};
    AddBytes("BMP palette larger than its bits allow", BuildBmp(bigPalette), malformed,
             "BMP: palette of 6 entries is too large for 1 bits");

    // A 56-byte header carries all four masks itself, red, green, blue and alpha, so nothing
    // follows it.
    auto masked = [](uint16_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
        return Bmp([&](BmpFixture& f) {
            f.headerSize = 56;
            f.bitsPerPixel = bits;
            f.compression = 3;
            f.masks[0] = r;
            f.masks[1] = g;
            f.masks[2] = b;
            f.masks[3] = a;
        });
    };
    AddBytes("BMP empty green mask", masked(32, 0xFF0000, 0, 0xFF, 0), malformed, "BMP: green bit mask is empty");
    // 0xFF0000 and 0x1FF00 share bit 16.
    AddBytes("BMP overlapping masks", masked(32, 0xFF0000, 0x1FF00, 0xFF, 0), malformed, "BMP: red and green bit masks overlap");
    // 0xF0 lies inside blue's 0xFF.
    AddBytes("BMP alpha mask overlapping blue", masked(32, 0xFF0000, 0xFF00, 0xFF, 0xF0), malformed,
             "BMP: blue and alpha bit masks overlap");
    // Bits 12 to 15 are clear between the two runs of red's set bits.
    AddBytes("BMP mask with a gap", masked(32, 0xF0F000, 0xF00, 0xFF, 0), malformed, "BMP: red bit mask is not contiguous");
    // 0x1F0000 sets bits 16 to 20, which a 16-bit pixel does not have.
    AddBytes("BMP mask wider than a 16-bit pixel", masked(16, 0x1F0000, 0x07E0, 0x001F, 0), malformed,
             "BMP: red bit mask has bits beyond the 16-bit pixel");
    AddBytes("BMP bit fields with 24 bits", masked(24, 0xFF0000, 0xFF00, 0xFF, 0), malformed,
             "BMP: bit-field masks need 16 or 32 bits per pixel");

    struct Compressed {
        uint32_t headerSize;
        uint32_t code;
        ProblemKind kind;
        const char* reason;
    };
    // The same code means different things under a 40-byte and a 64-byte header. Codes 4 and 5
    // wrap the default pixel bytes as an embedded picture, so the inner decoder's own message
    // follows the prefix.
    const Compressed compressed[] = {
        {40, 1, malformed, "BMP: RLE8 compression needs 8 bits per pixel, not 24"},
        {40, 2, malformed, "BMP: RLE4 compression needs 4 bits per pixel, not 24"},
        {40, 4, malformed, "BMP: embedded JPEG: JPEG: Not a JPEG file"},
        {40, 5, malformed, "BMP: embedded PNG: PNG: "},
        {40, 9, unsupported, "BMP: unknown compression 9"},
        {64, 3, unsupported, "BMP: OS/2 Huffman-compressed bitmaps are not supported"},
        {64, 4, unsupported, "BMP: OS/2 RLE24-compressed bitmaps are not supported"},
        {64, 5, unsupported, "BMP: unknown OS/2 compression 5"},
    };
    for (const Compressed& c : compressed) {
        // The reason doubles as the row's name.
        AddBytes(c.reason, Bmp([&](BmpFixture& b) {
                     b.headerSize = c.headerSize;
                     b.compression = c.code;
                 }),
                 c.kind, c.reason);
    }
    AddBytes("BMP 2 bits per pixel", Bmp([](BmpFixture& b) {
                 b.bitsPerPixel = 2;
                 b.pixels.clear();
             }),
             unsupported, "BMP: 2 bits per pixel is not supported");
    Bytes oddHeader = good;
    // The header size field sits at offset 14; 20 matches no known header.
    SetU32LE(oddHeader, 14, 20);
    AddBytes("BMP unknown header size", oddHeader, unsupported, "BMP: unknown bitmap header size 20");
}

// Run-length data for a 3 x 2 picture with a palette of six entries: its faults, and embedded
// pictures whose size or bytes do not hold.
void AddCompressedBmpCases() {
    auto runLength = [](uint32_t compression, Bytes data) {
        // RLE8 (code 1) gets 8 bits and RLE4 (code 2) gets 4 bits, each with six entries, so only
        // the run-length bytes carry the fault.
        BmpFixture bmp = Paletted(compression == 1 ? 8 : 4, {0, 1, 2, 3, 4, 5}, {});
        bmp.compression = compression;
        bmp.pixelData = std::move(data);
        return BuildBmp(bmp);
    };
    const std::string early = "BMP: run-length data ends before the picture is complete";
    // One pixel of index 3 arrives, and five of the six pixels are still missing when the data
    // ends.
    AddBytes("RLE8 data ending inside the first row", runLength(1, {1, 3}), malformed, early);
    // A run of 3 fills the first row and 0 0 ends it, but the second row never comes.
    AddBytes("RLE8 data ending after a row", runLength(1, {3, 3, 0, 0}), malformed, early);
    // After the end-of-row pair, a count of 2 arrives without its index.
    AddBytes("RLE8 data ending inside a pair", runLength(1, {3, 3, 0, 0, 2}), malformed, early);
    // 0 5 opens an absolute run of five indices, and only two follow.
    AddBytes("RLE8 data ending inside an absolute run", runLength(1, {0, 5, 1, 2}), malformed, early);
    // Five 4-bit indices need three bytes; one is given.
    AddBytes("RLE4 data ending inside an absolute run", runLength(2, {0, 5, 0x12}), malformed, early);
    // 0 2 is a delta, which needs two offset bytes; one follows.
    AddBytes("RLE8 data ending inside a delta", runLength(1, {0, 2, 1}), malformed, "BMP: run-length data ends inside a delta");
    // A run of two pixels of index 9, then 0 1, the end of the bitmap.
    AddBytes("RLE8 run of an index past the palette", runLength(1, {2, 9, 0, 1}), malformed,
             "BMP: palette index 9 out of range (palette has 6 entries)");
    // An absolute run of 1, 200 and 1, padded with 0 to an even length, then the end of the
    // bitmap.
    AddBytes("RLE8 absolute run of an index past the palette", runLength(1, {0, 3, 1, 200, 1, 0, 0, 1}), malformed,
             "BMP: palette index 200 out of range (palette has 6 entries)");
    // The run's two nibbles alternate, 1 then 0xE, so the second pixel has index 14.
    AddBytes("RLE4 run of a second index past the palette", runLength(2, {2, 0x1E, 0, 1}), malformed,
             "BMP: palette index 14 out of range (palette has 6 entries)");
    // Nine nibbles in a six-pixel picture: eight 1s and then 0xF. The ninth pixel, index 15, falls
    // past the picture and must still be checked.
    AddBytes("RLE4 index past the palette in a clipped run", runLength(2, {0, 9, 0x11, 0x11, 0x11, 0x11, 0xF0, 0}), malformed,
             "BMP: palette index 15 out of range");
    AddBytes("RLE4 with 8 bits per pixel", Bmp([](BmpFixture& b) {
                 b.compression = 2;
                 b.bitsPerPixel = 8;
                 b.pixels.clear();
             }),
             malformed, "BMP: RLE4 compression needs 4 bits per pixel, not 8");
    // Only the end-of-bitmap pair is given, while the width at 18 and the height at 22 become
    // 16000 x 16000. That is 256000000 pixels from 2 bytes, refused as overLimit before any
    // decoding.
    Bytes huge = runLength(1, {0, 1});
    SetU32LE(huge, 18, 16000);
    SetU32LE(huge, 22, 16000);
    AddBytes("RLE8 large picture with few bytes", huge, overLimit,
             "BMP: picture declares 256000000 pixels but the file holds only 2 bytes");

    Bytes rgb(cornerWidth * cornerHeight * 3, 0x33);
    Bytes png = EncodePng({cornerWidth, cornerHeight, PNG_COLOR_TYPE_RGB, 8, false, rgb, {}, {}});
    // Bits per pixel is 0, and the whole embedded file is the pixel data; the header's size must
    // match the embedded picture's.
    auto embedded = [](uint32_t compression, int32_t width, int32_t height, Bytes data) {
        return Bmp([&](BmpFixture& b) {
            b.compression = compression;
            b.bitsPerPixel = 0;
            b.width = width;
            b.height = height;
            b.pixelData = data;
        });
    };
    AddBytes("BMP embedded PNG of another width", embedded(5, 4, 2, png), malformed,
             "BMP: header says 4 x 2 but the embedded PNG is 3 x 2");
    // A height of -3 is top-down, and it is compared by its magnitude of 3.
    AddBytes("BMP embedded PNG of another height", embedded(5, 3, -3, png), malformed,
             "BMP: header says 3 x 3 but the embedded PNG is 3 x 2");
    Bytes withPng = embedded(5, 3, 2, png);
    // The header's image size still gives the full PNG, which now runs 20 bytes past the end of
    // the file.
    AddBytes("BMP embedded PNG cut short", Cut(withPng, withPng.size() - 20), malformed,
             "BMP: embedded picture of " + std::to_string(png.size()) + " bytes runs past the end of the file");
    Bytes badCrc = png;
    // Byte 29 is the first byte of the embedded PNG's IHDR CRC.
    badCrc[29] ^= 0xFF;
    AddBytes("BMP embedded PNG with a bad CRC", embedded(5, 3, 2, badCrc), malformed, "BMP: embedded PNG: PNG: IHDR: CRC error");
    Bytes jpeg = EncodeJpeg({16, 16, 3, Bytes(16 * 16 * 3, 0x80), 90, false, 0});
    AddBytes("BMP embedded JPEG of another size", embedded(4, 16, 8, jpeg), malformed,
             "BMP: header says 16 x 8 but the embedded JPEG is 16 x 16");
    Bytes withJpeg = embedded(4, 16, 16, jpeg);
    AddBytes("BMP embedded JPEG cut short", Cut(withJpeg, withJpeg.size() - 20), malformed, "BMP: embedded picture of");
    Bytes shortJpeg = Cut(withJpeg, withJpeg.size() - 20);
    // The image size field is at 14 + 20; with it at 0, the BMP layer accepts the data, and the
    // JPEG decoder finds it short.
    SetU32LE(shortJpeg, 34, 0);  // no image size: the data runs to the end of the file
    AddBytes("BMP embedded JPEG cut short, no image size", shortJpeg, malformed,
             "BMP: embedded JPEG: JPEG: Premature end of JPEG file");
}

void AddTgaCases() {
    Bytes good = BuildTga({});
    // Without a signature, a TGA cut inside its header is no longer recognised as one at all; cut
    // after it, it is named as a TGA that ends early.
    for (size_t cut : {1, 3, 8, 12, 16, 17}) {
        AddBytes("TGA cut at " + std::to_string(cut), Cut(good, cut), unknownFormat, "not a picture this tool can read");
    }
    AddBytes("TGA cut after the header", Cut(good, 18), malformed,
             "TGA: file ends before the pixel data it declares: it holds 0 bytes of pixel data, the picture needs at least 18");
    // 30 - 18 = 12 bytes of pixel data remain.
    AddBytes("TGA cut inside the pixels", Cut(good, 30), malformed,
             "TGA: file ends before the pixel data it declares: it holds 12 bytes");
    TgaFixture withId;
    withId.id = "a picture id";
    // The 12-byte ID starts at 18, so a cut at 22 keeps 4 bytes of it.
    AddBytes("TGA cut inside the image ID", Cut(BuildTga(withId), 22), malformed, "TGA: file ends inside the image ID");
    Bytes zeroWidth = good;
    // The width is little-endian at bytes 12 and 13.
    zeroWidth[12] = zeroWidth[13] = 0;
    AddBytes("TGA width 0", zeroWidth, unknownFormat, "not a picture");
    Bytes colourMapped = good;
    colourMapped[2] = 1;  // a colour-mapped picture: not true colour
    AddBytes("TGA colour-mapped type", colourMapped, unknownFormat, "not a picture");
    Bytes badAlphaBits = good;
    badAlphaBits[17] = 8;  // 8 alpha bits in a 24-bit pixel
    AddBytes("TGA alpha bits that do not fit the depth", badAlphaBits, unknownFormat, "not a picture");

    // Colour-mapped pictures: indices outside the map, a map the file cannot hold, index depths
    // and map depths that do not exist, grey with alpha bits but no alpha byte.
    auto mapped = [](uint8_t type, uint16_t first, std::vector<uint32_t> indices) {
        // Type 1 is uncompressed and type 9 is run-length; six 24-bit map entries are filled from
        // cornerPicture.
        TgaFixture tga;
        tga.imageType = type;
        tga.depth = 8;
        tga.colourMapType = 1;
        tga.colourMapFirst = first;
        tga.colourMapLength = 6;
        tga.colourMapDepth = 24;
        tga.colourMap = cornerPicture;
        tga.pixels = std::move(indices);
        return tga;
    };
    // With the first index at 0 and six entries, the valid indices are 0 to 5.
    AddBytes("TGA index past the map", BuildTga(mapped(1, 0, {0, 1, 2, 3, 4, 6})), malformed,
             "TGA: colour map index 6 is outside the map (indices 0 to 5)");
    // With the first index at 10, the valid indices are 10 to 15, and 3 lies below them.
    AddBytes("TGA index below the map's first index", BuildTga(mapped(1, 10, {10, 11, 12, 3, 14, 15})), malformed,
             "TGA: colour map index 3 is outside the map (indices 10 to 15)");
    AddBytes("TGA run-length index past the map", BuildTga(mapped(9, 0, {0, 0, 0, 255, 255, 255})), malformed,
             "TGA: colour map index 255 is outside the map");
    TgaFixture hugeMap = mapped(1, 0, {0, 1, 2, 3, 4, 5});
    // 60000 entries of 3 bytes would need 180000 bytes of map.
    hugeMap.colourMapLength = 60000;
    AddBytes("TGA map larger than the file", BuildTga(hugeMap), malformed, "TGA: file ends inside the colour map");
    // 18 header bytes plus 18 map bytes (6 x 3), then only 5 bytes of packets.
    AddBytes("TGA run-length colour-mapped data ending early", Cut(BuildTga(mapped(9, 0, {0, 1, 2, 3, 4, 5})), 18 + 18 + 5),
             malformed, "TGA: run-length data ends before the picture is complete");
    TgaFixture wideIndices = mapped(1, 0, {0, 1, 2, 3, 4, 5});
    wideIndices.depth = 16;
    // Twelve bytes give six 2-byte indices, so the pixel data itself is complete.
    wideIndices.pixelData = Bytes(12, 0);
    AddBytes("TGA 16-bit colour map indices", BuildTga(wideIndices), unknownFormat, "not a picture");
    TgaFixture noMap = mapped(1, 0, {0, 1, 2, 3, 4, 5});
    noMap.colourMapType = 0;
    noMap.colourMapLength = 0;
    noMap.colourMapDepth = 0;
    noMap.colourMap.clear();
    AddBytes("TGA colour-mapped without a map", BuildTga(noMap), unknownFormat, "not a picture");
    TgaFixture oddMapDepth = mapped(1, 0, {0, 1, 2, 3, 4, 5});
    oddMapDepth.colourMapDepth = 8;
    oddMapDepth.colourMap.clear();
    AddBytes("TGA 8-bit map entries", BuildTga(oddMapDepth), unknownFormat, "not a picture");
    TgaFixture greyAlpha;
    greyAlpha.imageType = 3;
    greyAlpha.depth = 8;
    greyAlpha.descriptor = 8;
    AddBytes("TGA 8-bit grey claiming alpha bits", BuildTga(greyAlpha), unknownFormat, "not a picture");

    // Run-length rows: a packet of 7 pixels in a 6-pixel picture; data ending after 2 of 6 pixels.
    AddBytes("TGA run past the picture", RunLengthTga(3, 2, {0x86, 1, 2, 3}), malformed,
             "TGA: run-length packet of 7 pixels runs past the end of the picture");
    // A raw packet of 5 pixels (15 bytes) leaves one pixel, but the next raw packet holds 2.
    AddBytes("TGA raw packet past the picture",
             RunLengthTga(3, 2, {0x04, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 0x01, 6, 6, 6, 7, 7, 7}), malformed,
             "TGA: run-length packet of 2 pixels runs past the end of the picture");
    // A raw packet of 6 pixels needs 18 bytes, and 6 are given.
    AddBytes("TGA run-length data ending early", RunLengthTga(3, 2, {0x05, 1, 2, 3, 4, 5, 6}), malformed,
             "TGA: run-length data ends before the picture is complete");
    // 40000 x 1 pixels in the fewest run-length bytes: recognised, then refused for its width.
    Bytes runs;
    // 0xFF is a run of 128 pixels. 313 x 128 = 40064 is the fewest packets reaching 40000, since
    // 312 give only 39936.
    for (int i = 0; i < 313; ++i)
        runs.insert(runs.end(), {0xFF, 1, 2, 3});
    AddBytes("TGA too wide", RunLengthTga(40000, 1, runs), overLimit,
             "TGA: picture is 40000 pixels wide; the largest that can be decoded is 32768");
}

void AddPngCases() {
    PngFixture picture{3, 2, PNG_COLOR_TYPE_RGB, 8, false, Bytes(18, 0x55), {}, {}};
    Bytes good = EncodePng(picture);
    size_t idat = FindPngChunk(good, "IDAT");
    // Five bytes are short of the 8-byte signature.
    AddBytes("PNG cut inside the signature", Cut(good, 5), unknownFormat, "not a picture this tool can read");
    // The cuts fall at the end of the signature, after IHDR's length, type, width, height, data
    // and CRC, at and inside IDAT, at the start of the 12-byte IEND and inside its CRC.
    for (size_t cut :
         std::vector<size_t>{8, 12, 16, 20, 24, 29, 33, idat, idat + 8, idat + 10, good.size() - 12, good.size() - 4}) {
        AddBytes("PNG cut at " + std::to_string(cut), Cut(good, cut), malformed, "PNG: file ends before the picture is complete");
    }
    Bytes badHeaderCrc = good;
    badHeaderCrc[29] ^= 0xFF;
    AddBytes("PNG header chunk with a bad CRC", badHeaderCrc, malformed, "PNG: IHDR: CRC error");
    Bytes badDataCrc = good;
    // The IDAT length is taken from its two low bytes, and the first byte of the CRC is flipped,
    // so the data still inflates.
    badDataCrc[idat + 8 + ((good[idat + 2] << 8) | good[idat + 3])] ^= 0x01;  // the CRC itself: the data still inflates
    AddBytes("PNG data chunk with a bad CRC", badDataCrc, malformed, "PNG: IDAT: CRC error");
    Bytes badDeflate = good;
    // The byte changed lies inside the compressed data, and the CRC is recomputed so that only
    // inflating fails; the wording is left to libpng.
    badDeflate[idat + 10] ^= 0xFF;
    FixPngCrc(badDeflate, idat);
    AddBytes("PNG data that does not inflate", badDeflate, malformed, "PNG:");

    auto withSize = [&](uint32_t width, uint32_t height) {
        Bytes png = good;
        SetU32BE(png, 16, width);
        SetU32BE(png, 20, height);
        // IHDR starts at 8; without this fix the CRC error would be reported instead of the size.
        FixPngCrc(png, 8);
        return png;
    };
    AddBytes("PNG width 0", withSize(0, 2), malformed, "PNG: Invalid IHDR data");
    AddBytes("PNG too wide", withSize(70000, 2), overLimit,
             "PNG: picture is 70000 pixels wide; the largest that can be decoded is 32768");
    // PNG sizes may not exceed 2^31 - 1, so libpng refuses this itself.
    AddBytes("PNG width past 2^31", withSize(0x80000000u, 2), malformed, "PNG: ");
    AddBytes("PNG product past 2^32 bytes", withSize(32768, 32768), overLimit, "PNG: picture has 1073741824 pixels");
    // 8000 x 8000 = 64000000 pixels, each side within its limit, but far more than the file's
    // bytes could describe.
    AddBytes("PNG large picture with few bytes", withSize(8000, 8000), overLimit,
             "PNG: picture declares 64000000 pixels but the file holds only");
    Bytes badDepth = good;
    // Byte 24 is IHDR's bit depth, and 3 is not a valid PNG depth.
    badDepth[24] = 3;
    FixPngCrc(badDepth, 8);
    AddBytes("PNG bit depth 3", badDepth, malformed, "PNG: ");
}

// The structural markers of a JPEG: every segment start up to the scan, then the end marker.
std::vector<size_t> JpegMarkers(const Bytes& jpeg) {
    std::vector<size_t> markers;
    // Scanning starts after the two bytes of the start-of-image marker.
    size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        markers.push_back(at);
        uint8_t code = jpeg[at + 1];
        size_t length = (jpeg[at + 2] << 8) | jpeg[at + 3];
        if (code == 0xDA) break;  // start of scan: entropy data follows
        // A segment's length counts its own two length bytes but not the marker, hence the added
        // 2.
        at += 2 + length;
    }
    // The last two bytes are taken to be the end-of-image marker.
    markers.push_back(jpeg.size() - 2);  // end of image
    return markers;
}

size_t FindFrameHeader(const Bytes& jpeg) {
    for (size_t at : JpegMarkers(jpeg)) {
        // 0xC0 is a baseline frame and 0xC2 a progressive one; without either, 0 is returned,
        // which is the start-of-image position and not a frame.
        if (jpeg[at + 1] == 0xC0 || jpeg[at + 1] == 0xC2) return at;
    }
    return 0;
}

void AddJpegCases() {
    JpegFixture picture{16, 16, 3, Bytes(16 * 16 * 3, 0x80), 90, false, 0};
    Bytes good = EncodeJpeg(picture);
    AddBytes("JPEG of one byte", Cut(good, 1), unknownFormat, "not a picture this tool can read");
    // Each cut ends the file just before a marker, so the segments before it are all whole.
    for (size_t cut : JpegMarkers(good)) {
        AddBytes("JPEG cut at the marker at " + std::to_string(cut), Cut(good, cut), malformed,
                 "JPEG: Premature end of JPEG file");
    }
    AddBytes("JPEG cut inside the scan", Cut(good, good.size() - 20), malformed, "JPEG: Premature end of JPEG file");
    picture.progressive = true;
    Bytes progressive = EncodeJpeg(picture);
    AddBytes("progressive JPEG cut short", Cut(progressive, progressive.size() * 2 / 3), malformed,
             "JPEG: Premature end of JPEG file");

    size_t frame = FindFrameHeader(good);
    auto withFrame = [&](uint32_t precision, uint32_t width, uint32_t height) {
        Bytes jpeg = good;
        // The frame header gives marker and length, then precision at +4, height at +5 and width
        // at +7, height before width.
        jpeg[frame + 4] = static_cast<uint8_t>(precision);
        SetU16BE(jpeg, frame + 5, height);
        SetU16BE(jpeg, frame + 7, width);
        return jpeg;
    };
    AddBytes("JPEG with 12-bit samples", withFrame(12, 16, 16), unsupported, "JPEG: Unsupported JPEG data precision 12");
    AddBytes("JPEG width 0", withFrame(8, 0, 16), malformed, "JPEG: ");
    AddBytes("JPEG too wide", withFrame(8, 40000, 16), overLimit,
             "JPEG: picture is 40000 pixels wide; the largest that can be decoded is 32768");
    // 8000 x 8000 = 64000000 pixels from a file of a few hundred bytes.
    AddBytes("JPEG large picture with few bytes", withFrame(8, 8000, 8000), overLimit, "JPEG: picture declares 64000000 pixels");
    Bytes garbageScan = good;
    // The second-to-last marker is the start of scan. Its segment for three components is 2 marker
    // bytes plus a 12-byte length (2 + 1 + 3 x 2 + 3), so the entropy data starts at scan + 14.
    size_t scan = JpegMarkers(good).end()[-2];
    for (size_t i = scan + 14; i + 2 < garbageScan.size(); ++i)
        garbageScan[i] = 0xFF;  // 0xFF 0xFF... fill bytes, no data
    AddBytes("JPEG scan replaced by fill bytes", garbageScan, malformed, "JPEG: ");

    JpegFixture manyScans = picture;
    manyScans.progressive = false;
    manyScans.extraRefinementScans = 6;  // 1 + 3 x 63 x 7 = 1324 scans
    AddBytes("JPEG with more scans than allowed", EncodeJpeg(manyScans), overLimit, "JPEG: file has more than 1000 scans");
    // 1 + 63 x 10 = 631 scans, within the count that small pictures may have, but over what the
    // 8 MiB of coefficients of a 2048 x 2048 grey picture allow.
    JpegFixture wideManyScans{2048, 2048, 1, Bytes(2048 * 2048, 0x80), 90, false, 9};
    // A single component and the given size bring the allowed number of scans down to 512.
    AddBytes("JPEG with more scans than its size allows", EncodeJpeg(wideManyScans), overLimit,
             "JPEG: file has more than 512 scans; the most that can be decoded for a picture of 2048 x 2048 is 512");
}

TEST(MalformedInput, EveryCaseIsRefusedWithItsReason) {
    // The table is rebuilt on every run, so repeating the test does not duplicate rows or file
    // names.
    cases.clear();
    AddFileCases();
    AddBmpCases();
    AddCompressedBmpCases();
    AddTgaCases();
    AddPngCases();
    AddJpegCases();
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the no-permission row sets this flag; it is skipped under root before its file is
        // written or its mode changed.
        if (c.needsPermissionChecks && geteuid() == 0) {
            std::printf("[ skipped  ] \"%s\": running as root, where file permissions are not enforced\n", c.name.c_str());
            continue;
        }
        // The file, folder or FIFO is made only now, just before it is decoded.
        std::string path = c.makePath();
        DecodeResult result = DecodeImageFile(path);
        if (result) {
            ADD_FAILURE() << "decoded although it should not";
            continue;
        }
        const Problem& problem = result.Error();
        EXPECT_EQ(problem.kind, c.kind) << "kind was " << ProblemKindName(problem.kind) << ": " << problem.phrase;
        EXPECT_NE(problem.phrase.find(c.reason), std::string::npos) << "reason was: " << problem.phrase;
        // A reason must never contain the path, so its wording is the same wherever the file lies.
        EXPECT_EQ(problem.phrase.find(path), std::string::npos) << "the reason names the path: " << problem.phrase;
    }
}

}  // namespace
