// A recording fake of the window, keyboard, files, dialog and clock services: a scripted user answers
// the dialog, presses keys and closes the window, and every call is logged for the tests to read.
// The canvas and the decoders are the real ones, so the presented frames hold real pixels.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/canvas.h"

// Thrown by the fake ExitProgram: the end of the program, with exit status 0.
struct ProgramEnded {};

// Thrown when the script runs out of key presses or the program runs far longer than any test needs.
struct ScriptExhausted {
    std::string what;
};

// One press at the key wait.
struct KeyPress {
    int32_t code = 32;
    bool stillDownAtTest = false;         // the key is still held when the loop looks right after the wait
    bool closeRequestDuringWait = false;  // the close box is used while the wait is on
};

struct UserScript {
    std::vector<std::string> arguments{"zorva"};
    std::map<std::string, int32_t> fileTypes;  // paths not listed answer 0 (nothing there)
    std::string currentDirectory = "/opt/zorva";
    std::deque<std::string> dialogAnswers;  // runs dry -> "" (cancelled)
    std::deque<KeyPress> keyPresses;        // runs dry -> ScriptExhausted
    std::deque<uint32_t> clockReadings;     // runs dry -> the last reading again
};

struct LoggedCall {
    std::string text;      // "Name(arg, arg)"
    bool backBufferBlank;  // whether every pixel of the back buffer was black at the call
};

struct FakePlatform {
    UserScript script;
    std::vector<LoggedCall> calls;
    std::vector<Surface> presentedFrames;
    std::vector<std::string> errorMessages;  // "title | text"
    bool closeRequestPending = false;
    KeyPress lastKey;
    uint32_t lastReading = 0;
};

// Starts a fresh run with this script; clears the log and the frames.
void ResetFakePlatform(UserScript script);
FakePlatform& Fake();

// The logged call texts in order.
std::vector<std::string> CallTexts();
