// zorva._zorva: the project's decoders, both searches, the overlay and the PNG writer, reached from
// Python. Nothing is computed here: a picture's job (decoding, search, answer, overlay) is the one of
// axisjob/axis_job.h that zorva-axis runs, an array becomes the PixelImage the decoder would have made,
// and each answer is the record zorva-axis writes, handed over field by field (its floats as a JSON
// reader reads the tool's shortest forms), or written as the tool's very line. The interpreter's lock
// is let go while a picture is decoded, converted, analysed or drawn, so threads run pictures side by
// side; every call works on values of its own.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "axisjob/axis_job.h"
#include "axisjob/axis_record.h"
#include "axisjob/memory_budget.h"
#include "axisjob/path_source.h"
#include "axisjob/picture_share.h"
#include "axisjob/progress_text.h"
#include "axisjob/score_job.h"
#include "overlay/picture_overlay.h"
#include "picture_array.h"
#include "platform/decode.h"
#include "platform/png_write.h"
#include "platform/safe_write.h"
#include "platform/stop_request.h"

namespace py = pybind11;

namespace {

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
    BudgetShare reservation;
};
Result<Share> ReserveShare(const std::string& path, Search search, int32_t decodeThreads) {
    const Budget budget = CurrentBudget();
    bool stopped = false;
    Result<BudgetShare> reserved = ReservePictureShare(path, PictureNeeds{search, 0, false, decodeThreads}, *budget.budget,
                                                       budget.setting, StopRequested, stopped);
    if (!reserved) return reserved.Error();
    return Share{budget.budget, std::move(reserved).Value()};
}

// --- errors: the job's problems as Python's exceptions, all made here ---------------------------------

// What the path of a problem named: the picture read, a PNG written, a batch's list of paths read.
enum class ProblemPlace { picture, writtenFile, batchFile };

[[noreturn]] void RaiseOsError(PyObject* type, int error, const std::string& phrase, py::handle filename) {
    py::object value = filename ? py::reinterpret_borrow<py::object>(filename) : py::none();
    PyErr_SetObject(type, py::make_tuple(error, phrase, value).ptr());
    throw py::error_already_set();
}

// A PictureError carrying the path (None for an array), the problem's kind and the tool's phrase.
[[noreturn]] void RaisePictureError(const Problem& problem, py::handle path) {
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

// The errno a writer's phrase ends in (it words a system error as "PATH: strerror"), so that ENOSPC,
// EISDIR and the rest keep their number and their OSError subclass; `fallback` where it names none.
int PhraseErrno(const Problem& problem, int fallback) {
    for (int candidate = 1; candidate < 200; ++candidate) {
        const std::string text = std::strerror(candidate);
        if (problem.phrase.ends_with(": " + text) && !text.starts_with("Unknown error")) return candidate;
    }
    return fallback;
}

// A picture that cannot be read: nothing at the path is FileNotFoundError, everything else a
// PictureError. A file that cannot be written: the system's errors are the OSError of their errno
// (OSError(errno, ...) makes its subclass), the pixels' a PictureError without a path. A batch's list that cannot be
// read: an OSError with the tool's phrase, its kind kept.
[[noreturn]] void RaiseProblem(const Problem& problem, ProblemPlace place, py::handle path = py::handle()) {
    if (place == ProblemPlace::batchFile) {
        py::object error = py::reinterpret_borrow<py::object>(PyExc_OSError)(problem.phrase);
        error.attr("kind") = ProblemKindName(problem.kind);
        PyErr_SetObject(PyExc_OSError, error.ptr());
        throw py::error_already_set();
    }
    if (place == ProblemPlace::picture) {
        if (problem.kind == ProblemKind::notFound && path) RaiseOsError(PyExc_FileNotFoundError, ENOENT, problem.phrase, path);
        RaisePictureError(problem, path);
    }
    if (problem.kind == ProblemKind::notFound) RaiseOsError(PyExc_OSError, PhraseErrno(problem, ENOENT), problem.phrase, path);
    if (problem.kind == ProblemKind::noPermission)
        RaiseOsError(PyExc_OSError, PhraseErrno(problem, EACCES), problem.phrase, path);
    if (problem.kind == ProblemKind::ioError) RaiseOsError(PyExc_OSError, PhraseErrno(problem, EIO), problem.phrase, path);
    RaisePictureError(problem, py::handle());
}

template <typename T>
T ValueOrRaised(Result<T>&& result, ProblemPlace place, py::handle path) {
    if (!result) RaiseProblem(result.Error(), place, path);
    return std::move(result).Value();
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

// Decodes the file (every pixel) or converts the array; called without the interpreter's lock.
Result<PixelImage> LoadPicture(const PictureInput& input) {
    return input.path ? DecodeImageFile(*input.path) : PixelImageFromArray(input.array);
}

// The picture held as the job holds it: a file decoded to what is needed, an array reduced by the
// same box filter the decoders apply to a picture they hold whole (so an array of a PNG's, BMP's or
// TGA's pixels gives the file's answer; a JPEG is reduced by its own DCT scaling inside the decoder,
// which no array can repeat). Called without the interpreter's lock.
Result<DecodedPicture> LoadHeld(const PictureInput& input, int32_t leastLongerSide) {
    if (input.path) return DecodeImageFileFor(*input.path, {leastLongerSide});
    Result<PixelImage> whole = PixelImageFromArray(input.array);
    if (!whole) return whole.Error();
    return HoldWholePicture(std::move(whole).Value(), leastLongerSide);
}

// --- the answers: the records zorva-axis writes -------------------------------------------------------

py::object PythonRecord(const Record& record);

// A record's value as a JSON reader reads the tool's text of it.
py::object PythonValue(const RecordValue& value) {
    switch (value.kind) {
        case RecordValue::Kind::whole:
            return py::int_(value.whole);
        case RecordValue::Kind::float32:
            return py::float_(JsonReadsFloat(value.float32));
        case RecordValue::Kind::float64:
            return py::float_(value.float64);
        case RecordValue::Kind::text:
            return py::str(JsonReadsString(value.text));
        case RecordValue::Kind::floats: {
            py::list list;
            for (const float number : value.floats)
                list.append(py::float_(JsonReadsFloat(number)));
            return list;
        }
        case RecordValue::Kind::doubles: {
            py::list list;
            for (const double number : value.doubles)
                list.append(py::float_(number));
            return list;
        }
        case RecordValue::Kind::object:
            return PythonRecord(value.records.front());
        case RecordValue::Kind::records: {
            py::list list;
            for (const Record& each : value.records)
                list.append(PythonRecord(each));
            return list;
        }
    }
    return py::none();
}

py::object PythonRecord(const Record& record) {
    py::dict object;
    for (const RecordField& field : record)
        object[field.key] = PythonValue(field.value);
    return object;
}

Search SearchNamed(const std::string& name) {
    if (name == "lines") return Search::lines;
    if (name == "free") return Search::free;
    throw py::value_error("search is 'lines' or 'free', not '" + name + "'");
}

void CheckAxisCount(Search search, int32_t count) {
    if (search == Search::free && (count < 1 || count > largestAxisCount)) {
        throw py::value_error("k is a whole number from 1 to " + std::to_string(largestAxisCount) + ", not " +
                              std::to_string(count));
    }
}

// The picture's answer, as zorva-axis finds it; called without the interpreter's lock.
// A file's share of the memory budget is held while it is decoded and searched.
Result<AxisAnswer> Answer(const PictureInput& input, Search search, int32_t count, int32_t decodeThreads = 1) {
    const int32_t least = LeastHeldSide(search, 0, false);
    if (input.path) {
        if (Result<void> usable = UsablePath(*input.path); !usable) return usable.Error();
        const Result<Share> share = ReserveShare(*input.path, search, decodeThreads);
        if (!share) return share.Error();
        Result<FileAnswer> found = AnswerForFile(*input.path, search, count, {least, decodeThreads});
        if (!found) return found.Error();
        return std::move(found->answer);
    }
    Result<DecodedPicture> held = LoadHeld(input, least);
    if (!held) return held.Error();
    return AnswerForHeld(*held, search, count);
}

// One object per axis found, best first (the lines search finds one); each names its search.
py::list Analyse(py::handle picture, const std::string& searchName, int32_t count) {
    const Search search = SearchNamed(searchName);
    CheckAxisCount(search, count);
    const PictureInput input = ReadInput(picture);
    Result<AxisAnswer> answer = Problem{};
    {
        py::gil_scoped_release unlocked;
        answer = Answer(input, search, count);
    }
    const AxisAnswer found = ValueOrRaised(std::move(answer), ProblemPlace::picture, PathOf(input));
    const size_t axes = search == Search::free ? found.analysis.freeAxes.size() : 1;
    py::list objects;
    for (size_t i = 0; i < axes; ++i)
        objects.append(PythonRecord(AnswerRecord(found, LineForm{true, false, {}}, i)));
    return objects;
}

// The line `zorva-axis --json [--search SEARCH] [--axes K]` writes for one file, its failure
// included; `searchNamed` is whether --search was given, `axesListed` whether --axes was.
// `decodeThreads` as zorva-axis gives each job (the cores divided between the jobs).
std::string JsonLineOf(const py::bytes& path, const std::string& searchName, int32_t count, bool searchNamed, bool axesListed,
                       int32_t decodeThreads) {
    const Search search = SearchNamed(searchName);
    CheckAxisCount(search, count);
    PictureInput input;
    input.path = std::string(path);
    py::gil_scoped_release unlocked;
    const Result<AxisAnswer> found = Answer(input, search, count, std::clamp(decodeThreads, 1, largestJpegParts));
    if (!found) return ErrorJsonLine(*input.path, found.Error().phrase);
    return JsonLine(*found, LineForm{searchNamed, axesListed, {}});
}

// A list of paths read exactly as zorva-axis --files-from reads it, one entry at a time.
class PathList {
public:
    PathList(const py::bytes& listPath, bool nulSeparated) : source_({}, std::string(listPath), nulSeparated) {
        if (const Result<void> opened = source_.Open(); !opened) RaiseProblem(opened.Error(), ProblemPlace::batchFile);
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

// The file `path` written whole or not at all by the safe writer zorva-axis writes its files with:
// `fill(fd)` writes into the open temporary file (or into the device or pipe the path names). An
// error raised by fill removes the file and is raised again; the writer's own problem ("OUT: No space
// left on device") is given back, None when the file was written.
py::object WriteFileSafelyFrom(const py::bytes& path, const py::function& fill) {
    std::optional<py::error_already_set> raised;
    Result<void> written;
    {
        py::gil_scoped_release unlocked;
        written = WriteFileSafely(std::string(path), ExistingFile::replace, [&](int fd) -> Result<void> {
            py::gil_scoped_acquire locked;
            try {
                fill(fd);
                return {};
            } catch (py::error_already_set& error) {
                raised = std::move(error);
                return Problem{ProblemKind::ioError, "the writer stopped"};
            }
        });
    }
    if (raised) throw std::move(*raised);
    return written ? py::none() : py::object(py::str(written.Error().phrase));
}

// --- pictures in and out ------------------------------------------------------------------------------

py::array Read(py::handle path) {
    const PictureInput input = ReadInput(path, false);
    Result<PixelImage> loaded = Problem{};
    {
        py::gil_scoped_release unlocked;
        const Result<Share> share = ReserveShare(*input.path, Search::lines, 1);
        loaded = share ? LoadPicture(input) : Result<PixelImage>(share.Error());
    }
    const PixelImage image = ValueOrRaised(std::move(loaded), ProblemPlace::picture, PathOf(input));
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
    const AxisSegment segment{FloatOfRecordNumber(x1), FloatOfRecordNumber(y1), FloatOfRecordNumber(x2), FloatOfRecordNumber(y2)};
    Result<Canvas> drawn = Problem{};
    {
        py::gil_scoped_release unlocked;
        // As zorva-axis --overlay draws, over the picture held as the search and the overlay need it.
        const Result<Share> share = input.path ? ReserveShare(*input.path, search, 1) : Result<Share>(Share{});
        const Result<DecodedPicture> held =
            share ? LoadHeld(input, LeastHeldSide(search, size, false)) : Result<DecodedPicture>(share.Error());
        if (held) {
            drawn = OverlayCanvas(*held, search, segment, size);
        } else {
            drawn = held.Error();
        }
    }
    const Canvas canvas = ValueOrRaised(std::move(drawn), ProblemPlace::picture, PathOf(input));
    const Surface& surface = BackBuffer(canvas);
    py::array_t<uint8_t> rgb({static_cast<py::ssize_t>(surface.height), static_cast<py::ssize_t>(surface.width), py::ssize_t{3}});
    uint8_t* out = rgb.mutable_data();
    {
        py::gil_scoped_release unlocked;
        SurfaceToRgb(surface, out);
    }
    return rgb;
}

// --- scoring an axis the caller has ---------------------------------------------------------------------

using AxisTuple = std::tuple<double, double, double, double, std::optional<double>>;

// The picture held as the scorer needs it and the axes scored; a picture that cannot be read is the
// picture's problem (first), an axis that gives no region the caller's (a ValueError naming it).
py::list ScoreAxes(py::handle picture, const std::vector<AxisTuple>& axes) {
    if (axes.size() > mostScoredAxes) {
        throw py::value_error("at most " + std::to_string(mostScoredAxes) + " axes are scored at once, not " +
                              std::to_string(axes.size()));
    }
    std::vector<scoring::AxisQuery> queries;
    for (const auto& [x1, y1, x2, y2, halfWidth] : axes)
        queries.push_back({x1, y1, x2, y2, halfWidth});
    const PictureInput input = ReadInput(picture);
    Result<DecodedPicture> held = Problem{};
    Result<ScoreAnswer> answer = Problem{};
    {
        py::gil_scoped_release unlocked;
        held = LoadHeld(input, scoreLeastHeldSide);
        if (held) answer = ScoreHeld(*held, queries);
    }
    if (!held) RaiseProblem(held.Error(), ProblemPlace::picture, PathOf(input));
    if (!answer) {
        if (answer.Error().kind == ProblemKind::badArgument) throw py::value_error(answer.Error().phrase);
        RaiseProblem(answer.Error(), ProblemPlace::picture, PathOf(input));
    }
    py::list scores;
    for (const ScoredAxis& s : answer->scored)
        scores.append(py::float_(s.score));
    return scores;
}

py::array SymmetryMapOf(py::handle picture, double x1, double y1, double x2, double y2, std::optional<double> halfWidth) {
    const PictureInput input = ReadInput(picture);
    Result<DecodedPicture> held = Problem{};
    Result<scoring::SymmetryMap> map = Problem{};
    {
        py::gil_scoped_release unlocked;
        held = LoadHeld(input, scoreLeastHeldSide);
        if (held) map = MapOfAxis(*held, {x1, y1, x2, y2, halfWidth});
    }
    if (!held) RaiseProblem(held.Error(), ProblemPlace::picture, PathOf(input));
    if (!map) {
        if (map.Error().kind == ProblemKind::badArgument) throw py::value_error(map.Error().phrase);
        RaiseProblem(map.Error(), ProblemPlace::picture, PathOf(input));
    }
    py::array_t<float> grid({static_cast<py::ssize_t>(map->rows), static_cast<py::ssize_t>(map->columns)});
    std::copy(map->values.begin(), map->values.end(), grid.mutable_data());
    return grid;
}

// Several axes over the picture, each as overlay() draws it (the lines search's across the whole
// picture, the free search's as its segment), labelled with its rank and its confidence where it has one.
using RankedAxisTuple = std::tuple<std::string, double, double, double, double, std::optional<double>>;
py::array OverlayRanked(py::handle picture, const std::vector<RankedAxisTuple>& axes, int32_t size) {
    if (size < 1 || size > largestOverlaySide) {
        throw py::value_error("size is a whole number from 1 to " + std::to_string(largestOverlaySide) + ", not " +
                              std::to_string(size));
    }
    bool anyLines = false;
    for (const auto& axis : axes)
        anyLines = anyLines || SearchNamed(std::get<0>(axis)) == Search::lines;
    const PictureInput input = ReadInput(picture);
    Result<Canvas> drawn = Problem{};
    {
        py::gil_scoped_release unlocked;
        const Result<DecodedPicture> held = LoadHeld(input, LeastHeldSide(anyLines ? Search::lines : Search::free, size, false));
        if (held) {
            std::vector<RankedSegment> ranked;
            for (const auto& [search, x1, y1, x2, y2, confidence] : axes) {
                const AxisSegment segment{FloatOfRecordNumber(x1), FloatOfRecordNumber(y1), FloatOfRecordNumber(x2),
                                          FloatOfRecordNumber(y2)};
                const std::optional<double> shown =
                    confidence ? std::optional<double>(FloatOfRecordNumber(*confidence)) : std::nullopt;
                ranked.push_back(
                    {search == "lines" ? AcrossPicture(segment, held->fullWidth, held->fullHeight) : segment, shown});
            }
            drawn = RankedOverlayCanvas(*held, ranked, size);
        } else {
            drawn = held.Error();
        }
    }
    const Canvas canvas = ValueOrRaised(std::move(drawn), ProblemPlace::picture, PathOf(input));
    const Surface& surface = BackBuffer(canvas);
    py::array_t<uint8_t> rgb({static_cast<py::ssize_t>(surface.height), static_cast<py::ssize_t>(surface.width), py::ssize_t{3}});
    uint8_t* out = rgb.mutable_data();
    {
        py::gil_scoped_release unlocked;
        SurfaceToRgb(surface, out);
    }
    return rgb;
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
    Result<void> written;
    {
        py::gil_scoped_release unlocked;
        Result<Surface> surface = SurfaceFromArray(view);
        written = surface ? WritePngFile(*surface, *bytes) : Result<void>(surface.Error());
    }
    if (!written) RaiseProblem(written.Error(), ProblemPlace::writtenFile, path);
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
    module.def("json_line", &JsonLineOf, py::arg("path"), py::arg("search"), py::arg("k"), py::arg("search_named"),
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
    module.def("progress_text", &ProgressText, py::arg("done"), py::arg("total"), py::arg("failed"), py::arg("seconds"),
               "progress_text(done, total, failed, seconds) -> str: zorva-axis's progress line.");
    module.def(
        "memory_size_text", [](uint64_t bytes) { return MemorySizeText(bytes); }, py::arg("bytes"),
        "memory_size_text(bytes) -> str: a size for people (3.3 GiB).");
    module.def(
        "error_line", [](const py::bytes& path, const std::string& reason) { return ErrorJsonLine(path, reason); },
        py::arg("path"), py::arg("reason"), "error_line(path, reason) -> str: zorva-axis --json's failure line.");
    py::class_<PathList>(module, "PathList", "The entries of a list of paths, read as zorva-axis --files-from reads them.")
        .def(py::init<const py::bytes&, bool>(), py::arg("list_path"), py::arg("nul_separated"))
        .def("next", &PathList::Next, "(path bytes, problem or None) for the next entry, None at the end.")
        .def("total", &PathList::Total, "How many entries, when known before the end.")
        .def("read_problem", &PathList::ReadProblem, "Why reading stopped early, if it did.");
    module.def("write_file_safely", &WriteFileSafelyFrom, py::arg("path"), py::arg("fill"),
               "write_file_safely(path, fill) -> str or None: the file written whole or not at all by fill(fd), "
               "or why not.");
    module.def("read", &Read, py::arg("path"), "read(path) -> ndarray (H, W, 4) uint8 RGBA, decoded.");
    module.def("overlay", &Overlay, py::arg("picture"), py::arg("search"), py::arg("x1"), py::arg("y1"), py::arg("x2"),
               py::arg("y2"), py::arg("size"),
               "overlay(picture, search, x1, y1, x2, y2, size) -> ndarray (H, W, 3) uint8 RGB with the axis drawn.");
    module.attr("most_scored_axes") = mostScoredAxes;
    module.def("score_axes", &ScoreAxes, py::arg("picture"), py::arg("axes"),
               "score_axes(picture, [(x1, y1, x2, y2, half_width or None), ...]) -> list[float]: each axis's score.");
    module.def("symmetry_map", &SymmetryMapOf, py::arg("picture"), py::arg("x1"), py::arg("y1"), py::arg("x2"), py::arg("y2"),
               py::arg("half_width"), "symmetry_map(picture, x1, y1, x2, y2, half_width) -> ndarray float32 (rows, columns).");
    module.def("overlay_ranked", &OverlayRanked, py::arg("picture"), py::arg("axes"), py::arg("size"),
               "overlay_ranked(picture, [(search, x1, y1, x2, y2, confidence or None), ...], size) -> ndarray (H, W, 3) "
               "uint8 RGB with every axis drawn and labelled.");
    module.def("write_png", &WritePng, py::arg("path"), py::arg("array"),
               "write_png(path, array): writes the pixels as an 8-bit RGB PNG.");
}
