// Batches for zorva-axis: the pictures of a path source (axisjob/path_source.h) run on several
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

#include "axisjob/path_source.h"
#include "base/result.h"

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
