// The main loop run against the fake platform with a scripted user: which file each pass takes, how
// the loop ends, where the picture lands, what the timing line says, and what happens to a file that
// cannot be shown. Pictures are real BMP files decoded and drawn by the real decoders and canvas.
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "fake_platform.h"
#include "platform/canvas.h"
#include "support/picture_writers.h"
#include "test_pictures.h"

namespace {

const std::string programFolder = "/home/user/zorva";
const std::string dialogCall = "RequestOpenFile(Load Image:, Images:jpg,png,bmp;, false, " + programFolder + ")";
const std::vector<std::string> startUpCalls = {"SetWindowTitle(ZORVA)", "OpenGraphicsWindow(200, 240, 0, 60, 0)",
                                               "CommandLineArguments()"};
// One pass from the clock readings to the dialog of the next pass, the user pressing a plain key.
const std::vector<std::string> passThenDialogCalls = {"Milliseconds()",     "Milliseconds()", "PresentFrame(-1)",
                                                      "WaitForKeyPress()",  "IsKeyDown(27)",  "TakeCloseRequest()",
                                                      "CurrentDirectory()", dialogCall};

// A picture colour far from the overlay's white and red and from black (which would be transparent).
constexpr Rgb fillColour{200, 100, 50};
// Differs from the fill by 30 in blue: an edge value of 10, well below the edge threshold, so the marker
// adds no edge point and the axis stays where it is for a plain picture.
constexpr Rgb markerColour{200, 100, 80};
// The canvas tints pictures by the drawing colour (white here); allow for its rounding.
constexpr int32_t tintTolerance = 2;

bool Near(uint32_t pixel, Rgb c) {
    const auto close = [](uint32_t channel, int32_t want) {
        return std::abs(static_cast<int32_t>(channel & 0xFF) - want) <= tintTolerance;
    };
    return close(pixel >> 16, c.red) && close(pixel >> 8, c.green) && close(pixel, c.blue);
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

size_t CountCalls(const std::string& text) {
    const std::vector<std::string> calls = CallTexts();
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), text));
}

class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The platform makes the program's folder the working directory; the scratch folder plays it.
        previousDirectory_ = std::filesystem::current_path();
        std::filesystem::current_path(scratch_.Path());
        script_.currentDirectory = programFolder;
    }
    void TearDown() override { std::filesystem::current_path(previousDirectory_); }

    // A plain picture in the scratch folder; returns its absolute path.
    std::string Picture(const std::string& name, int32_t width, int32_t height) {
        const std::filesystem::path path = scratch_.Path() / name;
        std::filesystem::create_directories(path.parent_path());
        WriteBmp(path, width, height, [](int32_t, int32_t) { return fillColour; });
        return path.string();
    }

    // Runs the loop until the fake ExitProgram ends it.
    void Run() {
        ResetFakePlatform(script_);
        EXPECT_THROW(MainLoop(), ProgramEnded);
    }

    ScratchFolder scratch_;
    UserScript script_;
    std::filesystem::path previousDirectory_;
};

TEST_F(MainLoopTest, OnePassCallsTheStepsInOrder) {
    const std::string good = Picture("good.bmp", 20, 20);
    script_.arguments = {"zorva", good};
    script_.fileTypes[good] = 1;
    script_.keyPresses = {KeyPress{}};
    Run();

    const std::vector<std::string> expected =
        Concat(Concat(startUpCalls, {"QueryFileType(" + good + ")"}), Concat(passThenDialogCalls, {"ExitProgram()"}));
    EXPECT_EQ(CallTexts(), expected);
    const std::vector<LoggedCall>& calls = Fake().calls;
    EXPECT_FALSE(calls[6].backBufferBlank) << "the result screen is drawn before it is presented";
    EXPECT_TRUE(calls[8].backBufferBlank) << "the back buffer is cleared before the loop test";
    EXPECT_EQ(Fake().presentedFrames.size(), 1u);
}

struct ArgumentCase {
    const char* label;
    std::vector<std::string> arguments;  // after the program's name; "{dir}/" is the scratch folder
    int32_t fileType;                    // the platform's answer about the first one
    bool shownWithoutDialog;
};

TEST_F(MainLoopTest, FirstArgumentIsShownOnlyWhenItIsARegularFile) {
    const std::string dir = scratch_.Path().string();
    Picture("good.bmp", 20, 20);
    Picture("pics/square.bmp", 30, 30);
    const ArgumentCase cases[] = {
        {"no argument", {}, 0, false},
        {"existing file, later arguments ignored", {"{dir}/good.bmp", "{dir}/folder"}, 1, true},
        {"directory", {"{dir}/folder"}, 2, false},
        {"missing file", {"{dir}/absent.bmp"}, 0, false},
        // Asked about as given: the platform resolves it in the program's folder.
        {"relative path found in the program folder", {"pics/square.bmp"}, 1, true},
        {"relative path not in the program folder", {"pics/absent.bmp"}, 0, false},
    };
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.label);
        script_.arguments = {"zorva"};
        for (std::string argument : c.arguments) {
            if (argument.starts_with("{dir}")) {
                argument.replace(0, 5, dir);
            }
            script_.arguments.push_back(argument);
        }
        script_.fileTypes.clear();
        if (!c.arguments.empty()) {
            script_.fileTypes[script_.arguments[1]] = c.fileType;
        }
        script_.keyPresses = {KeyPress{}};
        Run();

        std::vector<std::string> expected = startUpCalls;
        if (!c.arguments.empty()) {
            expected.push_back("QueryFileType(" + script_.arguments[1] + ")");
        }
        expected = Concat(
            expected, c.shownWithoutDialog ? passThenDialogCalls : std::vector<std::string>{"CurrentDirectory()", dialogCall});
        expected.push_back("ExitProgram()");
        EXPECT_EQ(CallTexts(), expected);
        EXPECT_EQ(Fake().presentedFrames.size(), c.shownWithoutDialog ? 1u : 0u);
        const auto& calls = Fake().calls;
        const auto dialog =
            std::find_if(calls.begin(), calls.end(), [](const LoggedCall& call) { return call.text == dialogCall; });
        ASSERT_NE(dialog, calls.end());
        EXPECT_TRUE(dialog->backBufferBlank) << "nothing is on the back buffer while the dialog is open";
    }
}

TEST_F(MainLoopTest, LaterPicturesComeFromTheDialogOnAClearedScreen) {
    const std::string first = Picture("first.bmp", 200, 200);
    const std::string second = Picture("second.bmp", 101, 101);
    script_.arguments = {"zorva", first, second};
    script_.fileTypes = {{first, 1}, {second, 1}};
    script_.dialogAnswers = {second};
    script_.keyPresses = {KeyPress{}, KeyPress{}};
    Run();

    EXPECT_EQ(CountCalls("QueryFileType(" + first + ")"), 1u);
    EXPECT_EQ(CountCalls("QueryFileType(" + second + ")"), 0u) << "the dialog's answer is used as it is";
    EXPECT_EQ(CountCalls(dialogCall), 2u);
    ASSERT_EQ(Fake().presentedFrames.size(), 2u);
    const Surface& frame = Fake().presentedFrames[1];
    EXPECT_TRUE(Near(frame.At(50, 50), fillColour));
    EXPECT_EQ(frame.At(5, 5) & 0xFFFFFFu, 0u) << "the first picture was cleared away";
}

struct KeyCase {
    const char* label;
    KeyPress key;
    bool ends;
    bool closeRequestRead;
};

TEST_F(MainLoopTest, AfterTheKeyTheLoopEndsOnlyForEscapeHeldOrAClose) {
    const std::string good = Picture("good.bmp", 20, 20);
    const KeyCase cases[] = {
        {"space", {32, false, false}, false, true},
        {"Escape held at the test", {27, true, false}, true, false},
        {"Escape tapped and released before the test", {27, false, false}, false, true},
        {"another key held", {65, true, false}, false, true},
        {"window closed during the wait, then space", {32, false, true}, true, true},
        {"window closed during the wait, Escape held", {27, true, true}, true, false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.label);
        script_.arguments = {"zorva", good};
        script_.fileTypes = {{good, 1}};
        script_.keyPresses = {c.key};
        Run();

        const std::vector<std::string> calls = CallTexts();
        const auto wait = std::find(calls.begin(), calls.end(), "WaitForKeyPress()");
        ASSERT_NE(wait, calls.end());
        std::vector<std::string> expectedTail = {"IsKeyDown(27)"};
        if (c.closeRequestRead) {
            expectedTail.push_back("TakeCloseRequest()");
        }
        if (!c.ends) {
            expectedTail = Concat(expectedTail, {"CurrentDirectory()", dialogCall});
        }
        expectedTail.push_back("ExitProgram()");
        EXPECT_EQ(std::vector<std::string>(wait + 1, calls.end()), expectedTail);
    }
}

struct OffsetCase {
    int32_t width;
    int32_t height;
    int32_t markerX, markerY;  // a faint marker pixel, in picture coordinates
    int32_t offset;            // where the picture's top-left corner lands, on both axes
};

TEST_F(MainLoopTest, PictureCornerLandsAtTheOffsetOfItsWidth) {
    const OffsetCase cases[] = {
        {200, 200, 60, 60, 0},  {101, 101, 60, 60, 50},
        {201, 201, 60, 60, 0},  {300, 300, 60, 60, -50},  // partly outside the window
        {50, 150, 10, 140, 75},  // taller than wide: offset from the width, reaching far below the centre
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const std::string path = (scratch_.Path() / "offset.bmp").string();
        WriteBmp(path, c.width, c.height,
                 [&](int32_t x, int32_t y) { return x == c.markerX && y == c.markerY ? markerColour : fillColour; });
        script_.arguments = {"zorva", path};
        script_.fileTypes = {{path, 1}};
        script_.keyPresses = {KeyPress{27, true, false}};
        Run();
        ASSERT_EQ(Fake().presentedFrames.size(), 1u);
        const Surface& frame = Fake().presentedFrames[0];

        // The picture's pixels cover exactly its footprint clipped to the window; the overlay (white and
        // red, across row `third`) can hide some inside it but none on its border.
        int32_t left = frame.width, top = frame.height, right = -1, bottom = -1;
        int32_t markers = 0;
        for (int32_t y = 0; y < frame.height; ++y) {
            for (int32_t x = 0; x < frame.width; ++x) {
                if (Near(frame.At(x, y), fillColour) || Near(frame.At(x, y), markerColour)) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
                markers += Near(frame.At(x, y), markerColour) ? 1 : 0;
            }
        }
        EXPECT_EQ(left, std::max(c.offset, 0));
        EXPECT_EQ(top, std::max(c.offset, 0));
        EXPECT_EQ(right, std::min(c.offset + c.width, frame.width) - 1);
        EXPECT_EQ(bottom, std::min(c.offset + c.height, frame.height) - 1);
        EXPECT_EQ(markers, 1);
        EXPECT_TRUE(Near(frame.At(c.offset + c.markerX, c.offset + c.markerY), markerColour));
    }
}

struct TimingCase {
    uint32_t start, end;
    const char* line;
};

TEST_F(MainLoopTest, TimingLineShowsTheWrappedDifferenceCutAtTheRightEdge) {
    // A small picture keeps the rows of the timing line free of anything but the text.
    const std::string good = Picture("small.bmp", 20, 20);
    const TimingCase cases[] = {
        {1000, 1000, "Time: 0 Milliseconds"},
        {5, 12345 + 5, "Time: 12345 Milliseconds"},  // 202 pixels of text in a 200-pixel window
        {0xFFFFFFF0u, 0x10u, "Time: 32 Milliseconds"},
    };
    constexpr int32_t textX = 10, textY = 200, textRows = 16, wideCanvas = 300;
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.line);
        script_.arguments = {"zorva", good};
        script_.fileTypes = {{good, 1}};
        script_.clockReadings = {c.start, c.end};
        script_.keyPresses = {KeyPress{27, true, false}};
        Run();
        ASSERT_EQ(Fake().presentedFrames.size(), 1u);
        const Surface frame = Fake().presentedFrames[0];

        // The whole line drawn on a canvas wide enough for it: the window must show its first 200
        // columns, neither shortened nor wrapped onto the next rows.
        Canvas canvas = MakeCanvas(wideCanvas, frame.height);
        DrawTextAt(canvas, c.line, textX, textY);
        const Surface& reference = BackBuffer(canvas);
        int32_t differences = 0;
        for (int32_t y = textY; y < textY + textRows + 4; ++y) {
            for (int32_t x = 0; x < frame.width; ++x) {
                differences += (frame.At(x, y) & 0xFFFFFFu) != (reference.At(x, y) & 0xFFFFFFu) ? 1 : 0;
            }
        }
        EXPECT_EQ(differences, 0);
    }
}

struct UnusableCase {
    const char* label;
    bool asArgument;  // named on the command line rather than chosen in the dialog
    const char* reasonPart;
};

TEST_F(MainLoopTest, UnusableFileIsReportedThenTheDialogOpens) {
    const std::string good = Picture("good.bmp", 20, 20);
    const std::string notPicture = (scratch_.Path() / "notes.bmp").string();
    WriteBytes(notPicture, "just some text, not a picture");
    const std::string tooWide = (scratch_.Path() / "wide.bmp").string();
    // The analysis takes every width the decoders take, so the widest refusal is the decoders'.
    WriteBmp(tooWide, 32769, 1, [](int32_t, int32_t) { return fillColour; });
    const std::pair<std::string, UnusableCase> cases[] = {
        {notPicture, {"no decoder takes it", false, ""}},
        {tooWide, {"wider than the tool takes", true, "32768"}},
    };
    for (const auto& [path, c] : cases) {
        SCOPED_TRACE(c.label);
        script_.arguments = {"zorva"};
        script_.fileTypes.clear();
        script_.dialogAnswers = {good};
        if (c.asArgument) {
            script_.arguments.push_back(path);
            script_.fileTypes[path] = 1;
        } else {
            script_.dialogAnswers.push_front(path);
        }
        script_.keyPresses = {KeyPress{}};
        testing::internal::CaptureStderr();
        Run();
        const std::string errors = testing::internal::GetCapturedStderr();

        ASSERT_EQ(Fake().errorMessages.size(), 1u);
        const std::string title = "ZORVA: cannot show this picture | ";
        const std::string& message = Fake().errorMessages[0];
        ASSERT_TRUE(message.starts_with(title + path + ": ")) << message;
        const std::string reason = message.substr(title.size() + path.size() + 2);
        EXPECT_FALSE(reason.empty());
        EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
        EXPECT_EQ(errors, "zorva: " + path + ": " + reason + "\n");

        // Straight back to the dialog; the next file is shown as usual and only it is drawn.
        const std::vector<std::string> calls = CallTexts();
        const auto shown =
            std::find_if(calls.begin(), calls.end(), [](const std::string& t) { return t.starts_with("ShowErrorMessage("); });
        ASSERT_NE(shown, calls.end());
        EXPECT_EQ(std::vector<std::string>(shown + 1, shown + 3), (std::vector<std::string>{"CurrentDirectory()", dialogCall}));
        EXPECT_EQ(Fake().presentedFrames.size(), 1u);
        EXPECT_EQ(CountCalls(dialogCall), c.asArgument ? 2u : 3u);
    }
}

// Runs the loop with the address space limited to what the process uses now plus one and a half
// times `pictureBytes`, then writes the messages shown and the number of frames presented to standard
// error and ends the process (status 2 when the limit cannot be set).
[[noreturn]] void RunWithLittleMemoryLeft(rlim_t pictureBytes) {
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r"); statm != nullptr) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + pictureBytes * 3 / 2;
    const rlimit addressSpace{limit, limit};
    if (pages == 0 || setrlimit(RLIMIT_AS, &addressSpace) != 0) std::_Exit(2);
    try {
        MainLoop();
    } catch (const ProgramEnded&) {
    }
    for (const std::string& message : Fake().errorMessages)
        std::fprintf(stderr, "message: %s\n", message.c_str());
    std::fprintf(stderr, "frames: %zu\n", Fake().presentedFrames.size());
    std::_Exit(0);
}

// A picture the decoders take can still leave too little memory for the window's drawable copy of it
// and the analysis: the window says so and goes on to the dialog, as for any picture it cannot show,
// instead of ending in std::bad_alloc. The run has its address space limited to what it uses before
// the picture plus a picture and a half (the file is a small PNG of one grey), so the decoded picture
// fits and the next copy does not.
TEST_F(MainLoopTest, PictureTooLargeForTheMemoryLeftIsReportedThenTheDialogOpens) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than any limit the test can set";
#endif
    constexpr uint32_t side = 8192;
    const std::string large = (scratch_.Path() / "large.png").string();
    {
        PngFixture png;
        png.width = side;
        png.height = side;
        png.rows.assign(static_cast<size_t>(side) * side, 128);
        WriteBytes(large, AsString(EncodePng(png)));
    }
    const std::string good = Picture("good.bmp", 20, 20);
    script_.dialogAnswers = {large, good};
    script_.keyPresses = {KeyPress{}};
    ResetFakePlatform(script_);
    EXPECT_EXIT(RunWithLittleMemoryLeft(rlim_t{side} * side * 4), ::testing::ExitedWithCode(0),
                "message: ZORVA: cannot show this picture \\| " + large +
                    ": not enough memory to (show|analyse) the picture\n"
                    "frames: 1\n");
}

}  // namespace
