// The window service over SDL2: one fixed-size window that shows the canvas's back buffer through a
// streaming texture, presents paced at the refresh rate by sleeping (no retrace wait), and the
// program's orderly end.
#include "platform/window.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/canvas.h"
#include "platform/desktop_helpers.h"
#include "platform/sdl_window_internal.h"

namespace {

// Status 0 is kept for the orderly end; a program that cannot show its window fails.
constexpr int windowOpenFailedStatus = 1;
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

[[noreturn]] void FailToOpenWindow(const char* reason) {
    std::fprintf(stderr, "zorva: cannot open a window: %s; is DISPLAY set?\n", reason);
    std::exit(windowOpenFailedStatus);
}

// A finer clock than Milliseconds, so that the fractional targets of the pacing mean something.
double PreciseNowMs() {
    return static_cast<double>(SDL_GetPerformanceCounter()) * millisecondsPerSecond / static_cast<double>(SDL_GetPerformanceFrequency());
}

void DestroyWindow() {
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
        std::fprintf(stderr, "zorva: cannot make the window's frame texture: %s\n", SDL_GetError());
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
    if (renderer == nullptr || frame.width <= 0 || frame.height <= 0 || !EnsureTexture(frame.width, frame.height)) {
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

SDL_Window* DesktopWindow() {
    return window;
}

void PresentLastFrame() {
    ShowFrame(lastFrame);
}

void SetWindowTitle(const std::string& title) {
    nextTitle = title;
}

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
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        FailToOpenWindow(SDL_GetError());
    }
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

Canvas& WindowCanvas() {
    return windowCanvas;
}

void ExitProgram() {
    DestroyWindow();
    SDL_Quit();
    std::fflush(stdout);
    std::exit(EXIT_SUCCESS);
}
