// A memo of the direction from a point to its truncated foot, keyed by the two integer differences.
// Within one axis the differences lie near a line through the origin, so a few hundred to a few
// thousand keys serve every point of a pass, and each key's arctangent, cosine and sine are computed
// once instead of once per point. The memo stores the very values the straightforward reflection
// computes, so using it changes no result.
#pragma once

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry_internal.h"

class DirectionCache {
public:
    // One slot: the packed key (dx in the high half, dy in the low half) and its turn. The vector
    // search gathers these fields by index, so the layout is part of the interface.
    struct Entry {
        int64_t key;
        double cosine;
        double sine;
    };
    static_assert(sizeof(Entry) == 3 * sizeof(double), "the vector search indexes entries in steps of 3 doubles");
    static_assert(offsetof(Entry, key) == 0 && offsetof(Entry, cosine) == sizeof(double) &&
                      offsetof(Entry, sine) == 2 * sizeof(double),
                  "the vector search gathers the key, cosine and sine at these offsets");

    // Room grows with the side (the keys of one pass number about twice the side, and every pass of a
    // search shares the memo) up to a fixed ceiling: O(side) memory, never O(side^2). A pass has no more
    // keys than tested points, so a picture with few edge points gets a memo to match.
    explicit DirectionCache(int32_t side, int32_t testedPoints = INT32_MAX) {
        const uint64_t forSide = keysPerSide * static_cast<uint64_t>(std::max(side, 1));
        const uint64_t forPoints = keysPerPoint * static_cast<uint64_t>(std::max(testedPoints, 1));
        const uint64_t wanted = std::clamp<uint64_t>(std::min(forSide, forPoints), minEntries, maxEntries);
        const int bits = std::bit_width(wanted - 1);
        shift_ = 32 - bits;
        // Every slot starts holding a true entry (the key 0, 0), so no key needs a sentinel.
        entries_.assign(size_t{1} << bits, Entry{0, 0.0, 0.0});
        const DirectionTurn still = TurnTowards(0, 0);
        for (Entry& e : entries_) {
            e.cosine = still.cosine;
            e.sine = still.sine;
        }
    }

    static int64_t Key(int32_t dx, int32_t dy) {
        return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(dx)) << 32) | static_cast<uint32_t>(dy));
    }
    // Multiplicative hashing spreads keys that lie along a line over the whole table. This is the one
    // definition of the slot; the vector loops compute the same with their own instructions, and a
    // test checks that their lookups find what Get stored (a different slot would only ever miss and
    // fall back to Get, right but slow).
    static constexpr uint32_t hashX = 0x9E3779B1u;
    static constexpr uint32_t hashY = 0x85EBCA77u;
    uint32_t Slot(int32_t dx, int32_t dy) const {
        return (static_cast<uint32_t>(dx) * hashX + static_cast<uint32_t>(dy) * hashY) >> shift_;
    }
    int Shift() const { return shift_; }
    const Entry* Entries() const { return entries_.data(); }

    DirectionTurn Get(int32_t dx, int32_t dy) {
        ++lookups_;
        Entry& e = entries_[Slot(dx, dy)];
        const int64_t key = Key(dx, dy);
        if (e.key != key) {
            const DirectionTurn turn = TurnTowards(dx, dy);
            e = Entry{key, turn.cosine, turn.sine};
        }
        return DirectionTurn{e.cosine, e.sine};
    }

    // Calls of Get so far: every point on the scalar path, only the misses of their own lookup on the
    // vector paths.
    uint64_t Lookups() const { return lookups_; }

private:
    static constexpr uint64_t keysPerSide = 16;
    static constexpr uint64_t keysPerPoint = 16;
    static constexpr uint64_t minEntries = 64;
    static constexpr uint64_t maxEntries = 65536;
    std::vector<Entry> entries_;
    int shift_ = 32;
    uint64_t lookups_ = 0;
};
