// Counts the bytes held through global operator new, so the benchmark can state the peak memory of
// one analysis beside its time.
#pragma once

#include <cstddef>

// Bytes currently held, and the most held since the last ResetAllocationPeak.
size_t AllocatedBytes();
size_t PeakAllocatedBytes();
void ResetAllocationPeak();
