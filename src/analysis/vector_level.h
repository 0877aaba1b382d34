// The widest instruction set the analysis uses, chosen once per run and passed down to the edge map
// and the search. The build itself targets plain x86-64; the AVX2 code is compiled per function.
// `scalar` is exactly what a processor without AVX2 runs, so the tests run every level the processor
// has and every path that can ship is tested on every machine.
#pragma once

#include <vector>

enum class VectorLevel { scalar, avx2 };

// The widest level this processor runs, asked of it once.
inline VectorLevel BestVectorLevel() {
    static const VectorLevel best = __builtin_cpu_supports("avx2") ? VectorLevel::avx2 : VectorLevel::scalar;
    return best;
}

// Every level this processor runs, the narrowest first.
inline std::vector<VectorLevel> AvailableVectorLevels() {
    if (BestVectorLevel() == VectorLevel::avx2) {
        return {VectorLevel::scalar, VectorLevel::avx2};
    }
    return {VectorLevel::scalar};
}

inline const char* VectorLevelName(VectorLevel level) { return level == VectorLevel::avx2 ? "AVX2" : "scalar"; }
