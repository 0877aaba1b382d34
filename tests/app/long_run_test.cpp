// The main loop over a thousand pictures in one process: a mix of sizes, shapes and broken files, each
// chosen in the dialog. Every picture must replace the previous one's planes, lists and images, so
// the memory in use with a picture of a given size current must stay where it was; LeakSanitizer (in
// the sanitizer build) checks that nothing is lost on the way.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/main_loop.h"
#include "fake_platform.h"
#include "test_pictures.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZORVA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVA_ASAN 1
#endif
#endif
#ifdef ZORVA_ASAN
// The sanitizer allocator's own count of bytes handed out and not yet freed (declared here because
// GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

constexpr int32_t passCount = 1000;
// Passes before the memory in use is expected to have settled (allocator pools, the canvas, the
// largest picture seen so far); growth is measured from there.
constexpr int32_t settlingPasses = 100;
// Slack for allocator bookkeeping and fragmentation, on top of the largest picture's own footprint.
constexpr size_t allowedSlackBytes = size_t{1} << 20;

// The picture shown every tenth pass: samples taken while it is current are compared with each other.
constexpr int32_t referenceSide = 48;
constexpr int32_t largestSide = 300;

// Bytes in use on the heap right now. The sanitizer build's allocator keeps its own count; glibc's
// splits it between the arena (uordblks) and blocks mapped on their own (hblkhd).
size_t HeapBytesInUse() {
#ifdef ZORVA_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// What one picture costs while it is current: its pixels, its drawable image, and the analysis
// grids (four side x side grids and two side x side lists of 32-bit integers).
size_t PictureFootprint(int32_t width, int32_t height) {
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t side = static_cast<size_t>(width);
    return 2 * 4 * pixels + 6 * 4 * side * side;
}

struct PictureChoice {
    std::string key;  // "WxH", or "broken-N"
    int32_t width = 0;
    int32_t height = 0;
    bool broken = false;
};

// The pass's picture: mostly small ones of changing shape, every tenth the reference picture, now and
// then the widest, a wide and a tall one, and a broken file.
PictureChoice ChoosePicture(int32_t pass) {
    auto sized = [](int32_t width, int32_t height) {
        return PictureChoice{std::to_string(width) + "x" + std::to_string(height), width, height, false};
    };
    if (pass % 10 == 0) return sized(referenceSide, referenceSide);
    if (pass % 97 == 5) return sized(largestSide, largestSide);
    if (pass % 50 == 7) return sized(largestSide, 120);
    if (pass % 50 == 17) return sized(120, largestSide);
    if (pass % 13 == 3) return PictureChoice{"broken-" + std::to_string(pass % 4), 0, 0, true};
    return sized(1 + pass * 37 % 60, 1 + pass * 53 % 60);
}

// Blocks of a few colours, mirrored about the middle column: edges everywhere for the analysis.
Rgb BlockColour(int32_t x, int32_t y, int32_t width) {
    static const Rgb colours[] = {{200, 100, 50}, {20, 200, 90}, {250, 250, 250}, {60, 60, 220}, {120, 30, 160}};
    const int32_t mirrored = std::min(x, width - 1 - x);
    return colours[(mirrored / 3 + y / 4) % 5];
}

// Files no decoder takes: text, a cut-off BMP, an empty file, and a BMP declaring a huge picture.
std::string BrokenFileBytes(int32_t kind) {
    switch (kind) {
        case 0:
            return "plain text, not a picture";
        case 1:
            return std::string("BM\x46\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00", 16);
        case 2:
            return "";
        default: {
            // 40-byte info header, 24 bits, 30000 x 30000, and no pixel data at all.
            std::string bytes("BM\0\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x30\x75\0\0\x30\x75\0\0\x01\0\x18\0", 30);
            bytes.resize(54, '\0');
            return bytes;
        }
    }
}

// Writes each picture file once and hands out its path.
class PicturePool {
public:
    explicit PicturePool(const std::filesystem::path& folder) : folder_(folder) {}

    std::string PathOf(const PictureChoice& choice) {
        const auto known = paths_.find(choice.key);
        if (known != paths_.end()) return known->second;
        const std::filesystem::path path = folder_ / (choice.key + ".bmp");
        if (choice.broken) {
            WriteBytes(path, BrokenFileBytes(choice.key.back() - '0'));
        } else {
            const int32_t width = choice.width;
            WriteBmp(path, choice.width, choice.height, [width](int32_t x, int32_t y) { return BlockColour(x, y, width); });
        }
        return paths_[choice.key] = path.string();
    }

private:
    std::filesystem::path folder_;
    std::map<std::string, std::string> paths_;
};

// The loop's reports of broken files go to standard error; a thousand passes need not print them.
class SilencedErrorStream {
public:
    SilencedErrorStream() : saved_(std::cerr.rdbuf(nullptr)) {}
    ~SilencedErrorStream() {
        std::cerr.clear();
        std::cerr.rdbuf(saved_);
    }
    SilencedErrorStream(const SilencedErrorStream&) = delete;
    SilencedErrorStream& operator=(const SilencedErrorStream&) = delete;

private:
    std::streambuf* saved_;
};

struct Sample {
    int32_t pass = 0;
    std::string currentKey;  // the picture current after the pass
    size_t bytesInUse = 0;
};

// One pass of the loop: the dialog answers the path, the user presses a plain key, and the next
// dialog is cancelled, which ends the run. The program-wide picture and analysis records live on
// into the next run, exactly as they would into the next pass. True when the picture was shown.
bool RunOnePicture(const std::string& path) {
    UserScript script;
    script.dialogAnswers = {path};
    script.keyPresses = {KeyPress{}};
    ResetFakePlatform(script);
    try {
        MainLoop();
    } catch (const ProgramEnded&) {
    }
    const bool shown = Fake().presentedFrames.size() == 1;
    ResetFakePlatform(UserScript{});  // drop the fake's log and frames before measuring
    return shown;
}

TEST(LongRunTest, AThousandPicturesKeepTheMemoryInUseFlat) {
    ScratchFolder scratch;
    PicturePool pool(scratch.Path());
    SilencedErrorStream quiet;

    std::vector<Sample> samples;
    std::string currentKey = "none";
    int32_t shownCount = 0;
    for (int32_t pass = 0; pass < passCount; ++pass) {
        const PictureChoice choice = ChoosePicture(pass);
        const bool shown = RunOnePicture(pool.PathOf(choice));
        ASSERT_EQ(shown, !choice.broken) << "pass " << pass << ", picture " << choice.key;
        if (shown) {
            currentKey = choice.key;
            ++shownCount;
        }
        samples.push_back({pass, currentKey, HeapBytesInUse()});
    }

    // The first reference sample after the settling passes is the baseline for all later ones.
    const std::string referenceKey = std::to_string(referenceSide) + "x" + std::to_string(referenceSide);
    const auto baseline = std::find_if(samples.begin() + settlingPasses, samples.end(),
                                       [&](const Sample& s) { return s.currentKey == referenceKey; });
    ASSERT_NE(baseline, samples.end());
    const size_t largestFootprint = PictureFootprint(largestSide, largestSide);
    size_t peak = 0;
    for (auto s = baseline; s != samples.end(); ++s) {
        if (s->currentKey == referenceKey) {
            EXPECT_LE(s->bytesInUse, baseline->bytesInUse + allowedSlackBytes)
                << "pass " << s->pass << ": memory in use grew with the same picture current";
        }
        EXPECT_LE(s->bytesInUse, baseline->bytesInUse + largestFootprint + allowedSlackBytes)
            << "pass " << s->pass << " with " << s->currentKey << " current";
    }
    for (const Sample& s : samples)
        peak = std::max(peak, s.bytesInUse);

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::cout << "long run: " << passCount << " passes, " << shownCount << " pictures shown; heap in use " << baseline->bytesInUse
              << " bytes with the reference picture current at pass " << baseline->pass << ", " << samples.back().bytesInUse
              << " at the end, peak between passes " << peak << "; peak resident set " << usage.ru_maxrss << " KiB\n";
    RecordProperty("peakHeapBytesBetweenPasses", std::to_string(peak));
    RecordProperty("peakResidentKiB", std::to_string(usage.ru_maxrss));
}

}  // namespace
