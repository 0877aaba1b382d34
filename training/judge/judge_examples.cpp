// zorva-judge-examples: what the judge is trained on, as the program sees it. For every picture of a
// list it writes the free search's kept axes before the judge (with the search's own confidence) and
// any segments the list gives, each with the patch the judge would see of it and the shipped
// network's logit for that patch.
//
//   zorva-judge-examples [--side N] LIST OUT
//
// LIST has one line per segment, "PICTURE,x1,y1,x2,y2" in the whole picture's pixels, or "PICTURE"
// alone for the search's axes only; the lines of one picture come together, and the search's axes
// of each picture are written before its given segments. OUT.csv gets
// "picture,source,index,x1,y1,x2,y2,confidence,logit" per segment (source "search" or "given"),
// OUT.f32 its patch: float32, little-endian, channels x side x side, in the CSV's order. The side is the
// shipped network's unless --side gives another (for training a network of another size; the logit
// column is then empty).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "freesearch/candidates.h"
#include "freesearch/held_picture.h"
#include "judge/judge.h"
#include "platform/decode.h"

namespace {

struct Row {
    std::string picture;
    bool given = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

bool ParseRow(const std::string& line, Row& row) {
    std::vector<size_t> commas;
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == ',') commas.push_back(i);
    if (commas.empty()) {
        row.picture = line;
        return !line.empty();
    }
    if (commas.size() < 4) return false;
    const size_t first = commas[commas.size() - 4];
    row.picture = line.substr(0, first);
    row.given = true;
    std::istringstream numbers(line.substr(first + 1));
    char comma;
    return static_cast<bool>(numbers >> row.x1 >> comma >> row.y1 >> comma >> row.x2 >> comma >> row.y2) && !row.picture.empty();
}

}  // namespace

int main(int argc, char** argv) {
    int32_t side = 0;
    int first = 1;
    if (argc == 5 && std::string(argv[1]) == "--side") {
        side = std::atoi(argv[2]);
        first = 3;
        if (side < 4 || side > 256) {
            std::fputs("zorva-judge-examples: --side must be 4 to 256\n", stderr);
            return 2;
        }
    }
    if (argc - first != 2) {
        std::fputs("usage: zorva-judge-examples [--side N] LIST OUT (writes OUT.csv and OUT.f32)\n", stderr);
        return 2;
    }
    const char* listPath = argv[first];
    const char* outPath = argv[first + 1];
    const Result<judge::Network>& network = judge::ShippedNetwork();
    if (!network) {
        std::fprintf(stderr, "zorva-judge-examples: %s\n", network.Error().phrase.c_str());
        return 1;
    }
    if (side == 0) side = network->patchSide;
    const bool withLogit = side == network->patchSide;
    std::ifstream list(listPath);
    if (!list) {
        std::fprintf(stderr, "zorva-judge-examples: %s: cannot be read\n", listPath);
        return 1;
    }
    std::vector<Row> rows;
    std::string line;
    for (int32_t number = 1; std::getline(list, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        Row row;
        if (!ParseRow(line, row)) {
            std::fprintf(stderr, "zorva-judge-examples: %s: line %d is not PICTURE[,x1,y1,x2,y2]\n", listPath, number);
            return 1;
        }
        rows.push_back(row);
    }
    const std::string out = outPath;
    std::ofstream csv(out + ".csv"), patches(out + ".f32", std::ios::binary);
    if (!csv || !patches) {
        std::fprintf(stderr, "zorva-judge-examples: %s.csv or .f32: cannot be written\n", out.c_str());
        return 1;
    }
    csv << "picture,source,index,x1,y1,x2,y2,confidence,logit\n";
    csv.precision(9);
    std::vector<float> patch;
    judge::Scratch scratch;
    int32_t failed = 0;
    for (size_t start = 0; start < rows.size();) {
        size_t end = start;
        while (end < rows.size() && rows[end].picture == rows[start].picture)
            ++end;
        const std::string& path = rows[start].picture;
        const Result<DecodedPicture> decoded = DecodeImageFileFor(path, {freeSearchLeastHeldSide});
        if (!decoded) {
            std::fprintf(stderr, "%s: error: %s\n", path.c_str(), decoded.Error().phrase.c_str());
            ++failed, start = end;
            continue;
        }
        const PixelImage& held = decoded->picture;
        const double sx = static_cast<double>(decoded->fullWidth) / held.width,
                     sy = static_cast<double>(decoded->fullHeight) / held.height;
        const judge::Pyramid pyramid = judge::MakePyramid(held);
        // Held-picture segment in, whole-picture segment out.
        const auto write = [&](const char* source, size_t index, const FreeAxis& a, double confidence) {
            judge::SamplePatch(pyramid, a.x1, a.y1, a.x2, a.y2, side, patch);
            std::vector<FreeAxis> placed{a};
            PlaceOnWholePicture(placed, held.width, held.height, decoded->fullWidth, decoded->fullHeight);
            csv << path << "," << source << "," << index << "," << placed[0].x1 << "," << placed[0].y1 << "," << placed[0].x2
                << "," << placed[0].y2 << "," << confidence << ",";
            if (withLogit) csv << judge::Logit(*network, patch.data(), scratch);
            csv << "\n";
            patches.write(reinterpret_cast<const char*>(patch.data()),
                          static_cast<std::streamsize>(patch.size() * sizeof(float)));
        };
        const std::vector<FreeAxis> searched = FreeSearchUnjudged(held);
        for (size_t i = 0; i < searched.size(); ++i)
            write("search", i, searched[i], searched[i].confidence);
        for (size_t i = start; i < end; ++i) {
            if (!rows[i].given) continue;
            FreeAxis a;
            // The inverse of PlaceOnWholePicture.
            a.x1 = static_cast<float>((rows[i].x1 + 0.5) / sx - 0.5), a.y1 = static_cast<float>((rows[i].y1 + 0.5) / sy - 0.5);
            a.x2 = static_cast<float>((rows[i].x2 + 0.5) / sx - 0.5), a.y2 = static_cast<float>((rows[i].y2 + 0.5) / sy - 0.5);
            write("given", i - start, a, 0.0);
        }
        start = end;
    }
    csv.flush(), patches.flush();
    if (!csv || !patches) {
        std::fprintf(stderr, "zorva-judge-examples: %s: write failed\n", out.c_str());
        return 1;
    }
    return failed ? 1 : 0;
}
