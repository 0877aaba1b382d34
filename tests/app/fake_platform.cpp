// The fake window, keyboard, files, dialog and clock services: answers come from the user script,
// every call goes into the log, and each presented back buffer is kept.
#include "fake_platform.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/window.h"

namespace {

// Far more calls than any test makes: a loop that never ends trips this instead of hanging the test.
constexpr size_t maxCalls = 1000;

// The one fake that every function in this file reads and writes; ResetFakePlatform replaces it
// whole, so no state carries from one test run to the next.
FakePlatform fake;
Canvas windowCanvas;

// Only the low 24 colour bits are checked, so a pixel such as 0xFF000000 counts as black; a back
// buffer with no pixels at all also counts as blank, since all_of over an empty range is true.
bool BackBufferBlank() {
    const std::vector<uint32_t>& pixels = BackBuffer(windowCanvas).pixels;
    return std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return (p & 0xFFFFFFu) == 0; });
}

// The limit is checked before anything is appended, so call number 1001 throws and is not logged;
// Log("IsKeyDown", {"27"}) records "IsKeyDown(27)" with the blank flag read at that moment.
void Log(const std::string& name, std::initializer_list<std::string> arguments = {}) {
    if (fake.calls.size() >= maxCalls) {
        throw ScriptExhausted{"more than " + std::to_string(maxCalls) + " platform calls"};
    }
    std::string text = name + "(";
    bool first = true;
    for (const std::string& argument : arguments) {
        text += (first ? "" : ", ") + argument;
        first = false;
    }
    fake.calls.push_back({text + ")", BackBufferBlank()});
}

std::string Text(int32_t value) { return std::to_string(value); }
std::string Text(bool value) { return value ? "true" : "false"; }

// Precondition: the queue is not empty; each caller checks this first or falls back to a default.
template <typename T>
T TakeFront(std::deque<T>& queue) {
    T front = std::move(queue.front());
    queue.pop_front();
    return front;
}

}  // namespace

// The canvas is cleared too, so a window opened in an earlier run leaves no pixels behind for
// BackBufferBlank.
void ResetFakePlatform(UserScript script) {
    fake = FakePlatform{};
    windowCanvas = Canvas{};
    fake.script = std::move(script);
}

FakePlatform& Fake() { return fake; }

// Keeps only the texts, dropping each call's blank flag, so tests can compare a run with a plain
// list of strings.
std::vector<std::string> CallTexts() {
    std::vector<std::string> texts;
    for (const LoggedCall& call : fake.calls) {
        texts.push_back(call.text);
    }
    return texts;
}

// --- window ----------------------------------------------------------------------------------------

void SetWindowTitle(const std::string& title) { Log("SetWindowTitle", {title}); }

void OpenGraphicsWindow(int32_t width, int32_t height, int32_t depth, int32_t refreshHz, int32_t flags) {
    // The canvas is resized before logging, so this call's blank flag describes the new window.
    ResetCanvas(windowCanvas, width, height);
    Log("OpenGraphicsWindow", {Text(width), Text(height), Text(depth), Text(refreshHz), Text(flags)});
}

void PresentFrame(int32_t sync) {
    Log("PresentFrame", {Text(sync)});
    // The frame is stored after logging, and the vector keeps its own Surface value, so later
    // drawing does not change a presented frame.
    fake.presentedFrames.push_back(BackBuffer(windowCanvas));
}

Canvas& WindowCanvas() { return windowCanvas; }

void ExitProgram() {
    Log("ExitProgram");
    throw ProgramEnded{};
}

// --- keyboard --------------------------------------------------------------------------------------

int32_t WaitForKeyPress() {
    Log("WaitForKeyPress");
    if (fake.script.keyPresses.empty()) {
        throw ScriptExhausted{"no key press left in the script"};
    }
    // The press is kept in lastKey so that IsKeyDown can answer about it after the wait.
    fake.lastKey = TakeFront(fake.script.keyPresses);
    // A close request does not end the wait; it stays pending until it is read.
    fake.closeRequestPending = fake.closeRequestPending || fake.lastKey.closeRequestDuringWait;
    return fake.lastKey.code;
}

bool IsKeyDown(int32_t keyCode) {
    Log("IsKeyDown", {Text(keyCode)});
    // With lastKey {27, held}, IsKeyDown(27) is true and IsKeyDown(32) is false; before any wait,
    // the default key 32 is not held, so every query answers false.
    return fake.lastKey.stillDownAtTest && fake.lastKey.code == keyCode;
}

bool TakeCloseRequest() {
    Log("TakeCloseRequest");
    // Reading clears the request, so a second read returns false until another wait sets it again.
    return std::exchange(fake.closeRequestPending, false);
}

// --- files -----------------------------------------------------------------------------------------

void StartPlatform(int argc, char** argv) { fake.script.arguments.assign(argv, argv + argc); }

std::vector<std::string> CommandLineArguments() {
    Log("CommandLineArguments");
    return fake.script.arguments;
}

int32_t QueryFileType(const std::string& path) {
    Log("QueryFileType", {path});
    const auto found = fake.script.fileTypes.find(path);
    return found == fake.script.fileTypes.end() ? 0 : found->second;
}

std::string CurrentDirectory() {
    Log("CurrentDirectory");
    return fake.script.currentDirectory;
}

// --- dialog ----------------------------------------------------------------------------------------

std::string RequestOpenFile(const std::string& prompt, const std::string& filter, bool save, const std::string& initialPath) {
    Log("RequestOpenFile", {prompt, filter, Text(save), initialPath});
    return fake.script.dialogAnswers.empty() ? std::string() : TakeFront(fake.script.dialogAnswers);
}

void ShowErrorMessage(const std::string& title, const std::string& text) {
    Log("ShowErrorMessage", {title, text});
    fake.errorMessages.push_back(title + " | " + text);
}

// --- clock -----------------------------------------------------------------------------------------

uint32_t Milliseconds() {
    Log("Milliseconds");
    // With readings {5, 12350}, the third call returns 12350 again; with no readings at all, every
    // call returns 0.
    if (!fake.script.clockReadings.empty()) {
        fake.lastReading = TakeFront(fake.script.clockReadings);
    }
    return fake.lastReading;
}
