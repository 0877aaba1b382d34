// The window service over SDL2: one fixed-size window on the desktop (X11 or Wayland, never an
// offscreen stand-in) that shows the canvas's back buffer through a streaming texture, presents paced
// at the refresh rate by sleeping (no retrace wait), and the program's ends: the orderly one, and the
// failures when no window can be shown or the display goes away.
#include "platform/window.h"

#include <SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/canvas.h"
#include "platform/desktop_helpers.h"
#include "platform/report.h"
#include "platform/sdl_window_internal.h"

// Last: the X11 headers define macros (None, Status, ...) that nothing above must see.
#include <SDL_syswm.h>

namespace {

// Status 0 is kept for the orderly end; a program that cannot show its window, or loses its display,
// fails.
constexpr int programFailedStatus = 1;
constexpr double millisecondsPerSecond = 1000.0;

std::string nextTitle;
SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;
int32_t textureWidth = 0;
int32_t textureHeight = 0;
int32_t presentRefreshHz = 0;
double lastPresentTargetMs = 0.0;
// What the window shows now: an expose shows it again, whatever has been drawn since.
Surface lastFrame;
Canvas windowCanvas;
// The window's X id (0 when it is not an X window) and whether the X server has destroyed it: a window
// that is gone must be neither drawn to nor destroyed again.
unsigned long windowXId = 0;
bool windowGone = false;
XErrorHandler previousXErrorHandler = nullptr;

[[noreturn]] void FailToOpenWindow(const std::string& reason) {
    ReportPlatformProblem({ProblemKind::unsupported, "cannot open a window: " + reason});
    std::exit(programFailedStatus);
}

// A request on the window after the desktop destroyed it fails with BadWindow or BadDrawable naming
// it: that is how the window's end may show first, before its DestroyNotify is read. Every other
// error goes where it went before.
int NoteErrorsOnTheGoneWindow(Display* display, XErrorEvent* error) {
    if (windowXId != 0 && error->resourceid == windowXId &&
        (windowGone || error->error_code == BadWindow || error->error_code == BadDrawable)) {
        windowGone = true;
        return 0;
    }
    return previousXErrorHandler != nullptr ? previousXErrorHandler(display, error) : 0;
}

// Xlib ends the program when this returns; it must not, and nothing of the display may be used.
int EndOnLostDisplay(Display* display) {
    ReportPlatformProblem({ProblemKind::ioError, std::string("lost the connection to the display \"") + DisplayString(display) +
                                                     "\" (the server ended or the window was killed)"});
    std::fflush(stdout);
    _exit(programFailedStatus);
}

// On X11 the window's own end and the end of the display connection must end the program; SDL reports
// neither. (GTK, once started for the first dialog, puts its own error handler in place, which lets
// errors on SDL's connection pass.)
void WatchTheXWindow() {
    windowXId = 0;
    windowGone = false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_FALSE || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    windowXId = info.info.x11.window;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    const XErrorHandler previous = XSetErrorHandler(NoteErrorsOnTheGoneWindow);
    if (previous != NoteErrorsOnTheGoneWindow) {
        previousXErrorHandler = previous;
    }
    WatchForLostDisplay();
}

// SDL's video driver: the first real one that reaches its display. SDL would otherwise fall back to
// its offscreen driver, whose window nobody sees and whose key wait never ends.
void StartVideo() {
    const VideoDriverChoice choice =
        ChooseVideoDrivers(std::getenv("SDL_VIDEODRIVER"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
    if (!choice.problem.empty()) {
        FailToOpenWindow(choice.problem);
    }
    std::string failures;
    for (const VideoDriverTry& attempt : choice.tries) {
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, attempt.driver.c_str(), SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            const char* driver = SDL_GetCurrentVideoDriver();
            if (driver != nullptr && attempt.driver == driver) {
                return;
            }
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
        failures += (failures.empty() ? "" : "; ") + VideoDriverFailure(attempt);
    }
    FailToOpenWindow(failures);
}

// A finer clock than Milliseconds, so that the fractional targets of the pacing mean something.
double PreciseNowMs() {
    return static_cast<double>(SDL_GetPerformanceCounter()) * millisecondsPerSecond /
           static_cast<double>(SDL_GetPerformanceFrequency());
}

void DestroyWindow() {
    if (windowGone) {
        // Nothing of it is left on the display to release.
        texture = nullptr;
        renderer = nullptr;
        window = nullptr;
    }
    if (texture != nullptr) {
        SDL_DestroyTexture(texture);
        texture = nullptr;
    }
    if (renderer != nullptr) {
        SDL_DestroyRenderer(renderer);
        renderer = nullptr;
    }
    if (window != nullptr) {
        SDL_DestroyWindow(window);
        window = nullptr;
    }
    textureWidth = 0;
    textureHeight = 0;
}

// The texture follows the size of the frame it shows.
bool EnsureTexture(int32_t width, int32_t height) {
    if (texture != nullptr && textureWidth == width && textureHeight == height) {
        return true;
    }
    if (texture != nullptr) {
        SDL_DestroyTexture(texture);
    }
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (texture == nullptr) {
        ReportPlatformProblem(
            {ProblemKind::outOfMemory, std::string("cannot make the window's frame texture: ") + SDL_GetError()});
        textureWidth = 0;
        textureHeight = 0;
        return false;
    }
    // The back buffer's top byte is 0, not an alpha: blending would show nothing.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    textureWidth = width;
    textureHeight = height;
    return true;
}

void ShowFrame(const Surface& frame) {
    if (renderer == nullptr || windowGone || frame.width <= 0 || frame.height <= 0 || !EnsureTexture(frame.width, frame.height)) {
        return;
    }
    SDL_UpdateTexture(texture, nullptr, frame.pixels.data(), frame.width * static_cast<int>(sizeof(uint32_t)));
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

void SleepUntilPresentTarget() {
    const double now = PreciseNowMs();
    const double target = NextPresentTarget(lastPresentTargetMs, now, presentRefreshHz);
    if (target > now) {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(target - now));
    }
    lastPresentTargetMs = target;
}

// Key and close events count from the opening: whatever is queued before it is dropped.
void ForgetEarlierInput() {
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_QUIT, SDL_QUIT);
    SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
    ResetKeyStates();
    ResetCloseRequest();
}

}  // namespace

SDL_Window* DesktopWindow() { return windowGone ? nullptr : window; }

void TakeInSystemEvent(const SDL_SysWMmsg& message) {
    if (message.subsystem == SDL_SYSWM_X11 && message.msg.x11.event.type == DestroyNotify &&
        message.msg.x11.event.xdestroywindow.window == windowXId && windowXId != 0) {
        windowGone = true;
    }
}

bool ProgramAskedToEnd() { return windowGone || EndSignalReceived() != 0; }

void EndProgramIfAsked() {
    if (ProgramAskedToEnd()) {
        ExitProgram();
    }
}

void WatchForLostDisplay() { XSetIOErrorHandler(EndOnLostDisplay); }

void FailProgram() {
    DestroyWindow();
    SDL_Quit();
    std::fflush(stdout);
    std::exit(programFailedStatus);
}

void PresentLastFrame() { ShowFrame(lastFrame); }

void SetWindowTitle(const std::string& title) { nextTitle = title; }

// Every depth gives a desktop window and the flags are not used: the tool only ever asks for
// desktopWindowDepth and noWindowFlags.
void OpenGraphicsWindow(int32_t width, int32_t height, int32_t /*depth*/, int32_t refreshHz, int32_t /*flags*/) {
    if (width <= 0 || height <= 0) {
        FailToOpenWindow("the drawing area must be at least 1 x 1 pixels");
    }
    DestroyWindow();
    // Leave the compositor on (a small window gains nothing by bypassing it) and let the screen saver
    // run: the tool mostly sits waiting for a key.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The renderer's OpenGL driver would keep the shaders it compiles in the user's cache folder
    // (~/.cache/mesa_shader_cache, NVIDIA's GLCache); the tool keeps nothing from one run to the next,
    // and its one texture gains nothing from a cache. A setting the user made is kept.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    setenv("__GL_SHADER_DISK_CACHE", "0", 0);
    // SIGINT, SIGTERM and SIGHUP are the program's own to note (SDL would make them close requests, which wait
    // for a key). They are noted only once the display answers: a display that never completes the
    // connection (a server stopped or restarting) holds the program inside Xlib, where only the
    // signal's default action still ends it.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        StartVideo();
    }
    CatchEndSignals();
    // Not resizable: the drawing area is exactly width x height; the close box comes with the frame.
    window = SDL_CreateWindow(nextTitle.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        FailToOpenWindow(SDL_GetError());
    }
    // No SDL_RENDERER_PRESENTVSYNC: presents are paced by the sleep, not by the retrace.
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer == nullptr) {
        FailToOpenWindow(SDL_GetError());
    }
    WatchTheXWindow();
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
    ResetCanvas(windowCanvas, width, height);
    presentRefreshHz = refreshHz;
    ForgetEarlierInput();
    // Without a window manager nobody gives the new window the keyboard.
    SDL_RaiseWindow(window);
    SDL_SetWindowInputFocus(window);
    // Show the black back buffer at once, so that an expose before the first present has a frame.
    lastFrame = BackBuffer(windowCanvas);
    ShowFrame(lastFrame);
    lastPresentTargetMs = PreciseNowMs();
}

// sync defaultPacing (or any negative value): paced at the refresh rate; 0 or more: shown at once.
void PresentFrame(int32_t sync) {
    if (window == nullptr) {
        return;
    }
    lastFrame = BackBuffer(windowCanvas);
    if (sync < 0) {
        SleepUntilPresentTarget();
    }
    ShowFrame(lastFrame);
    PumpWindowEvents();
}

Canvas& WindowCanvas() { return windowCanvas; }

void ExitProgram() {
    const bool gone = windowGone;
    DestroyWindow();
    // SDL would tidy up the window it still counts as open.
    if (!gone) {
        SDL_Quit();
    }
    std::fflush(stdout);
    std::exit(EXIT_SUCCESS);
}
