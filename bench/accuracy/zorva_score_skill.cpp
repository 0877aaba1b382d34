// zorva-score-skill: how well the axis scorer tells a picture's marked axis from its near misses.
// For each picture, the marked axis against 12 near misses of it (shifted across by 3%, 5% and 10% of
// the picture's shorter side, both ways, and turned by 3, 5 and 10 degrees, both ways, about its
// centre), each scored on a region of the same size: as long as the marked axis (cut at the border)
// and across it as far as the picture reaches from the marked axis's centre on the nearer side. Per
// picture, the share of near misses the marked axis scores above (ties count half); skill = 2 x mean
// share - 1 (0 is chance, 1 perfect), with a 95% bootstrap interval over pictures; per kind of picture
// (paintings, photos), split into the shifts and the turns, and the median CPU time per scored axis
// once the picture is decoded.
//
//   zorva-score-skill [--verbose] [--measures] [--fixed-region] FOLDER CSV
//
// CSV as for zorva-accuracy: name,x1,y1,x2,y2,width,height (the marked axis) or
// name,idx,x1,y1,x2,y2,width,height,weight (the most-marked axis of each picture is taken). A name
// under art/ is a painting, any other a photo.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/decode.h"
#include "scoring/axis_score.h"
#include "scoring/region_measures.h"

namespace {

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

struct Marked {
    std::string name;
    double x1, y1, x2, y2, weight;
};

bool ReadCsv(const std::string& path, std::vector<Marked>& marked, std::string& problem) {
    std::ifstream in(path);
    if (!in) {
        problem = path + ": cannot be read";
        return false;
    }
    std::string line;
    bool weighted = false;
    std::map<std::string, size_t> index;
    for (int32_t number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::vector<std::string> fields;
        std::string field;
        std::istringstream split(line);
        while (std::getline(split, field, ','))
            fields.push_back(field);
        if (number == 1 && line.rfind("name", 0) == 0) {
            weighted = fields.size() >= 2 && fields[1] == "idx";
            continue;
        }
        const size_t first = weighted ? 2 : 1;
        Marked m{};
        char* end = nullptr;
        bool read = fields.size() >= (weighted ? 9u : 5u) && !fields[0].empty();
        double* values[4] = {&m.x1, &m.y1, &m.x2, &m.y2};
        for (size_t k = 0; read && k < 4; ++k) {
            *values[k] = std::strtod(fields[first + k].c_str(), &end);
            read = end != fields[first + k].c_str() && *end == '\0';
        }
        m.weight = read && weighted ? std::strtod(fields[8].c_str(), &end) : 1.0;
        if (!read) {
            problem = path + ": line " + std::to_string(number) + " is not a marked axis";
            return false;
        }
        m.name = fields[0];
        const auto [at, fresh] = index.emplace(m.name, marked.size());
        if (fresh) {
            marked.push_back(m);
        } else if (m.weight > marked[at->second].weight) {
            marked[at->second] = m;
        }
    }
    return true;
}

std::string PicturePath(const std::string& folder, const std::string& name) {
    const std::string base = folder + "/" + name;
    if (std::ifstream(base)) return base;
    for (const char* added : {".jpg", ".png", ".bmp"})
        if (std::ifstream(base + added)) return base + added;
    return base + ".jpg";
}

// The near misses: shifts across first, then turns about the centre.
constexpr double shifts[] = {0.03, 0.05, 0.10};
constexpr double turns[] = {3.0, 5.0, 10.0};
constexpr int32_t nearMisses = 12;

std::vector<scoring::AxisRegion> NearMisses(const scoring::AxisRegion& truth, double shorterSide) {
    std::vector<scoring::AxisRegion> misses;
    const double acrossX = truth.alongY, acrossY = -truth.alongX;
    for (const double share : shifts) {
        for (const double sign : {1.0, -1.0}) {
            scoring::AxisRegion r = truth;
            r.centreX += sign * share * shorterSide * acrossX;
            r.centreY += sign * share * shorterSide * acrossY;
            misses.push_back(r);
        }
    }
    const double pi = 3.14159265358979323846;
    for (const double degrees : turns) {
        for (const double sign : {1.0, -1.0}) {
            scoring::AxisRegion r = truth;
            const double c = std::cos(sign * degrees * pi / 180.0), s = std::sin(sign * degrees * pi / 180.0);
            r.alongX = truth.alongX * c - truth.alongY * s;
            r.alongY = truth.alongX * s + truth.alongY * c;
            misses.push_back(r);
        }
    }
    return misses;
}

// Shares of near misses beaten, for the shifts, the turns and all.
struct Shares {
    double shift = 0, turn = 0, all = 0;
};

Shares Beaten(double truth, const std::vector<double>& misses) {
    Shares s;
    for (int32_t k = 0; k < nearMisses; ++k) {
        const double won = truth > misses[k] ? 1.0 : truth == misses[k] ? 0.5 : 0.0;
        (k < 6 ? s.shift : s.turn) += won / 6.0;
        s.all += won / nearMisses;
    }
    return s;
}

// 2 x mean - 1 and its 95% bootstrap interval (a fixed seed: the same figures on every run).
void Skill(const std::vector<double>& shares, double& skill, double& low, double& high) {
    skill = low = high = 0.0;
    if (shares.empty()) return;
    double sum = 0.0;
    for (const double s : shares)
        sum += s;
    skill = 2.0 * sum / shares.size() - 1.0;
    std::mt19937_64 random(29);
    std::uniform_int_distribution<size_t> pick(0, shares.size() - 1);
    std::vector<double> means;
    for (int32_t round = 0; round < 2000; ++round) {
        double total = 0.0;
        for (size_t k = 0; k < shares.size(); ++k)
            total += shares[pick(random)];
        means.push_back(2.0 * total / shares.size() - 1.0);
    }
    std::sort(means.begin(), means.end());
    low = means[50];
    high = means[1949];
}

std::string SkillText(const std::vector<double>& shares) {
    double skill, low, high;
    Skill(shares, skill, low, high);
    char text[64];
    std::snprintf(text, sizeof text, "%+.3f [%+.3f, %+.3f]", skill, low, high);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    bool verbose = false, measures = false, fixedRegion = false;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--verbose" || arg == "-v") {
            verbose = true;
        } else if (arg == "--measures") {
            measures = true;
        } else if (arg == "--fixed-region") {
            fixedRegion = true;
        } else if (arg == "--help" || arg == "-h") {
            std::puts(
                "Usage: zorva-score-skill [--verbose] [--measures] [--fixed-region] FOLDER CSV\n"
                "Scores each picture's marked axis (CSV: name,x1,y1,x2,y2,width,height, or the most-marked\n"
                "of name,idx,x1,y1,x2,y2,width,height,weight) against 12 near misses of it (shifted across\n"
                "by 3, 5, 10% of the shorter side, turned 3, 5, 10 degrees, both ways) on regions of the\n"
                "same size, and prints skill = 2 x mean share of near misses beaten - 1 with its 95%\n"
                "bootstrap interval, per kind (art/: paintings, else photos), by shift and by turn, and the\n"
                "median CPU ms per scored axis after decoding. --verbose: every picture's share;\n"
                "--measures: the same skill for each measure and scale of the score alone; --fixed-region:\n"
                "every near miss mirrors the marked axis's own region (else each its own region, of the\n"
                "same size, along it).");
            return 0;
        } else {
            arguments.push_back(arg);
        }
    }
    if (arguments.size() != 2) {
        std::fputs("zorva-score-skill: needs FOLDER and CSV (zorva-score-skill --help)\n", stderr);
        return 2;
    }
    std::vector<Marked> marked;
    std::string problem;
    if (!ReadCsv(arguments[1], marked, problem)) {
        std::fprintf(stderr, "zorva-score-skill: %s\n", problem.c_str());
        return 1;
    }
    // Every way of scoring weighed: the score, then (with --measures) each measure and each scale alone.
    struct Way {
        std::string name;
        int32_t scale, measure;  // -1: all
    };
    std::vector<Way> ways = {{"score", -1, -1}};
    const char* measureNames[] = {"gradient match", "direction cells", "colour match"};
    if (measures) {
        for (int32_t k = 0; k < scoring::measureCount; ++k)
            ways.push_back({measureNames[k], -1, k});
        for (int32_t s = 0; s < scoring::scoreScales; ++s)
            ways.push_back({"scale " + std::to_string(s), s, -1});
    }
    const auto scoreBy = [](const scoring::RegionMeasures& m, const Way& way) {
        if (way.scale < 0 && way.measure < 0) return scoring::CombineMeasures(m);
        double sum = 0.0, count = 0.0;
        for (int32_t s = 0; s < scoring::scoreScales; ++s) {
            for (int32_t k = 0; k < scoring::measureCount; ++k) {
                if ((way.scale >= 0 && s != way.scale) || (way.measure >= 0 && k != way.measure) || !m.measured[s][k]) continue;
                sum += m.value[s][k];
                count += 1.0;
            }
        }
        return count > 0.0 ? sum / count : 1.0;
    };
    // shares[way][kind] for all, shifts, turns.
    std::map<std::string, std::vector<std::vector<Shares>>> byKind;
    std::vector<double> times;
    int32_t failed = 0;
    for (const Marked& m : marked) {
        const std::string path = PicturePath(arguments[0], m.name);
        const Result<DecodedPicture> decoded = DecodeImageFileFor(path, {scoring::scoreHeldSide});
        if (!decoded) {
            std::fprintf(stderr, "zorva-score-skill: %s: %s\n", path.c_str(), decoded.Error().phrase.c_str());
            ++failed;
            continue;
        }
        const Result<scoring::ScorePicture> picture =
            scoring::PrepareScorePicture(decoded->picture, decoded->fullWidth, decoded->fullHeight);
        const Result<scoring::AxisRegion> truth =
            scoring::RegionOf({m.x1, m.y1, m.x2, m.y2, {}}, decoded->fullWidth, decoded->fullHeight);
        if (!picture || !truth) {
            std::fprintf(stderr, "zorva-score-skill: %s: %s\n", path.c_str(),
                         (!picture ? picture.Error() : truth.Error()).phrase.c_str());
            ++failed;
            continue;
        }
        const double prepared = ThreadCpuMs();
        std::vector<scoring::AxisRegion> regions = {*truth};
        for (const scoring::AxisRegion& r : NearMisses(*truth, std::min(decoded->fullWidth, decoded->fullHeight)))
            regions.push_back(r);
        std::vector<scoring::RegionMeasures> measured;
        for (const scoring::AxisRegion& r : regions)
            measured.push_back(fixedRegion ? scoring::MeasureRegion(*picture, *truth, &r) : scoring::MeasureRegion(*picture, r));
        const double done = ThreadCpuMs();
        // The picture's preparation shared out over its axes, as a run of many axes on one picture pays it.
        times.push_back((done - prepared) / regions.size());
        const std::string kind = m.name.rfind("art/", 0) == 0 ? "paintings" : "photos";
        auto& rows = byKind[kind];
        rows.resize(ways.size());
        for (size_t w = 0; w < ways.size(); ++w) {
            std::vector<double> misses;
            for (int32_t k = 1; k <= nearMisses; ++k)
                misses.push_back(scoreBy(measured[k], ways[w]));
            rows[w].push_back(Beaten(scoreBy(measured[0], ways[w]), misses));
        }
        if (verbose) {
            std::printf("%s %.3f beats %.2f:", m.name.c_str(), scoreBy(measured[0], ways[0]), rows[0].back().all);
            for (int32_t k = 1; k <= nearMisses; ++k)
                std::printf(" %.3f", scoreBy(measured[k], ways[0]));
            std::printf("\n");
        }
    }
    // Per kind, and over the folder when it holds more than one kind.
    std::vector<std::pair<std::string, std::vector<std::vector<Shares>>>> groups(byKind.begin(), byKind.end());
    if (groups.size() > 1) {
        std::vector<std::vector<Shares>> all(ways.size());
        for (const auto& [kind, rows] : byKind)
            for (size_t w = 0; w < ways.size(); ++w)
                all[w].insert(all[w].end(), rows[w].begin(), rows[w].end());
        groups.insert(groups.begin(), {"all", all});
    }
    std::printf("%-10s %-16s %5s  %-28s %-28s %-28s\n", "pictures", "scored by", "n", "skill [95%]", "shifts", "turns");
    for (const auto& [kind, rows] : groups) {
        for (size_t w = 0; w < ways.size(); ++w) {
            std::vector<double> all, shift, turn;
            for (const Shares& s : rows[w])
                all.push_back(s.all), shift.push_back(s.shift), turn.push_back(s.turn);
            std::printf("%-10s %-16s %5zu  %-28s %-28s %-28s\n", kind.c_str(), ways[w].name.c_str(), all.size(),
                        SkillText(all).c_str(), SkillText(shift).c_str(), SkillText(turn).c_str());
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("ms per scored axis (CPU, after decoding): median %.3f, slowest picture %.3f; %d unreadable\n",
                times.empty() ? 0.0 : times[times.size() / 2], times.empty() ? 0.0 : times.back(), failed);
    return failed > 0 ? 1 : 0;
}
