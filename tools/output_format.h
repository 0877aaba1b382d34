// The lines zorva-axis prints for each picture: plain words or one JSON object a line, for the lines
// search and the free search, and the line of a picture that failed. Floats are written in the
// shortest form that reads back as the same value.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "base/result.h"
#include "batch.h"
#include "freesearch/free_search.h"

// Shortest decimal that reads back as the same float or double.
template <std::floating_point Number>
std::string ShortestText(Number value);

// A JSON string. Paths are bytes: anything that is not valid UTF-8 becomes U+FFFD so the line stays
// valid JSON.
std::string JsonString(const std::string& s);

// One JSON object on one line, its keys in the order they are added: {"key": value, "key": value}.
class JsonObject {
public:
    JsonObject& String(const char* key, const std::string& value) { return Json(key, JsonString(value)); }
    JsonObject& Whole(const char* key, int64_t value) { return Json(key, std::to_string(value)); }
    template <std::floating_point Value>
    JsonObject& Number(const char* key, Value value) {
        return Json(key, ShortestText(value));
    }
    JsonObject& Floats(const char* key, const std::vector<float>& values);
    // A value already written as JSON (an object, a list).
    JsonObject& Json(const char* key, const std::string& json);
    std::string Text() const { return text_ + "}"; }

private:
    std::string text_ = "{";
};

// A JSON list of values already written as JSON.
std::string JsonList(const std::vector<std::string>& items);

// What one picture's analysis gave, by either search.
struct Analysis {
    int32_t side = 0;  // the lines search's
    AxisSearchResult result;
    int32_t edgePoints = 0;
    std::vector<FreeAxis> freeAxes;  // --search free: best first, at least one
    double ms = 0.0;
};

// The lines search's line. `namesSearch`: the JSON says "search": "lines" (it was asked for).
// The plain line takes the path and the overlay as they are shown; JSON escapes its own.
std::string LinesJsonLine(const std::string& path, int32_t width, int32_t height, const Analysis& a, bool namesSearch,
                          const std::string& overlay);
std::string LinesPlainLine(const std::string& shownPath, const Analysis& a, const std::string& shownOverlay);

// The free search's line, on the whole picture's size; `listAxes` adds every axis found.
std::string FreeJsonLine(const std::string& path, int32_t fullWidth, int32_t fullHeight, const Analysis& a, bool listAxes,
                         const std::string& overlay);
std::string FreePlainLine(const std::string& shownPath, const Analysis& a, bool listAxes, const std::string& shownOverlay);

// A picture that failed: 'PATH: error: REASON' on standard error, or with JSON a line with file and
// error on standard output.
Outcome FailureOutcome(bool json, const std::string& path, const Problem& problem);
