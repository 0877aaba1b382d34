// EXIF orientation: JPEGs and PNGs whose EXIF block gives one of the eight orientations come back
// upright, as photo viewers show them; a broken or missing tag leaves the picture as stored.
#include <png.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/fixtures.h"
#include "platform/decode.h"
#include "platform/decode/bmp.h"
#include "platform/decode/orientation.h"

namespace {

void PutU16(Bytes& out, uint32_t value, bool bigEndian) {
    if (bigEndian) {
        PutU8(out, value >> 8);
        PutU8(out, value);
    } else {
        PutU16LE(out, value);
    }
}
void PutU32(Bytes& out, uint32_t value, bool bigEndian) {
    if (bigEndian) {
        PutU32BE(out, value);
    } else {
        PutU32LE(out, value);
    }
}

// A TIFF-structured EXIF block as cameras write it: the byte order, the first directory right after
// the header, holding a make (four ASCII bytes, kept in the entry) and then the orientation.
Bytes ExifBlock(uint16_t orientation, bool bigEndian = false, uint16_t type = 3, uint32_t count = 1) {
    Bytes out;
    out.push_back(bigEndian ? 'M' : 'I');
    out.push_back(bigEndian ? 'M' : 'I');
    PutU16(out, 42, bigEndian);
    PutU32(out, 8, bigEndian);       // the first directory's offset
    PutU16(out, 2, bigEndian);       // entries
    PutU16(out, 0x010F, bigEndian);  // make
    PutU16(out, 2, bigEndian);       // ASCII
    PutU32(out, 4, bigEndian);
    out.insert(out.end(), {'C', 'a', 'm', 0});
    PutU16(out, 0x0112, bigEndian);  // orientation
    PutU16(out, type, bigEndian);
    PutU32(out, count, bigEndian);
    PutU16(out, orientation, bigEndian);
    PutU16(out, 0, bigEndian);
    PutU32(out, 0, bigEndian);  // no next directory
    return out;
}

enum Corner { topLeft, topRight, bottomLeft, bottomRight };

uint32_t CornerOf(const PixelImage& picture, Corner corner) {
    const int32_t right = picture.width - 1, bottom = picture.height - 1;
    switch (corner) {
        case topLeft:
            return ReadPixelARGB(picture, 0, 0);
        case topRight:
            return ReadPixelARGB(picture, right, 0);
        case bottomLeft:
            return ReadPixelARGB(picture, 0, bottom);
        case bottomRight:
            return ReadPixelARGB(picture, right, bottom);
    }
    return 0;
}

// For each orientation, the stored corners that are shown at the top left, the top right and the
// bottom left: three corners of a picture whose corners all differ pin down the turn.
struct OrientationCase {
    int orientation;
    Corner shownTopLeft, shownTopRight, shownBottomLeft;
};
const OrientationCase orientations[] = {
    {1, topLeft, topRight, bottomLeft},      // upright
    {2, topRight, topLeft, bottomRight},     // mirrored left to right
    {3, bottomRight, bottomLeft, topRight},  // half a turn
    {4, bottomLeft, bottomRight, topLeft},   // mirrored top to bottom
    {5, topLeft, bottomLeft, topRight},      // mirrored across the main diagonal
    {6, bottomLeft, topLeft, bottomRight},   // stored a quarter turn anticlockwise: shown turned clockwise
    {7, bottomRight, topRight, bottomLeft},  // mirrored across the other diagonal
    {8, topRight, bottomRight, topLeft},     // stored a quarter turn clockwise: shown turned anticlockwise
};

void ExpectShownUpright(const Bytes& withTag, const PixelImage& stored, const OrientationCase& c) {
    const Result<DecodedPicture> shown = DecodeImageBytesFor(withTag, {});
    ASSERT_TRUE(shown) << shown.Error().phrase;
    const bool turned = c.orientation >= 5;
    EXPECT_EQ(shown->picture.width, turned ? stored.height : stored.width);
    EXPECT_EQ(shown->picture.height, turned ? stored.width : stored.height);
    EXPECT_EQ(shown->fullWidth, shown->picture.width);
    EXPECT_EQ(shown->fullHeight, shown->picture.height);
    EXPECT_EQ(CornerOf(shown->picture, topLeft), CornerOf(stored, c.shownTopLeft));
    EXPECT_EQ(CornerOf(shown->picture, topRight), CornerOf(stored, c.shownTopRight));
    EXPECT_EQ(CornerOf(shown->picture, bottomLeft), CornerOf(stored, c.shownBottomLeft));
    // The plain front turns it too, as both programs decode through it.
    const DecodeResult plain = DecodeImageBytes(withTag);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->pixels, shown->picture.pixels);
}

// The corner picture, 3 x 2 with six different colours.
PngFixture CornerPng() {
    PngFixture png{cornerWidth, cornerHeight, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, {}};
    for (uint32_t pixel : cornerPicture)
        png.rows.insert(png.rows.end(), {uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel)});
    return png;
}

// 24 x 16: the corner picture's colours as flat 8 x 8 blocks, which JPEG keeps flat, and as wide
// as high only in neither direction, so a turn shows in the size too.
JpegFixture CornerJpeg() {
    JpegFixture jpeg{cornerWidth * 8, cornerHeight * 8, 3, {}, 100, false, 0};
    for (int y = 0; y < jpeg.height; ++y) {
        for (int x = 0; x < jpeg.width; ++x) {
            const uint32_t pixel = cornerPicture[(y / 8) * cornerWidth + x / 8];
            jpeg.samples.insert(jpeg.samples.end(), {uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel)});
        }
    }
    return jpeg;
}

TEST(ExifOrientation, EveryOrientationOfAPngIsShownUpright) {
    const DecodeResult stored = DecodeImageBytes(EncodePng(CornerPng()));
    ASSERT_TRUE(stored);
    for (const OrientationCase& c : orientations) {
        for (bool bigEndian : {false, true}) {
            SCOPED_TRACE("orientation " + std::to_string(c.orientation) + (bigEndian ? ", big-endian" : ""));
            ExpectShownUpright(EncodePng(CornerPng(), ExifBlock(static_cast<uint16_t>(c.orientation), bigEndian)), *stored, c);
        }
    }
}

TEST(ExifOrientation, EveryOrientationOfAJpegIsShownUpright) {
    const DecodeResult stored = DecodeImageBytes(EncodeJpeg(CornerJpeg()));
    ASSERT_TRUE(stored);
    for (const OrientationCase& c : orientations) {
        for (bool progressive : {false, true}) {
            SCOPED_TRACE("orientation " + std::to_string(c.orientation) + (progressive ? ", progressive" : ""));
            JpegFixture jpeg = CornerJpeg();
            jpeg.progressive = progressive;
            const DecodeResult unturned = DecodeImageBytes(EncodeJpeg(jpeg));
            ASSERT_TRUE(unturned);
            ExpectShownUpright(EncodeJpeg(jpeg, ExifBlock(static_cast<uint16_t>(c.orientation), !progressive)), *unturned, c);
        }
    }
}

// Tags that cannot be read whole, or hold no valid orientation, leave the picture as stored; so do
// blocks that are no TIFF structure at all.
TEST(ExifOrientation, BrokenTagsLeaveThePictureAsStored) {
    struct BrokenCase {
        const char* name;
        Bytes block;
    };
    const Bytes good = ExifBlock(6);
    Bytes badOrder = good;
    badOrder[1] = 'M';
    Bytes badMagic = good;
    badMagic[2] = 43;
    Bytes farDirectory = good;
    farDirectory[4] = 200;
    const BrokenCase cases[] = {
        {"orientation 0", ExifBlock(0)},
        {"orientation 9", ExifBlock(9)},
        {"the tag as a LONG", ExifBlock(6, false, 4)},
        {"the tag with two values", ExifBlock(6, false, 3, 2)},
        {"mixed byte order", badOrder},
        {"not 42", badMagic},
        {"the directory past the end", farDirectory},
        {"cut inside the orientation entry", Bytes(good.begin(), good.begin() + 28)},
        {"cut inside the header", Bytes(good.begin(), good.begin() + 5)},
        {"empty", {}},
    };
    EXPECT_EQ(ReadExifOrientation(good), 6);
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadExifOrientation(c.block), uprightOrientation);
    }
    // Through a decoder: the broken block is no reason to refuse the picture.
    const DecodeResult decoded = DecodeImageBytes(EncodePng(CornerPng(), farDirectory));
    ASSERT_TRUE(decoded) << decoded.Error().phrase;
    EXPECT_EQ(decoded->pixels, cornerPicture);
    // An APP1 segment that is not EXIF (XMP, say) says nothing about the orientation.
    EXPECT_EQ(ReadJpegExifOrientation(Bytes{'h', 't', 't', 'p', ':', '/', '/'}), uprightOrientation);
}

// A BMP states the size of the picture it embeds as stored, so an embedded JPEG is not turned.
TEST(ExifOrientation, AJpegInsideABmpStaysAsStored) {
    const JpegFixture jpeg = CornerJpeg();
    BmpFixture bmp;
    bmp.compression = 4;
    bmp.bitsPerPixel = 0;
    bmp.width = jpeg.width;
    bmp.height = jpeg.height;
    bmp.pixelData = EncodeJpeg(jpeg, ExifBlock(6));
    const DecodeResult decoded = DecodeImageBytes(BuildBmp(bmp));
    ASSERT_TRUE(decoded) << decoded.Error().phrase;
    EXPECT_EQ(decoded->width, jpeg.width);
    EXPECT_EQ(decoded->height, jpeg.height);
}

}  // namespace
