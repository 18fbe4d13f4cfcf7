// The sketch section of model text (layout in text_sketch.h): read line by
// line into decoded objects and stored as views of the table; written back
// from the views. Reading reads each line by the position of its fields
// and ignores fields past those it knows, so newer files read too; a line
// at fault is left out with a warning and the rest of the diagram stays.
#include "model/text/text_sketch.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/store/store.h"
#include "model/store/sketch_records.h"
#include "model/text/custom_keywords.h"
#include "runtime/filenames.h"
#include "runtime/vfile.h"

namespace {

const char *const SECTION_START = "\\\\\\---///";
const char *const SECTION_END = "///---\\\\\\";
const char *const LINE_BREAK = "<<NnN>>";
const char STYLE_LETTERS[] = "BIUSVD";
// Sized picture blocks hold less than 16 MiB, their size word included.
constexpr size_t SIZED_PICTURE_MAX = (16u << 20) - 4;
// A damaged file should not fill memory with notes: past this many the
// rest are summed up in one.
constexpr size_t MAX_WARNINGS = 1000;

// Own-attribute bits of a word's format byte and an arrow's style byte.
constexpr uint8_t OWN_LINE = 0x01, OWN_TEXT_COLOUR = 0x02, OWN_FILL = 0x04, OWN_SIZE = 0x08, OWN_STYLE = 0x10,
                  OWN_FACE = 0x20;
constexpr uint8_t OWN_FONT = OWN_TEXT_COLOUR | OWN_SIZE | OWN_STYLE | OWN_FACE;

struct Field {
    size_t pos;        // where the field starts in the source
    std::string raw;   // as written (quotes and escapes kept)
};

// A fault of one line: the line is left out.
struct Line_fault {
    size_t pos;
    std::string message;
};

// A quoted field without its quotes, its escapes resolved; any other as
// written.
std::string unquoted(const std::string &raw) {
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return raw;
    std::string out;
    for (size_t i = 1; i + 1 < raw.size(); i++) {
        char c = raw[i];
        if (c == '\\' && i + 2 < raw.size()) {
            char n = raw[++i];
            out += n == 'n' ? '\n' : n;
            continue;
        }
        out += c;
    }
    return out;
}

bool all_digits(const std::string &t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ------------------------------------------------------------ reading

struct Sketch_reader {
    Reader_context &cx;
    size_t p;
    size_t noted = 0;                   // warnings made
    size_t counted_to = 0, counted_lines = 1;  // line numbers, counted once

    // The section is read from the text as written: the joining of lines
    // that end in a backslash does not apply here (the end line ends in
    // one). Positions are those of the original text.
    const char *s() const { return cx.src.orig ? cx.src.orig : cx.src.text; }
    size_t size() const { return cx.src.orig ? cx.src.orig_size : cx.src.size; }
    size_t to_orig(size_t j) const {
        size_t removed = 0;
        for (const auto &c : cx.src.cuts) {
            if (c.first > j) break;
            removed = c.second;
        }
        return j + removed;
    }

    void warn(size_t o, const std::string &message) {
        if (!cx.warnings) return;
        if (++noted > MAX_WARNINGS) {
            if (noted == MAX_WARNINGS + 1)
                cx.warnings->push_back(Model_text_error{0, 0, "more faults in the diagram are not listed"});
            return;
        }
        if (o > size()) o = size();
        if (o < counted_to) counted_to = 0, counted_lines = 1;
        for (; counted_to < o; counted_to++)
            if (s()[counted_to] == '\n') counted_lines++;
        size_t start = o;
        while (start > 0 && s()[start - 1] != '\n') start--;
        int column = 1;
        for (size_t i = start; i < o; i++)
            if (((unsigned char)s()[i] & 0xC0) != 0x80) column++;
        Model_text_error w{(int)counted_lines, column, {0}};
        snprintf(w.message, sizeof w.message, "%s", message.c_str());
        cx.warnings->push_back(w);
    }

    size_t line_end(size_t q) const {
        while (q < size() && s()[q] != '\n') q++;
        return q;
    }
    // The line without its carriage return.
    size_t trimmed_end(size_t b, size_t e) const { return e > b && s()[e - 1] == '\r' ? e - 1 : e; }
    bool line_is(size_t b, size_t e, const char *text) const {
        size_t n = strlen(text);
        return e - b >= n && memcmp(s() + b, text, n) == 0;
    }

    // Splits at commas outside double quotes and parentheses.
    std::vector<Field> split(size_t b, size_t e) const {
        std::vector<Field> out;
        Field f{b, ""};
        bool quoted = false;
        int depth = 0;
        for (size_t q = b; q < e; q++) {
            char c = s()[q];
            if (quoted) {
                f.raw += c;
                if (c == '\\' && q + 1 < e)
                    f.raw += s()[++q];
                else if (c == '"')
                    quoted = false;
                continue;
            }
            if (c == '"') quoted = true;
            if (c == '(') depth++;
            if (c == ')' && depth > 0) depth--;
            if (c == ',' && depth == 0) {
                out.push_back(f);
                f = Field{q + 1, ""};
                continue;
            }
            f.raw += c;
        }
        out.push_back(f);
        return out;
    }

    static long number(const Field &f, long low, long high) { return number_at(f.pos, f.raw, low, high); }
    static long number_at(size_t pos, const std::string &t, long low, long high) {
        char *end = nullptr;
        errno = 0;
        long v = strtol(t.c_str(), &end, 10);
        if (t.empty() || *end || errno) throw Line_fault{pos, "expected a whole number"};
        if (v < low || v > high)
            throw Line_fault{pos, "the number must lie between " + std::to_string(low) + " and " +
                                      std::to_string(high)};
        return v;
    }

    static uint32_t colour(size_t pos, const std::string &t) {
        if (t == "-1--1--1") return SK_NO_COLOUR;
        if (t == "-2--2--2") return 0xFFFFFFFEu;
        int r, g, b, n = 0;
        if (sscanf(t.c_str(), "%d-%d-%d%n", &r, &g, &b, &n) != 3 || (size_t)n != t.size() || r < 0 || r > 255 ||
            g < 0 || g > 255 || b < 0 || b > 255)
            throw Line_fault{pos, "expected a colour R-G-B (each 0 to 255) or -1--1--1"};
        return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16;
    }

    // Style letters (B I U S V D) or words (bold, italic, underline,
    // strikeout), in any case.
    static uint8_t style(size_t pos, const std::string &t) {
        static const char *const words[] = {"bold", "italic", "underline", "strikeout"};
        for (int i = 0; i < 4; i++)
            if (strcasecmp(t.c_str(), words[i]) == 0) return (uint8_t)(1u << i);
        uint8_t bits = 0;
        for (char c : t) {
            if (c == ' ') continue;
            const char *at = c ? strchr(STYLE_LETTERS, toupper((unsigned char)c)) : nullptr;
            if (!at) throw Line_fault{pos, "expected style letters from BIUSVD"};
            bits |= (uint8_t)(1u << (at - STYLE_LETTERS));
        }
        return bits;
    }

    static std::vector<std::string> bars(const std::string &t) {
        std::vector<std::string> parts;
        size_t from = 0;
        for (size_t bar; (bar = t.find('|', from)) != std::string::npos; from = bar + 1)
            parts.push_back(t.substr(from, bar - from));
        parts.push_back(t.substr(from));
        return parts;
    }

    // "FACE|SIZE|STYLE|TEXT": the parts given set their own-attribute bits
    // where allowed has them (every part is checked all the same).
    static uint8_t font(const Field &f, Sketch_item &o, uint8_t allowed = OWN_FONT) {
        if (f.raw.empty()) return 0;
        std::vector<std::string> part = bars(unquoted(f.raw));
        part.resize(std::max<size_t>(part.size(), 4));
        uint8_t bits = 0;
        if (!part[0].empty()) {
            if (part[0].size() >= SK_FACE_BYTES) throw Line_fault{f.pos, "the face name is too long"};
            o.face = part[0];
            bits |= OWN_FACE;
        }
        if (!part[1].empty()) {
            o.point_size = (uint8_t)number_at(f.pos, part[1], 0, 255);
            bits |= OWN_SIZE;
        }
        if (!part[2].empty()) {
            o.style_bits = style(f.pos, part[2]);
            bits |= OWN_STYLE;
        }
        if (!part[3].empty() && (o.text_colour = colour(f.pos, part[3])) != SK_NO_COLOUR) bits |= OWN_TEXT_COLOUR;
        return bits & allowed;
    }

    static void need(const std::vector<Field> &fs, size_t count, const char *what) {
        if (fs.size() < count)
            throw Line_fault{fs.back().pos + fs.back().raw.size(),
                             std::string("expected ") + std::to_string(count) + " fields for " + what + ", found " +
                                 std::to_string(fs.size())};
    }

    // The $ line; parts at fault leave the view's defaults.
    void view_attributes(Sketch_view_header &h, size_t b, size_t e) {
        std::vector<Field> fs = split(b + 1, e);
        try {
            h.initial_link_colour = colour(fs[0].pos, fs[0].raw);
            if (fs.size() > 1) h.flags = (uint8_t)number(fs[1], 0, 255);
            if (fs.size() > 2) {
                std::vector<std::string> part = bars(fs[2].raw);
                part.resize(std::max<size_t>(part.size(), 8));
                if (part[0].size() >= sizeof h.face) throw Line_fault{fs[2].pos, "the face name is too long"};
                uint32_t *colours[5] = {&h.text_colour, &h.line_colour, &h.arrow_colour, &h.fill_colour,
                                        &h.background_colour};
                for (int i = 0; i < 5; i++)
                    if (!part[3 + i].empty()) *colours[i] = colour(fs[2].pos, part[3 + i]);
                h.point_size = part[1].empty() ? 0 : (uint8_t)number_at(fs[2].pos, part[1], 0, 255);
                h.style_bits = style(fs[2].pos, part[2]);
                memset(h.face, 0, sizeof h.face);
                memcpy(h.face, part[0].data(), part[0].size());
            }
            if (fs.size() > 4) h.zoom = (uint16_t)number(fs[4], 0, 65535);
        } catch (const Line_fault &f) {
            warn(f.pos, f.message + "; the view keeps the rest of its look");
        }
    }

    // The variable a word names: as written (a quoted name as the table
    // keeps it), else without its quotes.
    uint32_t variable(const Field &f) const {
        for (std::string name : {f.raw, unquoted(f.raw)}) {
            for (char &c : name)
                if (c == '\n' || c == '\r') c = ' ';
            if (name.empty()) continue;
            std::vector<char> buf(name.begin(), name.end());
            buf.push_back(0);
            if (uint32_t s = _hfind(cx.st, buf.data())) return s;
        }
        return 0;
    }

    Sketch_item word(const std::vector<Field> &fs, uint8_t type) {
        Sketch_item w;
        w.type = type;
        need(fs, 15, "a word");
        w.x = (int16_t)number(fs[3], -32768, 32767);
        w.y = (int16_t)number(fs[4], -32768, 32767);
        w.half_width = (int16_t)number(fs[5], -32768, 32767);
        w.half_height = (int16_t)number(fs[6], -32768, 32767);
        w.shape = (uint8_t)number(fs[7], 0, 255);
        w.word_flags = (uint8_t)number(fs[8], 0, 255);
        w.level = (uint8_t)number(fs[9], 0, 255);
        long look = number(fs[10], -128, 255);
        w.text_position = (int8_t)number(fs[11], -128, 127);
        w.line_width = (int8_t)number(fs[12], -128, 127);
        w.link = (uint16_t)(number(fs[13], 0, 255) << 8 | number(fs[14], 0, 255));
        if (look) {
            // The look field says which of the three fields after it are
            // the word's own, bit by bit as the stored format byte: 1
            // outline colour, 2 text colour, 4 fill colour, 8 size, 16
            // style, 32 face. A colour whose bit is clear is not used
            // (files write a fill of 0-0-0 there for "no fill").
            need(fs, 18, "a word with its font");
            uint8_t own = look > 0 ? (uint8_t)(look & (OWN_LINE | OWN_FILL | OWN_FONT)) : 0;
            uint32_t outline = colour(fs[15].pos, fs[15].raw), fill = colour(fs[16].pos, fs[16].raw);
            if ((own & OWN_LINE) && outline != SK_NO_COLOUR) w.outline_colour = outline, w.format |= OWN_LINE;
            if ((own & OWN_FILL) && fill != SK_NO_COLOUR) w.fill_colour = fill, w.format |= OWN_FILL;
            w.format |= font(fs[17], w, own);
        }
        const Field &name = fs[2];
        if (type == SKO_VARIABLE) {
            w.ref = variable(name);
            if (!w.ref) throw Line_fault{name.pos, "the model has no variable " + unquoted(name.raw)};
        } else if (w.is_picture()) {
            w.picture = picture_data(name);
            if (w.type >= SKO_PICTURE_BLOCK_FIRST && w.picture.size() % 4)
                throw Line_fault{name.pos, "a stored block's data is a whole number of 4-byte words"};
        } else if (all_digits(name.raw)) {
            w.ref = (uint32_t)number(name, 0, 0x7FFFFFFF);
        } else if (type == SKO_COMMENT && !(w.word_flags & SKW_OWN_TEXT)) {
            // A comment's text may stand in its name field.
            w.text = unquoted(name.raw);
            w.word_flags |= SKW_OWN_TEXT;
        }
        return w;
    }

    // "#" and the picture's data in hexadecimal, two digits a byte; any
    // other name is the picture's file, read whole from the model's folder.
    std::vector<uint8_t> picture_data(const Field &f) const {
        const std::string &t = f.raw;
        if (!t.empty() && t[0] != '#') return picture_file(f);
        if (t.size() < 3 || t[0] != '#' || t.size() % 2 == 0)
            throw Line_fault{f.pos, "expected the picture's data: # and two hexadecimal digits a byte"};
        if ((t.size() - 1) / 2 >= SIZED_PICTURE_MAX) throw Line_fault{f.pos, "the picture's data is too long"};
        std::vector<uint8_t> out;
        for (size_t i = 1; i < t.size(); i += 2) {
            int hi = hex_digit(t[i]), lo = hex_digit(t[i + 1]);
            if (hi < 0 || lo < 0) throw Line_fault{f.pos + (hi < 0 ? i : i + 1), "expected a hexadecimal digit"};
            out.push_back((uint8_t)(hi * 16 + lo));
        }
        return out;
    }
    std::vector<uint8_t> picture_file(const Field &f) const {
        std::string name = unquoted(f.raw);
        std::replace(name.begin(), name.end(), '\\', '/');
        // Read from the place the folder rule checked.
        const Checked_place path = path_inside(cx.folder, name.c_str());
        if (path.empty()) throw Line_fault{f.pos, "the picture file " + name + " lies outside the model's folder"};
        std::vector<uint8_t> out;
        FILE *file = _v_fopen(path.c_str(), "rb");
        bool read = file != nullptr;
        uint8_t buffer[65536];
        for (size_t got; read && (got = fread(buffer, 1, sizeof buffer, file)) > 0;) {
            if (out.size() + got > SIZED_PICTURE_MAX) {
                if (file) fclose(file);
                throw Line_fault{f.pos, "the picture file " + name + " is too long"};
            }
            out.insert(out.end(), buffer, buffer + got);
        }
        if (file && ferror(file)) read = false;
        if (file) fclose(file);
        if (!read || out.empty()) throw Line_fault{f.pos, "the picture file " + name + " cannot be read"};
        return out;
    }
    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    Sketch_item arrow(const std::vector<Field> &fs) {
        Sketch_item a;
        a.type = SKO_ARROW;
        need(fs, 14, "an arrow");
        a.from = (uint16_t)number(fs[2], 1, SK_MAX_SLOTS - 1);
        a.to = (uint16_t)number(fs[3], 1, SK_MAX_SLOTS - 1);
        a.form = (uint8_t)number(fs[4], 0, 255);
        a.level = (uint8_t)number(fs[5], 0, 255);
        a.label = (uint8_t)number(fs[6], 0, 255);
        a.thickness = (int8_t)number(fs[7], -128, 127);
        a.mark = (uint8_t)number(fs[9], 0, 255);
        a.link_flags = (uint8_t)number(fs[10], 0, 255);
        if (!fs[11].raw.empty() && (a.outline_colour = colour(fs[11].pos, fs[11].raw)) != SK_NO_COLOUR)
            a.style |= OWN_LINE;
        a.style |= font(fs[12], a);
        points(fs[13], &a);
        if (a.label == 1 && fs.size() > 14) a.label_text = unquoted(fs[14].raw);
        return a;
    }

    // "N|(x,y)|(x,y)|...", the last bar optional.
    static void points(const Field &f, Sketch_item *a) {
        const std::string &t = f.raw;
        size_t bar = t.find('|');
        long n = number_at(f.pos, t.substr(0, bar), 1, 127);
        size_t q = bar;
        for (long i = 0; i < n; i++) {
            int x, y, used = 0;
            if (q == std::string::npos || q >= t.size() || t[q] != '|' ||
                sscanf(t.c_str() + q + 1, "(%d,%d)%n", &x, &y, &used) != 2 || used == 0)
                throw Line_fault{f.pos + (q == std::string::npos ? t.size() : q),
                                 "expected " + std::to_string(n) + " points |(x,y)"};
            if (x < -32768 || x > 32767 || y < -32768 || y > 32767)
                throw Line_fault{f.pos + q, "the point lies out of range"};
            a->points.push_back({(int16_t)x, (int16_t)y});
            q += 1 + (size_t)used;
        }
        if (q != t.size() && !(q + 1 == t.size() && t[q] == '|'))
            throw Line_fault{f.pos + q, "unexpected text after the points"};
    }

    struct View {
        Sketch_view_header h{};
        std::vector<Sketch_item> items{Sketch_item()};
        std::vector<size_t> where{0};  // each slot's line
    };

    void finish_view(View &v) {
        for (size_t i = 1; i < v.items.size(); i++) {
            Sketch_item &a = v.items[i];
            if (!a.is_arrow()) continue;
            for (uint16_t end : {a.from, a.to})
                if (end >= v.items.size() || !v.items[end].is_word()) {
                    warn(v.where[i], "the arrow's end " + std::to_string(end) +
                                         " is no object of this view; the arrow is left out");
                    a = Sketch_item();
                    break;
                }
        }
        sketch_store_view(cx.st, v.h, v.items);
    }

    void start_view(View &v, size_t b, size_t e, int number) {
        v = View();
        Sketch_view_header &h = v.h;
        h.background_colour = h.line_colour = h.arrow_colour = h.fill_colour = h.initial_link_colour = SK_NO_COLOUR;
        std::string name(s() + b + 1, e - b - 1);
        if (name.empty()) {
            name = "View " + std::to_string(number);
            warn(b, "the view has no name: it is called " + name);
        }
        if (name.size() >= sizeof h.name) {
            name.resize(sizeof h.name - 1);
            warn(b + 1, "the view's name is cut to its first 51 bytes");
        }
        memcpy(h.name, name.data(), name.size());
    }

    // Reads from the section's first line to its end line (or the end of
    // the text); a later "\\\---///" line continues the section.
    void run() {
        View view;
        bool in_view = false, expect_version = false, attributes_allowed = false, ended = false, graphs_done = false;
        std::string graphs;               // the text after the section's end
        std::vector<size_t> graph_lines;  // where each of its lines starts
        int views = 0;
        for (size_t b = p, e; b < size(); b = e + 1) {
            e = line_end(b);
            size_t te = trimmed_end(b, e);
            if (line_is(b, te, SECTION_START)) {
                expect_version = true;
                ended = false;
                continue;
            }
            if (ended) {
                // Custom graph definitions may follow, up to the settings.
                if (line_is(b, te, ":") && line_is(b + 1, te, CUSTOM_SETTINGS_MARKER)) graphs_done = true;
                if (!graphs_done) {
                    graphs.append(s() + b, te - b).push_back('\n');
                    graph_lines.push_back(b);
                }
                continue;
            }
            if (line_is(b, te, SECTION_END)) {
                if (in_view) finish_view(view);
                in_view = false;
                ended = true;
                continue;
            }
            if (expect_version) {
                expect_version = false;
                if (b < te && s()[b] == 'V') continue;
                warn(b, "expected the sketch version line V300 after the section's first line");
            }
            size_t q = b;
            while (q < te && (s()[q] == ' ' || s()[q] == '\t')) q++;
            if (q == te) continue;
            if (s()[b] == '*') {
                if (in_view) finish_view(view);
                start_view(view, b, te, ++views);
                in_view = attributes_allowed = true;
                continue;
            }
            if (!in_view) {
                warn(b, "a diagram line before the first view *NAME is left out");
                continue;
            }
            if (s()[b] == '$') {
                if (attributes_allowed)
                    view_attributes(view.h, b, te);
                else
                    warn(b, "the $ line must follow the view's name; it is left out");
                attributes_allowed = false;
                continue;
            }
            attributes_allowed = false;
            e = object_line(b, te, e, view);
        }
        if (!ended) {
            warn(size(), "expected ///---\\\\\\ to end the sketch section");
            if (in_view) finish_view(view);
        }
        keep_custom_graphs(graphs, graph_lines);
    }

    // The custom graph definitions after the diagram that fit the
    // definitions the program knows go with the model (its model file
    // carries them); the lines that do not are passed over with one
    // warning.
    void keep_custom_graphs(const std::string &text, const std::vector<size_t> &lines) {
        int left_out = 0, first = 0;
        std::string kept = fitting_custom_text(text, &left_out, &first);
        if (left_out)
            warn(first >= 1 && (size_t)first <= lines.size() ? lines[(size_t)first - 1] : size(),
                 std::to_string(left_out) + " custom graph line" + (left_out == 1 ? " does" : "s do") +
                     " not fit the custom graph definitions and " + (left_out == 1 ? "is" : "are") +
                     " passed over");
        set_extension_text(st_extension(cx.st), &Model_extension::custom_graph_text, kept);
    }

    // One object line from b to te (its end without a carriage return; e
    // at its new line). Returns where the line ends, past the text line
    // that follows a word with its own text.
    size_t object_line(size_t b, size_t te, size_t e, View &v) {
        std::vector<Field> fs = split(b, te);
        // A word with word flag bit 2 has its text on the next line, taken
        // even when the word itself is left out.
        long type = -1, flags = 0;
        bool text_follows = false;
        std::string text;
        try {
            if (fs.size() < 2) need(fs, 2, "an object");
            type = number(fs[0], 0, 255);
            if (type >= SKO_VARIABLE && type < SKO_PICTURE_SIZED_FIRST && fs.size() > 8) {
                flags = strtol(fs[8].raw.c_str(), nullptr, 10);
                text_follows = (flags & SKW_OWN_TEXT) != 0;
            }
        } catch (const Line_fault &) {
        }
        if (text_follows && e < size()) {
            size_t nb = e + 1, ne = line_end(nb), nte = trimmed_end(nb, ne);
            if (!line_is(nb, nte, SECTION_END) && !line_is(nb, nte, SECTION_START)) {
                text.assign(s() + nb, nte - nb);
                for (size_t at; (at = text.find(LINE_BREAK)) != std::string::npos;)
                    text.replace(at, strlen(LINE_BREAK), "\n");
                e = ne;
            }
        }
        try {
            if (fs.size() < 2) need(fs, 2, "an object");
            type = number(fs[0], 0, 255);
            long slot = number(fs[1], 1, SK_MAX_SLOTS - 1);
            if ((size_t)slot < v.items.size() && v.items[(size_t)slot].type != SKO_DELETED)
                throw Line_fault{fs[1].pos, "the id " + std::to_string(slot) + " is taken by an earlier object"};
            Sketch_item o;
            if (type == SKO_ARROW)
                o = arrow(fs);
            else if (type >= SKO_VARIABLE && type <= SKO_PICTURE_BLOCK_LAST)
                o = word(fs, (uint8_t)type);
            else
                throw Line_fault{fs[0].pos, "expected an object type: 1 arrow, 10 to 29 a word, 30 to 47 a picture"};
            if (text_follows) o.text = text;
            if (o.text.size() > SK_OBJECT_TEXT_MAX) {
                // An object's record holds its text in one piece of the
                // view's block: a longer text is cut (at a character's start).
                size_t cut = SK_OBJECT_TEXT_MAX;
                while (cut > 0 && ((unsigned char)o.text[cut] & 0xC0) == 0x80) cut--;
                o.text.resize(cut);
                warn(b, "the object's text is cut to its first " + std::to_string(cut) + " bytes");
            }
            if ((size_t)slot >= v.items.size()) {
                v.items.resize((size_t)slot + 1);
                v.where.resize((size_t)slot + 1, 0);
            }
            v.items[(size_t)slot] = o;
            v.where[(size_t)slot] = b;
        } catch (const Line_fault &f) {
            warn(f.pos, f.message + "; the object is left out");
        }
        return e;
    }
};

// ------------------------------------------------------------ writing

std::string colour_text(uint32_t c) {
    if (c == SK_NO_COLOUR) return "-1--1--1";
    if (c == 0xFFFFFFFEu) return "-2--2--2";
    return std::to_string(c & 0xFF) + "-" + std::to_string(c >> 8 & 0xFF) + "-" + std::to_string(c >> 16 & 0xFF);
}

std::string style_text(uint8_t bits) {
    std::string out;
    for (int i = 0; i < 6; i++)
        if (bits & (1u << i)) out += STYLE_LETTERS[i];
    return out;
}

// A face as a part of a "|" list: no separators in it.
std::string face_text(std::string face) {
    for (char &c : face)
        if (c == ',' || c == '|' || c == '"' || c == '\n' || c == '\r') c = ' ';
    return face;
}

// "FACE|SIZE|STYLE|TEXT" of the own attributes in bits, empty parts for
// those not given.
std::string font_text(const Sketch_item &o, uint8_t bits) {
    return ((bits & OWN_FACE) ? face_text(o.face) : "") + "|" + ((bits & OWN_SIZE) ? std::to_string(o.point_size) : "") +
           "|" + ((bits & OWN_STYLE) ? style_text(o.style_bits) : "") + "|" +
           ((bits & OWN_TEXT_COLOUR) ? colour_text(o.text_colour) : "");
}

// A text as a field: in double quotes, with \" \\ and \n, when it holds
// what would end or split the field.
std::string field_text(const std::string &t) {
    bool plain = !t.empty() && t.front() != '"' && t.find_first_of(",\"\\\n\r()") == std::string::npos;
    if (plain) return t;
    std::string out = "\"";
    for (char c : t) {
        if (c == '\r') continue;
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A variable's name as the table keeps it; a name kept in quotes is
// written as it stands.
std::string name_text(Block_slot st, uint32_t ref) {
    std::string name = _varformat(st, ref, 0);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') return name;
    return field_text(name);
}

void write_object(Block_slot st, FILE *f, size_t slot, const Sketch_item &o) {
    if (o.is_arrow()) {
        uint8_t font_bits = o.style & OWN_FONT;
        fprintf(f, "1,%zu,%u,%u,%u,%u,%u,%d,%d,%u,%u,%s,%s,%zu|", slot, o.from, o.to, o.form, o.level, o.label,
                o.thickness, font_bits ? 1 : 0, o.mark, o.link_flags,
                colour_text((o.style & OWN_LINE) ? o.outline_colour : SK_NO_COLOUR).c_str(),
                font_bits ? font_text(o, font_bits).c_str() : "", o.points.size());
        for (const Sketch_point &pt : o.points) fprintf(f, "(%d,%d)|", pt.x, pt.y);
        if (o.label == 1) fprintf(f, ",%s", field_text(o.label_text).c_str());
        fputc('\n', f);
        return;
    }
    std::string name;
    if (o.type == SKO_VARIABLE) {
        name = name_text(st, o.ref);
    } else if (o.is_picture()) {
        char hex[3];
        name = "#";
        for (uint8_t byte : o.picture) snprintf(hex, sizeof hex, "%02x", byte), name += hex;
    } else {
        name = std::to_string(o.ref);
    }
    // The look field: the bits of the word's own attributes.
    const unsigned own = o.format & (OWN_LINE | OWN_FILL | OWN_FONT);
    fprintf(f, "%u,%zu,%s,%d,%d,%d,%d,%u,%u,%u,%u,%d,%d,%u,%u", o.type, slot, name.c_str(), o.x, o.y, o.half_width,
            o.half_height, o.shape, o.word_flags, o.level, own, o.text_position, o.line_width, o.link >> 8,
            o.link & 0xFF);
    if (own)
        fprintf(f, ",%s,%s,%s", colour_text((o.format & OWN_LINE) ? o.outline_colour : SK_NO_COLOUR).c_str(),
                colour_text((o.format & OWN_FILL) ? o.fill_colour : SK_NO_COLOUR).c_str(),
                font_text(o, o.format & OWN_FONT).c_str());
    fputc('\n', f);
    if (o.type < SKO_PICTURE_SIZED_FIRST && (o.word_flags & SKW_OWN_TEXT)) {
        std::string text;
        for (char c : o.text) {
            if (c == '\n')
                text += LINE_BREAK;
            else if (c != '\r')
                text += c;
        }
        fprintf(f, "%s\n", text.c_str());
    }
}

}  // namespace

void read_text_sketch(Reader_context &cx, size_t pos) {
    Sketch_reader r{cx, 0};
    r.p = r.to_orig(pos);
    r.run();
}

void write_text_sketch(Block_slot st, FILE *f) {
    Model_header *hd = model_header(st);
    if (hd->view_count <= 0) return;
    std::vector<std::pair<int, std::vector<Sketch_item>>> views;
    for (int k = 0; k < hd->view_count; k++) {
        Sketch_view_header *v = sketch_view_header(st, k);
        std::vector<Sketch_item> items;
        if (!v || !v->name[0] || !sketch_view_items(st, k, &items)) continue;
        views.emplace_back(k, std::move(items));
    }
    if (views.empty()) return;
    for (auto &view : views) {
        Sketch_view_header *v = sketch_view_header(st, view.first);
        char name[sizeof v->name + 1] = {0};
        memcpy(name, v->name, sizeof v->name);
        for (char *c = name; *c; c++)
            if (*c == '\n' || *c == '\r') *c = ' ';
        char face[sizeof v->face + 1] = {0};
        memcpy(face, v->face, sizeof v->face);
        fprintf(f, "%s Sketch information\nV300  Kestro sketch\n*%s\n", SECTION_START, name);
        fprintf(f, "$%s,%u,%s|%s|%s|%s|%s|%s|%s|%s|96,96,%u,0\n", colour_text(v->initial_link_colour).c_str(),
                v->flags, face_text(face).c_str(), v->point_size ? std::to_string(v->point_size).c_str() : "",
                style_text(v->style_bits).c_str(), colour_text(v->text_colour).c_str(),
                colour_text(v->line_colour).c_str(), colour_text(v->arrow_colour).c_str(),
                colour_text(v->fill_colour).c_str(), colour_text(v->background_colour).c_str(), v->zoom);
        // Words of variables the model no longer has cannot be named: they
        // are left out with the arrows that touch them.
        const std::vector<Sketch_item> &items = view.second;
        std::vector<bool> written(items.size(), false);
        for (size_t i = 1; i < items.size(); i++) {
            const Sketch_item &o = items[i];
            written[i] = o.type >= SKO_VARIABLE && o.type <= SKO_PICTURE_BLOCK_LAST &&
                         (o.type != SKO_VARIABLE || (sym_ok(st, o.ref) && symbol_name(st, o.ref)[0])) &&
                         (!o.is_picture() || !o.picture.empty());
        }
        for (size_t i = 1; i < items.size(); i++) {
            const Sketch_item &o = items[i];
            bool ends_written = o.is_arrow() && o.from < items.size() && o.to < items.size() && written[o.from] &&
                                written[o.to];
            if (written[i] || ends_written) write_object(st, f, i, o);
        }
    }
    fprintf(f, "%s\n", SECTION_END);
    if (const char *graphs = extension_text(st_extension(st), &Model_extension::custom_graph_text)) fputs(graphs, f);
}
