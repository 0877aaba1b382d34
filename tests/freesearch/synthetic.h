// Pictures made by the free search's tests: smooth random textures and drawn shapes mirrored about a
// known axis, turned and shifted anywhere, with clutter around them and noise over them.
#pragma once

#include <cstdint>
#include <string>

#include "base/pixel_image.h"
#include "freesearch/free_search.h"
#include "accuracy/accuracy_rule.h"

namespace synthetic {

struct MirroredObject {
    double axisAngle = 90.0;      // direction of the axis in degrees (90: upright)
    double cx = 0.5, cy = 0.5;    // centre of the object, as shares of the width and height
    double size = 0.3;            // half its length along the axis, as a share of the shorter side
    bool flat = false;            // a flat-coloured shape instead of a textured one
    uint32_t seed = 1;
};

struct Scene {
    int32_t width = 320;
    int32_t height = 240;
    bool clutter = true;   // an unrelated texture around the objects instead of a flat background
    double noise = 0.0;    // uniform noise of this many grey levels either way on every channel
    uint32_t seed = 7;
    double clutterContrast = 0.5;  // of the clutter texture about mid grey: a busy background, not a rival
    // A straight level horizon behind the objects at this share of the height (none when negative):
    // a pale sky above, a dark ground below and a bright shelf edge along it, the long straight
    // edge a level axis would follow.
    double horizon = -1.0;
};

// A smooth random texture in colour: value noise over cells `cell` pixels wide, two octaves.
class Texture {
public:
    Texture(uint32_t seed, double cell);
    uint32_t At(double x, double y) const;  // 0xFFRRGGBB

private:
    double Channel(int channel, double x, double y) const;
    uint32_t seed_;
    double cell_;
};

// The scene with its objects drawn in: each object is an egg-like shape, mirror symmetric about its
// own axis only (it is wider at one end), filled with a texture mirrored across that axis.
PixelImage DrawScene(const Scene& scene, const MirroredObject* objects, int count);
inline PixelImage DrawScene(const Scene& scene, const MirroredObject& object) { return DrawScene(scene, &object, 1); }

// The true axis of an object in the scene: the part of its axis the object covers.
accuracy::Segment TrueAxis(const Scene& scene, const MirroredObject& object);

// A picture with no mirror symmetry: the clutter texture alone.
PixelImage Unmirrored(int32_t width, int32_t height, uint32_t seed, double cell);

// A found axis as the scoring rule takes it, and both axes in words for a failure message.
accuracy::Segment SegmentOf(const FreeAxis& axis);
std::string Describe(const FreeAxis& found, const accuracy::Segment& truth);

// An uncompressed 24-bit BMP file of the picture.
std::string BmpBytes(const PixelImage& image);

}  // namespace synthetic
