// What the SDL desktop services share: the one window, the event pump that feeds key states and close
// requests, the last presented frame that an expose shows again, and the ends the waits may call.
#pragma once

#include <SDL.h>

struct SDL_SysWMmsg;

// The open window, or null before OpenGraphicsWindow and once the desktop has destroyed it.
SDL_Window* DesktopWindow();

// Takes in a window-system event: on X11, the window's destruction by the desktop.
void TakeInSystemEvent(const SDL_SysWMmsg& message);

// Whether the program is to end without the user's word: SIGINT, SIGTERM or SIGHUP came, or the desktop
// destroyed the window.
bool ProgramAskedToEnd();

// Ends the program in order (exit status 0) when it is asked to end; the waits call it, as they are
// where the program notices the world. Returns otherwise.
void EndProgramIfAsked();

// A lost connection to the X display, SDL's or GTK's, ends the program with a failure that says so.
// GTK puts its own handler in place when it starts: it calls this again afterwards.
void WatchForLostDisplay();

// Closes the window and ends the program with a failure status: what was needed to go on (the dialog)
// cannot be shown. The reason has been said on standard error.
[[noreturn]] void FailProgram();

// Shows the last presented frame again: the window was exposed (uncovered, mapped).
void PresentLastFrame();

// Takes in every pending event: key states, close requests, focus changes, exposes. Never waits.
void PumpWindowEvents();

// Forgets which keys are down: the keys may have been released where the window could not see it.
void ResetKeyStates();

// Forgets close requests made so far: a new window counts them from its opening.
void ResetCloseRequest();
