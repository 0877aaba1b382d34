#include "axisjob/path_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/stop_request.h"

namespace {

constexpr size_t listBufferSize = size_t{1} << 16;

}  // namespace

PathSource::PathSource(std::vector<std::string> pictures, std::optional<std::string> listPath, bool nulSeparated)
    : pictures_(std::move(pictures)), listPath_(std::move(listPath)), separator_(nulSeparated ? '\0' : '\n') {}

PathSource::~PathSource() {
    if (ownsList_ && list_ != nullptr) {
        std::fclose(list_);
    }
}

Result<void> PathSource::Open() {
    if (!listPath_) {
        total_ = pictures_.size();
        return {};
    }
    if (*listPath_ == "-") {
        list_ = stdin;
    } else {
        list_ = std::fopen(listPath_->c_str(), "rb");
        if (list_ == nullptr) {
            const int error = errno;
            return Problem{KindOfSystemError(error), "cannot open the list " + *listPath_ + ": " + std::strerror(error)};
        }
        ownsList_ = true;
    }
    buffer_.resize(listBufferSize);
    if (const std::optional<size_t> counted = CountListEntries()) {
        total_ = pictures_.size() + *counted;
    }
    return {};
}

// Only a regular file can be read twice: a pipe or a terminal gives its entries once.
std::optional<size_t> PathSource::CountListEntries() {
    struct stat info {};
    if (fstat(fileno(list_), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    size_t count = 0;
    bool inEntry = false;
    for (int byte = ReadByte(); byte != EOF; byte = ReadByte()) {
        if (static_cast<char>(byte) == separator_) {
            count += inEntry ? 1 : 0;
            inEntry = false;
        } else {
            inEntry = true;
        }
    }
    count += inEntry ? 1 : 0;
    if (readError_ != 0 || lseek(fileno(list_), 0, SEEK_SET) != 0) {
        readError_ = 0;
        lseek(fileno(list_), 0, SEEK_SET);
        bufferAt_ = bufferEnd_ = 0;
        return std::nullopt;
    }
    bufferAt_ = bufferEnd_ = 0;
    return count;
}

int PathSource::ReadByte() {
    if (bufferAt_ == bufferEnd_) {
        // read(2), not fread: a pipe's paths are taken as they come, not once 64 KiB have come.
        ssize_t got = 0;
        do {
            got = read(fileno(list_), buffer_.data(), buffer_.size());
        } while (got < 0 && errno == EINTR && !StopRequested());
        bufferAt_ = 0;
        bufferEnd_ = got > 0 ? static_cast<size_t>(got) : 0;
        if (got < 0 && !StopRequested()) {
            readError_ = errno;  // a stop cuts a waiting read short: that is no problem of the list
        }
        if (got <= 0) {
            return EOF;
        }
    }
    return static_cast<unsigned char>(buffer_[bufferAt_++]);
}

std::string PathSource::ListName() const { return *listPath_ == "-" ? std::string("standard input") : *listPath_; }

std::optional<std::string> PathSource::TakeNotice() {
    std::optional<std::string> notice = std::move(notice_);
    notice_.reset();
    return notice;
}

void PathSource::TakeLines(size_t longest, std::string what) {
    longestEntry_ = longest;
    entryWhat_ = std::move(what);
}

// Reads one entry's bytes up to its separator or the end, keeping at most longestEntry_ of them
// (`tooLong` says when more came). Gives what ended it: the separator, EOF, or nulInLines.
int PathSource::ReadEntry(std::string& path, bool& tooLong) {
    int byte = ReadByte();
    for (; byte != EOF && static_cast<char>(byte) != separator_; byte = ReadByte()) {
        if (byte == '\0') return nulInLines;
        if (path.size() < longestEntry_) {
            path += static_cast<char>(byte);
        } else {
            tooLong = true;  // read on to the separator, keeping nothing more
        }
    }
    return byte;
}

// A line of a list of lines that ends in a carriage return loses it, and the list's reader is told
// so once.
void PathSource::DropCarriageReturn(std::string& path) {
    if (separator_ != '\n' || !path.ends_with('\r')) return;
    path.pop_back();
    if (!crSaid_) {
        crSaid_ = true;
        notice_ = "the list " + ListName() +
                  " has Windows line ends: the carriage return ending each line is "
                  "dropped";
    }
}

std::optional<BatchEntry> PathSource::Next() {
    if (nextPicture_ < pictures_.size()) {
        return BatchEntry{std::move(pictures_[nextPicture_++]), std::nullopt};
    }
    if (list_ == nullptr || readProblem_ || StopRequested()) {
        return std::nullopt;
    }
    for (;;) {
        std::string path;
        bool tooLong = false;
        const int end = ReadEntry(path, tooLong);
        if (end == nulInLines) {
            readProblem_ = Problem{ProblemKind::malformed,
                                   "the list " + ListName() + " holds a NUL byte in entry " + std::to_string(listEntries_ + 1) +
                                       ", so it is not a list of lines (a list of NUL-separated paths, as find "
                                       "-print0 writes, is read with -0)"};
            return std::nullopt;
        }
        if (end == EOF && (readError_ != 0 || StopRequested())) {
            if (readError_ != 0 && !readProblem_) {
                readProblem_ = Problem{KindOfSystemError(readError_),
                                       "cannot read the list " + *listPath_ + ": " + std::strerror(readError_)};
            }
            return std::nullopt;
        }
        if (end != EOF || !path.empty() || tooLong) ++linesRead_;
        DropCarriageReturn(path);
        if (!path.empty() || tooLong) return TakeEntry(std::move(path), tooLong);
        if (end == EOF) return std::nullopt;
    }
}

BatchEntry PathSource::TakeEntry(std::string path, bool tooLong) {
    ++listEntries_;
    if (!tooLong) return BatchEntry{std::move(path), std::nullopt, linesRead_};
    const std::string where = ListName() + ", entry " + std::to_string(listEntries_);
    return BatchEntry{where,
                      Problem{ProblemKind::overLimit, entryWhat_ + " longer than " + std::to_string(longestEntry_) + " bytes"},
                      linesRead_};
}
