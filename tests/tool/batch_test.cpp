// The batch machinery on its own: list entries, the in-order runner and its bound on what is in
// flight, and the progress line's text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "batch.h"

namespace {

namespace fs = std::filesystem;

fs::path ListFile(const std::string& name, const std::string& bytes) {
    const fs::path path = fs::temp_directory_path() / ("zorva-batch-" + std::to_string(getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::vector<std::string> Paths(PathSource& source) {
    std::vector<std::string> paths;
    while (std::optional<BatchEntry> entry = source.Next()) {
        paths.push_back(entry->problem ? "problem: " + entry->path + ": " + *entry->problem : entry->path);
    }
    return paths;
}

TEST(PathSource, ArgumentsThenListEntriesEmptyOnesSkipped) {
    struct Case {
        const char* name;
        std::string bytes;
        bool nul;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"lines", "b.png\nc d.jpg\n\n\ne.bmp", false, {"a", "b.png", "c d.jpg", "e.bmp"}},
        {"NUL-separated, newlines in names", std::string("b\nx.png\0c.jpg\0\0", 15), true, {"a", "b\nx.png", "c.jpg"}},
        {"empty list", "", false, {"a"}},
    };
    for (const Case& c : cases) {
        const fs::path list = ListFile("list", c.bytes);
        PathSource source({"a"}, list.string(), c.nul);
        ASSERT_FALSE(source.Open()) << c.name;
        EXPECT_EQ(source.Total(), c.expected.size()) << c.name;
        EXPECT_EQ(Paths(source), c.expected) << c.name;
        EXPECT_FALSE(source.ReadProblem()) << c.name;
        fs::remove(list);
    }
}

TEST(PathSource, AnOverlongEntryIsReportedWithoutKeepingItAndTheNextOneIsRead) {
    const fs::path list = ListFile("long", "a\n" + std::string(longestListEntry + 1, 'x') + "\nb\n");
    PathSource source({}, list.string(), false);
    ASSERT_FALSE(source.Open());
    EXPECT_EQ(Paths(source), (std::vector<std::string>{
                                 "a", "problem: " + list.string() + ", entry 2: a path longer than 4096 bytes", "b"}));
    fs::remove(list);
}

TEST(PathSource, AListThatCannotBeOpenedSaysWhyAndAPipeHasNoTotal) {
    PathSource missing({}, "/no/such/list", false);
    const std::optional<std::string> problem = missing.Open();
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("/no/such/list"), std::string::npos) << *problem;

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "p.png\nq.png\n", 12), 12);
    close(ends[1]);
    PathSource piped({}, "/dev/fd/" + std::to_string(ends[0]), false);
    ASSERT_FALSE(piped.Open());
    EXPECT_FALSE(piped.Total());
    EXPECT_EQ(Paths(piped), (std::vector<std::string>{"p.png", "q.png"}));
    close(ends[0]);
}

TEST(RunInOrder, OutcomesComeInInputOrderWithFewInFlight) {
    // 200 entries of uneven work, so later ones often finish first. Tasks made but not yet emitted
    // stand for the memory held: it must stay within a few entries per job.
    std::vector<std::string> pictures;
    for (int i = 0; i < 200; ++i) pictures.push_back(std::to_string(i));
    for (const unsigned jobs : {1u, 3u}) {
        PathSource source(pictures, std::nullopt, false);
        ASSERT_FALSE(source.Open());
        std::atomic<size_t> held{0};
        size_t mostHeld = 0;
        std::vector<std::string> emitted;
        RunInOrder(
            source, jobs,
            [&](BatchEntry entry) -> BatchTask {
                mostHeld = std::max(mostHeld, ++held);
                return [path = entry.path] {
                    std::this_thread::sleep_for(std::chrono::microseconds(200 - std::stoi(path) % 7 * 25));
                    return Outcome{path, "", false};
                };
            },
            [&](Outcome& outcome) {
                emitted.push_back(outcome.out);
                --held;
            });
        EXPECT_EQ(emitted, pictures) << jobs << " jobs";
        EXPECT_LE(mostHeld, jobs * 4 + 1) << jobs << " jobs";
    }
}

TEST(ProgressLine, SaysDoneFailedRateAndTimeLeft) {
    const struct {
        size_t done;
        std::optional<size_t> total;
        size_t failed;
        double seconds;
        const char* text;
    } cases[] = {
        {50, 200, 2, 10.0, "zorva-axis: 50 of 200 pictures, 2 failed, 5.0 pictures/s, 30 s left"},
        {10, 1000, 0, 2.0, "zorva-axis: 10 of 1000 pictures, 0 failed, 5.0 pictures/s, 3 min 18 s left"},
        {1, 100000, 0, 1.0, "zorva-axis: 1 of 100000 pictures, 0 failed, 1.0 pictures/s, 27 h 46 min left"},
        {7, std::nullopt, 1, 2.0, "zorva-axis: 7 pictures, 1 failed, 3.5 pictures/s"},
        {0, 10, 0, 0.0, "zorva-axis: 0 of 10 pictures, 0 failed, 0.0 pictures/s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgressLine::Text(c.done, c.total, c.failed, c.seconds), c.text);
    }
}

}  // namespace
