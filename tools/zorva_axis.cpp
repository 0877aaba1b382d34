// zorva-axis: the analysis without a window, for scripts and for machines without a display.
// Decodes each picture, runs the same edge map and axis search as the window, and prints one line per
// picture; --render writes the result screen the window would show as a PNG, --overlay the whole
// picture with its axis. Pictures come from the command line and from lists (--files-from). The
// options are read in options.cpp, one picture's work is done in picture_job.cpp, its line is written
// in output_format.cpp; here the batch is run.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "axes_list.h"
#include "axisjob/memory_budget.h"
#include "batch.h"
#include "options.h"
#include "overlay/overlay_names.h"
#include "picture_job.h"
#include "platform/decode.h"
#include "platform/stop_request.h"
#include "terminal_text.h"

namespace {

// A problem of the whole run, not of one picture: said on standard error, and the run ends with
// `status`.
[[noreturn]] void EndRun(const Problem& problem, int status) {
    std::fprintf(stderr, "zorva-axis: %s\n", EscapedForTerminal(problem.phrase).c_str());
    std::exit(status);
}

// The folder for the overlays, made when missing. One that cannot be made is no usage error: the
// run fails (status 1) with the system's reason.
void MakeOverlayFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder)) {
        const std::string reason = error ? error.message() : std::string("it is not a folder");
        EndRun(Problem{error ? KindOfSystemError(error.value()) : ProblemKind::notRegularFile,
                       "cannot make the overlay folder " + folder + ": " + reason},
               1);
    }
}

// How many pictures are analysed at a time: as asked (or one per core), and no more than there are.
unsigned JobCount(const Options& options, const PathSource& source) {
    const auto cores = static_cast<unsigned>(CoreCount());
    const unsigned jobs = options.jobs ? options.jobs : cores;
    if (!source.Total()) return jobs;
    return static_cast<unsigned>(std::clamp<size_t>(*source.Total(), 1, jobs));
}

// The folder the overlays go in, with its '/', or the one overlay's path.
std::string OverlayPlace(const Options& options) {
    if (options.overlayFolder && !options.overlayPath->ends_with('/')) return *options.overlayPath + "/";
    return options.overlayPath.value_or("");
}

// The batch's state while it runs, shared by the reading thread and the jobs.
struct Run {
    const Options& options;
    PathSource source;
    MemoryBudget budget;
    PictureFiles pictures;
    ProgressLine progress;  // made again once the list is open and its total known
    OverlayNames overlayNames;
    std::string overlayPlace;
    int32_t decodeThreads = 1;  // per job: the cores divided between the jobs
    bool anyFailed = false;
    // Set once standard output has failed (by the job writing, under the runner's lock).
    std::atomic<int> outputError{0};

    explicit Run(const Options& given)
        : options(given),
          source(given.pictures, given.scoreAxesFile ? given.scoreAxesFile : given.filesFrom, given.nulSeparated),
          budget(given.memoryBudget ? given.memoryBudget : DefaultMemoryBudget()),
          progress(false, std::nullopt),
          overlayPlace(OverlayPlace(given)) {}

    // A picture's task, made on the reading thread in input order, where its overlay's name is chosen.
    BatchTask Prepare(BatchEntry entry) {
        if (std::optional<std::string> notice = source.TakeNotice()) {
            std::fprintf(stderr, "zorva-axis: %s\n", EscapedForTerminal(*notice).c_str());
        }
        Job job{std::move(entry), {}, decodeThreads, options.scoreAxes};
        if (options.scoreAxesFile && !job.entry.problem) TakeListedAxes(job);
        if (options.Scoring()) return [this, job = std::move(job)] { return ProcessScoring(options, job, budget); };
        if (options.overlayPath) {
            job.overlayPath = options.overlayFolder ? overlayPlace + overlayNames.Next(job.entry.path) : overlayPlace;
        }
        return [this, job = std::move(job)] { return ProcessPicture(options, job, budget, pictures); };
    }

    // A line of --score-axes: the picture it names and its axes, or the line's problem, named by the
    // list and the line's number.
    void TakeListedAxes(Job& job) const {
        Result<PictureAxes> listed = ParseAxesLine(job.entry.path);
        if (listed) {
            job.entry.path = std::move(listed->file);
            job.axes = std::move(listed->axes);
            return;
        }
        const std::string list = *options.scoreAxesFile == "-" ? "standard input" : *options.scoreAxesFile;
        job.entry.path = list + ", line " + std::to_string(job.entry.line);
        job.entry.problem = listed.Error();
    }

    void Emit(Outcome& outcome) {
        if (!progress.Emit(outcome)) outputError = errno != 0 ? errno : EIO;
        anyFailed = anyFailed || outcome.failed;
        outcome = Outcome{};  // release the text once printed
    }
};

// The exit status once the batch has run: 128 + the signal's number when SIGINT, SIGTERM or SIGHUP stopped
// it, 1 when standard output failed or any picture did (or the list could not be read to its end).
int EndStatus(Run& run) {
    if (const int signal = StopSignal()) {
        return 128 + signal;
    }
    if (run.outputError != 0) {
        // A reader that went away (a closed pipe) or a full device: the results are lost, so the
        // run has failed, and nothing more is analysed for nobody.
        std::fprintf(stderr, "zorva-axis: cannot write the results to standard output: %s\n", std::strerror(run.outputError));
        return 1;
    }
    if (const std::optional<Problem>& problem = run.source.ReadProblem()) {
        std::fprintf(stderr, "zorva-axis: %s\n", EscapedForTerminal(problem->phrase).c_str());
        run.anyFailed = true;
    }
    return run.anyFailed ? 1 : 0;
}

// Analyses every picture of the batch on the jobs and prints each outcome in input order, as soon as
// it and all before it are done. Gives the exit status.
int ProcessAll(const Options& options) {
    Run run(options);
    // Each line of --score-axes is a JSON object, longer than any path may be.
    if (options.scoreAxesFile) run.source.TakeLines(longestAxesLine, "a line");
    if (Result<void> opened = run.source.Open(); !opened) {
        EndRun(opened.Error(), 2);
    }
    if (options.overlayFolder) {
        MakeOverlayFolder(*options.overlayPath);
    }
    const unsigned jobs = JobCount(options, run.source);
    run.decodeThreads = std::max(1, CoreCount() / static_cast<int32_t>(jobs));
    if (options.overlayFolder) run.pictures = FilesOfPictures(options.pictures);
    run.progress = ProgressLine(!options.quiet && isatty(STDERR_FILENO) == 1, run.source.Total());
    const auto prepare = [&run](BatchEntry entry) { return run.Prepare(std::move(entry)); };
    const auto emit = [&run](Outcome& outcome) { run.Emit(outcome); };
    const auto stopping = [&run] { return StopRequested() || run.outputError != 0; };
    RunInOrder(run.source, jobs, prepare, emit, stopping);
    run.progress.Finish();
    return EndStatus(run);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    // A reader that goes away (`| head -1`) must not kill the tool in the middle of a file: the
    // write fails instead, the run stops with its reason and status 1, and no temporary file stays.
    std::signal(SIGPIPE, SIG_IGN);
    InstallStopSignals();
    ReturnLargeAllocationsToTheSystem();
    return ProcessAll(options);
}
