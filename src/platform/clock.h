// The millisecond clock.
#pragma once

#include <cstdint>

// The system's millisecond counter, 32 bits, wrapping.
uint32_t Milliseconds();
