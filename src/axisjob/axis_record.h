// What one picture's search gave, as every face of ZORVA reports it: the record's keys in their
// order, and its one writer, as a JSON object on one line (zorva-axis --json, zorva.dask) or as plain
// words (zorva-axis). The Python package hands the same fields to its callers as they are, so a key
// or a float rule is made here once. Floats of the analysis are 32-bit and written in the shortest form
// that reads back as the same float; the time is a double.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "freesearch/free_search.h"

enum class Search { lines, free };

// What one picture's analysis gave, by either search.
struct Analysis {
    int32_t side = 0;  // the lines search's
    AxisSearchResult result;
    int32_t edgePoints = 0;
    std::vector<FreeAxis> freeAxes;  // the free search: best first, at least one
    double ms = 0.0;
};

// A picture's answer: the file it came from (none for a picture handed over in memory), the size the
// record gives (the whole picture's) and the analysis.
struct AxisAnswer {
    std::optional<std::string> file;
    int32_t width = 0;
    int32_t height = 0;
    Search search = Search::lines;
    Analysis analysis;
};

// How a line says more than the answer: "search": "lines" when the search was asked for by name (the
// free search's line always names it), the list of every axis found (--axes), the overlay written.
struct LineForm {
    bool namesSearch = false;
    bool listAxes = false;
    std::string overlay;
};

// One key of a record and its value; what the value holds decides how it is written.
struct RecordField;
using Record = std::vector<RecordField>;
struct RecordValue {
    enum class Kind { whole, float32, float64, text, floats, doubles, records, object };
    // Defined below, once RecordField is complete: a value may hold records of values.
    RecordValue(int64_t value);
    RecordValue(float value);
    RecordValue(double value);
    RecordValue(std::string value);
    RecordValue(std::vector<float> values);
    RecordValue(std::vector<double> values);
    RecordValue(std::vector<Record> values);
    // One record nested as the value (a JSON object), where `records` would make a list of them.
    static RecordValue Object(Record value);

    Kind kind;
    int64_t whole = 0;
    float float32 = 0.0f;
    double float64 = 0.0;
    std::string text;
    std::vector<float> floats;
    std::vector<double> doubles;
    std::vector<Record> records;
};
struct RecordField {
    const char* key;
    RecordValue value;
};
inline RecordValue::RecordValue(int64_t value) : kind(Kind::whole), whole(value) {}
inline RecordValue::RecordValue(float value) : kind(Kind::float32), float32(value) {}
inline RecordValue::RecordValue(double value) : kind(Kind::float64), float64(value) {}
inline RecordValue::RecordValue(std::string value) : kind(Kind::text), text(std::move(value)) {}
inline RecordValue::RecordValue(std::vector<float> values) : kind(Kind::floats), floats(std::move(values)) {}
inline RecordValue::RecordValue(std::vector<double> values) : kind(Kind::doubles), doubles(std::move(values)) {}
inline RecordValue::RecordValue(std::vector<Record> values) : kind(Kind::records), records(std::move(values)) {}
inline RecordValue RecordValue::Object(Record value) {
    RecordValue made(std::vector<Record>{std::move(value)});
    made.kind = Kind::object;
    return made;
}

// The answer's record, its keys in their order ("file" first when there is a file). The free search's
// record is about its axis number `axis` (0: the best), as the Python package lists every axis.
Record AnswerRecord(const AxisAnswer& answer, const LineForm& form, size_t axis = 0);
// The record of a picture that failed: its file and the reason.
Record ErrorRecord(const std::string& file, const std::string& reason);

// The record as one JSON object, without a line end.
std::string JsonText(const Record& record);

// The answer's JSON line and its plain line (which takes the path and the overlay as they are shown),
// with their line ends; the free search's plain line is followed by one line per axis with listAxes.
std::string JsonLine(const AxisAnswer& answer, const LineForm& form);
std::string PlainLine(const AxisAnswer& answer, const std::string& shownPath, const LineForm& shownForm);
// The JSON line of a picture that failed.
std::string ErrorJsonLine(const std::string& file, const std::string& reason);

// Shortest decimal that reads back as the same float or double.
template <std::floating_point Number>
std::string ShortestText(Number value);

// A JSON string. Paths are bytes: anything that is not valid UTF-8 becomes U+FFFD so the line stays
// valid JSON.
std::string JsonString(const std::string& s);

// What a JSON reader gives back for the written values: the double nearest a float's shortest
// decimal, and a string's bytes with each that is not valid UTF-8 made U+FFFD.
double JsonReadsFloat(float value);
std::string JsonReadsString(const std::string& s);
// The 32-bit float a number read from a record stands for: its shortest decimal form read as a float
// (going through the double directly could round twice).
float FloatOfRecordNumber(double value);
