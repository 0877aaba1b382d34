// zorva-axis end to end on what it writes: outputs that appear whole or not at all, never over a
// picture of the run, a file another run made or through a planted link; a full file system; an
// output that cannot be written as the picture's one line; signals and a failing standard output.
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <map>
#include <thread>

#include <png.h>

#include "child_run.h"
#include "platform/decode.h"
#include "platform/decode/orientation.h"
#include "tool_run.h"

namespace {

const std::string kite = examples + "/kite.bmp";
const std::string butterfly = examples + "/butterfly.png";

bool DecodesAs(const fs::path& path, int32_t width, int32_t height) {
    const DecodeResult decoded = DecodeImageFile(path.string());
    return decoded && decoded->width == width && decoded->height == height;
}

// The overlay path named at the end of a plain line.
std::string OverlayOf(const std::string& line) {
    const size_t at = line.rfind(", overlay ");
    return at == std::string::npos ? "" : line.substr(at + 10);
}

TEST_F(ZorvaAxis, OverlayFolderNeverReplacesAFileAlreadyThereNorWritesThroughALink) {
    // A folder holding pictures of the batch: logo.png's overlay name is another picture's, and a
    // link planted where planted.bmp's overlay would go points at a file of someone else's.
    fs::copy_file(butterfly, dir / "logo.png");
    fs::copy_file(kite, dir / "logo.axis.png");
    fs::copy_file(kite, dir / "planted.bmp");
    Write("victim.txt", "not to be overwritten");
    fs::create_symlink("victim.txt", dir / "planted.axis.png");
    const std::string theirs = Slurp(dir / "logo.axis.png");

    for (const bool json : {false, true}) {
        std::vector<std::string> args = {"--overlay", "./", "logo.png", "logo.axis.png", "planted.bmp"};
        if (json) args.insert(args.begin(), "--json");
        const ToolRun run = Tool(args, dir);
        EXPECT_EQ(run.status, 1);
        const auto out = Lines(run.out);
        const auto err = Lines(run.err);
        if (json) {
            ASSERT_EQ(out.size(), 3u) << run.out;
            EXPECT_EQ(JsonScalar(out[0], "error"), "\"cannot write the overlay ./logo.axis.png: it is a picture of this run\"");
            EXPECT_EQ(JsonScalar(out[1], "overlay"), "\"./logo.axis.axis.png\"");
            EXPECT_EQ(JsonScalar(out[2], "error"),
                      "\"cannot write the overlay ./planted.axis.png: a file of that name exists already\"");
        } else {
            ASSERT_EQ(out.size(), 1u) << run.out;
            EXPECT_EQ(OverlayOf(out[0]), "./logo.axis.axis.png");
            EXPECT_EQ(
                err, (std::vector<std::string>{
                         "logo.png: error: cannot write the overlay ./logo.axis.png: it is a picture of this run",
                         "planted.bmp: error: cannot write the overlay ./planted.axis.png: a file of that name exists already"}));
        }
        fs::remove(dir / "logo.axis.axis.png");
    }
    EXPECT_EQ(Slurp(dir / "logo.axis.png"), theirs);
    EXPECT_EQ(Slurp(dir / "victim.txt"), "not to be overwritten");
    EXPECT_TRUE(fs::is_symlink(dir / "planted.axis.png"));
    EXPECT_EQ(PartFiles(dir), std::vector<std::string>{});
}

TEST_F(ZorvaAxis, AnOutputNamedByTheCallerReplacesWhatHasItsNameButNeverThePicture) {
    fs::copy_file(butterfly, dir / "photo.png");
    const std::string photo = Slurp(dir / "photo.png");
    Write("victim.txt", "the link's target");
    fs::create_symlink("victim.txt", dir / "link.png");
    Write("old.png", "an earlier screen");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"--render", "photo.png", "photo.png"}, 1, "photo.png: error: cannot write photo.png: it is the picture itself\n"},
        {{"--overlay", "photo.png", "photo.png"},
         1,
         "photo.png: error: cannot write the overlay photo.png: it is the picture itself\n"},
        {{"--render", "old.png", kite}, 0, ""},    // replaced in one step
        {{"--overlay", "link.png", kite}, 0, ""},  // the link replaced, its target untouched
    };
    for (const auto& c : cases) {
        const ToolRun run = Tool(c.args, dir);
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(Lines(run.out).size(), c.status == 0 ? 1u : 0u) << run.out;
    }
    EXPECT_EQ(Slurp(dir / "photo.png"), photo);
    EXPECT_TRUE(DecodesAs(dir / "old.png", 200, 240));
    EXPECT_FALSE(fs::is_symlink(dir / "link.png"));
    EXPECT_TRUE(DecodesAs(dir / "link.png", 150, 150));
    EXPECT_EQ(Slurp(dir / "victim.txt"), "the link's target");
    EXPECT_EQ(PartFiles(dir), std::vector<std::string>{});
}

TEST_F(ZorvaAxis, AnOutputThatCannotBeWrittenIsThePicturesOneLineWithTheSystemsReason) {
    Write("file.txt", "a file, not a folder");
    const struct {
        const char* option;
        std::string out;
        const char* what;
        const char* reason;
    } cases[] = {
        {"--render", (dir / "no/such/screen.png").string(), "", "No such file or directory"},
        {"--render", (dir / "file.txt/screen.png").string(), "", "Not a directory"},
        {"--overlay", (dir / "no/such/overlay.png").string(), "the overlay ", "No such file or directory"},
        {"--overlay", (dir / "file.txt/overlay.png").string(), "the overlay ", "Not a directory"},
    };
    for (const auto& c : cases) {
        const std::string error = "cannot write " + std::string(c.what) + c.out + ": " + c.reason;
        const ToolRun plain = Tool({c.option, c.out, kite});
        EXPECT_EQ(plain.status, 1) << c.out;
        EXPECT_EQ(plain.out, "") << c.out;  // no result line naming an output never written
        EXPECT_EQ(plain.err, kite + ": error: " + error + "\n");
        const ToolRun json = Tool({"--json", c.option, c.out, kite});
        EXPECT_EQ(json.status, 1) << c.out;
        EXPECT_EQ(json.out, "{\"file\": \"" + kite + "\", \"error\": \"" + error + "\"}\n");
        EXPECT_EQ(json.err, "");
    }
    // An overlay folder that cannot be made: the system's reason, and no usage error.
    const ToolRun folder = Tool({"--overlay", (dir / "file.txt/overlays/").string(), kite, butterfly});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err,
              "zorva-axis: cannot make the overlay folder " + (dir / "file.txt/overlays/").string() + ": Not a directory\n");
}

TEST_F(ZorvaAxis, AnOverlayFolderWithoutPermissionSaysSo) {
    // Root may write anywhere: the tool then runs as nobody, in a folder only root may write to.
    const fs::path locked = dir / "locked";
    fs::create_directories(locked);
    std::string program = tool;
    if (geteuid() == 0) {
        if (system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "running as root without setpriv to drop it";
        const std::string reachable = "setpriv --reuid=65534 --regid=65534 --clear-groups test -x " + Quote(tool) + " -a -r " +
                                      Quote(kite) + " -a -r " + Quote(butterfly);
        if (system(reachable.c_str()) != 0) GTEST_SKIP() << "the user nobody cannot run the tool from this checkout";
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec);
        program = "/usr/bin/setpriv";
    } else {
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    }
    std::vector<std::string> args = {"--overlay", (locked / "overlays/").string(), kite, butterfly};
    if (geteuid() == 0) args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", tool});
    const ToolRun run = RunProgram(program, args, dir);
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zorva-axis: cannot make the overlay folder " + (locked / "overlays/").string() + ": Permission denied\n");
}

// A small tmpfs under the scratch folder, for root; unmounted at the end of the test.
class FullFileSystem : public ZorvaAxis {
protected:
    void SetUp() override {
        ZorvaAxis::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
        small = dir / "small";
        fs::create_directories(small);
        const std::string mount = "mount -t tmpfs -o size=1m zorva-test " + Quote(small.string()) + " 2>/dev/null";
        if (system(mount.c_str()) != 0) GTEST_SKIP() << "no tmpfs could be mounted here (a container without the right)";
        mounted = true;
    }
    void TearDown() override {
        if (mounted) system(("umount -l " + Quote(small.string())).c_str());
        ZorvaAxis::TearDown();
    }
    fs::path small;
    bool mounted = false;
};

TEST_F(FullFileSystem, NoTruncatedPngUnderAFinalNameAndAnEarlierGoodFileKept) {
    // Overlays of 300 x 300 noise take about 270 KB each: a 1 MiB file system holds three.
    std::vector<std::string> pictures;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        pictures.push_back(Write("noise" + std::to_string(seed) + ".bmp", NoiseBmp(300, 300, seed)).string());
    }
    const fs::path kept = small / "kept.png";
    ASSERT_EQ(Tool({"--overlay", kept.string(), pictures[0]}).status, 0);
    const std::string good = Slurp(kept);

    const ToolRun batch = Tool(Concat({"--jobs", "2", "--overlay", (small / "o/").string()}, pictures));
    EXPECT_EQ(batch.status, 1);
    const auto written = Lines(batch.out);
    const auto failed = Lines(batch.err);
    EXPECT_EQ(written.size() + failed.size(), pictures.size());
    EXPECT_FALSE(failed.empty());
    for (const std::string& line : written) {
        EXPECT_TRUE(DecodesAs(OverlayOf(line), 300, 300)) << line;
    }
    for (const std::string& line : failed) {
        EXPECT_NE(line.find(": No space left on device"), std::string::npos) << line;
    }
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(small / "o")) {
        ++files;
        EXPECT_TRUE(DecodesAs(entry.path(), 300, 300)) << entry.path();  // whole, or not there at all
    }
    EXPECT_EQ(files, written.size());

    // The disk is full now: a new overlay over the earlier good one fails and leaves it as it was.
    const ToolRun again = Tool({"--overlay", kept.string(), pictures[1]});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("No space left on device"), std::string::npos) << again.err;
    EXPECT_EQ(Slurp(kept), good);
    EXPECT_EQ(PartFiles(small), std::vector<std::string>{});
    EXPECT_EQ(PartFiles(small / "o"), std::vector<std::string>{});
}

TEST_F(ZorvaAxis, TwoRunsIntoOneFolderNeverShareAFile) {
    // Both runs name the same overlays; each file is claimed by exactly one of them and is whole.
    std::vector<std::string> pictures;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        pictures.push_back(Write("p" + std::to_string(seed) + ".bmp", NoiseBmp(120, 120, seed)).string());
    }
    const fs::path folder = dir / "shared";
    fs::create_directories(folder);
    const std::vector<std::string> args = Concat({"--quiet", "--jobs", "2", "--overlay", folder.string() + "/"}, pictures);
    const int outA = CreateOutput(dir / "a.out");
    const int outB = CreateOutput(dir / "b.out");
    const Child a = StartChild(tool, args, -1, outA, -1);
    const Child b = StartChild(tool, args, -1, outB, -1);
    WaitForChild(a);
    WaitForChild(b);
    close(outA);
    close(outB);
    std::map<std::string, int> claims;
    for (const char* out : {"a.out", "b.out"}) {
        for (const std::string& line : Lines(Slurp(dir / out)))
            ++claims[OverlayOf(line)];
    }
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        ++files;
        EXPECT_EQ(claims[entry.path().string()], 1) << entry.path();
        EXPECT_TRUE(DecodesAs(entry.path(), 120, 120)) << entry.path();
    }
    EXPECT_EQ(files, pictures.size());
}

// Waits until the file holds at least `lines` lines (or a few seconds have passed).
void AwaitLines(const fs::path& path, size_t lines) {
    for (int i = 0; i < 2000 && Lines(Slurp(path)).size() < lines; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST_F(ZorvaAxis, SigintSigtermAndSighupStopABatchCleanly) {
    const fs::path noise = Write("noise.bmp", NoiseBmp(300, 300));
    const std::vector<std::string> pictures(300, noise.string());
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
        const fs::path folder = dir / ("stopped-" + std::to_string(signal));
        const fs::path out = dir / "stopped.out";
        const int outFd = CreateOutput(out);
        const Child child =
            StartChild(tool, Concat({"-q", "-j", "2", "--overlay", folder.string() + "/"}, pictures), -1, outFd, -1);
        close(outFd);
        AwaitLines(out, 3);
        kill(child.pid, signal);
        const ChildEnd end = WaitForChild(child);
        EXPECT_EQ(end.status, status) << "signal " << signal;
        const std::string text = Slurp(out);
        EXPECT_TRUE(text.ends_with("\n")) << "a line cut short";
        const auto lines = Lines(text);
        EXPECT_GE(lines.size(), 3u);
        EXPECT_LT(lines.size(), pictures.size()) << "the batch ran on";
        for (const std::string& line : lines) {
            EXPECT_TRUE(DecodesAs(OverlayOf(line), 300, 300)) << line;  // every line's overlay is whole
        }
        EXPECT_EQ(PartFiles(folder), std::vector<std::string>{});
    }

    // A list read from a pipe that stays open: the read waiting for the next path is cut short.
    int feed[2];
    ASSERT_EQ(pipe2(feed, O_CLOEXEC), 0);
    const fs::path out = dir / "piped.out";
    const int outFd = CreateOutput(out);
    const Child child = StartChild(tool, {"--files-from", "-"}, feed[0], outFd, -1);
    close(feed[0]);
    close(outFd);
    const std::string first = kite + "\n";
    ASSERT_EQ(write(feed[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
    AwaitLines(out, 1);
    kill(child.pid, SIGTERM);
    const ChildEnd end = WaitForChild(child);
    close(feed[1]);
    EXPECT_EQ(end.status, 143);
    EXPECT_EQ(Lines(Slurp(out)).size(), 1u);

    // Results into a pipe nobody reads: the job waiting to write them is cut short too.
    int stuck[2];
    ASSERT_EQ(pipe2(stuck, O_CLOEXEC), 0);
    const int capacity = fcntl(stuck[1], F_SETPIPE_SZ, 4096);  // the smallest pipe: full after a few lines
    ASSERT_GT(capacity, 0);
    const Child writer = StartChild(tool, Concat({"-j", "2"}, std::vector<std::string>(3000, kite)), -1, stuck[1], -1);
    close(stuck[1]);
    int queued = 0;
    for (int i = 0; i < 2000 && queued < capacity - 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ioctl(stuck[0], FIONREAD, &queued);
    }
    kill(writer.pid, SIGTERM);
    EXPECT_EQ(WaitForChild(writer).status, 143);
    close(stuck[0]);
}

TEST_F(ZorvaAxis, ASecondSignalEndsAtOnceAndStillLeavesNoTemporary) {
    // Overlays of noise hardly compress, so four jobs are always writing one when the signals come:
    // the first stops the batch, the second, sent while the jobs finish, ends the tool at once.
    const fs::path noise = Write("noise-large.bmp", NoiseBmp(1000, 1000));
    const std::vector<std::string> pictures(400, noise.string());
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        for (const int pauseMs : {0, 1, 5}) {
            SCOPED_TRACE("signal " + std::to_string(signal) + ", " + std::to_string(pauseMs) + " ms apart");
            const fs::path folder = dir / ("twice-" + std::to_string(signal) + "-" + std::to_string(pauseMs));
            const fs::path out = dir / "twice.out";
            const int outFd = CreateOutput(out);
            const Child child =
                StartChild(tool, Concat({"-q", "-j", "4", "--overlay", folder.string() + "/"}, pictures), -1, outFd, -1);
            close(outFd);
            AwaitLines(out, 2);
            kill(child.pid, signal);
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            kill(child.pid, signal);
            const ChildEnd end = WaitForChild(child);
            // Ended by the second signal, or stopped by the first before the second came.
            EXPECT_TRUE(end.signal == signal || end.status == 128 + signal) << end.status << " " << end.signal;
            EXPECT_EQ(PartFiles(folder), std::vector<std::string>{});
        }
    }
}

TEST_F(ZorvaAxis, AFailingStandardOutputEndsTheRunWithStatusOne) {
    // A full device: every result lost, so the run has failed, and says why.
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const int errFd = CreateOutput(dir / "full.err");
    const ChildEnd onFull = WaitForChild(StartChild(tool, {"--json", kite, butterfly}, -1, full, errFd));
    close(full);
    close(errFd);
    EXPECT_EQ(onFull.status, 1);
    EXPECT_EQ(Slurp(dir / "full.err"), "zorva-axis: cannot write the results to standard output: No space left on device\n");

    // A reader that goes away, whether the caller left SIGPIPE ignored or not (a shell's `| head -1`
    // does not): the batch stops instead of running on, with status 1 and no temporary file left.
    for (const bool sigpipeIgnored : {true, false}) {
        const fs::path folder = dir / (sigpipeIgnored ? "after-the-reader" : "after-the-reader-sigpipe");
        const std::vector<std::string> pictures(1000, kite);
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        // The smallest pipe, so that the tool cannot get far ahead of the reader before it goes.
        ASSERT_GT(fcntl(ends[1], F_SETPIPE_SZ, 4096), 0);
        const int pipeErr = CreateOutput(dir / "pipe.err");
        const Child child = StartChild(tool, Concat({"-j", "2", "--overlay", folder.string() + "/"}, pictures), -1, ends[1],
                                       pipeErr, sigpipeIgnored);
        close(ends[1]);
        close(pipeErr);
        char first[64];
        EXPECT_GT(read(ends[0], first, sizeof first), 0);
        close(ends[0]);
        const ChildEnd end = WaitForChild(child);
        EXPECT_EQ(end.status, 1) << "ended by signal " << end.signal;
        EXPECT_EQ(Slurp(dir / "pipe.err"), "zorva-axis: cannot write the results to standard output: Broken pipe\n");
        size_t overlays = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            overlays += entry.path().extension() == ".png";
        EXPECT_LT(overlays, pictures.size() / 4);
        EXPECT_EQ(PartFiles(folder), std::vector<std::string>{});
    }
}

TEST_F(ZorvaAxis, EveryOrientationOfAPictureGivesTheUprightOnesLine) {
    // 1001 x 703, reduced by 3 for the free search with partial boxes on both sides: a bright oval
    // mirrored about x = 430, over a gradient that is not.
    constexpr int width = 1001, height = 703;
    PixelImage upright;
    upright.width = width;
    upright.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = (x - 430.0) / 260.0, dy = (y - 330.0) / 180.0;
            const uint32_t level = dx * dx + dy * dy < 1.0 ? 230u : static_cast<uint32_t>(20 + y * 60 / height);
            upright.pixels.push_back(0xFF000000u | level << 16 | level << 8 | static_cast<uint32_t>(x * 40 / width));
        }
    }
    std::vector<std::string> lines;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        // Stored so that turning it by its orientation gives the upright picture: each turn is its
        // own inverse but for the quarter turns, which undo each other.
        PixelImage stored = upright;
        TurnUpright(stored, orientation == 6 ? 8 : orientation == 8 ? 6 : orientation);
        PngFixture png{
            static_cast<uint32_t>(stored.width), static_cast<uint32_t>(stored.height), PNG_COLOR_TYPE_RGB, 8, false, {}, {}, {}};
        for (const uint32_t p : stored.pixels)
            png.rows.insert(png.rows.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        const std::string path =
            Write("turned-" + std::to_string(orientation) + ".png", AsString(EncodePng(png, ExifOrientationBlock(orientation))))
                .string();
        const ToolRun run = Tool({"--json", "--search", "free", path});
        ASSERT_EQ(run.status, 0) << run.err;
        lines.push_back(std::regex_replace(run.out, std::regex("turned-[1-8]|\"ms\": [0-9.]+"), ""));
    }
    for (int orientation = 2; orientation <= 8; ++orientation) {
        EXPECT_EQ(lines[orientation - 1], lines[0]) << "orientation " << orientation;
    }
}

}  // namespace
