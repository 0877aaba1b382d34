/*
 * Builds the line printed for each picture: plain words or one JSON object per line, for the lines
 * search, the free search and a failed picture. JsonObject keeps its text in `text_`, which starts
 * as "{"; String, Whole, Number and Floats all go through Json, which adds the separator and the
 * escaped key, and Text closes the brace. Numbers are written by ShortestText, so a float's text
 * reads back as the same value. JSON lines escape the path themselves through JsonString, while
 * the plain lines take paths and overlay names already escaped by their caller.
 */
#include "output_format.h"

#include <charconv>
#include <cstdio>

#include "base/utf8.h"
#include "terminal_text.h"

template <std::floating_point Number>
std::string ShortestText(Number value) {
    // to_chars with no precision gives the shortest round-trip form, which for a double is a few
    // dozen characters at most, so 64 bytes hold it.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}
// Explicit instantiations let the header's template declaration link for float and double; no
// other type has a definition.
template std::string ShortestText<float>(float);
template std::string ShortestText<double>(double);

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    // `i` moves on by `taken`, which is 1 except after a whole multibyte UTF-8 sequence.
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t taken = 1;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (const size_t n = Utf8SequenceLength(s, i)) {
            out.append(s, i, n);
            taken = n;
        } else {
            out += "\\ufffd";
        }
        i += taken;
    }
    return out + "\"";
}

JsonObject& JsonObject::Json(const char* key, const std::string& json) {
    // `text_` is just "{" until a key is added, so a size above 1 means a pair is already there
    // and needs ", " before the next.
    if (text_.size() > 1) text_ += ", ";
    text_ += JsonString(key) + ": " + json;
    return *this;
}

JsonObject& JsonObject::Floats(const char* key, const std::vector<float>& values) {
    std::vector<std::string> items;
    for (const float value : values)
        items.push_back(ShortestText(value));
    return Json(key, JsonList(items));
}

std::string JsonList(const std::vector<std::string>& items) {
    std::string text = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ", ";
        text += items[i];
    }
    return text + "]";
}

namespace {

// The overlay's key or words on an output line, when there is an overlay.
void AddOverlay(JsonObject& object, const std::string& overlay) {
    if (!overlay.empty()) object.String("overlay", overlay);
}
// An empty overlay name means there is no overlay, so nothing is added.
std::string OverlayWords(const std::string& overlay) { return overlay.empty() ? std::string() : ", overlay " + overlay; }

std::string Milliseconds(double ms) {
    char text[32];
    // Always three decimals, e.g. 12.5 ms is written as 12.500.
    std::snprintf(text, sizeof text, "%.3f", ms);
    return text;
}

std::string PlainSegment(const AxisSegment& s) {
    return "(" + ShortestText(s.x1) + ", " + ShortestText(s.y1) + ") to (" + ShortestText(s.x2) + ", " + ShortestText(s.y2) + ")";
}

std::vector<float> Corners(float x1, float y1, float x2, float y2) { return {x1, y1, x2, y2}; }

std::string FreeAxisJson(const FreeAxis& f) {
    return JsonObject()
        .Floats("axis", Corners(f.x1, f.y1, f.x2, f.y2))
        .Number("angle", f.angle)
        .Number("score", f.score)
        .Number("confidence", f.confidence)
        .Text();
}

std::string FreeAxisWords(const FreeAxis& f) {
    return PlainSegment(AxisSegment{f.x1, f.y1, f.x2, f.y2}) + ", angle " + ShortestText(f.angle) + ", score " +
           ShortestText(f.score) + ", confidence " + ShortestText(f.confidence);
}

}  // namespace

std::string LinesJsonLine(const std::string& path, int32_t width, int32_t height, const Analysis& a, bool namesSearch,
                          const std::string& overlay) {
    const AxisSegment& s = a.result.axis;
    JsonObject line;
    line.String("file", path).Whole("width", width).Whole("height", height);
    line.Whole("edgePoints", a.edgePoints).Whole("hits", a.result.hits).Number("angle", a.result.angle);
    // The axis goes out as a four-number list: first end x, y, then second end x, y.
    line.Floats("centre", {a.result.centre.x, a.result.centre.y}).Floats("axis", Corners(s.x1, s.y1, s.x2, s.y2));
    if (namesSearch) line.String("search", "lines");
    line.Number("ms", a.ms);
    AddOverlay(line, overlay);
    return line.Text() + "\n";
}

std::string LinesPlainLine(const std::string& shownPath, const Analysis& a, const std::string& shownOverlay) {
    return shownPath + ": axis " + PlainSegment(a.result.axis) + ", angle " + ShortestText(a.result.angle) + ", " +
           std::to_string(a.result.hits) + " hits, " + std::to_string(a.edgePoints) + " edge points, " + Milliseconds(a.ms) +
           " ms" + OverlayWords(shownOverlay) + "\n";
}

std::string FreeJsonLine(const std::string& path, int32_t fullWidth, int32_t fullHeight, const Analysis& a, bool listAxes,
                         const std::string& overlay) {
    // The free axes come best first, so front() is the best one; the list must hold at least one.
    const FreeAxis& f = a.freeAxes.front();
    JsonObject line;
    line.String("file", path).Whole("width", fullWidth).Whole("height", fullHeight).String("search", "free");
    line.Number("score", f.score).Number("confidence", f.confidence).Number("angle", f.angle);
    line.Floats("centre", {f.centreX, f.centreY}).Floats("axis", Corners(f.x1, f.y1, f.x2, f.y2));
    // The top-level fields repeat the best axis; `axes` then lists every axis, the best included,
    // each as its own object.
    if (listAxes) {
        std::vector<std::string> axes;
        for (const FreeAxis& axis : a.freeAxes)
            axes.push_back(FreeAxisJson(axis));
        line.Json("axes", JsonList(axes));
    }
    line.Number("ms", a.ms);
    AddOverlay(line, overlay);
    return line.Text() + "\n";
}

std::string FreePlainLine(const std::string& shownPath, const Analysis& a, bool listAxes, const std::string& shownOverlay) {
    std::string text = shownPath + ": axis " + FreeAxisWords(a.freeAxes.front()) + ", " + Milliseconds(a.ms) + " ms" +
                       OverlayWords(shownOverlay) + "\n";
    if (listAxes) {
        for (size_t i = 0; i < a.freeAxes.size(); ++i) {
            // Axes are numbered from 1 and indented under the picture's line, so the output is no
            // longer one line per picture.
            text += "  axis " + std::to_string(i + 1) + ": " + FreeAxisWords(a.freeAxes[i]) + "\n";
        }
    }
    return text;
}

Outcome FailureOutcome(bool json, const std::string& path, const Problem& problem) {
    Outcome outcome;
    outcome.failed = true;
    // With JSON the failure is an output line on standard output; without, it goes to standard
    // error with the path and the reason both escaped.
    if (json) {
        outcome.out = JsonObject().String("file", path).String("error", problem.phrase).Text() + "\n";
    } else {
        outcome.err = EscapedForTerminal(path) + ": error: " + EscapedForTerminal(problem.phrase) + "\n";
    }
    return outcome;
}
