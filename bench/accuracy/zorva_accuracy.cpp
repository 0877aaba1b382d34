// zorva-accuracy: runs the free search over a folder of labelled pictures and prints how well it finds
// the marked axes by the rule in accuracy_rule.h: top-1 (also per class of the marked axis), top-5,
// the best F over a confidence threshold with its P and R, how well the first axis's confidence
// separates right from wrong (ROC area), how well it is calibrated, and the median search time
// (decode excluded).
//
//   zorva-accuracy [--verbose] [--candidates OUT.csv] [--kept OUT.csv] [--listed OUT.csv] FOLDER CSV
//
// CSV, either form, with a header line:
//   name,x1,y1,x2,y2,width,height               one marked axis per picture
//   name,idx,x1,y1,x2,y2,width,height,weight    every marked axis, with how many people marked it
// The picture is FOLDER/name, or FOLDER/name.jpg (then .png, .bmp) when the name has no extension.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "accuracy_rule.h"
#include "accuracy_scores.h"
#include "freesearch/candidates.h"
#include "freesearch/free_search.h"
#include "freesearch/held_picture.h"
#include "platform/decode.h"

namespace {

// CPU time of this thread in ms: on a machine shared with other work the wall-clock time also counts
// the time the search waited for a core, this does not.
double ThreadCpuMs() {
    // Seconds are scaled by 1e3 and nanoseconds by 1e-6, so 2 s and 500000000 ns read as 2500 ms;
    // only the difference between two readings is used.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// Takes the values by copy so sorting leaves the caller's vector in order; an empty list gives 0,
// and an even count averages the two middle values, so {1, 3, 5, 7} gives 4.
double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) * 0.5;
}

// Empty fields between commas are kept, so column positions stay fixed.
std::vector<std::string> SplitCommas(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ','))
        fields.push_back(field);
    // getline yields nothing for a final empty field, so "a,b," would give two fields; this adds
    // the third so a line ending in a comma still has all its columns.
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    return fields;
}

// True only when strtod consumed the whole text: "12px" fails, and "" fails through the emptiness
// test, because strtod stops at the start and end then equals the text's end.
bool ToNumber(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size();
}

// The pictures in the CSV's order, each with its marked axes in the order given.
bool ReadCsv(const std::string& path, std::vector<accuracy::Labelled>& pictures, std::string& problem) {
    std::ifstream in(path);
    if (!in) {
        problem = path + ": cannot be read";
        return false;
    }
    std::string line;
    // Counts every physical line, blank ones included, so the line number in an error is the one
    // in the file.
    int32_t number = 0;
    bool weighted = false;
    std::map<std::string, size_t> index;
    while (std::getline(in, line)) {
        ++number;
        // Drops the carriage return of CRLF files so the last field still converts.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::vector<std::string> fields = SplitCommas(line);
        // A header is recognised only on the first line and only when it starts with "name"; a
        // second column of "idx" selects the weighted form. A first line without it is read as
        // data.
        if (number == 1 && line.rfind("name", 0) == 0) {
            weighted = fields.size() >= 2 && fields[1] == "idx";
            continue;
        }
        accuracy::Marked marked;
        double x1, y1, x2, y2, weight = 1.0;
        // In the weighted form the coordinates start after the idx column and the weight sits in
        // column 8. Width and height are never read, so the plain form needs only five fields.
        const size_t first = weighted ? 2 : 1;
        const bool read = fields.size() >= first + 4 && ToNumber(fields[first], x1) && ToNumber(fields[first + 1], y1) &&
                          ToNumber(fields[first + 2], x2) && ToNumber(fields[first + 3], y2) &&
                          (!weighted || (fields.size() >= 9 && ToNumber(fields[8], weight)));
        // Any unreadable line or empty name stops the whole read, so no partial set of pictures is
        // scored.
        if (!read || fields[0].empty()) {
            problem = path + ": line " + std::to_string(number) +
                      (weighted ? " is not name,idx,x1,y1,x2,y2,width,height,weight" : " is not name,x1,y1,x2,y2,...");
            return false;
        }
        marked.segment = {x1, y1, x2, y2};
        marked.weight = weight;
        // Lines with a name already seen add an axis to that picture. Pictures keep the order of
        // their first line, and every picture gets at least one marked axis, which Dominant relies
        // on.
        const auto [at, fresh] = index.emplace(fields[0], pictures.size());
        if (fresh) pictures.push_back({fields[0], {}});
        pictures[at->second].marked.push_back(marked);
    }
    return true;
}

std::string PicturePath(const std::string& folder, const std::string& name) {
    const std::string base = folder + "/" + name;
    // A name may have dots of its own ("a.b.-c"): the name as given when that file exists.
    const size_t slash = name.rfind('/');
    // Only a dot after the last slash counts as an extension, so a dot in a folder part of the
    // name does not. With no slash the search starts at 0.
    const bool extension = name.find('.', slash == std::string::npos ? 0 : slash) != std::string::npos;
    // A dotted name is first tried as given. If that file is missing, the added extensions are
    // still tried, so "a.b" may resolve to "a.b.jpg".
    if (extension && std::ifstream(base)) return base;
    for (const char* added : {".jpg", ".png", ".bmp"}) {
        if (std::ifstream(base + added)) return base + added;
    }
    // Returns a path that did not open, so the decoder's error names it.
    return extension ? base : base + ".jpg";
}

// Quotes only text holding a comma or a quote, doubling inner quotes: a"b becomes "a""b".
std::string CsvText(const std::string& text) {
    if (text.find_first_of(",\"") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    bool verbose = false;
    std::string candidatesPath, keptPath, listedPath;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--verbose" || arg == "-v") {
            verbose = true;
        } else if (arg == "--candidates" && i + 1 < argc) {
            candidatesPath = argv[++i];
        } else if (arg == "--kept" && i + 1 < argc) {
            keptPath = argv[++i];
        } else if (arg == "--listed" && i + 1 < argc) {
            listedPath = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::puts(
                "Usage: zorva-accuracy [--verbose] [--candidates OUT.csv] [--kept OUT.csv] [--listed OUT.csv] FOLDER CSV\n"
                "Runs the free search on every picture listed in CSV, either one marked axis per picture\n"
                "(name,x1,y1,x2,y2,width,height) or every marked axis with its weight\n"
                "(name,idx,x1,y1,x2,y2,width,height,weight), and prints, by the scoring rule: top-1 against\n"
                "the most-marked axis (also for its vertical, horizontal and tilted ones), top-5, the answers\n"
                "level where the marked axis is upright, the best F over a confidence threshold of the first\n"
                "5 axes with its P and R, the ROC area of the first axis's confidence (right: it matches any\n"
                "marked axis), the calibration of that confidence in tenths, and the median search time in ms\n"
                "(wall clock, and the CPU time of the search in brackets).\n"
                "--candidates writes every candidate the search weighs, with the ranker's features and\n"
                "whether it is right, for fitting the ranker; --kept the same of the distinct axes kept;\n"
                "--listed the scored axes of every picture with their confidence and the marked axes each\n"
                "satisfies (index:weight), for scoring subsets of the pictures.");
            return 0;
        } else {
            // Unknown options are taken as positional arguments too.
            arguments.push_back(arg);
        }
    }
    if (arguments.size() != 2) {
        std::fputs("zorva-accuracy: needs FOLDER and CSV (zorva-accuracy --help)\n", stderr);
        // Exit code 2 is for usage; read, write and decode failures give 1.
        return 2;
    }
    std::vector<accuracy::Labelled> pictures;
    std::string problem;
    if (!ReadCsv(arguments[1], pictures, problem)) {
        std::fprintf(stderr, "zorva-accuracy: %s\n", problem.c_str());
        return 1;
    }
    // The fitting files: every candidate, and the kept axes.
    std::ofstream files[2];
    // Index 0 is the candidates file and index 1 the kept file. The same index later selects
    // FreeSearchCandidates' second argument (k == 0), so the order must stay paired.
    const std::string* paths[2] = {&candidatesPath, &keptPath};
    for (int32_t k = 0; k < 2; ++k) {
        if (paths[k]->empty()) continue;
        files[k].open(*paths[k]);
        if (!files[k]) {
            std::fprintf(stderr, "zorva-accuracy: %s: cannot be written\n", paths[k]->c_str());
            return 1;
        }
        files[k] << "picture,rank";
        for (const std::string& name : FreeCandidateFeatureNames())
            files[k] << "," << name;
        // These trailing column names must match the order of the values written for each
        // candidate below.
        files[k] << ",rank_value,rival_rank_value,others_rank_mean,others_rank_deviation,right_any,right_dominant\n";
    }
    std::ofstream listedFile;
    if (!listedPath.empty()) {
        listedFile.open(listedPath);
        if (!listedFile) {
            std::fprintf(stderr, "zorva-accuracy: %s: cannot be written\n", listedPath.c_str());
            return 1;
        }
        listedFile << "picture,rank,confidence,dominant,satisfied\n";
    }
    // The number of axes asked of the search. It is also the k of top-k and of the axes pooled for
    // best F, which is the "top-5" of the help text.
    constexpr int32_t listed = 5;
    int32_t failed = 0;
    std::vector<accuracy::Found> found;
    std::vector<double> times, cpuTimes;
    // pictures is not resized after this point, so the addresses kept in each Found stay valid
    // through Score.
    for (const accuracy::Labelled& picture : pictures) {
        const std::string path = PicturePath(arguments[0], picture.name);
        // Decoded as zorva-axis --search free decodes it: reduced to what the search needs.
        const Result<DecodedPicture> decoded = DecodeImageFileFor(path, {freeSearchLeastHeldSide});
        if (!decoded) {
            std::fprintf(stderr, "%s: error: %s\n", path.c_str(), decoded.Error().phrase.c_str());
            // A picture that fails to decode is left out of found, so its marked axes do not count
            // in markedAxes or any total of the report.
            ++failed;
            continue;
        }
        // Both clocks span the search and the placement only; decoding has already finished.
        const double cpuStart = ThreadCpuMs();
        const auto start = std::chrono::steady_clock::now();
        std::vector<FreeAxis> axes = FindFreeAxes(decoded->picture, listed);
        // Given both the decoded and the full sizes, so the segments compared with the CSV's
        // coordinates are in whole-picture terms.
        PlaceOnWholePicture(axes, decoded->picture.width, decoded->picture.height, decoded->fullWidth, decoded->fullHeight);
        const auto end = std::chrono::steady_clock::now();
        cpuTimes.push_back(ThreadCpuMs() - cpuStart);
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        accuracy::Found f;
        f.picture = &picture;
        for (const FreeAxis& a : axes)
            f.axes.push_back({{a.x1, a.y1, a.x2, a.y2}, a.confidence});
        found.push_back(f);
        if (listedFile) {
            for (size_t i = 0; i < f.axes.size(); ++i) {
                listedFile << CsvText(picture.name) << "," << i << "," << f.axes[i].confidence << ","
                           << accuracy::IsCorrect(f.axes[i].segment, picture.Dominant().segment) << ",";
                const char* gap = "";
                for (size_t m = 0; m < picture.marked.size(); ++m) {
                    if (!accuracy::IsCorrect(f.axes[i].segment, picture.marked[m].segment)) continue;
                    listedFile << gap << m << ":" << picture.marked[m].weight;
                    gap = " ";
                }
                listedFile << "\n";
            }
        }
        if (verbose && !axes.empty()) {
            const FreeAxis& a = axes.front();
            const accuracy::Segment& truth = picture.Dominant().segment;
            // The " tilted" tag uses IsNonVertical, which is true for any axis more than 10
            // degrees from upright, so level marked axes are tagged too. times.back() is this
            // picture's wall time.
            const bool right = accuracy::IsCorrect(f.axes.front().segment, truth);
            std::printf(
                "%-12s %s%s found (%.0f, %.0f)-(%.0f, %.0f) score %.3f confidence %.3f, true (%.0f, %.0f)-(%.0f, %.0f), %.1f "
                "ms\n",
                picture.name.c_str(), right ? "ok  " : "MISS", accuracy::IsNonVertical(truth) ? " tilted" : "       ", a.x1, a.y1,
                a.x2, a.y2, a.score, a.confidence, truth.x1, truth.y1, truth.x2, truth.y2, times.back());
        }
        // The candidates are computed by a separate call outside the timed span. Each is placed
        // the same way as the scored axes, so its right flags use the same coordinates, and rank
        // is the order they are returned in.
        for (int32_t k = 0; k < 2; ++k) {
            if (!files[k]) continue;
            int32_t rank = 0;
            for (const FreeCandidate& c : FreeSearchCandidates(decoded->picture, k == 0)) {
                std::vector<FreeAxis> placed{c.axis};
                PlaceOnWholePicture(placed, decoded->picture.width, decoded->picture.height, decoded->fullWidth,
                                    decoded->fullHeight);
                const accuracy::Segment s{placed[0].x1, placed[0].y1, placed[0].x2, placed[0].y2};
                bool any = false;
                for (const accuracy::Marked& m : picture.marked)
                    any = any || accuracy::IsCorrect(s, m.segment);
                files[k] << CsvText(picture.name) << "," << rank++;
                for (const double v : c.features)
                    files[k] << "," << v;
                files[k] << "," << c.rankValue << "," << c.rivalRankValue << "," << c.othersRankMean << ","
                         << c.othersRankDeviation << "," << any << "," << accuracy::IsCorrect(s, picture.Dominant().segment)
                         << "\n";
            }
        }
    }
    // Scored with the same k the search was asked for.
    const accuracy::Report report = accuracy::Score(found, listed);
    std::printf("correct %d/%d, non-vertical %d/%d, median %.1f ms (CPU %.1f ms)\n", report.top1, report.pictures,
                report.top1NonVertical, report.nonVertical, Median(times), Median(cpuTimes));
    std::fputs(accuracy::Describe(report).c_str(), stdout);
    // The report is printed even when some pictures could not be decoded, but the run then exits
    // with 1.
    return failed ? 1 : 0;
}
