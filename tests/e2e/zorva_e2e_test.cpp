// The real program under a private X server, driven as a person would: pictures given on the command
// line and chosen in the dialog, the result screen read back pixel by pixel, and every way to end.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <ostream>

#include "platform/decode.h"
#include "zorva_run.h"

namespace {

using Clock = std::chrono::steady_clock;
// Long enough for a program that wrongly ends at a close request to have ended.
constexpr Milliseconds closeRequestSettle{1000};

const bool xServerRegistered = (RegisterXServerEnvironment(), true);

Milliseconds Since(Clock::time_point start) { return std::chrono::duration_cast<Milliseconds>(Clock::now() - start); }

class ZorvaEndToEnd : public ZorvaRun {};

TEST_F(ZorvaEndToEnd, ShowsArgumentPictureThenAKeyOpensTheDialogAndCancelEnds) {
    const fs::path butterfly = ExamplePicture("butterfly.png");
    Start({butterfly.string()});
    const std::optional<XWindowId> window = MainWindow();
    ASSERT_TRUE(window);
    const WindowState state = QueryWindow(*window);
    EXPECT_EQ(state.width, 200);
    EXPECT_EQ(state.height, 240);
    EXPECT_EQ(state.name, "ZORVA");

    ASSERT_TRUE(WaitForResultScreen(*window, butterfly));
    ReportTiming("start to the first frame (200 x 200 picture)", SinceStart());

    EXPECT_EQ(FocusWindow(*window), "");
    const Clock::time_point keyTime = Clock::now();
    EXPECT_EQ(PressKeys({"space"}), "");
    const std::optional<XWindowId> dialog = OpenFileDialog();
    ASSERT_TRUE(dialog);
    ReportTiming("key press to the dialog mapped", Since(keyTime));

    PressIn(*dialog, {"Escape"});
    ExpectCleanEnd();
    // Nothing kept for the next run: the user's cache folder (the run's own here) stays untouched.
    const fs::path cache = scratch / "settings" / "cache";
    EXPECT_TRUE(!fs::exists(cache) || fs::is_empty(cache)) << "the run wrote into " << cache;
}

TEST_F(ZorvaEndToEnd, CloseRequestAtTheKeyWaitEndsAtTheNextKey) {
    const fs::path kite = ExamplePicture("kite.bmp");
    Start({kite.string()});
    const std::optional<XWindowId> window = MainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(WaitForResultScreen(*window, kite));
    ReportTiming("start to the first frame (150 x 150 picture)", SinceStart());

    ASSERT_TRUE(SendCloseRequest(*window));
    ExpectStillRunning(closeRequestSettle);
    EXPECT_TRUE(WaitForResultScreen(*window, kite)) << "the result screen must stay until a key";
    // Any key ends it now, not only Escape; and no dialog comes first.
    PressIn(*window, {"x"});
    ExpectCleanEnd();
}

TEST_F(ZorvaEndToEnd, EscapeHeldAtTheResultScreenEnds) {
    const fs::path butterfly = ExamplePicture("butterfly.png");
    Start({butterfly.string()});
    const std::optional<XWindowId> window = MainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(WaitForResultScreen(*window, butterfly));

    EXPECT_EQ(FocusWindow(*window), "");
    EXPECT_EQ(HoldKey("Escape"), "");
    // Held until the program has ended: the test after the key wait sees it down.
    const std::optional<int> status = program.WaitForExit(exitLimit);
    EXPECT_EQ(ReleaseKey("Escape"), "");
    ASSERT_TRUE(status) << "still running " << exitLimit.count()
                        << " ms after Escape went down; visible windows: " << VisibleWindowTitles();
    ExpectCleanEnd();
}

// The close box used while the dialog is open stays pending: the chosen picture is still shown, and the
// key after it ends the program.
TEST_F(ZorvaEndToEnd, CloseRequestDuringTheDialogEndsAfterTheNextPicture) {
    fs::copy_file(ExamplePicture("kite.bmp"), top / "chosen.bmp");
    Start({});
    const std::optional<XWindowId> dialog = OpenFileDialog();
    ASSERT_TRUE(dialog);
    const std::optional<XWindowId> window = MainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(SendCloseRequest(*window));
    AnswerDialog(*dialog, "chosen.bmp");
    ASSERT_TRUE(WaitForResultScreen(*window, top / "chosen.bmp"));
    // No window manager hands the keyboard back after the dialog: the program takes it itself.
    EXPECT_EQ(PressKeys({"space"}), "");
    ExpectCleanEnd();
}

// The dialog starts in the folder above the program's: a name typed there finds the picture in that
// folder, which is then analysed and shown.
TEST_F(ZorvaEndToEnd, DialogOpensInTheFolderAboveTheProgramsAndShowsTheChosenPicture) {
    fs::copy_file(ExamplePicture("butterfly.png"), top / "up.png");
    Start({});
    const std::optional<XWindowId> dialog = OpenFileDialog();
    ASSERT_TRUE(dialog);
    ReportTiming("start to the dialog mapped (no argument)", SinceStart());

    AnswerDialog(*dialog, "up.png");
    const std::optional<XWindowId> window = MainWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(WaitForNoWindow(ExactTitle("Load Image:"), windowLimit)) << "the dialog stays on screen";
    ASSERT_TRUE(WaitForResultScreen(*window, top / "up.png"));

    // The next picture comes from the dialog again.
    PressIn(*window, {"Return"});
    const std::optional<XWindowId> again = OpenFileDialog();
    ASSERT_TRUE(again);
    PressIn(*again, {"Escape"});
    ExpectCleanEnd();
}

// The name box holds the program folder's name: added to, it names a picture that exists only in the
// program's folder. (Return on the name alone does go into that folder, but the name box is gone then.)
// The program's folder is the first of several in its parent, as `bin` is in /usr: the row GTK's
// cursor lands on when the folder is listed.
TEST_F(ZorvaEndToEnd, DialogHasTheProgramFolderNameFilledIn) {
    fs::copy_file(ExamplePicture("kite.bmp"), app / "inner.bmp");
    fs::create_directory(top / "other");
    Start({});
    const std::optional<XWindowId> dialog = OpenFileDialog();
    ASSERT_TRUE(dialog);
    WaitUntilSettled(*dialog);
    PressIn(*dialog, {"End"});
    EXPECT_EQ(TypeText("/inner.bmp"), "");
    WaitUntilSettled(*dialog);
    EXPECT_EQ(PressKeys({"Return"}), "");

    const std::optional<XWindowId> window = MainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(WaitForResultScreen(*window, app / "inner.bmp"));
    EXPECT_EQ(FocusWindow(*window), "");
    EXPECT_EQ(HoldKey("Escape"), "");
    program.WaitForExit(exitLimit);
    EXPECT_EQ(ReleaseKey("Escape"), "");
    ExpectCleanEnd();
}

TEST_F(ZorvaEndToEnd, BrokenPictureShowsTheReasonAndTheDialogComesBack) {
    const fs::path broken = top / "broken.png";
    std::ofstream(broken) << "not a picture at all\n";
    const std::string reason = DecodeImageFile(broken.string()).Error().phrase;
    ASSERT_FALSE(reason.empty());
    Start({});
    const std::optional<XWindowId> dialog = OpenFileDialog();
    ASSERT_TRUE(dialog);
    AnswerDialog(*dialog, "broken.png");

    // The message box: titled by the program, beside its main window.
    const std::optional<XWindowId> message = WaitForWindow("^ZORVA.", windowLimit);
    ASSERT_TRUE(message) << "no message window; visible windows: " << VisibleWindowTitles() << "; stderr: " << ProgramErrors();
    EXPECT_NE(ProgramErrors().find("zorva: " + broken.string() + ": " + reason), std::string::npos)
        << "stderr: " << ProgramErrors();
    PressIn(*message, {"Return"});

    const std::optional<XWindowId> again = OpenFileDialog();
    ASSERT_TRUE(again);
    PressIn(*again, {"Escape"});
    ExpectCleanEnd();
}

// A relative argument is looked up beside the program, not in the folder it was started from.
TEST_F(ZorvaEndToEnd, RelativeArgumentIsTakenFromTheProgramsFolder) {
    fs::copy_file(ExamplePicture("kite.bmp"), app / "kite.bmp");
    const fs::path elsewhere = scratch / "elsewhere";
    fs::create_directories(elsewhere);
    fs::copy_file(ExamplePicture("butterfly.png"), elsewhere / "kite.bmp");
    Start({"kite.bmp"}, elsewhere);
    const std::optional<XWindowId> window = MainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(WaitForResultScreen(*window, app / "kite.bmp"));
    PressIn(*window, {"space"});
    const std::optional<XWindowId> dialog = OpenFileDialog();
    ASSERT_TRUE(dialog);
    PressIn(*dialog, {"Escape"});
    ExpectCleanEnd();
}

// An argument that names no regular file brings the dialog at once; cancelling it ends the program.
struct ArgumentCase {
    const char* name;
    const char* argument;
};

// Names the case in test listings, instead of a dump of its bytes.
void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << '"' << c.argument << '"'; }

class UnusableArgument : public ZorvaRun, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(UnusableArgument, OpensTheDialogAtOnce) {
    Start({GetParam().argument});
    const std::optional<XWindowId> dialog = OpenFileDialog();
    ASSERT_TRUE(dialog);
    PressIn(*dialog, {"Escape"});
    ExpectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P(ZorvaEndToEnd, UnusableArgument,
                         ::testing::Values(ArgumentCase{"MissingFile", "nothere.png"}, ArgumentCase{"RootFolder", "/"},
                                           ArgumentCase{"ProgramFolder", "."}, ArgumentCase{"Device", "/dev/null"}),
                         [](const ::testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

}  // namespace
