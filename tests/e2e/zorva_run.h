// One run of the real program in a scratch layout: TOP/app/zorva is a copy of the built program (its
// folder comes from /proc/self/exe, so a copy really lives in TOP/app), TOP is the folder its dialog
// opens in. The fixture starts it, finds its windows, checks its screen and its end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "desktop_user.h"
#include "x_session.h"

namespace fs = std::filesystem;

// Generous: a loaded two-core CI machine starts GTK slowly; nothing waits this long when all is well.
inline constexpr Milliseconds windowLimit{20000};
inline constexpr Milliseconds exitLimit{20000};

class ZorvaRun : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts TOP/app/zorva with these arguments from `workingDirectory` (TOP when empty). `environment`
    // replaces entries of the usual one ("NAME=value", or "NAME" to unset it).
    void Start(const std::vector<std::string>& arguments, const fs::path& workingDirectory = {},
               const std::vector<std::string>& environment = {});

    std::optional<XWindowId> MainWindow();
    std::optional<XWindowId> OpenFileDialog();

    // Polls screenshots until the window shows the result screen of this picture; false (with a
    // failure saying what was seen, and the last screenshot saved) at the time limit.
    bool WaitForResultScreen(XWindowId window, const fs::path& picture);

    // The program must end by itself with status 0.
    void ExpectCleanEnd();
    // The program must end by itself with status 1, saying `message` on standard error.
    void ExpectFailedEnd(const std::string& message);
    // Sends the signal to the program.
    void SendSignal(int signal);
    // The program must still run after this long.
    void ExpectStillRunning(Milliseconds during);

    // Gives the window the keyboard and presses the keys one after the other.
    void PressIn(XWindowId window, const std::vector<std::string>& keys);
    // Waits until the dialog has settled (its folder listed, its name box filled in): keys typed before
    // race with GTK's own completion of the name, which may select and replace the text.
    void WaitUntilSettled(XWindowId dialog);
    // Replaces the dialog's file name by `name` and answers with Return.
    void AnswerDialog(XWindowId dialog, const std::string& name);

    std::string ProgramErrors() const;
    std::string ProgramOutput() const;
    Milliseconds SinceStart() const;

    fs::path top;      // the folder above the program's
    fs::path app;      // the program's folder
    fs::path scratch;  // everything the run needs besides TOP
    ChildProcess program;
    std::chrono::steady_clock::time_point startTime;
};

// A line of the test output, for the figures the runs measure.
void ReportTiming(const std::string& what, Milliseconds time);

fs::path ExamplePicture(const std::string& name);
