// Batches for zorva-axis: the pictures' paths from the command line and from a list, run on several
// jobs with a bounded number in flight, their outcomes handed on in input order, and a progress line
// on a terminal. Memory stays flat however long the list: only the pictures in flight are held.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

// The longest path a list entry may hold (the system's own limit on a path); a longer entry is
// reported and skipped, so one list without separators cannot fill the memory.
inline constexpr size_t longestListEntry = 4096;

// One entry of the batch: a picture's path, or why the entry cannot be one.
struct BatchEntry {
    std::string path;
    std::optional<Problem> problem;
};

// The command line's pictures first, then the entries of a list file ("-" for standard input),
// separated by newlines or, with nulSeparated, by NUL bytes. Empty entries are skipped. A list of
// lines that holds a NUL byte was written for -0: it is refused at that byte (a path cannot hold
// one), and a carriage return ending a line (Windows line ends) is dropped, as no path of the
// systems that write such lists ends in one. Reading ends early when a stop is asked for.
class PathSource {
public:
    PathSource(std::vector<std::string> pictures, std::optional<std::string> listPath, bool nulSeparated);
    ~PathSource();
    PathSource(const PathSource&) = delete;
    PathSource& operator=(const PathSource&) = delete;

    // Opens the list and, when it is a regular file, counts its entries so the total is known; the
    // problem when the list cannot be opened.
    Result<void> Open();
    // The next entry, or nothing at the end.
    std::optional<BatchEntry> Next();
    // How many entries there are, when known before the end (not for standard input or a pipe).
    std::optional<size_t> Total() const { return total_; }
    // Why reading the list stopped early, if it did.
    const std::optional<Problem>& ReadProblem() const { return readProblem_; }
    // Something to tell once about how the list was read (its line ends), when there is; then
    // nothing until there is more.
    std::optional<std::string> TakeNotice();

private:
    // What ReadEntry gives at a NUL byte in a list of lines (no byte value, not EOF).
    static constexpr int nulInLines = -2;

    int ReadByte();
    int ReadEntry(std::string& path, bool& tooLong);
    void DropCarriageReturn(std::string& path);
    BatchEntry TakeEntry(std::string path, bool tooLong);
    std::optional<size_t> CountListEntries();
    std::string ListName() const;

    std::vector<std::string> pictures_;
    size_t nextPicture_ = 0;
    std::optional<std::string> listPath_;
    char separator_;
    std::FILE* list_ = nullptr;
    bool ownsList_ = false;
    size_t listEntries_ = 0;
    std::optional<size_t> total_;
    std::optional<Problem> readProblem_;
    std::optional<std::string> notice_;
    bool crSaid_ = false;
    int readError_ = 0;  // errno of a failed read of the list
    std::vector<char> buffer_;
    size_t bufferAt_ = 0;
    size_t bufferEnd_ = 0;
};

// What one picture gave: the text for standard output and for standard error.
struct Outcome {
    std::string out;
    std::string err;
    bool failed = false;
};

// The line on standard error that says how far a batch is: pictures done (of the total when known),
// failures so far, pictures per second and, with a total, the time left. Drawn only when enabled, and
// then only once more than a few pictures are in the batch.
class ProgressLine {
public:
    ProgressLine(bool enabled, std::optional<size_t> total);
    // Writes an outcome, taking the line off the terminal first and drawing it again after. False
    // when standard output failed it (a full device, a closed pipe): errno says why.
    bool Emit(const Outcome& outcome);
    // Takes the line off the terminal for good.
    void Finish();

    // The text of the line for these figures (no terminal control characters).
    static std::string Text(size_t done, std::optional<size_t> total, size_t failed, double seconds);

private:
    void Draw(bool force);
    void Erase();

    bool enabled_;
    bool stdoutIsTerminal_;
    std::optional<size_t> total_;
    size_t done_ = 0;
    size_t failed_ = 0;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDrawn_;
};

// One picture's work, ready to run on any job.
using BatchTask = std::function<Outcome()>;

// Runs a task for every entry of `source` on `jobs` threads, with at most a few entries per job in
// flight, and hands each outcome to `emit` in input order as soon as it and all before it are done.
// `prepare` makes an entry's task on the reading thread, in input order (where the entry's output name
// is chosen, so names never depend on which job is faster). Once `stopping` says so, no entry is read
// or started any more and nothing more is emitted; the tasks running finish first. The jobs' threads
// never take SIGINT, SIGTERM or SIGHUP: the reading thread does, so that a read that waits is cut short.
void RunInOrder(PathSource& source, unsigned jobs, const std::function<BatchTask(BatchEntry)>& prepare,
                const std::function<void(Outcome&)>& emit, const std::function<bool()>& stopping = {});
