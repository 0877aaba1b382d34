// A value or the problem that stopped it, in the spirit of C++23's std::expected: how the decoders,
// the file reads, the PNG writer and the analysis's size check answer. The problem carries a kind
// that callers may act on and the phrase shown to people, which names the cause
// ("BMP: palette index 9 out of range (palette has 4 entries)").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

// What kind of problem it is; the phrase says the rest. Malformed and over-limit stay apart: one is
// a broken file, the other a sound file larger than this tool takes.
enum class ProblemKind : uint8_t {
    notFound,        // nothing at the path
    noPermission,    // the file may not be read (or written)
    notRegularFile,  // a folder, pipe, device or socket
    ioError,         // the system failed a read, write or query midway
    unknownFormat,   // content of no format this tool reads
    malformed,       // the file breaks its format's rules, ends early or is empty
    unsupported,     // a sound variant of a format that this tool does not decode
    overLimit,       // larger than this tool's limits
    outOfMemory,     // the system would not give the memory
    badArgument,     // the caller asked for something impossible, such as an empty surface
};

// The kind's name as written in code, for test output and logs.
inline const char* ProblemKindName(ProblemKind kind) {
    switch (kind) {
        case ProblemKind::notFound:
            return "notFound";
        case ProblemKind::noPermission:
            return "noPermission";
        case ProblemKind::notRegularFile:
            return "notRegularFile";
        case ProblemKind::ioError:
            return "ioError";
        case ProblemKind::unknownFormat:
            return "unknownFormat";
        case ProblemKind::malformed:
            return "malformed";
        case ProblemKind::unsupported:
            return "unsupported";
        case ProblemKind::overLimit:
            return "overLimit";
        case ProblemKind::outOfMemory:
            return "outOfMemory";
        case ProblemKind::badArgument:
            return "badArgument";
    }
    return "unknown";
}

struct Problem {
    ProblemKind kind = ProblemKind::malformed;
    std::string phrase;  // shown to people as it is; callers may put the path in front
};

// Either a T or a Problem. Both convert implicitly, so a function returns its value or
// `Problem{...}`, and passes on another's failure with `return other.Error();`.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Problem problem) : state_(std::in_place_index<1>, std::move(problem)) {}

    bool HasValue() const { return state_.index() == 0; }
    explicit operator bool() const { return HasValue(); }

    // The value; asking a failed result for it throws std::bad_variant_access.
    T& Value() & { return std::get<0>(state_); }
    const T& Value() const& { return std::get<0>(state_); }
    T&& Value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return Value(); }
    const T& operator*() const& { return Value(); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }

    // The problem; asking a successful result for it throws std::bad_variant_access.
    const Problem& Error() const { return std::get<1>(state_); }

private:
    std::variant<T, Problem> state_;
};

// Success with nothing to give, or the problem.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Problem problem) : problem_(std::move(problem)) {}

    bool HasValue() const { return !problem_.has_value(); }
    explicit operator bool() const { return HasValue(); }

    // The problem; asking a successful result for it throws std::bad_optional_access.
    const Problem& Error() const { return problem_.value(); }

private:
    std::optional<Problem> problem_;
};
