/*
 * Builds a record, an ordered list of keys and values, from one picture's answer, and writes it as
 * a JSON object or as plain words. AnswerRecord chooses the free or the lines layout; both start
 * with StartRecord's file and size keys. JsonText walks the fields, and JsonValue writes each
 * value by its kind, going back into JsonText for nested records. The plain lines are built
 * straight from the analysis, with no record in between. The remaining helpers give the shortest
 * float text and the JSON string escaping, and predict what a JSON reader gets back from both.
 */
#include "axisjob/axis_record.h"

#include <charconv>
#include <cstdio>

#include "base/utf8.h"

template <std::floating_point Number>
std::string ShortestText(Number value) {
    char buffer[64];
    // With no format or precision, to_chars writes the shortest form that parses back to the same
    // value; 64 characters is more than a float or double needs.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // The result pointer marks the end of what was written; the buffer is never NUL-terminated.
    return std::string(buffer, result.ptr);
}
// The template is defined here, so only these two instantiations can be used from other files.
template std::string ShortestText<float>(float);
template std::string ShortestText<double>(double);

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // How many input bytes this step consumed: one, or a whole multi-byte sequence.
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

double JsonReadsFloat(float value) {
    // The written decimal parsed as a double: 0.1f is written "0.1" and read as the double 0.1,
    // not as the float's exact binary value.
    const std::string text = ShortestText(value);
    double read = 0.0;
    // On a parse failure `read` keeps its starting 0.0.
    std::from_chars(text.data(), text.data() + text.size(), read);
    return read;
}

float FloatOfRecordNumber(double value) {
    const std::string text = ShortestText(value);
    float read = 0.0f;
    // The decimal goes to a float in one rounding: the double 0.1 is written "0.1" and read back
    // as 0.1f.
    std::from_chars(text.data(), text.data() + text.size(), read);
    return read;
}

std::string JsonReadsString(const std::string& s) {
    std::string text;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Quotes, backslashes and control bytes come back as they were, since a reader undoes
        // JsonString's escapes.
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
    return text;
}

namespace {

// --- the keys --------------------------------------------------------------------------------------

std::vector<float> Corners(float x1, float y1, float x2, float y2) { return {x1, y1, x2, y2}; }

// The overlay's key, when there is an overlay.
void AddOverlay(Record& record, const std::string& overlay) {
    // An empty overlay means none was written, and the key is left out.
    if (!overlay.empty()) record.push_back({"overlay", overlay});
}

Record StartRecord(const AxisAnswer& answer) {
    Record record;
    // Every record starts with file (when there is one), width, height; int64_t{} selects the
    // whole-number value, since an int32 would convert equally well to float or double.
    if (answer.file) record.push_back({"file", *answer.file});
    record.push_back({"width", int64_t{answer.width}});
    record.push_back({"height", int64_t{answer.height}});
    return record;
}

Record LinesRecord(const AxisAnswer& answer, const LineForm& form) {
    const Analysis& a = answer.analysis;
    const AxisSegment& s = a.result.axis;
    Record record = StartRecord(answer);
    // The lines record's keys run edgePoints, hits, angle, centre, axis, optional search, ms,
    // optional overlay.
    record.push_back({"edgePoints", int64_t{a.edgePoints}});
    record.push_back({"hits", int64_t{a.result.hits}});
    record.push_back({"angle", a.result.angle});
    record.push_back({"centre", std::vector<float>{a.result.centre.x, a.result.centre.y}});
    record.push_back({"axis", Corners(s.x1, s.y1, s.x2, s.y2)});
    // A string literal would need two user conversions to become a RecordValue, hence the explicit
    // std::string.
    if (form.namesSearch) record.push_back({"search", std::string("lines")});
    record.push_back({"ms", a.ms});
    AddOverlay(record, form.overlay);
    return record;
}

// One entry of the free search's list of axes.
Record FreeAxisRecord(const FreeAxis& f) {
    // Each listed axis carries only its own keys, without the record's file, size or time.
    return {{"axis", Corners(f.x1, f.y1, f.x2, f.y2)}, {"angle", f.angle}, {"score", f.score}, {"confidence", f.confidence}};
}

Record FreeRecord(const AxisAnswer& answer, const LineForm& form, size_t axis) {
    const Analysis& a = answer.analysis;
    // at() throws for an axis number past the list rather than reading outside it.
    const FreeAxis& f = a.freeAxes.at(axis);
    Record record = StartRecord(answer);
    // The free record always names its search, whatever the form asks.
    record.push_back({"search", std::string("free")});
    record.push_back({"score", f.score});
    record.push_back({"confidence", f.confidence});
    record.push_back({"angle", f.angle});
    record.push_back({"centre", std::vector<float>{f.centreX, f.centreY}});
    record.push_back({"axis", Corners(f.x1, f.y1, f.x2, f.y2)});
    if (form.listAxes) {
        std::vector<Record> axes;
        // The list holds every axis, so the one this record is about appears in it too.
        for (const FreeAxis& each : a.freeAxes)
            axes.push_back(FreeAxisRecord(each));
        record.push_back({"axes", std::move(axes)});
    }
    record.push_back({"ms", a.ms});
    AddOverlay(record, form.overlay);
    return record;
}

// --- JSON --------------------------------------------------------------------------------------------

template <typename Item, typename Write>
std::string JsonList(const std::vector<Item>& items, Write write) {
    std::string text = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        // Items are joined by comma and space: three floats give "[1, 2.5, 3]".
        if (i > 0) text += ", ";
        text += write(items[i]);
    }
    return text + "]";
}

std::string JsonValue(const RecordValue& value) {
    switch (value.kind) {
        case RecordValue::Kind::whole:
            // Whole numbers are written in plain decimal, with no exponent.
            return std::to_string(value.whole);
        case RecordValue::Kind::float32:
            return ShortestText(value.float32);
        case RecordValue::Kind::float64:
            return ShortestText(value.float64);
        case RecordValue::Kind::text:
            return JsonString(value.text);
        case RecordValue::Kind::floats:
            return JsonList(value.floats, [](float number) { return ShortestText(number); });
        case RecordValue::Kind::doubles:
            return JsonList(value.doubles, [](double number) { return ShortestText(number); });
        case RecordValue::Kind::records:
            // A list of records becomes a list of JSON objects, each written by JsonText.
            return JsonList(value.records, JsonText);
        case RecordValue::Kind::object:
            // An object value holds its one record as the only entry of `records`, as Object
            // builds it.
            return JsonText(value.records.front());
    }
    // Reached only for a kind missing from the switch; the value is written as nothing.
    return {};
}

// --- plain words -------------------------------------------------------------------------------------

std::string OverlayWords(const std::string& overlay) { return overlay.empty() ? std::string() : ", overlay " + overlay; }

std::string Milliseconds(double ms) {
    char text[32];
    // Always three decimals, rounded: 1.23456 is written "1.235".
    std::snprintf(text, sizeof text, "%.3f", ms);
    return text;
}

std::string PlainSegment(const AxisSegment& s) {
    // Written as "(x1, y1) to (x2, y2)", each coordinate in its shortest form.
    return "(" + ShortestText(s.x1) + ", " + ShortestText(s.y1) + ") to (" + ShortestText(s.x2) + ", " + ShortestText(s.y2) + ")";
}

std::string FreeAxisWords(const FreeAxis& f) {
    return PlainSegment(AxisSegment{f.x1, f.y1, f.x2, f.y2}) + ", angle " + ShortestText(f.angle) + ", score " +
           ShortestText(f.score) + ", confidence " + ShortestText(f.confidence);
}

std::string LinesPlainLine(const std::string& shownPath, const Analysis& a, const std::string& shownOverlay) {
    // The lines line gives axis, angle, hits, edge points and time, then the overlay when there is
    // one.
    return shownPath + ": axis " + PlainSegment(a.result.axis) + ", angle " + ShortestText(a.result.angle) + ", " +
           std::to_string(a.result.hits) + " hits, " + std::to_string(a.edgePoints) + " edge points, " + Milliseconds(a.ms) +
           " ms" + OverlayWords(shownOverlay) + "\n";
}

std::string FreePlainLine(const std::string& shownPath, const Analysis& a, bool listAxes, const std::string& shownOverlay) {
    // The headline shows the best axis; with listAxes it is repeated as "axis 1" in the numbered
    // list below.
    std::string text = shownPath + ": axis " + FreeAxisWords(a.freeAxes.front()) + ", " + Milliseconds(a.ms) + " ms" +
                       OverlayWords(shownOverlay) + "\n";
    if (listAxes) {
        for (size_t i = 0; i < a.freeAxes.size(); ++i) {
            // Axes are numbered from 1 in the plain list, while AnswerRecord counts them from 0.
            text += "  axis " + std::to_string(i + 1) + ": " + FreeAxisWords(a.freeAxes[i]) + "\n";
        }
    }
    return text;
}

}  // namespace

Record AnswerRecord(const AxisAnswer& answer, const LineForm& form, size_t axis) {
    // The axis number is used only for the free search; a lines record ignores it.
    return answer.search == Search::free ? FreeRecord(answer, form, axis) : LinesRecord(answer, form);
}

// A failure's record holds just file and error, with no size or time.
Record ErrorRecord(const std::string& file, const std::string& reason) { return {{"file", file}, {"error", reason}}; }

std::string JsonText(const Record& record) {
    std::string text = "{";
    for (const RecordField& field : record) {
        // A size past the opening brace means a field is already written, so every field but the
        // first is preceded by a comma; an empty record gives "{}".
        if (text.size() > 1) text += ", ";
        text += JsonString(field.key) + ": " + JsonValue(field.value);
    }
    return text + "}";
}

// The JSON line is always about the best axis.
std::string JsonLine(const AxisAnswer& answer, const LineForm& form) { return JsonText(AnswerRecord(answer, form)) + "\n"; }

std::string PlainLine(const AxisAnswer& answer, const std::string& shownPath, const LineForm& shownForm) {
    // The plain line takes the path and overlay as shown to the user, not the record's own values.
    if (answer.search == Search::free) return FreePlainLine(shownPath, answer.analysis, shownForm.listAxes, shownForm.overlay);
    return LinesPlainLine(shownPath, answer.analysis, shownForm.overlay);
}

std::string ErrorJsonLine(const std::string& file, const std::string& reason) {
    // Shares JsonText's writing, so a failure's line escapes its path as an answer's would.
    return JsonText(ErrorRecord(file, reason)) + "\n";
}
