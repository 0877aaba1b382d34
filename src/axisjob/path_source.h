// The pictures' paths of a batch: those named on the command line, then the entries of a list file
// (zorva-axis --files-from, zorva.dask's LIST), read one at a time so that memory stays flat however
// long the list.
#pragma once

#include <cstdint>
#include <cstdio>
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
    size_t line = 0;  // the line of a list of lines it was read from, from 1 (0: the command line's)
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

    // Entries that are whole lines of text rather than paths (zorva-axis --score-axes: a JSON object a
    // line), up to `longest` bytes, a longer one refused as `what` longer than that. Before Open.
    void TakeLines(size_t longest, std::string what);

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
    size_t longestEntry_ = longestListEntry;
    std::string entryWhat_ = "a path";
    size_t linesRead_ = 0;
    std::vector<char> buffer_;
    size_t bufferAt_ = 0;
    size_t bufferEnd_ = 0;
};
