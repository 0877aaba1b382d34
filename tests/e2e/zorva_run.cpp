// The fixture behind every end-to-end test: a scratch layout with a copy of the program, the program
// started under the private X server with a settings store of its own, and the checks of its screen.
#include "zorva_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/decode.h"
#include "screen_check.h"

namespace {

using Clock = std::chrono::steady_clock;
// The pause between screenshots in both WaitForResultScreen and WaitUntilSettled.
constexpr Milliseconds screenPollInterval{20};
// The dialog counts as settled when its pixels stay the same this long (the cursor does not blink).
constexpr Milliseconds dialogQuietTime{300};
// The built program, which SetUp copies into each test's scratch layout instead of running it in
// place.
const fs::path builtProgram = fs::path(ZORVA_BINARY_DIR) / "zorva";
// Where WaitForResultScreen leaves screenshots of a failed wait; the folder is kept after the run.
const fs::path failedScreens = fs::path(ZORVA_BINARY_DIR) / "e2e-screens";
// Both titles are matched exactly against the titles of visible windows.
const std::string mainWindowTitle = "ZORVA";
const std::string dialogTitle = "Load Image:";

// Empty when the file does not exist, for example before Start has run.
std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only valid while a test runs. A parametrised name such as
// "ZorvaEndToEnd/UnusableArgument.OpensTheDialogAtOnce/MissingFile" has its slashes turned into
// underscores, so it can serve as a file name.
std::string CurrentTestName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return name;
}

}  // namespace

// Only builds the path into the source tree's examples; whether the file exists is not checked.
fs::path ExamplePicture(const std::string& name) { return fs::path(ZORVA_SOURCE_DIR) / "examples" / name; }

// The flush keeps these lines in order with GoogleTest's own output on stdout.
void ReportTiming(const std::string& what, Milliseconds time) {
    std::printf("[  TIMING  ] %s: %lld ms\n", what.c_str(), static_cast<long long>(time.count()));
    std::fflush(stdout);
}

// A fatal failure in SetUp keeps the test body from running, so every test stops here when the
// server or the binary is missing.
void ZorvaRun::SetUp() {
    ASSERT_TRUE(XServerProblem().empty()) << XServerProblem();
    ASSERT_TRUE(fs::exists(builtProgram)) << builtProgram << " is missing: build the zorva target first";
    // mkdtemp replaces the XXXXXX in place, which is why the string's own buffer is passed.
    std::string pattern = (fs::temp_directory_path() / "zorva-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "cannot make a scratch folder";
    // Resolved, so the scratch path contains no symbolic links, just like the folder the program
    // finds through /proc/self/exe.
    scratch = fs::canonical(pattern);
    // Layout: scratch/top/app/zorva, with top as the program folder's parent and the default
    // working directory, and the settings stores under scratch/settings.
    top = scratch / "top";
    app = top / "app";
    fs::create_directories(app);
    fs::create_directories(scratch / "settings");
    // A real copy: the program finds its folder through /proc/self/exe, which resolves links.
    fs::copy_file(builtProgram, app / "zorva");
    // Adds owner read, write and execute, so the copy runs whatever permissions it was given.
    fs::permissions(app / "zorva", fs::perms::owner_all, fs::perm_options::add);
}

// The program is killed before its scratch tree is removed; its stderr is printed only for a
// failed test.
void ZorvaRun::TearDown() {
    program.Kill();
    if (HasFailure()) {
        std::printf("zorva's stderr:\n%s\n", ProgramErrors().c_str());
    }
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of TearDown.
    fs::remove_all(scratch, ignored);
}

// An empty workingDirectory means top, and each entry in environment replaces any default entry of
// the same name.
void ZorvaRun::Start(const std::vector<std::string>& arguments, const fs::path& workingDirectory,
                     const std::vector<std::string>& environment) {
    ChildOptions options;
    options.argv = {(app / "zorva").string()};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.workingDirectory = (workingDirectory.empty() ? top : workingDirectory).string();
    options.stdoutPath = (scratch / "zorva.out").string();
    options.stderrPath = (scratch / "zorva.err").string();
    // The file dialog keeps its settings and recent files: give it stores of its own, so that nothing
    // of the user's leaks in and nothing of the test stays behind. Always the X server of the tests.
    const fs::path settings = scratch / "settings";
    // A steady text cursor: the dialog's pixels then change only when GTK does something.
    fs::create_directories(settings / "config" / "gtk-3.0");
    // Rewritten at each start; the dialog reads it through XDG_CONFIG_HOME.
    std::ofstream(settings / "config" / "gtk-3.0" / "settings.ini") << "[Settings]\ngtk-cursor-blink = false\n";
    // The memory backend and the XDG folders under scratch keep the dialog away from the user's
    // stores, and SDL is held to X11.
    options.environment = {"GSETTINGS_BACKEND=memory",
                           "XDG_CONFIG_HOME=" + (settings / "config").string(),
                           "XDG_DATA_HOME=" + (settings / "data").string(),
                           "XDG_CACHE_HOME=" + (settings / "cache").string(),
                           "SDL_VIDEODRIVER=x11",
                           "WAYLAND_DISPLAY"};
    // The name is the text before '=': passing "SDL_VIDEODRIVER=dummy" removes
    // "SDL_VIDEODRIVER=x11" and appends the new entry; an entry without '=' is its own name, so it
    // matches "WAYLAND_DISPLAY".
    for (const std::string& entry : environment) {
        const std::string name = entry.substr(0, entry.find('='));
        std::erase_if(options.environment, [&](const std::string& e) { return e.substr(0, e.find('=')) == name; });
        options.environment.push_back(entry);
    }
    // Taken just before the spawn, so SinceStart includes the process start.
    startTime = Clock::now();
    program = ChildProcess(options);
    ASSERT_TRUE(program.Started()) << "cannot start " << options.argv[0];
}

Milliseconds ZorvaRun::SinceStart() const { return std::chrono::duration_cast<Milliseconds>(Clock::now() - startTime); }

std::string ZorvaRun::ProgramErrors() const { return ReadWhole(scratch / "zorva.err"); }

std::string ZorvaRun::ProgramOutput() const { return ReadWhole(scratch / "zorva.out"); }

// The failure is non-fatal and carries the program's state, visible windows and stderr; the
// caller's ASSERT on the empty optional then ends the test.
std::optional<XWindowId> ZorvaRun::MainWindow() {
    std::optional<XWindowId> window = WaitForWindow(ExactTitle(mainWindowTitle), windowLimit);
    if (!window) {
        ADD_FAILURE() << "no visible window \"ZORVA\" within " << windowLimit.count() << " ms; the program "
                      << (program.Running() ? "still runs" : "has ended") << "; visible windows: " << VisibleWindowTitles()
                      << "; stderr: " << ProgramErrors();
    }
    return window;
}

std::optional<XWindowId> ZorvaRun::OpenFileDialog() {
    std::optional<XWindowId> dialog = WaitForWindow(ExactTitle(dialogTitle), windowLimit);
    if (!dialog) {
        ADD_FAILURE() << "no visible dialog \"Load Image:\" within " << windowLimit.count() << " ms; the program "
                      << (program.Running() ? "still runs" : "has ended") << "; visible windows: " << VisibleWindowTitles()
                      << "; stderr: " << ProgramErrors();
    }
    return dialog;
}

// The expectation is built first (the picture through the same decoder, the axis from zorva-axis),
// then the window is polled until one screenshot matches or windowLimit passes.
bool ZorvaRun::WaitForResultScreen(XWindowId window, const fs::path& picturePath) {
    const DecodeResult picture = DecodeImageFile(picturePath.string());
    if (!picture) {
        ADD_FAILURE() << "the test cannot decode " << picturePath << ": " << picture.Error().phrase;
        return false;
    }
    ExpectedAxis axis;
    std::string problem;
    if (!ReadExpectedAxis(picturePath.string(), axis, problem)) {
        ADD_FAILURE() << problem;
        return false;
    }
    const Clock::time_point deadline = Clock::now() + windowLimit;
    std::optional<Screenshot> last;
    // This report stands only if no capture ever succeeds; a failed capture replaces it with the
    // reason.
    ScreenVerdict verdict{false, "no screenshot could be taken"};
    // The do-while captures at least once, even if decoding and zorva-axis used up the whole
    // limit.
    do {
        if (std::optional<Screenshot> shot = CaptureWindow(window, &problem)) {
            verdict = CheckResultScreen(*shot, *picture, axis);
            if (verdict.matches) {
                return true;
            }
            // The newest mismatching shot is kept for saving, and a later failed capture does not
            // clear it.
            last = std::move(shot);
        } else {
            verdict.report = problem;
        }
        std::this_thread::sleep_for(screenPollInterval);
    } while (Clock::now() < deadline);

    // On timeout, two files named after the test (the window's last shot and the whole root
    // window) help show what covered or replaced the result screen.
    std::string saved = "no screenshot";
    if (last) {
        std::error_code ignored;
        fs::create_directories(failedScreens, ignored);
        const fs::path path = failedScreens / (CurrentTestName() + ".ppm");
        saved = SaveScreenshot(*last, path.string()) ? "last screenshot saved as " + path.string() : "cannot save it";
        if (std::optional<Screenshot> screen = CaptureWindow(RootWindowId(), &problem)) {
            const fs::path screenPath = failedScreens / (CurrentTestName() + ".screen.ppm");
            saved += SaveScreenshot(*screen, screenPath.string()) ? ", the whole screen as " + screenPath.string() : "";
        }
        saved += "; visible windows: " + VisibleWindowTitles();
        // An all-black window is reported first, so "nothing drawn" reads differently from "drawn
        // wrong".
        if (!AnythingDrawn(*last)) {
            verdict.report = "  the window stayed black\n" + verdict.report;
        }
    }
    ADD_FAILURE() << "the window did not show the result screen of " << picturePath << " within " << windowLimit.count()
                  << " ms (axis from zorva-axis: " << axis.x1 << ", " << axis.y1 << " to " << axis.x2 << ", " << axis.y2 << "); "
                  << saved << "; the last one differs:\n"
                  << verdict.report;
    return false;
}

// The program is killed on timeout so that its windows cannot disturb the next test; success needs
// a normal exit with status 0, and a signal counts as failure.
void ZorvaRun::ExpectCleanEnd() {
    const std::optional<int> status = program.WaitForExit(exitLimit);
    if (!status) {
        program.Kill();
        ADD_FAILURE() << "the program still ran " << exitLimit.count() << " ms later (killed now); stderr: " << ProgramErrors();
        return;
    }
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "the program ended with " << DescribeWaitStatus(*status) << "; stderr: " << ProgramErrors();
}

// Like ExpectCleanEnd, but it needs exit status 1 and `message` somewhere in stderr.
void ZorvaRun::ExpectFailedEnd(const std::string& message) {
    const std::optional<int> status = program.WaitForExit(exitLimit);
    if (!status) {
        program.Kill();
        ADD_FAILURE() << "the program still ran " << exitLimit.count() << " ms later (killed now); stderr: " << ProgramErrors();
        return;
    }
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1)
        << "the program ended with " << DescribeWaitStatus(*status) << "; stderr: " << ProgramErrors();
    EXPECT_NE(ProgramErrors().find(message), std::string::npos) << "stderr: " << ProgramErrors();
}

// The fatal checks end the calling test when the program has already ended or the signal cannot be
// sent.
void ZorvaRun::SendSignal(int signal) {
    ASSERT_TRUE(program.Running()) << "the program has already ended; stderr: " << ProgramErrors();
    ASSERT_EQ(kill(program.Pid(), signal), 0);
}

// Waiting for exit doubles as the check: any exit within `during` is a failure, and a timeout is
// the expected outcome.
void ZorvaRun::ExpectStillRunning(Milliseconds during) {
    if (const std::optional<int> status = program.WaitForExit(during)) {
        ADD_FAILURE() << "the program ended too early, with " << DescribeWaitStatus(*status) << "; stderr: " << ProgramErrors();
    }
}

// Keys go where the focus is and no window manager moves it, so the window is focused first; both
// steps are checked non-fatally, so the keys are pressed even when focusing failed.
void ZorvaRun::PressIn(XWindowId window, const std::vector<std::string>& keys) {
    const std::string focusProblem = FocusWindow(window);
    EXPECT_EQ(focusProblem, "");
    const std::string keyProblem = PressKeys(keys);
    EXPECT_EQ(keyProblem, "");
}

// Returns once the pixels stay unchanged for dialogQuietTime; stillSince restarts at each change,
// so changes at 0 and 100 ms followed by stillness return at about 400 ms. It fails if the dialog
// goes away or keeps changing until windowLimit.
void ZorvaRun::WaitUntilSettled(XWindowId dialog) {
    const Clock::time_point deadline = Clock::now() + windowLimit;
    std::optional<Screenshot> previous;
    Clock::time_point stillSince = Clock::now();
    std::string problem;
    while (Clock::now() < deadline) {
        std::optional<Screenshot> shot = CaptureWindow(dialog, &problem);
        if (!shot) {
            ADD_FAILURE() << "the dialog went away while settling: " << problem;
            return;
        }
        // The first shot counts as a change, so it always starts the quiet period.
        if (!previous || shot->pixels != previous->pixels) {
            stillSince = Clock::now();
            previous = std::move(shot);
        } else if (Clock::now() - stillSince >= dialogQuietTime) {
            return;
        }
        std::this_thread::sleep_for(screenPollInterval);
    }
    ADD_FAILURE() << "the dialog kept changing for " << windowLimit.count() << " ms";
}

void ZorvaRun::AnswerDialog(XWindowId dialog, const std::string& name) {
    // Settling first lets the dialog finish drawing before it takes the focus and the keys.
    WaitUntilSettled(dialog);
    EXPECT_EQ(FocusWindow(dialog), "");
    // The name box holds the pre-filled name, all of it selected by ctrl+a and replaced by the typing.
    EXPECT_EQ(PressKeys({"ctrl+a"}), "");
    EXPECT_EQ(TypeText(name), "");
    // Return while GTK still completes the typed name is swallowed by the completion.
    WaitUntilSettled(dialog);
    EXPECT_EQ(PressKeys({"Return"}), "");
}
