// The batch machinery of zorva-axis: the bounded in-order runner and the progress line (the paths come
// from axisjob/path_source.h).
#include "batch.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "axisjob/progress_text.h"
#include "platform/stop_request.h"

namespace {

// Entries in flight per job: enough that no job waits for the next path while one slow picture
// holds up the output, few enough that memory stays flat.
constexpr size_t entriesInFlightPerJob = 4;
// A batch of this many pictures or fewer shows no progress line.
constexpr size_t fewPictures = 4;
// The line is drawn again at most this often while nothing else is written.
constexpr auto progressRedrawInterval = std::chrono::milliseconds(200);
constexpr const char* eraseLine = "\r\033[K";

}  // namespace

// --- the runner ------------------------------------------------------------------------------------

namespace {

// The state the reading thread and the jobs share while a batch runs, under one lock. Entry number
// `index` has the slot index % window of `finished` until its outcome is written.
class InOrderRun {
public:
    InOrderRun(unsigned jobs, const std::function<void(Outcome&)>& emit, const std::function<bool()>& stopping)
        : jobs_(std::max(1u, jobs)),
          window_(jobs_ * entriesInFlightPerJob),
          emit_(emit),
          stopping_(stopping),
          finished_(window_) {}

    void Run(PathSource& source, const std::function<BatchTask(BatchEntry)>& prepare) {
        std::vector<std::thread> threads;
        {
            const StopSignalsHeldOff heldOff;
            for (unsigned t = 0; t < jobs_; ++t) {
                ++running_;
                try {
                    threads.emplace_back([this] { Work(); });
                } catch (const std::system_error&) {
                    --running_;  // no thread to spare (a limit on processes): fewer jobs run the batch
                    break;
                }
            }
        }
        if (threads.empty()) {
            RunHere(source, prepare);
            return;
        }
        Feed(source, prepare);
        {
            std::lock_guard lock(mutex_);
            allRead_ = true;
        }
        workReady_.notify_all();
        // After a stop, a job may wait in a write to an output nobody reads: it is cut short until
        // every job has seen the stop.
        while (Stopped() && running_ > 0) {
            for (std::thread& thread : threads)
                InterruptThread(thread.native_handle());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }

private:
    bool Stopped() const { return stopping_ && stopping_(); }

    // Without a single job's thread, this one does each task in turn and writes its outcome.
    void RunHere(PathSource& source, const std::function<BatchTask(BatchEntry)>& prepare) {
        while (!Stopped()) {
            std::optional<BatchEntry> entry = source.Next();
            if (!entry) break;
            Outcome outcome = prepare(std::move(*entry))();
            if (Stopped()) break;
            emit_(outcome);
        }
    }

    // The reading thread: each entry's task is made in input order and queued once its slot is free.
    void Feed(PathSource& source, const std::function<BatchTask(BatchEntry)>& prepare) {
        while (!Stopped()) {
            std::optional<BatchEntry> entry = source.Next();
            if (!entry) break;
            BatchTask task = prepare(std::move(*entry));
            std::unique_lock lock(mutex_);
            // Looked at again every so often: a stop cannot wake a condition variable.
            while (read_ - emitted_ >= window_ && !Stopped()) {
                spaceFree_.wait_for(lock, std::chrono::milliseconds(50));
            }
            if (Stopped()) break;
            waiting_.emplace_back(read_++, std::move(task));
            workReady_.notify_one();
        }
    }

    // One job: takes the next task, runs it without the lock, and keeps its outcome for its turn.
    void Work() {
        struct Running {
            std::atomic<unsigned>& count;
            ~Running() { --count; }
        } counted{running_};
        std::unique_lock lock(mutex_);
        for (;;) {
            workReady_.wait(lock, [&] { return !waiting_.empty() || allRead_; });
            if (waiting_.empty() || Stopped()) {
                return;
            }
            auto [index, task] = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            Outcome outcome = task();
            task = nullptr;  // release what the task holds before waiting for the next
            lock.lock();
            finished_[index % window_] = std::move(outcome);
            EmitInOrder(lock);
            spaceFree_.notify_one();
        }
    }

    // Whoever finishes the oldest outcome writes it and every finished one after it, one job at a
    // time, without the lock: a write that waits (a pipe read slowly, or not at all) then holds up no
    // other job and not the reading thread. The slot is given back only once written, so the order
    // stays.
    void EmitInOrder(std::unique_lock<std::mutex>& lock) {
        if (emitting_) return;
        emitting_ = true;
        while (emitted_ < read_ && finished_[emitted_ % window_] && !Stopped()) {
            Outcome next = std::move(*finished_[emitted_ % window_]);
            finished_[emitted_ % window_].reset();
            lock.unlock();
            emit_(next);
            lock.lock();
            ++emitted_;
            spaceFree_.notify_one();
        }
        emitting_ = false;
    }

    const unsigned jobs_;
    const size_t window_;
    const std::function<void(Outcome&)>& emit_;
    const std::function<bool()>& stopping_;
    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable spaceFree_;
    std::deque<std::pair<size_t, BatchTask>> waiting_;
    std::vector<std::optional<Outcome>> finished_;
    size_t read_ = 0;
    size_t emitted_ = 0;
    bool emitting_ = false;  // a job is writing outcomes
    bool allRead_ = false;
    std::atomic<unsigned> running_{0};
};

}  // namespace

void RunInOrder(PathSource& source, unsigned jobs, const std::function<BatchTask(BatchEntry)>& prepare,
                const std::function<void(Outcome&)>& emit, const std::function<bool()>& stopping) {
    InOrderRun(jobs, emit, stopping).Run(source, prepare);
}

// --- the progress line -----------------------------------------------------------------------------

ProgressLine::ProgressLine(bool enabled, std::optional<size_t> total)
    : enabled_(enabled), stdoutIsTerminal_(isatty(STDOUT_FILENO) == 1), total_(total), start_(std::chrono::steady_clock::now()) {
    if (total_ && *total_ <= fewPictures) {
        enabled_ = false;
    }
}

std::string ProgressLine::Text(size_t done, std::optional<size_t> total, size_t failed, double seconds) {
    return ProgressText(done, total, failed, seconds);
}

void ProgressLine::Erase() {
    if (shown_) {
        std::fputs(eraseLine, stderr);
        shown_ = false;
    }
}

void ProgressLine::Draw(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!enabled_ || (!total_ && done_ <= fewPictures) || (!force && now - lastDrawn_ < progressRedrawInterval)) {
        return;
    }
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::fputs(eraseLine, stderr);
    std::fputs(Text(done_, total_, failed_, seconds).c_str(), stderr);
    std::fflush(stderr);
    shown_ = true;
    lastDrawn_ = now;
}

bool ProgressLine::Emit(const Outcome& outcome) {
    ++done_;
    failed_ += outcome.failed ? 1 : 0;
    // The line is taken off before anything is written to the terminal it shares, and put back after.
    const bool clears = shown_ && (!outcome.err.empty() || (stdoutIsTerminal_ && !outcome.out.empty()));
    if (clears) {
        Erase();
    }
    const bool written = std::fputs(outcome.out.c_str(), stdout) != EOF && std::fflush(stdout) != EOF;
    const int error = errno;
    std::fputs(outcome.err.c_str(), stderr);
    Draw(clears);
    errno = error;
    return written;
}

void ProgressLine::Finish() {
    if (enabled_) {
        Erase();
        std::fflush(stderr);
    }
}
