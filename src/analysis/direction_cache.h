// A memo of the direction from a point to its truncated foot, keyed by the two integer differences.
// Within one axis the differences lie near a line through the origin, so a few hundred to a few
// thousand keys serve every point of a pass, and each key's arctangent, cosine and sine are computed
// once instead of once per point. The memo stores the very values the straightforward reflection
// computes, so using it changes no result (README.md, reason 1).
#pragma once

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry_internal.h"
#include "prefault.h"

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
        entries_.reserve(size_t{1} << bits);
        PrefaultForWriting(entries_.data(), (size_t{1} << bits) * sizeof(Entry));
        entries_.assign(size_t{1} << bits, Entry{0, 0.0, 0.0});
        const DirectionTurn still = TurnTowards(0, 0);
        for (Entry& e : entries_) {
            e.cosine = still.cosine;
            e.sine = still.sine;
        }
        // DirectionAngle gives every upright or level difference one of four exact angles (90, 180,
        // 270, 360), whatever its length: their turns are worked out once here.
        level_[0] = TurnTowards(1, 0);
        level_[1] = TurnTowards(-1, 0);
        upright_[0] = TurnTowards(0, 1);
        upright_[1] = still;
    }

    static int64_t Key(int32_t dx, int32_t dy) {
        return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(dx)) << 32) | static_cast<uint32_t>(dy));
    }
    // The slot of a key is (dx * hashX + dy * hashY) >> shift, with the multipliers the memo holds.
    // This is the one definition of the slot; the vector loops compute the same with their own
    // instructions, and a test checks that their lookups find what Get stored (a different slot would
    // only ever miss and fall back to Get, right but slow). Whatever the multipliers, a lookup only
    // takes an entry whose key matches, so changing them between passes changes no result.
    static constexpr uint32_t spreadX = 0x9E3779B1u;
    static constexpr uint32_t spreadY = 0x85EBCA77u;
    uint32_t Slot(int32_t dx, int32_t dy) const {
        return (static_cast<uint32_t>(dx) * hashX_ + static_cast<uint32_t>(dy) * hashY_) >> shift_;
    }
    uint32_t HashX() const { return hashX_; }
    uint32_t HashY() const { return hashY_; }

    // Lays the slots out along one axis's keys. The differences from a point to its truncated foot are
    // the normal's multiple s n plus less than one pixel in each coordinate, so for each value t of the
    // coordinate in which the normal is larger, the other one takes at most five values around t times
    // the normal's slope (within two of it). Slot t * keyStride + other (modulo the size) then gives
    // every key of a stretch of the axis's keys a slot of its own, and neighbouring keys neighbouring
    // slots: points at neighbouring distances to the axis (down a column, or within a tile of the
    // tiled passes) read neighbouring entries instead of entries at random, and keep its cache lines warm.
    void FollowAxis(double cosBeta, double sinBeta) {
        // The normal is (-sin, cos): its y is the larger where the axis is nearer horizontal.
        const bool yLarger = std::fabs(cosBeta) >= std::fabs(sinBeta);
        const uint32_t unit = shift_ >= 32 ? 0u : uint32_t{1} << shift_;
        hashX_ = yLarger ? unit : unit * keyStride;
        hashY_ = yLarger ? unit * keyStride : unit;
    }

    int Shift() const { return shift_; }
    const Entry* Entries() const { return entries_.data(); }

    DirectionTurn Get(int32_t dx, int32_t dy) {
        ++lookups_;
        Entry& e = entries_[Slot(dx, dy)];
        const int64_t key = Key(dx, dy);
        if (e.key != key) {
            const DirectionTurn turn = dx == 0   ? upright_[dy > 0 ? 0 : 1]
                                       : dy == 0 ? level_[dx > 0 ? 0 : 1]
                                                 : TurnTowards(dx, dy);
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
    // Slots per step of the larger coordinate: the five keys of one step and a gap before the next,
    // whose slots lie the slope (at most one) further on or back.
    static constexpr uint32_t keyStride = 6;
    std::vector<Entry, LargePageAllocator<Entry>> entries_;  // a large memo is read all over: large pages
    int shift_ = 32;
    DirectionTurn upright_[2];  // (0, dy > 0) and (0, dy <= 0): 90 and 270 degrees
    DirectionTurn level_[2];    // (dx > 0, 0) and (dx < 0, 0): 360 and 180 degrees
    uint32_t hashX_ = spreadX;
    uint32_t hashY_ = spreadY;
    uint64_t lookups_ = 0;
};
