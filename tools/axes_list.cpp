// A small reader of exactly the JSON these lines hold: an object of strings, numbers, null and arrays
// of them (other keys are read and passed over, so a line may carry what its writer keeps beside).
#include "axes_list.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {

// Reader is a cursor over one line. Each read skips blanks first and returns false on anything it
// does not accept. A failed read may leave the cursor moved, so every caller gives up on the whole
// line once any read fails.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    void Space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' || text_[at_] == '\n'))
            ++at_;
    }
    bool Take(char c) {
        Space();
        if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
        return false;
    }
    bool AtEnd() {
        Space();
        return at_ == text_.size();
    }
    char Peek() {
        Space();
        return at_ < text_.size() ? text_[at_] : '\0';
    }

    // Raw control characters below 0x20 are refused inside a string, while bytes from 0x80 up are
    // copied as they stand. A line that ends before the closing quote gives false.
    bool String(std::string& out) {
        if (!Take('"')) return false;
        out.clear();
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
            } else if (!Escape(out)) {
                return false;
            }
        }
        return false;
    }

    // A JSON number (not NaN or infinity, which JSON has no words for).
    bool Number(double& out) {
        // The scan takes a loose run of digits, '.', 'e', 'E', '+' and '-', and strtod then judges
        // it. The run is refused unless strtod used all of it, the value is finite and the run
        // ends in a digit: "1e" stops strtod after "1", and "1." is used whole but ends in '.'.
        Space();
        const size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        while (at_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.' ||
                                      text_[at_] == 'e' || text_[at_] == 'E' || text_[at_] == '+' || text_[at_] == '-'))
            ++at_;
        if (at_ == start) return false;
        const std::string number(text_.substr(start, at_ - start));
        char* end = nullptr;
        errno = 0;
        out = std::strtod(number.c_str(), &end);
        return end == number.c_str() + number.size() && std::isfinite(out) &&
               std::isdigit(static_cast<unsigned char>(number.back()));
    }

    // substr stops at the end of the text, so a word cut short there compares unequal. Whatever
    // follows the word is left for the next read to check.
    bool Word(std::string_view word) {
        Space();
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    // Any value, passed over (for keys this reader does not use); nesting is bounded.
    bool Skip(int32_t depth = 0) {
        // Arrays and objects are refused once nested more than 64 deep below the skipped value,
        // which bounds the recursion on hostile input.
        if (depth > 64) return false;
        const char c = Peek();
        std::string ignored;
        double number;
        if (c == '"') return String(ignored);
        if (c == 't') return Word("true");
        if (c == 'f') return Word("false");
        if (c == 'n') return Word("null");
        if (c == '[' || c == '{') {
            const char close = c == '[' ? ']' : '}';
            Take(c);
            if (Take(close)) return true;
            // In an object, each member needs a string key and ':' before its value is skipped.
            do {
                if (c == '{' && !(String(ignored) && Take(':'))) return false;
                if (!Skip(depth + 1)) return false;
            } while (Take(','));
            return Take(close);
        }
        return Number(number);
    }

private:
    // The character after a backslash, and a \u escape's code point (a surrogate pair joined).
    bool Escape(std::string& out) {
        if (at_ >= text_.size()) return false;
        const char e = text_[at_++];
        static constexpr std::string_view named = "\"\\/bfnrt", meant = "\"\\/\b\f\n\r\t";
        if (const size_t k = named.find(e); k != std::string_view::npos) {
            out += meant[k];
            return true;
        }
        if (e != 'u') return false;
        uint32_t code = 0;
        if (!Hex(code) || (code >= 0xDC00 && code < 0xE000)) return false;
        if (code >= 0xD800 && code < 0xDC00) {
            uint32_t low = 0;
            if (!(at_ + 1 < text_.size() && text_[at_] == '\\' && text_[at_ + 1] == 'u')) return false;
            at_ += 2;
            if (!Hex(low) || low < 0xDC00 || low >= 0xE000) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        Utf8(code, out);
        return true;
    }

    // Exactly four hex digits of either case are read, and at_ moves past each one even when the
    // fourth is bad.
    bool Hex(uint32_t& code) {
        if (at_ + 4 > text_.size()) return false;
        code = 0;
        for (int32_t k = 0; k < 4; ++k) {
            const char h = text_[at_++];
            code <<= 4;
            if (h >= '0' && h <= '9')
                code |= h - '0';
            else if (h >= 'a' && h <= 'f')
                code |= h - 'a' + 10;
            else if (h >= 'A' && h <= 'F')
                code |= h - 'A' + 10;
            else
                return false;
        }
        return true;
    }
    // The code point is encoded as one to four UTF-8 bytes by range. For example, 0xE9 gives 0xC3
    // (0xC0 | 3) then 0xA9 (0x80 | 0x29). A joined surrogate pair is at most 0x10FFFF, so four
    // bytes suffice.
    static void Utf8(uint32_t code, std::string& out) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::string_view text_;
    size_t at_ = 0;
};

// Every problem this reader finds is of the malformed kind. Its phrase is reported without the
// line's number.
Problem Bad(const std::string& phrase) { return Problem{ProblemKind::malformed, phrase}; }

constexpr const char* axisShape = "an axis must be a list [x1, y1, x2, y2, half-width]";
constexpr const char* axesShape = "\"axes\" must be one list of [x1, y1, x2, y2, half-width]";

// The half-width after an axis's ends: a number, or null for none.
bool ReadHalfWidth(Reader& in, std::optional<double>& halfWidth) {
    // With null, halfWidth keeps whatever the axis already held.
    if (in.Peek() == 'n') return in.Word("null");
    double width = 0.0;
    if (!in.Number(width)) return false;
    halfWidth = width;
    return true;
}

// One axis: [x1, y1, x2, y2] or [x1, y1, x2, y2, half-width or null].
Result<scoring::AxisQuery> ReadAxis(Reader& in) {
    scoring::AxisQuery axis;
    // Pointers to the four ends let one loop read them in order, each after a comma except the
    // first.
    double* ends[4] = {&axis.x1, &axis.y1, &axis.x2, &axis.y2};
    if (!in.Take('[')) return Bad(axisShape);
    for (int32_t k = 0; k < 4; ++k) {
        if ((k > 0 && !in.Take(',')) || !in.Number(*ends[k]))
            return Bad("an axis must be four finite numbers and a half-width (a number or null)");
    }
    // A comma after the fourth number commits to a half-width, so "[1,2,3,4,]" is refused, while
    // "[1,2,3,4]" ends the axis there.
    if (in.Take(',') && !ReadHalfWidth(in, axis.halfWidth)) return Bad("an axis's half-width must be a number or null");
    if (!in.Take(']')) return Bad(axisShape);
    return axis;
}

// The list of axes, at most mostScoredAxes.
Result<void> ReadAxes(Reader& in, std::vector<scoring::AxisQuery>& axes) {
    if (!in.Take('[')) return Bad(axesShape);
    // An empty list is accepted and gives a picture with no axes.
    if (in.Take(']')) return {};
    do {
        // The count is checked before each axis is read, so exactly mostScoredAxes axes pass and
        // one more is refused.
        if (axes.size() >= mostScoredAxes) return Bad("more than " + std::to_string(mostScoredAxes) + " axes for one picture");
        Result<scoring::AxisQuery> axis = ReadAxis(in);
        if (!axis) return axis.Error();
        axes.push_back(*axis);
    } while (in.Take(','));
    if (!in.Take(']')) return Bad(axesShape);
    return {};
}

// One key's value of the line's object into `picture` (a key this reader does not use is passed over).
Result<void> ReadField(Reader& in, const std::string& key, PictureAxes& picture, bool& haveFile, bool& haveAxes) {
    if (key == "file") {
        // A second "file" key is refused, as is a second "axes" key; any other key may repeat
        // freely.
        if (haveFile || !in.String(picture.file)) return Bad("\"file\" must be one string");
        if (picture.file.empty() || picture.file.find('\0') != std::string::npos) return Bad("\"file\" must name a file");
        haveFile = true;
        return {};
    }
    if (key == "axes") {
        if (haveAxes) return Bad(axesShape);
        haveAxes = true;
        return ReadAxes(in, picture.axes);
    }
    // Any failure inside a skipped value is reported as the line not being an object.
    if (!in.Skip()) return Bad("not a JSON object");
    return {};
}

}  // namespace

Result<PictureAxes> ParseAxesLine(const std::string& line) {
    Reader in(line);
    PictureAxes picture;
    bool haveFile = false, haveAxes = false;
    if (!in.Take('{')) return Bad("not a JSON object");
    if (!in.Take('}')) {
        do {
            std::string key;
            if (!in.String(key) || !in.Take(':')) return Bad("not a JSON object");
            if (Result<void> read = ReadField(in, key, picture, haveFile, haveAxes); !read) return read.Error();
        } while (in.Take(','));
        if (!in.Take('}')) return Bad("not a JSON object");
    }
    // Only blanks may follow the closing brace. Both required keys are checked only after that, so
    // "{}" is refused as having no "file".
    if (!in.AtEnd()) return Bad("more than one JSON object on the line");
    if (!haveFile) return Bad("no \"file\"");
    if (!haveAxes) return Bad("no \"axes\"");
    return picture;
}

Result<scoring::AxisQuery> ParseAxisArgument(const std::string& text) {
    std::vector<double> values;
    size_t start = 0;
    // Looping while start <= size also reads the field after the last comma. So "1,2,3,4," yields
    // an empty fifth field, and an empty text yields one empty field; both are refused.
    while (start <= text.size()) {
        // find gives npos when no comma is left, and min turns that into the end of the text.
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string field = text.substr(start, comma - start);
        char* end = nullptr;
        const double value = std::strtod(field.c_str(), &end);
        // strtod would skip leading blanks, so a leading blank is refused here, and a trailing
        // blank fails the end check.
        if (field.empty() || end != field.c_str() + field.size() || !std::isfinite(value) ||
            std::isspace(static_cast<unsigned char>(field[0])))
            return Problem{ProblemKind::badArgument,
                           "'" + text + "' is not X1,Y1,X2,Y2 or X1,Y1,X2,Y2,HALFWIDTH (finite numbers)"};
        values.push_back(value);
        start = comma + 1;
    }
    if (values.size() != 4 && values.size() != 5)
        return Problem{ProblemKind::badArgument, "'" + text + "' is not X1,Y1,X2,Y2 or X1,Y1,X2,Y2,HALFWIDTH (finite numbers)"};
    // With four values, halfWidth stays empty.
    scoring::AxisQuery axis{values[0], values[1], values[2], values[3], {}};
    if (values.size() == 5) axis.halfWidth = values[4];
    return axis;
}
