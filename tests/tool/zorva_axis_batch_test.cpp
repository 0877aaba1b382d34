// zorva-axis end to end on batches: lists of paths (files, standard input, NUL-separated), overlays of
// whole pictures, one or one per picture in a folder, and the progress line on a terminal.
#include <fcntl.h>
#include <pty.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/decode.h"
#include "tool_run.h"

namespace {

const std::string kite = examples + "/kite.bmp";
const std::string butterfly = examples + "/butterfly.png";

// Why no pseudo-terminal can be had here (a root without /dev/pts, a container without ptmx), or
// nothing when one can.
std::optional<std::string> NoTerminalReason() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return std::string("posix_openpt: ") + std::strerror(errno);
    std::optional<std::string> reason;
    const char* name = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
    const int follower = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (follower < 0) reason = std::string("no terminal side for the pseudo-terminal: ") + std::strerror(errno);
    if (follower >= 0) close(follower);
    close(master);
    return reason;
}

// Runs the tool with standard error on a terminal of its own, standard input from a pipe fed with
// `input` (a pipe cannot be counted ahead) and standard output into a file; returns what reached the
// terminal.
std::string TerminalErrors(const std::vector<std::string>& args, const std::string& input, const fs::path& output) {
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int feed[2];
    if (pipe(feed) != 0) return "no pipe";
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) {
        close(feed[0]);
        close(feed[1]);
        return "no terminal";
    }
    if (child == 0) {
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        close(feed[1]);
        if (out < 0 || dup2(feed[0], STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(127);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    close(feed[0]);
    // The lists here are far below a pipe's buffer, so this never waits for the child.
    if (write(feed[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) return "short write";
    close(feed[1]);
    std::string seen;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n > 0) {
            seen.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the child has closed its side
        }
    }
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    return seen;
}

std::string JoinLines(const std::vector<std::string>& paths, char separator) {
    std::string text;
    for (const std::string& p : paths)
        text += p + separator;
    return text;
}

TEST_F(ZorvaAxis, ListsGiveTheSameLinesAsArgumentsInInputOrder) {
    const std::vector<std::string> pictures = {kite, butterfly, kite, (dir / "missing.png").string(), butterfly};
    const ToolRun byArguments = Tool(Concat({"--json", "--jobs", "3"}, pictures));
    // Milliseconds differ from run to run; everything else must not.
    const auto withoutTimes = [](const std::string& text) {
        return std::regex_replace(text, std::regex("\"ms\": [0-9.e+-]+"), "ms");
    };

    const fs::path lines = Write("list.txt", JoinLines(pictures, '\n'));
    const fs::path nul = Write("list.nul", JoinLines(pictures, '\0'));
    const ToolRun fromFile = Tool({"--json", "--jobs", "3", "--files-from", lines.string()});
    const ToolRun fromStdin = ToolWithInput({"--json", "--jobs", "3", "-0", "--files-from", "-"}, nul);
    const ToolRun mixed =
        Tool({"--json", "--files-from", Write("tail.txt", JoinLines({pictures.begin() + 2, pictures.end()}, '\n')).string(),
              pictures[0], pictures[1]});
    for (const ToolRun* run : {&fromFile, &fromStdin, &mixed}) {
        EXPECT_EQ(run->status, 1);  // the missing picture
        EXPECT_EQ(withoutTimes(run->out), withoutTimes(byArguments.out));
        EXPECT_EQ(run->err, "");  // not a terminal: no progress line
    }
    EXPECT_EQ(Lines(byArguments.out).size(), pictures.size());
}

TEST_F(ZorvaAxis, BatchUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"-0", kite},
        {"--files-from"},
        {"--files-from", (dir / "no-such-list").string()},
        {"--render", (dir / "r.png").string(), "--files-from", "-"},
        {"--overlay", (dir / "one.png").string(), kite, butterfly},
        {"--overlay", (dir / "one.png").string(), "--files-from", "-"},
        {"--overlay-size", "100", kite},
        {"--overlay", (dir / "o.png").string(), "--overlay-size", "0", kite},
        {"--overlay", (dir / "o.png").string(), "--overlay-size", "8193", kite},
        {"--overlay", (dir / "o.png").string(), "--overlay-size", "big", kite},
        {"--overlay"},
    };
    for (const auto& args : cases) {
        const ToolRun run = Tool(args);
        EXPECT_EQ(run.status, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_NE(run.err.find("zorva-axis: "), std::string::npos) << run.err;
    }
}

TEST_F(ZorvaAxis, OverlayIsTheWholePictureWithTheAxisAcrossIt) {
    const fs::path out = dir / "kite-overlay.png";
    const ToolRun run = Tool({"--json", "--overlay", out.string(), kite});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(JsonScalar(run.out, "overlay"), "\"" + out.string() + "\"");
    const DecodeResult overlay = DecodeImageFile(out.string());
    const DecodeResult picture = DecodeImageFile(kite);
    ASSERT_TRUE(overlay) << overlay.Error().phrase;
    ASSERT_EQ(overlay->width, picture->width);
    ASSERT_EQ(overlay->height, picture->height);
    // kite.bmp's axis runs along y = 58.8 from edge to edge (but for the last part of a dash): rows 58
    // and 59, white and red; every other pixel is the picture's own.
    size_t white = 0, red = 0, other = 0;
    for (int32_t y = 0; y < picture->height; ++y) {
        for (int32_t x = 0; x < picture->width; ++x) {
            const uint32_t p = ReadPixelARGB(*overlay, x, y) & 0xFFFFFFu;
            if (y == 58 || y == 59) {
                white += p == 0xFFFFFFu;
                red += p == 0xFF0101u;
            } else {
                other += p != (ReadPixelARGB(*picture, x, y) & 0xFFFFFFu);
            }
        }
    }
    EXPECT_GE(white + red, 2u * static_cast<size_t>(picture->width - 4));
    EXPECT_GT(red, 100u);
    EXPECT_EQ(other, 0u);
}

TEST_F(ZorvaAxis, OverlayFolderHoldsOnePngPerPictureNamedAfterIt) {
    // Two pictures named alike in different folders, and one larger than the overlay size.
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::copy_file(kite, dir / "a" / "kite.bmp");
    fs::copy_file(butterfly, dir / "b" / "kite.png");
    const fs::path folder = dir / "overlays";
    const ToolRun run = Tool({"--json", "--overlay", folder.string() + "/", "--overlay-size", "64", (dir / "a/kite.bmp").string(),
                              (dir / "b/kite.png").string(), butterfly});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u);
    const std::string names[] = {"kite.axis.png", "kite-2.axis.png", "butterfly.axis.png"};
    for (size_t i = 0; i < 3; ++i) {
        const fs::path written = folder / names[i];
        EXPECT_EQ(JsonScalar(lines[i], "overlay"), "\"" + folder.string() + "/" + names[i] + "\"");
        const DecodeResult overlay = DecodeImageFile(written.string());
        ASSERT_TRUE(overlay) << names[i] << ": " << overlay.Error().phrase;
        EXPECT_EQ(overlay->width, 64) << names[i];  // 150 and 200 wide, scaled down
        EXPECT_EQ(overlay->height, 64) << names[i];
    }
    // A picture is never overwritten by its own overlay.
    const fs::path own = dir / "b" / "kite.png";
    const ToolRun self = Tool({"--overlay", own.string(), own.string()});
    EXPECT_EQ(self.status, 1);
    EXPECT_NE(self.err.find("the picture itself"), std::string::npos) << self.err;
}

TEST_F(ZorvaAxis, ProgressLineOnATerminalOnly) {
    if (const std::optional<std::string> reason = NoTerminalReason()) GTEST_SKIP() << "no pseudo-terminal: " << *reason;
    std::vector<std::string> pictures(11, kite);
    pictures.push_back((dir / "missing.png").string());
    const fs::path list = Write("list.txt", JoinLines(pictures, '\n'));
    const fs::path out = dir / "terminal-out";

    // A list file is counted first: done of total, then the failure, and the line taken away at the end.
    const std::string counted = TerminalErrors({"--files-from", list.string()}, "", out);
    EXPECT_NE(counted.find("zorva-axis: 1 of 12 pictures, 0 failed, "), std::string::npos) << counted;
    EXPECT_NE(counted.find("missing.png: error: "), std::string::npos) << counted;
    EXPECT_NE(counted.find("zorva-axis: 12 of 12 pictures, 1 failed, "), std::string::npos) << counted;
    EXPECT_NE(counted.find(" pictures/s, "), std::string::npos) << counted;
    EXPECT_NE(counted.find(" s left"), std::string::npos) << counted;
    EXPECT_TRUE(counted.ends_with("\r\033[K")) << counted;
    EXPECT_EQ(Lines(Slurp(out)).size(), 11u);

    // Standard input has no total: done so far.
    const std::string streamed = TerminalErrors({"--files-from", "-"}, JoinLines(pictures, '\n'), out);
    EXPECT_NE(streamed.find("zorva-axis: 12 pictures, 1 failed, "), std::string::npos) << streamed;
    EXPECT_EQ(streamed.find(" of "), std::string::npos) << streamed;

    // --quiet, or a batch of a few: the errors only.
    const std::string quiet = TerminalErrors({"--quiet", "--files-from", list.string()}, "", out);
    EXPECT_TRUE(quiet.starts_with(pictures.back() + ": error: ")) << quiet;
    EXPECT_EQ(quiet.find("zorva-axis: "), std::string::npos) << quiet;
    const std::string few = TerminalErrors({kite, kite, kite, kite}, "", out);
    EXPECT_EQ(few, "");
}

}  // namespace
