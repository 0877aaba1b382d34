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

// The process id in the name keeps test processes from sharing a file. The bytes are written
// unchanged in binary mode, and each caller removes the file.
fs::path ListFile(const std::string& name, const std::string& bytes) {
    const fs::path path = fs::temp_directory_path() / ("zorva-batch-" + std::to_string(getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Drains the source until Next returns nothing. An entry with a problem becomes "problem: path:
// phrase", so paths and problems can be compared in one vector.
std::vector<std::string> Paths(PathSource& source) {
    std::vector<std::string> paths;
    while (std::optional<BatchEntry> entry = source.Next()) {
        paths.push_back(entry->problem ? "problem: " + entry->path + ": " + entry->problem->phrase : entry->path);
    }
    return paths;
}

// Arguments come before list entries, and Total counts both. Empty lines and empty NUL-separated
// fields are skipped. The explicit length 15 keeps the embedded NULs that would otherwise end the
// literal.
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
        ASSERT_TRUE(source.Open()) << c.name;
        EXPECT_EQ(source.Total(), c.expected.size()) << c.name;
        EXPECT_EQ(Paths(source), c.expected) << c.name;
        EXPECT_FALSE(source.ReadProblem()) << c.name;
        fs::remove(list);
    }
}

// The overlong entry is reported by its position in the list, counted from 1, and reading goes on
// to b.
TEST(PathSource, AnOverlongEntryIsReportedWithoutKeepingItAndTheNextOneIsRead) {
    const fs::path list = ListFile("long", "a\n" + std::string(longestListEntry + 1, 'x') + "\nb\n");
    PathSource source({}, list.string(), false);
    ASSERT_TRUE(source.Open());
    EXPECT_EQ(Paths(source),
              (std::vector<std::string>{"a", "problem: " + list.string() + ", entry 2: a path longer than 4096 bytes", "b"}));
    fs::remove(list);
}

// The explicit length keeps the NULs. The first entry is returned, then the NUL in entry 2 stops
// the list with a malformed ReadProblem whose phrase suggests -0.
TEST(PathSource, ALineListHoldingANulIsRefusedThereWithAHintToUseDashZero) {
    // What find -print0 writes, read as lines: once the first entry reaches the NUL, nothing more.
    const fs::path list = ListFile("nul", std::string("a.png\nb.png\0c.png\0d.png\n", 20));
    PathSource source({"x"}, list.string(), false);
    ASSERT_TRUE(source.Open());
    EXPECT_EQ(Paths(source), (std::vector<std::string>{"x", "a.png"}));
    ASSERT_TRUE(source.ReadProblem());
    const std::string& phrase = source.ReadProblem()->phrase;
    EXPECT_NE(phrase.find(list.string() + " holds a NUL byte in entry 2"), std::string::npos) << phrase;
    EXPECT_NE(phrase.find("-0"), std::string::npos) << phrase;
    EXPECT_EQ(source.ReadProblem()->kind, ProblemKind::malformed);
    fs::remove(list);
}

// In line mode the carriage return is removed and the blank CRLF line is skipped. The notice is
// only available once an entry with a carriage return has been read, and it is given only once.
TEST(PathSource, WindowsLineEndsLoseTheirCarriageReturnSaidOnce) {
    const fs::path list = ListFile("crlf", "a.png\r\nb c.png\r\n\r\nd.png\n");
    PathSource source({}, list.string(), false);
    ASSERT_TRUE(source.Open());
    EXPECT_FALSE(source.TakeNotice());
    ASSERT_EQ(source.Next()->path, "a.png");
    const std::optional<std::string> notice = source.TakeNotice();
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->find("Windows line ends"), std::string::npos) << *notice;
    EXPECT_EQ(Paths(source), (std::vector<std::string>{"b c.png", "d.png"}));
    EXPECT_FALSE(source.TakeNotice());  // once for the whole list
    EXPECT_FALSE(source.ReadProblem());

    // NUL-separated names are bytes: a carriage return in one stays.
    const fs::path nul = ListFile("nul-cr", std::string("a\r\0", 3));
    PathSource separated({}, nul.string(), true);
    ASSERT_TRUE(separated.Open());
    EXPECT_EQ(Paths(separated), (std::vector<std::string>{"a\r"}));
    EXPECT_FALSE(separated.TakeNotice());
    fs::remove(list);
    fs::remove(nul);
}

// A missing list fails Open with kind notFound and the path in the phrase. The write end is closed
// before reading, so the reader sees end of file. A pipe has no known size, so Total is empty
// while entries still arrive.
TEST(PathSource, AListThatCannotBeOpenedSaysWhyAndAPipeHasNoTotal) {
    PathSource missing({}, "/no/such/list", false);
    const Result<void> opened = missing.Open();
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.Error().phrase.find("/no/such/list"), std::string::npos) << opened.Error().phrase;
    EXPECT_EQ(opened.Error().kind, ProblemKind::notFound);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "p.png\nq.png\n", 12), 12);
    close(ends[1]);
    PathSource piped({}, "/dev/fd/" + std::to_string(ends[0]), false);
    ASSERT_TRUE(piped.Open());
    EXPECT_FALSE(piped.Total());
    EXPECT_EQ(Paths(piped), (std::vector<std::string>{"p.png", "q.png"}));
    close(ends[0]);
}

// held counts tasks made but not yet emitted. Entry i sleeps 200 - (i % 7) * 25 microseconds:
// entry 6 sleeps 50 and entry 7 sleeps 200, so later entries often finish first. The bound is 5
// tasks held for 1 job and 13 for 3.
TEST(RunInOrder, OutcomesComeInInputOrderWithFewInFlight) {
    // 200 entries of uneven work, so later ones often finish first. Tasks made but not yet emitted
    // stand for the memory held: it must stay within a few entries per job.
    std::vector<std::string> pictures;
    for (int i = 0; i < 200; ++i)
        pictures.push_back(std::to_string(i));
    for (const unsigned jobs : {1u, 3u}) {
        PathSource source(pictures, std::nullopt, false);
        ASSERT_TRUE(source.Open());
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

// The last argument is the stop test, which turns true at the tenth outcome emitted. At most 10 +
// 3 * 4 + 1 = 23 tasks may then have run.
TEST(RunInOrder, AStopEndsReadingAndEmittingWhileTheTasksRunningFinish) {
    // Stopped once ten outcomes are out (as a failed standard output stops it): no more is emitted,
    // and of the rest of a long batch only the few in flight are run.
    std::vector<std::string> pictures;
    for (int i = 0; i < 1000; ++i)
        pictures.push_back(std::to_string(i));
    PathSource source(pictures, std::nullopt, false);
    ASSERT_TRUE(source.Open());
    std::atomic<size_t> ran{0};
    size_t emitted = 0;
    std::atomic<bool> stop{false};
    RunInOrder(
        source, 3,
        [&](BatchEntry entry) -> BatchTask {
            return [&ran, path = entry.path] {
                ++ran;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                return Outcome{path, "", false};
            };
        },
        [&](Outcome&) { stop = ++emitted == 10; }, [&] { return stop.load(); });
    EXPECT_EQ(emitted, 10u);
    EXPECT_LE(ran.load(), 10u + 3 * 4 + 1);
}

// Rate is done over seconds: 50 / 10 = 5.0. Time left is what remains over the rate: 150 / 5 = 30
// s, and 990 / 5 = 198 s, shown as 3 min 18 s. 99999 s shows as 27 h 46 min with the seconds
// dropped. With no total, or no time elapsed, no time left is given.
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
