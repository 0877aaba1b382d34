// The parts of zorva-axis below its command line: paths escaped for plain lines, memory sizes and
// the budget shared by the jobs, and the size a picture file declares before it is decoded.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "axisjob/memory_budget.h"
#include "picture_job.h"
#include "platform/decode.h"
#include "platform/decode/declared_size.h"
#include "terminal_text.h"

namespace {

namespace fs = std::filesystem;

TEST(EscapedForTerminal, ControlCharactersAsLsWritesThemTheRestUnchanged) {
    const std::pair<std::string, std::string> cases[] = {
        {"photos/holiday 1.jpg", "photos/holiday 1.jpg"},
        {"caf\xc3\xa9/\xe2\x82\xac.png", "caf\xc3\xa9/\xe2\x82\xac.png"},  // UTF-8 stays
        {"back\\slash.png", "back\\slash.png"},                            // a path needing nothing is as it is
        {"a\nb.png", "a\\nb.png"},                                         // one picture, one line
        {"\t\r\a\b\f\v", "\\t\\r\\a\\b\\f\\v"},
        {"red\033[31m.png", "red\\033[31m.png"},  // no escape code reaches the terminal
        {std::string("nul\0.png", 8), "nul\\000.png"},
        {"del\x7f", "del\\177"},
        {"bad\xff\xc3.png", "bad\\377\\303.png"},  // bytes that are not UTF-8
        {"c1\xc2\x9b", "c1\\302\\233"},            // U+009B, the 8-bit control sequence introducer
        {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
    };
    for (const auto& [path, shown] : cases) {
        EXPECT_EQ(EscapedForTerminal(path), shown) << shown;
    }
}

TEST(MemorySize, ParsedWithUnitsAndShownForPeople) {
    const std::pair<const char*, std::optional<uint64_t>> parsed[] = {
        {"1048576", 1048576},          {"512M", uint64_t{512} << 20},
        {"4G", uint64_t{4} << 30},     {"4g", uint64_t{4} << 30},
        {"2GiB", uint64_t{2} << 30},   {"64MB", uint64_t{64} << 20},
        {"1T", uint64_t{1} << 40},     {"", std::nullopt},
        {"M", std::nullopt},           {"-1G", std::nullopt},
        {"1.5G", std::nullopt},        {"4X", std::nullopt},
        {"4 G", std::nullopt},         {"99999999999999999999", std::nullopt},  // overflow, not a wrapped small number
        {"9999999999T", std::nullopt},
    };
    for (const auto& [text, bytes] : parsed) {
        EXPECT_EQ(ParseMemorySize(text), bytes) << text;
    }
    EXPECT_EQ(MemorySizeText(900), "900 bytes");
    EXPECT_EQ(MemorySizeText(uint64_t{512} << 20), "512 MiB");
    EXPECT_EQ(MemorySizeText((uint64_t{33} << 30) / 10), "3.3 GiB");
    EXPECT_EQ(MemorySizeText(uint64_t{4} << 30), "4 GiB");
}

TEST(MemoryBudget, DefaultIsAQuarterOfTheMemoryAtMostAFewGigabytes) {
    const uint64_t physical = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t budget = DefaultMemoryBudget();
    EXPECT_LE(budget, uint64_t{4} << 30);
    EXPECT_LE(budget, std::max(physical / 4, smallestBudget));
    EXPECT_GE(budget, smallestBudget);
}

TEST(MemoryBudget, APictureCostsItsPixelsItsAnalysisAndItsOutputs) {
    // The 16384 x 16384 picture: 1 GiB of pixels and up to 2.5 GiB of edge point lists and tiles.
    PictureWork giant{16384, 16384, 365 * 1024, false, true, true, 0, 0, false};
    const uint64_t cost = PictureCost(giant);
    EXPECT_GT(cost, uint64_t{3} << 30);
    EXPECT_LT(cost, uint64_t{4} << 30);  // one at a time fits the default cap
    PictureWork free = giant;
    free.linesSearch = false;  // the free search works on a small copy
    EXPECT_LT(PictureCost(free), cost * 2 / 3);
    PictureWork parted = free;
    parted.decodeParts = 4;  // three more decoders, each with its strip of 16 rows at least
    EXPECT_GE(PictureCost(parted), PictureCost(free) + uint64_t{3} * 16 * 4 * 16384);
    PictureWork withOutputs = giant;
    withOutputs.overlayWidth = withOutputs.overlayHeight = 8192;
    withOutputs.render = true;
    EXPECT_GE(PictureCost(withOutputs), cost + uint64_t{8} * 8192 * 8192);
    PictureWork progressive{4000, 3000, 2 << 20, true, true, false, 0, 0, false};
    EXPECT_GE(PictureCost(progressive), uint64_t{4 + 6} * 4000 * 3000);
}

TEST(MemoryBudget, ReservationsNeverHoldMoreThanTheBudgetAtOnce) {
    // Eight jobs each wanting 40% of the budget: at most two may hold it at a time.
    MemoryBudget budget(1000);
    std::atomic<int> holding{0};
    std::atomic<int> mostHolding{0};
    std::vector<std::thread> jobs;
    for (int j = 0; j < 8; ++j) {
        jobs.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                std::optional<MemoryBudget::Reservation> held = budget.Reserve(400, [] { return false; });
                ASSERT_TRUE(held);
                const int now = ++holding;
                int seen = mostHolding;
                while (now > seen && !mostHolding.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                --holding;
            }
        });
    }
    for (std::thread& job : jobs)
        job.join();
    EXPECT_LE(budget.MostHeld(), 1000u);
    EXPECT_EQ(mostHolding, 2);
    // A stop ends the wait.
    std::optional<MemoryBudget::Reservation> first = budget.Reserve(800, [] { return false; });
    EXPECT_FALSE(budget.Reserve(800, [] { return true; }));
}

// Writes `bytes` to a scratch file and reads its declared size.
std::optional<DeclaredSize> Declared(const std::string& name, const std::string& bytes) {
    const fs::path path = fs::temp_directory_path() / ("zorva-declared-" + std::to_string(getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary) << bytes;
    std::optional<DeclaredSize> declared = ReadDeclaredSize(path.string());
    fs::remove(path);
    return declared;
}

std::string Big32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Little16(uint32_t v) { return {char(v), char(v >> 8)}; }
std::string Little32(uint32_t v) { return Little16(v) + Little16(v >> 16); }

TEST(DeclaredSize, ReadFromEachFormatsHeaderAlone) {
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + Big32(13) + "IHDR" + Big32(70000 / 7) + Big32(300) +
                            std::string("\x08\x06\0\0\0", 5) + std::string(4000, 'z');
    // BMP: info header with a negative (top-down) height; OS/2 core header with 16-bit sides.
    const std::string bmpInfo = "BM" + Little32(0) + Little32(0) + Little32(54) + Little32(40) + Little32(640) +
                                Little32(static_cast<uint32_t>(-480)) + std::string(100, '\0');
    const std::string bmpCore =
        "BM" + Little32(0) + Little32(0) + Little32(26) + Little32(12) + Little16(33) + Little16(44) + std::string(10000, '\0');
    // TGA: true colour, 24 bits, its plain data all there.
    const std::string tga = std::string("\0\0\x02", 3) + std::string(9, '\0') + Little16(10) + Little16(20) +
                            std::string("\x18\0", 2) + std::string(600, 'x');
    // JPEG: an APP1 segment, a stray byte and fill bytes before a progressive frame header.
    const std::string app1 = std::string("\xff\xe1", 2) + std::string("\x00\x10", 2) + std::string(14, 'e');
    const std::string jpeg = std::string("\xff\xd8", 2) + app1 + std::string("\x00\xff\xff\xc2\x00\x11\x08", 7) +
                             std::string("\x01\x2c\x02\x58", 4) + std::string(5000, '\0');
    const struct {
        const char* name;
        std::string bytes;
        int64_t width, height;
        bool progressive;
    } cases[] = {
        {"png", png, 10000, 300, false}, {"bmp", bmpInfo, 640, 480, false}, {"bmp-core", bmpCore, 33, 44, false},
        {"tga", tga, 10, 20, false},     {"jpeg", jpeg, 600, 300, true},
    };
    for (const auto& c : cases) {
        const std::optional<DeclaredSize> declared = Declared(c.name, c.bytes);
        ASSERT_TRUE(declared) << c.name;
        EXPECT_EQ(declared->width, c.width) << c.name;
        EXPECT_EQ(declared->height, c.height) << c.name;
        EXPECT_EQ(declared->progressive, c.progressive) << c.name;
        EXPECT_EQ(declared->fileBytes, c.bytes.size()) << c.name;
    }
    // Nothing the decoders would not refuse themselves first: no header, sizes over their limits,
    // a compressed picture far larger than its data, a TGA whose data cannot be there.
    const std::pair<const char*, std::string> none[] = {
        {"text", "just words, not a picture at all"},
        {"jpeg without frame", std::string("\xff\xd8\xff\xda\x00\x02", 6) + std::string(100, '\0')},
        {"png over the side limit", png.substr(0, 16) + Big32(40000) + png.substr(20)},
        {"png with no data", png.substr(0, 16) + Big32(30000) + Big32(30000) + png.substr(24, 40)},
        {"short tga", tga.substr(0, 100)},
    };
    for (const auto& [name, bytes] : none) {
        EXPECT_FALSE(Declared(name, bytes)) << name;
    }
    EXPECT_FALSE(ReadDeclaredSize("/no/such/picture.png"));
    EXPECT_FALSE(ReadDeclaredSize(fs::temp_directory_path().string()));
}

TEST(DeclaredSize, FoundPastPaddingOrTakenAtTheWorstTheFileAllows) {
    const std::string ihdr = Big32(13) + "IHDR" + Big32(3000) + Big32(2000) + std::string("\x08\x06\0\0\0", 5) + Big32(0);
    const std::string signature("\x89PNG\r\n\x1a\n", 8);
    const std::string unknownChunk = Big32(20) + "prVt" + std::string(20, 'u') + Big32(0);
    std::string chunksFirst = signature;
    for (int i = 0; i < 100; ++i)
        chunksFirst += unknownChunk;
    std::string tooManyChunks = signature;
    for (int i = 0; i < largestHeaderWalk; ++i)
        tooManyChunks += Big32(0) + "prVt" + Big32(0);
    const std::string frame = std::string("\xff\xc0\x00\x0b\x08", 5) + Little16(0xd007) + Little16(0xb80b) + "\x01\x01\x11";
    std::string comments, manyComments;
    for (int i = 0; i < 5000; ++i)
        comments += std::string("\xff\xfe\x00\x02", 4);
    for (int i = 0; i < largestHeaderWalk; ++i)
        manyComments += std::string("\xff\xfe\x00\x02", 4);
    const std::string data(20000, 'd');
    const struct {
        const char* name;
        std::string bytes;
        int64_t width, height;
        bool unknown;
    } cases[] = {
        {"png, chunks before IHDR", chunksFirst + ihdr + data, 3000, 2000, false},
        {"jpeg, comments before the frame", std::string("\xff\xd8", 2) + comments + frame + data, 3000, 2000, false},
        // 20 KB and more: 1024 pixels per byte, a square of at least that many pixels.
        {"png, more chunks than a walk reads", tooManyChunks + ihdr + data, 9068, 9068, true},
        {"jpeg, more comments than a walk reads", std::string("\xff\xd8", 2) + manyComments + frame + data, 16384, 16384, true},
    };
    for (const auto& c : cases) {
        const std::optional<DeclaredSize> declared = Declared(c.name, c.bytes);
        ASSERT_TRUE(declared) << c.name;
        EXPECT_EQ(declared->sizeUnknown, c.unknown) << c.name;
        if (!c.unknown) {
            EXPECT_EQ(declared->width, c.width) << c.name;
            EXPECT_EQ(declared->height, c.height) << c.name;
        } else {
            EXPECT_GE(declared->width * declared->height,
                      std::min<int64_t>(int64_t{1} << 28, static_cast<int64_t>(c.bytes.size()) * 1024))
                << c.name;
            EXPECT_EQ(declared->width, declared->height) << c.name;
        }
    }
}

TEST(DeclaredSize, ABmpHoldingAPngIsSizedByThePngsHeader) {
    const std::string ihdr = Big32(13) + "IHDR" + Big32(3000) + Big32(2000) + std::string("\x08\x06\0\0\0", 5) + Big32(0);
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + ihdr + std::string(20000, 'd');
    const auto bmp = [&](uint32_t width, uint32_t height) {
        return "BM" + Little32(0) + Little32(0) + Little32(54) + Little32(40) + Little32(width) + Little32(height) + Little16(1) +
               Little16(0) + Little32(5) + Little32(static_cast<uint32_t>(png.size())) + std::string(16, '\0') + png;
    };
    const std::optional<DeclaredSize> same = Declared("bmp holding a png", bmp(3000, 2000));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->width, 3000);
    EXPECT_EQ(same->height, 2000);
    EXPECT_TRUE(same->reducedOnlyWhole);
    // Sides that are not the PNG's: the decoder refuses it by the two headers, before decoding.
    EXPECT_FALSE(Declared("bmp of other sides", bmp(1, 1)));
}

TEST(DeclaredSize, EqualsTheDecodedSizeOfTheExamples) {
    for (const char* name : {"butterfly.png", "kite.bmp"}) {
        const std::string path = std::string(ZORVA_SOURCE_DIR) + "/examples/" + name;
        const DecodeResult decoded = DecodeImageFile(path);
        const std::optional<DeclaredSize> declared = ReadDeclaredSize(path);
        ASSERT_TRUE(decoded && declared) << name;
        EXPECT_EQ(declared->width, decoded->width) << name;
        EXPECT_EQ(declared->height, decoded->height) << name;
    }
}

TEST(OutputLines, AFailureIsAnErrorLineOnTheRightStreamWithThePathShownSafely) {
    const Problem problem{ProblemKind::malformed, "BMP: file ends inside the file header"};
    const Outcome json = FailureOutcome(true, "a\nb.bmp", problem);
    EXPECT_TRUE(json.failed);
    EXPECT_EQ(json.out, "{\"file\": \"a\\u000ab.bmp\", \"error\": \"BMP: file ends inside the file header\"}\n");
    EXPECT_EQ(json.err, "");
    const Outcome plain = FailureOutcome(false, "a\nb.bmp", problem);
    EXPECT_TRUE(plain.failed);
    EXPECT_EQ(plain.out, "");
    EXPECT_EQ(plain.err, "a\\nb.bmp: error: BMP: file ends inside the file header\n");
}

}  // namespace
