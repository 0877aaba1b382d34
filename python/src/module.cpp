// zorva._zorva: the project's decoders, both searches, the overlay and the PNG writer, reached from
// Python. Nothing is computed here that the tool does not compute the same way: a path is decoded by
// DecodeImageFile, an array becomes the PixelImage the decoder would have made, the lines search runs
// through AnalysePicture and the free search through FindFreeAxes, timed as zorva-axis times them,
// and each result becomes the object `zorva-axis --json` prints, its floats in the same shortest form.
// The interpreter's lock is let go while a picture is decoded, converted, analysed or drawn, so
// threads run pictures side by side; every call works on values of its own.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "app/analyse_picture.h"
#include "base/utf8.h"
#include "batch.h"
#include "freesearch/free_search.h"
#include "freesearch/held_picture.h"
#include "memory_budget.h"
#include "output_format.h"
#include "overlay/picture_overlay.h"
#include "picture_array.h"
#include "picture_share.h"
#include "platform/decode.h"
#include "platform/decode/picture_rows.h"
#include "platform/png_write.h"

namespace py = pybind11;

namespace {

// The most axes the free search is asked for at once, as `zorva-axis --axes` takes.
constexpr int32_t largestAxisCount = 16;

PyObject* pictureErrorType = nullptr;

// --- the memory budget: what the pictures this process decodes may take together, as in zorva-axis ---

struct Budget {
    std::shared_ptr<MemoryBudget> budget;  // held by every reservation's work, so a new budget waits for none
    std::string setting;                   // how the caller sets it, named when a picture is over it
};
std::mutex budgetMutex;
Budget currentBudget;

Budget CurrentBudget() {
    std::lock_guard lock(budgetMutex);
    if (!currentBudget.budget) currentBudget = {std::make_shared<MemoryBudget>(DefaultMemoryBudget()), "zorva.set_memory_budget"};
    return currentBudget;
}

// The picture's share of the budget, held while it is decoded and searched; a picture over the whole
// budget is refused by its size before anything large is taken.
struct Share {
    std::shared_ptr<MemoryBudget> budget;
    std::optional<MemoryBudget::Reservation> reservation;
};
Result<Share> ReserveShare(const std::string& path, bool freeSearch, int32_t decodeThreads) {
    const Budget budget = CurrentBudget();
    Share share{budget.budget, std::nullopt};
    Result<std::optional<MemoryBudget::Reservation>> reserved =
        ReserveAnalysisShare(path, freeSearch, decodeThreads, *budget.budget);
    if (!reserved) {
        Problem problem = reserved.Error();
        const std::string toolSetting = "(--memory-budget)";
        if (problem.phrase.ends_with(toolSetting)) {
            problem.phrase.replace(problem.phrase.size() - toolSetting.size(), toolSetting.size(), "(" + budget.setting + ")");
        }
        return problem;
    }
    share.reservation = std::move(reserved).Value();
    return share;
}

// --- errors: the tool's problems as Python's exceptions ------------------------------------------------

[[noreturn]] void RaiseOsError(PyObject* type, int error, const std::string& phrase, py::handle filename) {
    py::object value = filename ? py::reinterpret_borrow<py::object>(filename) : py::none();
    PyErr_SetObject(type, py::make_tuple(error, phrase, value).ptr());
    throw py::error_already_set();
}

// A picture that cannot be read: nothing at the path is FileNotFoundError; everything else is a
// PictureError carrying the path (None for an array), the problem's kind and the tool's phrase.
[[noreturn]] void RaisePictureProblem(const Problem& problem, py::handle path) {
    if (problem.kind == ProblemKind::notFound && path) RaiseOsError(PyExc_FileNotFoundError, ENOENT, problem.phrase, path);
    py::object pathValue = path ? py::reinterpret_borrow<py::object>(path) : py::none();
    py::object message = py::str(problem.phrase);
    if (path) {
        // The path as the file system's str (undecodable bytes kept as surrogates), then the phrase.
        py::object fsdecode = py::module_::import("os").attr("fsdecode");
        message = py::str("{}: {}").format(fsdecode(path), problem.phrase);
    }
    py::object error = py::reinterpret_borrow<py::object>(pictureErrorType)(message);
    error.attr("path") = pathValue;
    error.attr("kind") = ProblemKindName(problem.kind);
    error.attr("phrase") = problem.phrase;
    PyErr_SetObject(pictureErrorType, error.ptr());
    throw py::error_already_set();
}

// --- what the caller passed: a path or an array ---------------------------------------------------------

struct PictureInput {
    py::object original;              // as given: named in errors, and it keeps an array's bytes alive
    std::optional<std::string> path;  // the file system's bytes
    ByteArrayView array;              // reads the array's bytes where they lie
};

std::optional<std::string> PathBytes(py::handle value) {
    if (!PyUnicode_Check(value.ptr()) && !PyBytes_Check(value.ptr()) && !PyObject_HasAttrString(value.ptr(), "__fspath__")) {
        return std::nullopt;
    }
    PyObject* bytes = nullptr;
    if (PyUnicode_FSConverter(value.ptr(), &bytes) == 0) throw py::error_already_set();
    py::object owned = py::reinterpret_steal<py::object>(bytes);
    return std::string(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
}

std::string ShapeText(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t i = 0; i < array.ndim(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(array.shape(i));
    }
    return text + (array.ndim() == 1 ? ",)" : ")");
}

// The view of a uint8 array of one of the three picture shapes; anything else is the caller's
// mistake, named: TypeError for the dtype, ValueError for the shape.
ByteArrayView ArrayView(const py::array& array) {
    const py::dtype dtype = array.dtype();
    if (dtype.kind() != 'u' || dtype.itemsize() != 1) {
        throw py::type_error("a picture array must be of dtype uint8, not " + py::str(py::handle(dtype)).cast<std::string>());
    }
    const py::ssize_t dims = array.ndim();
    const bool shaped = dims == 2 || (dims == 3 && (array.shape(2) == 3 || array.shape(2) == 4));
    if (!shaped) {
        throw py::value_error("a picture array is (H, W) grey, (H, W, 3) RGB or (H, W, 4) RGBA, not of shape " +
                              ShapeText(array));
    }
    if (array.shape(0) == 0 || array.shape(1) == 0) {
        throw py::value_error("a picture array needs at least one pixel, not shape " + ShapeText(array));
    }
    ByteArrayView view;
    view.data = static_cast<const uint8_t*>(array.data());
    view.height = array.shape(0);
    view.width = array.shape(1);
    view.channels = dims == 2 ? 1 : array.shape(2);
    view.strides[0] = array.strides(0);
    view.strides[1] = array.strides(1);
    view.strides[2] = dims == 2 ? 0 : array.strides(2);
    return view;
}

PictureInput ReadInput(py::handle picture, bool arraysTaken = true) {
    PictureInput input;
    input.original = py::reinterpret_borrow<py::object>(picture);
    if ((input.path = PathBytes(picture))) return input;
    if (arraysTaken && py::isinstance<py::array>(picture)) {
        input.array = ArrayView(py::reinterpret_borrow<py::array>(picture));
        return input;
    }
    const std::string type = py::str(py::type::handle_of(picture).attr("__name__")).cast<std::string>();
    throw py::type_error((arraysTaken ? "a picture is a path or a numpy array, not " : "a picture here is a path, not ") + type);
}

// The path as given, to name in errors; none for an array.
py::handle PathOf(const PictureInput& input) { return input.path ? py::handle(input.original) : py::handle(); }

// Decodes the file or converts the array; called without the interpreter's lock.
Result<PixelImage> LoadPicture(const PictureInput& input, int32_t decodeThreads = 1) {
    return input.path ? DecodeImageFile(*input.path, decodeThreads) : PixelImageFromArray(input.array);
}

PixelImage LoadedOrRaised(Result<PixelImage>&& loaded, const PictureInput& input) {
    if (!loaded) RaisePictureProblem(loaded.Error(), PathOf(input));
    return std::move(loaded).Value();
}

// --- the results: the object zorva-axis --json prints -----------------------------------------------

// What one call found, before it becomes Python objects.
struct Found {
    std::optional<std::string> file;
    int32_t width = 0;
    int32_t height = 0;
    // The lines search's result ...
    AxisSearchResult lines;
    int32_t edgePoints = 0;
    // ... or the free search's axes, best first.
    std::vector<FreeAxis> freeAxes;
    double ms = 0.0;
};

// One value of the JSON object: what it is decides how it is written. Floats of the analysis are
// 32-bit and written as the shortest decimal that reads back as the same float; the time is a double.
struct JsonValue {
    enum class Kind { integer, float32, float64, text, floats } kind = Kind::integer;
    int64_t integer = 0;
    float float32 = 0.0f;
    double float64 = 0.0;
    std::string text;
    std::vector<float> floats;
};

JsonValue Integer(int64_t value) { return {JsonValue::Kind::integer, value, 0.0f, 0.0, {}, {}}; }
JsonValue Float32(float value) { return {JsonValue::Kind::float32, 0, value, 0.0, {}, {}}; }
JsonValue Float64(double value) { return {JsonValue::Kind::float64, 0, 0.0f, value, {}, {}}; }
JsonValue Text(std::string value) { return {JsonValue::Kind::text, 0, 0.0f, 0.0, std::move(value), {}}; }
JsonValue Floats(std::vector<float> values) { return {JsonValue::Kind::floats, 0, 0.0f, 0.0, {}, std::move(values)}; }

// The float's JSON text read back as Python reads it: the double nearest that decimal.
py::float_ JsonFloat(float value) {
    const std::string text = ShortestText(value);
    double read = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), read);
    return py::float_(read);
}

// The 32-bit float such a number stands for: its shortest decimal form is the tool's, and that
// decimal reads back as the float exactly (going through the double directly could round twice).
float FloatOfJson(double value) {
    const std::string text = ShortestText(value);
    float read = 0.0f;
    std::from_chars(text.data(), text.data() + text.size(), read);
    return read;
}

// The same string as json.loads gives it back.
py::str JsonStringValue(const std::string& s) {
    std::string text;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            text += static_cast<char>(c);
            ++i;
        } else if (const size_t n = Utf8SequenceLength(s, i)) {
            text.append(s, i, n);
            i += n;
        } else {
            text += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return py::str(text);
}

py::object PythonValue(const JsonValue& value) {
    switch (value.kind) {
        case JsonValue::Kind::integer:
            return py::int_(value.integer);
        case JsonValue::Kind::float32:
            return JsonFloat(value.float32);
        case JsonValue::Kind::float64:
            return py::float_(value.float64);
        case JsonValue::Kind::text:
            return JsonStringValue(value.text);
        case JsonValue::Kind::floats: {
            py::list list;
            for (const float f : value.floats) {
                list.append(JsonFloat(f));
            }
            return list;
        }
    }
    return py::none();
}

void AppendText(const JsonValue& value, std::string& line) {
    switch (value.kind) {
        case JsonValue::Kind::integer:
            line += std::to_string(value.integer);
            return;
        case JsonValue::Kind::float32:
            line += ShortestText(value.float32);
            return;
        case JsonValue::Kind::float64:
            line += ShortestText(value.float64);
            return;
        case JsonValue::Kind::text:
            line += JsonString(value.text);
            return;
        case JsonValue::Kind::floats:
            line += '[';
            for (size_t i = 0; i < value.floats.size(); ++i) {
                if (i > 0) line += ", ";
                line += ShortestText(value.floats[i]);
            }
            line += ']';
            return;
    }
}

// When a key is written: always, only when the search was named (the lines search's "search": the
// tool names it only when asked with --search), only with the list of axes (--axes), where the
// key's value is that list.
enum class Shown { always, searchNamed, axesListed };

// One key of the JSON object and how its value is made; the tables below are the objects in the
// tool's key order ("file" goes first when the picture is a file). A key the tool gains is one row.
struct JsonKey {
    const char* key;
    JsonValue (*value)(const Found& found, const FreeAxis& axis);
    Shown shown = Shown::always;
};

const JsonKey linesKeys[] = {
    {"width", [](const Found& f, const FreeAxis&) { return Integer(f.width); }},
    {"height", [](const Found& f, const FreeAxis&) { return Integer(f.height); }},
    {"edgePoints", [](const Found& f, const FreeAxis&) { return Integer(f.edgePoints); }},
    {"hits", [](const Found& f, const FreeAxis&) { return Integer(f.lines.hits); }},
    {"angle", [](const Found& f, const FreeAxis&) { return Float32(f.lines.angle); }},
    {"centre",
     [](const Found& f, const FreeAxis&) {
         return Floats({f.lines.centre.x, f.lines.centre.y});
     }},
    {"axis",
     [](const Found& f, const FreeAxis&) {
         const AxisSegment& s = f.lines.axis;
         return Floats({s.x1, s.y1, s.x2, s.y2});
     }},
    {"search", [](const Found&, const FreeAxis&) { return Text("lines"); }, Shown::searchNamed},
    {"ms", [](const Found& f, const FreeAxis&) { return Float64(f.ms); }},
};

const JsonKey freeKeys[] = {
    {"width", [](const Found& f, const FreeAxis&) { return Integer(f.width); }},
    {"height", [](const Found& f, const FreeAxis&) { return Integer(f.height); }},
    {"search", [](const Found&, const FreeAxis&) { return Text("free"); }},
    {"score", [](const Found&, const FreeAxis& a) { return Float32(a.score); }},
    {"confidence", [](const Found&, const FreeAxis& a) { return Float32(a.confidence); }},
    {"angle", [](const Found&, const FreeAxis& a) { return Float32(a.angle); }},
    {"centre",
     [](const Found&, const FreeAxis& a) {
         return Floats({a.centreX, a.centreY});
     }},
    {"axis",
     [](const Found&, const FreeAxis& a) {
         return Floats({a.x1, a.y1, a.x2, a.y2});
     }},
    {"axes", nullptr, Shown::axesListed},
    {"ms", [](const Found& f, const FreeAxis&) { return Float64(f.ms); }},
};

// One entry of the free search's "axes" list.
const JsonKey freeListKeys[] = {
    {"axis",
     [](const Found&, const FreeAxis& a) {
         return Floats({a.x1, a.y1, a.x2, a.y2});
     }},
    {"angle", [](const Found&, const FreeAxis& a) { return Float32(a.angle); }},
    {"score", [](const Found&, const FreeAxis& a) { return Float32(a.score); }},
    {"confidence", [](const Found&, const FreeAxis& a) { return Float32(a.confidence); }},
};

bool KeyShown(const JsonKey& key, bool searchNamed, bool axesListed) {
    return key.shown == Shown::always || (key.shown == Shown::searchNamed && searchNamed) ||
           (key.shown == Shown::axesListed && axesListed);
}

// The object as Python holds it, for one axis; the search always named, no list of axes.
template <size_t N>
py::dict JsonObject(const Found& found, const JsonKey (&keys)[N], const FreeAxis& axis) {
    py::dict object;
    if (found.file) object["file"] = JsonStringValue(*found.file);
    for (const JsonKey& key : keys) {
        if (KeyShown(key, true, false)) object[key.key] = PythonValue(key.value(found, axis));
    }
    return object;
}

template <size_t N>
void AppendObjectText(const Found& found, const JsonKey (&keys)[N], const FreeAxis& axis, bool searchNamed, bool axesListed,
                      std::string& line) {
    line += '{';
    bool first = true;
    const auto append = [&](const char* key) {
        if (!first) line += ", ";
        first = false;
        line += JsonString(key) + ": ";
    };
    if (found.file) {
        append("file");
        AppendText(Text(*found.file), line);
    }
    for (const JsonKey& key : keys) {
        if (!KeyShown(key, searchNamed, axesListed)) continue;
        append(key.key);
        if (key.value != nullptr) {
            AppendText(key.value(found, axis), line);
            continue;
        }
        line += '[';
        for (size_t i = 0; i < found.freeAxes.size(); ++i) {
            if (i > 0) line += ", ";
            AppendObjectText(Found{}, freeListKeys, found.freeAxes[i], false, false, line);
        }
        line += ']';
    }
    line += '}';
}

// The line zorva-axis --json writes for a picture that failed.
std::string ErrorLine(const std::string& path, const std::string& reason) {
    return "{\"file\": " + JsonString(path) + ", \"error\": " + JsonString(reason) + "}\n";
}

// --- the searches -------------------------------------------------------------------------------------

enum class Search { lines, free };

Search SearchNamed(const std::string& name) {
    if (name == "lines") return Search::lines;
    if (name == "free") return Search::free;
    throw py::value_error("search is 'lines' or 'free', not '" + name + "'");
}

// The window's analysis, timed as zorva-axis times it. Its only problem is a width past the
// analysis's limit, which the decoders' limits already keep out.
std::optional<Problem> AnalyseLines(const PixelImage& image, Found& found) {
    AnalysisState state;
    const auto timed = AnalysePicture(state, image, std::chrono::steady_clock::now);
    if (!timed) return timed.Error();
    found.lines = timed->search;
    found.edgePoints = timed->edgePoints;
    found.ms = std::chrono::duration<double, std::milli>(timed->end - timed->start).count();
    return std::nullopt;
}

std::optional<Problem> AnalyseFree(const PixelImage& image, int32_t count, Found& found) {
    const auto start = std::chrono::steady_clock::now();
    found.freeAxes = FindFreeAxes(image, count);
    const auto end = std::chrono::steady_clock::now();
    found.ms = std::chrono::duration<double, std::milli>(end - start).count();
    if (found.freeAxes.empty()) return Problem{ProblemKind::badArgument, "the picture has no pixels"};
    return std::nullopt;
}

void CheckAxisCount(Search search, int32_t count) {
    if (search == Search::free && (count < 1 || count > largestAxisCount)) {
        throw py::value_error("k is a whole number from 1 to " + std::to_string(largestAxisCount) + ", not " +
                              std::to_string(count));
    }
}

// The free search sees what zorva-axis --search free sees (and its overlay what --overlay draws
// from): a file decoded reduced to what the search needs, an array reduced by the same box filter the decoders apply to a picture they hold whole
// (so an array of a PNG's, BMP's or TGA's pixels gives the file's answer; a JPEG is reduced by its
// own DCT scaling inside the decoder, which no array can repeat). The axes are placed on the whole
// picture as the tool places them.
Result<DecodedPicture> LoadHeld(const PictureInput& input, int32_t leastLongerSide, int32_t decodeThreads = 1) {
    if (input.path) return DecodeImageFileFor(*input.path, {leastLongerSide, decodeThreads});
    Result<PixelImage> whole = PixelImageFromArray(input.array);
    if (!whole) return whole.Error();
    DecodedPicture held;
    held.fullWidth = whole->width;
    held.fullHeight = whole->height;
    held.reduction = BoxReduction(whole->width, whole->height, leastLongerSide);
    held.picture = held.reduction > 1 ? ReduceWholePicture(std::move(whole).Value(), held.reduction) : std::move(whole).Value();
    return held;
}

std::optional<Problem> FindFree(const PictureInput& input, int32_t count, Found& found, int32_t decodeThreads) {
    Result<DecodedPicture> held = LoadHeld(input, freeSearchLeastHeldSide, decodeThreads);
    if (!held) return held.Error();
    found.width = held->fullWidth;
    found.height = held->fullHeight;
    if (std::optional<Problem> problem = AnalyseFree(held->picture, count, found)) return problem;
    PlaceOnWholePicture(found.freeAxes, held->picture.width, held->picture.height, held->fullWidth, held->fullHeight);
    return std::nullopt;
}

// Loads the picture and runs the search; called without the interpreter's lock.
std::optional<Problem> Find(const PictureInput& input, Search search, int32_t count, Found& found, int32_t decodeThreads = 1) {
    found.file = input.path;
    Result<Share> share = Share{};
    if (input.path) share = ReserveShare(*input.path, search == Search::free, decodeThreads);
    if (!share) return share.Error();
    if (search == Search::free) return FindFree(input, count, found, decodeThreads);
    Result<PixelImage> loaded = LoadPicture(input, decodeThreads);
    if (!loaded) return loaded.Error();
    found.width = loaded->width;
    found.height = loaded->height;
    return AnalyseLines(*loaded, found);
}

py::list Analyse(py::handle picture, const std::string& searchName, int32_t count) {
    const Search search = SearchNamed(searchName);
    CheckAxisCount(search, count);
    const PictureInput input = ReadInput(picture);
    Found found;
    std::optional<Problem> problem;
    {
        py::gil_scoped_release unlocked;
        problem = Find(input, search, count, found);
    }
    if (problem) RaisePictureProblem(*problem, PathOf(input));
    py::list objects;
    if (search == Search::lines) {
        objects.append(JsonObject(found, linesKeys, FreeAxis{}));
    } else {
        for (const FreeAxis& axis : found.freeAxes) {
            objects.append(JsonObject(found, freeKeys, axis));
        }
    }
    return objects;
}

// The line `zorva-axis --json [--search SEARCH] [--axes K]` writes for one file, its failure
// included; `searchNamed` is whether --search was given, `axesListed` whether --axes was.
std::string JsonLine(const py::bytes& path, const std::string& searchName, int32_t count, bool searchNamed, bool axesListed,
                     int32_t decodeThreads) {
    const Search search = SearchNamed(searchName);
    CheckAxisCount(search, count);
    PictureInput input;
    input.path = std::string(path);
    // The system would read the name only up to the NUL: another file, reported under this name.
    if (input.path->find('\0') != std::string::npos) return ErrorLine(*input.path, "the path holds a NUL byte");
    py::gil_scoped_release unlocked;
    Found found;
    if (const std::optional<Problem> problem =
            Find(input, search, count, found, std::clamp(decodeThreads, 1, largestJpegParts))) {
        return ErrorLine(*input.path, problem->phrase);
    }
    std::string line;
    if (search == Search::lines) {
        AppendObjectText(found, linesKeys, FreeAxis{}, searchNamed, false, line);
    } else {
        AppendObjectText(found, freeKeys, found.freeAxes.front(), true, axesListed, line);
    }
    return line + "\n";
}

// A list of paths read exactly as zorva-axis --files-from reads it, one entry at a time.
class PathList {
public:
    PathList(const py::bytes& listPath, bool nulSeparated) : source_({}, std::string(listPath), nulSeparated) {
        if (const Result<void> opened = source_.Open(); !opened) {
            PyErr_SetString(PyExc_OSError, opened.Error().phrase.c_str());
            throw py::error_already_set();
        }
    }
    // (path, problem) for the next entry (problem None for a path), or None at the end of the list.
    py::object Next() {
        std::optional<BatchEntry> entry;
        {
            py::gil_scoped_release unlocked;
            entry = source_.Next();
        }
        if (!entry) return py::none();
        return py::make_tuple(py::bytes(entry->path), entry->problem ? py::object(py::str(entry->problem->phrase)) : py::none());
    }
    py::object Total() const { return source_.Total() ? py::object(py::int_(*source_.Total())) : py::none(); }
    py::object ReadProblem() const {
        return source_.ReadProblem() ? py::object(py::str(source_.ReadProblem()->phrase)) : py::none();
    }

private:
    PathSource source_;
};

// --- pictures in and out ------------------------------------------------------------------------------

py::array Read(py::handle path) {
    const PictureInput input = ReadInput(path, false);
    Result<PixelImage> loaded = Problem{};
    {
        py::gil_scoped_release unlocked;
        Result<Share> share = ReserveShare(*input.path, false, 1);
        loaded = share ? LoadPicture(input) : Result<PixelImage>(share.Error());
    }
    const PixelImage image = LoadedOrRaised(std::move(loaded), input);
    py::array_t<uint8_t> rgba({static_cast<py::ssize_t>(image.height), static_cast<py::ssize_t>(image.width), py::ssize_t{4}});
    uint8_t* out = rgba.mutable_data();
    {
        py::gil_scoped_release unlocked;
        PixelImageToRgba(image, out);
    }
    return rgba;
}

py::array Overlay(py::handle picture, const std::string& searchName, double x1, double y1, double x2, double y2, int32_t size) {
    const Search search = SearchNamed(searchName);
    if (size < 1 || size > largestOverlaySide) {
        throw py::value_error("size is a whole number from 1 to " + std::to_string(largestOverlaySide) + ", not " +
                              std::to_string(size));
    }
    const PictureInput input = ReadInput(picture);
    const AxisSegment segment{FloatOfJson(x1), FloatOfJson(y1), FloatOfJson(x2), FloatOfJson(y2)};
    Result<DecodedPicture> loaded = Problem{};
    Canvas canvas;
    {
        py::gil_scoped_release unlocked;
        // As zorva-axis --overlay draws: the lines search's axis across the whole picture, every pixel
        // decoded; the free search's segment as found, over the picture held reduced to what the
        // search and the overlay need.
        Result<Share> share = input.path ? ReserveShare(*input.path, search == Search::free, 1) : Result<Share>(Share{});
        loaded = share ? LoadHeld(input, search == Search::lines ? 0 : std::max(freeSearchLeastHeldSide, size))
                       : Result<DecodedPicture>(share.Error());
        if (loaded) {
            const PixelImage& held = loaded->picture;
            const AxisSegment drawn = search == Search::lines ? AcrossPicture(segment, held.width, held.height)
                                                              : SegmentOnHeldPicture(segment, held.width, held.height,
                                                                                     loaded->fullWidth, loaded->fullHeight);
            canvas = RenderOverlay(held, std::span(&drawn, 1), size);
        }
    }
    if (!loaded) RaisePictureProblem(loaded.Error(), PathOf(input));
    const Surface& surface = BackBuffer(canvas);
    py::array_t<uint8_t> rgb({static_cast<py::ssize_t>(surface.height), static_cast<py::ssize_t>(surface.width), py::ssize_t{3}});
    uint8_t* out = rgb.mutable_data();
    {
        py::gil_scoped_release unlocked;
        SurfaceToRgb(surface, out);
    }
    return rgb;
}

// A writer's failure as the OSError the system's own call would raise: the errno its phrase ends in
// (the writer words it as "PATH: strerror"), so ENOSPC, EISDIR and the rest keep their number and
// their OSError subclass; `fallback` where the phrase names no system error. The message stays the
// writer's phrase.
[[noreturn]] void RaiseSystemError(const Problem& problem, int fallback, py::handle path) {
    int error = fallback;
    for (int candidate = 1; candidate < 200; ++candidate) {
        const std::string text = std::strerror(candidate);
        if (problem.phrase.ends_with(": " + text) && !text.starts_with("Unknown error")) {
            error = candidate;
            break;
        }
    }
    RaiseOsError(PyExc_OSError, error, problem.phrase, path);  // OSError(errno, ...) makes the errno's subclass
}

// Every PNG this module writes goes through here.
Result<void> WritePngFile(const Surface& surface, const std::string& path) { return WriteSurfacePng(surface, path); }

void WritePng(py::handle path, py::handle array) {
    const std::optional<std::string> bytes = PathBytes(path);
    if (!bytes) {
        throw py::type_error("a PNG's path is a str, bytes or os.PathLike, not " +
                             py::str(py::type::handle_of(path).attr("__name__")).cast<std::string>());
    }
    if (!py::isinstance<py::array>(array)) {
        throw py::type_error("the pixels to write are a numpy array, not " +
                             py::str(py::type::handle_of(array).attr("__name__")).cast<std::string>());
    }
    const ByteArrayView view = ArrayView(py::reinterpret_borrow<py::array>(array));
    std::optional<Problem> problem;
    {
        py::gil_scoped_release unlocked;
        Result<Surface> surface = SurfaceFromArray(view);
        if (!surface) {
            problem = surface.Error();
        } else if (Result<void> written = WritePngFile(*surface, *bytes); !written) {
            problem = written.Error();
        }
    }
    if (!problem) return;
    switch (problem->kind) {
        case ProblemKind::notFound:
            RaiseSystemError(*problem, ENOENT, path);
        case ProblemKind::noPermission:
            RaiseSystemError(*problem, EACCES, path);
        case ProblemKind::ioError:
            RaiseSystemError(*problem, EIO, path);
        default:
            RaisePictureProblem(*problem, py::handle());
    }
}

}  // namespace

PYBIND11_MODULE(_zorva, module) {
    module.doc() = "The compiled part of the zorva package; use the functions of zorva itself.";

    pictureErrorType =
        PyErr_NewExceptionWithDoc("zorva.PictureError",
                                  "A picture that cannot be read or analysed (a ValueError).\n\n"
                                  "Attributes: path (the file, or None for an array), kind (the problem's kind: 'malformed',\n"
                                  "'unknownFormat', 'unsupported', 'overLimit', 'noPermission', 'notRegularFile', 'ioError',\n"
                                  "'outOfMemory' or 'badArgument') and phrase (the reason as zorva-axis words it).",
                                  PyExc_ValueError, nullptr);
    if (pictureErrorType == nullptr) throw py::error_already_set();
    module.attr("PictureError") = py::reinterpret_borrow<py::object>(pictureErrorType);
    module.attr("largest_axis_count") = largestAxisCount;
    module.attr("largest_overlay_side") = largestOverlaySide;
    module.attr("default_overlay_side") = defaultOverlaySide;
    module.attr("smallest_memory_budget") = smallestBudget;
    module.attr("largest_memory_budget") = largestBudget;

    module.def("analyse", &Analyse, py::arg("picture"), py::arg("search"), py::arg("k"),
               "analyse(picture, search, k) -> list[dict]: the objects zorva-axis --json prints, best first.");
    module.def("json_line", &JsonLine, py::arg("path"), py::arg("search"), py::arg("k"), py::arg("search_named"),
               py::arg("axes_listed"), py::arg("decode_threads") = 1,
               "json_line(path, search, k, search_named, axes_listed, decode_threads=1) -> str: the line zorva-axis --json\n"
               "writes; decode_threads as zorva-axis gives each job (the cores divided between the jobs).");
    module.def(
        "set_memory_budget",
        [](uint64_t bytes, const std::string& setting) {
            if (bytes < smallestBudget || bytes > largestBudget) {
                throw py::value_error("the memory budget is from " + MemorySizeText(smallestBudget) + " to " +
                                      MemorySizeText(largestBudget) + ", not " + std::to_string(bytes) + " bytes");
            }
            std::lock_guard lock(budgetMutex);
            currentBudget = {std::make_shared<MemoryBudget>(bytes), setting};
        },
        py::arg("bytes"), py::arg("setting"),
        "set_memory_budget(bytes, setting): the budget of the pictures this process decodes from now on; setting is how\n"
        "the caller sets it, named when a picture is over it.");
    module.def(
        "memory_budget", [] { return CurrentBudget().budget->Bytes(); }, "memory_budget() -> int: the budget in bytes.");
    module.def(
        "default_memory_budget", [] { return DefaultMemoryBudget(); },
        "default_memory_budget() -> int: zorva-axis's default (a quarter of the memory this process may have, at most 4 GiB).");
    module.def(
        "parse_memory_size",
        [](const std::string& text) -> py::object {
            const std::optional<uint64_t> bytes = ParseMemorySize(text);
            return bytes ? py::object(py::int_(*bytes)) : py::none();
        },
        py::arg("text"), "parse_memory_size(text) -> int or None: a size as --memory-budget takes it (512M, 4G).");
    module.def(
        "progress_text",
        [](size_t done, std::optional<size_t> total, size_t failed, double seconds) {
            return ProgressLine::Text(done, total, failed, seconds);
        },
        py::arg("done"), py::arg("total"), py::arg("failed"), py::arg("seconds"),
        "progress_text(done, total, failed, seconds) -> str: zorva-axis's progress line.");
    module.def(
        "memory_size_text", [](uint64_t bytes) { return MemorySizeText(bytes); }, py::arg("bytes"),
        "memory_size_text(bytes) -> str: a size for people (3.3 GiB).");
    module.def(
        "error_line", [](const py::bytes& path, const std::string& reason) { return ErrorLine(path, reason); }, py::arg("path"),
        py::arg("reason"), "error_line(path, reason) -> str: zorva-axis --json's failure line.");
    py::class_<PathList>(module, "PathList", "The entries of a list of paths, read as zorva-axis --files-from reads them.")
        .def(py::init<const py::bytes&, bool>(), py::arg("list_path"), py::arg("nul_separated"))
        .def("next", &PathList::Next, "(path bytes, problem or None) for the next entry, None at the end.")
        .def("total", &PathList::Total, "How many entries, when known before the end.")
        .def("read_problem", &PathList::ReadProblem, "Why reading stopped early, if it did.");
    module.def("read", &Read, py::arg("path"), "read(path) -> ndarray (H, W, 4) uint8 RGBA, decoded.");
    module.def("overlay", &Overlay, py::arg("picture"), py::arg("search"), py::arg("x1"), py::arg("y1"), py::arg("x2"),
               py::arg("y2"), py::arg("size"),
               "overlay(picture, search, x1, y1, x2, y2, size) -> ndarray (H, W, 3) uint8 RGB with the axis drawn.");
    module.def("write_png", &WritePng, py::arg("path"), py::arg("array"),
               "write_png(path, array): writes the pixels as an 8-bit RGB PNG.");
}
