// The millisecond clock over SDL's tick counter: 32 bits, wrapping after about 49.7 days, which the
// callers' wrap-around subtraction expects.
#include "platform/clock.h"

#include <SDL.h>

uint32_t Milliseconds() { return SDL_GetTicks(); }
