// What the SDL desktop services share: the one window, the event pump that feeds key states and close
// requests, and the last presented frame that an expose shows again.
#pragma once

#include <SDL.h>

// The open window, or null before OpenGraphicsWindow.
SDL_Window* DesktopWindow();

// Shows the last presented frame again: the window was exposed (uncovered, mapped).
void PresentLastFrame();

// Takes in every pending event: key states, close requests, focus changes, exposes. Never waits.
void PumpWindowEvents();

// Forgets which keys are down: the keys may have been released where the window could not see it.
void ResetKeyStates();

// Forgets close requests made so far: a new window counts them from its opening.
void ResetCloseRequest();
