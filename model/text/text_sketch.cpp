// The sketch section of model text (layout in text_sketch.h): read line by
// line into decoded objects, checked field by field (a wrong count, a
// number out of range or a name the model lacks is an error at that
// field), and stored as views of the table; written back from the views.
#include "model/text/text_sketch.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/store/store.h"
#include "sketch/sketch_records.h"

namespace {

const char *const SECTION_START = "\\\\\\---///";
const char *const SECTION_END = "///---\\\\\\";
const char STYLE_LETTERS[] = "BIUSVD";
// Sized picture blocks hold less than 16 MiB, their size word included.
constexpr size_t SIZED_PICTURE_MAX = (16u << 20) - 4;

struct Field {
    size_t pos;        // where the field starts in the source
    std::string raw;   // as written (escapes kept)
};

// ------------------------------------------------------------ reading

struct Sketch_reader {
    Reader_context &cx;
    size_t p;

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
    [[noreturn]] void fail(size_t o, const std::string &message) const {
        size_t removed = 0;
        for (const auto &c : cx.src.cuts) {
            if (c.first + c.second > o) break;
            removed = c.second;
        }
        text_fail(o - removed, message);
    }
    size_t line_end(size_t q) const {
        while (q < size() && s()[q] != '\n') q++;
        return q;
    }
    bool line_is(size_t b, size_t e, const char *text) const {
        size_t n = strlen(text);
        return e - b >= n && memcmp(s() + b, text, n) == 0;
    }

    std::vector<Field> split(size_t b, size_t e) const {
        std::vector<Field> out;
        Field f{b, ""};
        for (size_t q = b; q < e; q++) {
            char c = s()[q];
            if (c == '\r' && q + 1 == e) break;
            if (c == '\\' && q + 1 < e) {
                f.raw += c;
                f.raw += s()[++q];
                continue;
            }
            if (c == ',') {
                out.push_back(f);
                f = Field{q + 1, ""};
                continue;
            }
            f.raw += c;
        }
        out.push_back(f);
        return out;
    }

    static std::string unescape(const Field &f) {
        std::string out;
        for (size_t i = 0; i < f.raw.size(); i++) {
            char c = f.raw[i];
            if (c == '\\' && i + 1 < f.raw.size()) {
                char n = f.raw[++i];
                out += n == 'n' ? '\n' : n;
                continue;
            }
            out += c;
        }
        return out;
    }

    long number(const Field &f, long low, long high) const {
        const char *t = f.raw.c_str();
        char *end = nullptr;
        errno = 0;
        long v = strtol(t, &end, 10);
        if (!*t || *end || errno) fail(f.pos, "expected a whole number");
        if (v < low || v > high)
            fail(f.pos, "the number must lie between " + std::to_string(low) + " and " + std::to_string(high));
        return v;
    }

    uint32_t colour(const Field &f) const {
        const std::string &t = f.raw;
        if (t == "-1--1--1") return 0xFFFFFFFFu;
        if (t == "-2--2--2") return 0xFFFFFFFEu;
        int r, g, b, n = 0;
        if (sscanf(t.c_str(), "%d-%d-%d%n", &r, &g, &b, &n) != 3 || (size_t)n != t.size() || r < 0 || r > 255 ||
            g < 0 || g > 255 || b < 0 || b > 255)
            fail(f.pos, "expected a colour R-G-B (each 0 to 255) or -1--1--1");
        return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16;
    }

    uint8_t style_letters(const Field &f, const std::string &t) const {
        uint8_t bits = 0;
        for (char c : t) {
            const char *at = strchr(STYLE_LETTERS, c);
            if (!c || !at) fail(f.pos, "expected style letters from BIUSVD");
            bits |= (uint8_t)(1u << (at - STYLE_LETTERS));
        }
        return bits;
    }

    void need(const std::vector<Field> &fs, size_t count, size_t b, size_t e) const {
        if (fs.size() < count)
            fail(fs.back().pos + fs.back().raw.size(),
                      "expected " + std::to_string(count) + " fields, found " + std::to_string(fs.size()));
        if (fs.size() > count)
            fail(fs[count].pos, "expected " + std::to_string(count) + " fields, found " + std::to_string(fs.size()));
        (void)b;
        (void)e;
    }

    void view_attributes(Sketch_view_header &h, size_t b, size_t e) {
        std::vector<Field> fs = split(b + 1, e);
        need(fs, 8, b, e);
        h.background_colour = colour(fs[0]);
        h.line_colour = colour(fs[1]);
        h.arrow_colour = colour(fs[2]);
        h.fill_colour = colour(fs[3]);
        h.initial_link_colour = colour(fs[4]);
        std::string font = unescape(fs[5]);
        std::vector<std::string> parts;
        size_t from = 0;
        for (size_t bar; (bar = font.find('|', from)) != std::string::npos; from = bar + 1)
            parts.push_back(font.substr(from, bar - from));
        parts.push_back(font.substr(from));
        if (parts.size() != 4) fail(fs[5].pos, "expected a font FACE|SIZE|STYLE|COLOUR");
        if (parts[0].size() >= sizeof h.face) fail(fs[5].pos, "the face name is too long");
        memset(h.face, 0, sizeof h.face);
        memcpy(h.face, parts[0].data(), parts[0].size());
        h.point_size = (uint8_t)number(Field{fs[5].pos, parts[1]}, 0, 255);
        h.style_bits = style_letters(fs[5], parts[2]);
        h.text_colour = colour(Field{fs[5].pos, parts[3]});
        h.flags = (uint8_t)number(fs[6], 0, 255);
        h.zoom = (uint16_t)number(fs[7], 0, 65535);
    }

    std::string face(const Field &f) const {
        std::string t = unescape(f);
        if (t.size() >= SK_FACE_BYTES) fail(f.pos, "the face name is too long");
        return t;
    }

    Sketch_item word(const std::vector<Field> &fs, uint8_t type) {
        Sketch_item w;
        w.type = type;
        if (fs.size() < 14) need(fs, 14, 0, 0);
        if (type == SKO_VARIABLE) {
            std::string name = unescape(fs[2]);
            std::vector<char> buf(name.begin(), name.end());
            buf.push_back(0);
            w.ref = name.empty() ? 0 : _hfind(cx.st, buf.data());
            if (!w.ref) fail(fs[2].pos, "the model has no variable of this name");
        } else if (w.is_picture()) {
            w.picture = picture_data(fs[2]);
            if (w.type >= SKO_PICTURE_BLOCK_FIRST && w.picture.size() % 4)
                fail(fs[2].pos, "a stored block's data is a whole number of 4-byte words");
        } else {
            w.ref = (uint32_t)number(fs[2], 0, 0x7FFFFFFF);
        }
        w.x = (int16_t)number(fs[3], -32768, 32767);
        w.y = (int16_t)number(fs[4], -32768, 32767);
        w.half_width = (int16_t)number(fs[5], -32768, 32767);
        w.half_height = (int16_t)number(fs[6], -32768, 32767);
        w.shape = (uint8_t)number(fs[7], 0, 255);
        w.word_flags = (uint8_t)number(fs[8], 0, 255);
        w.level = (uint8_t)number(fs[9], 0, 255);
        w.format = (uint8_t)number(fs[10], 0, 255);
        w.text_position = (int8_t)number(fs[11], -128, 127);
        w.line_width = (int8_t)number(fs[12], -128, 127);
        w.link = (uint16_t)number(fs[13], 0, 65535);
        size_t count = 14 + (w.format ? 5 : 0) + ((w.format & 0x20) ? 1 : 0) + (w.has_text() ? 1 : 0);
        need(fs, count, 0, 0);
        size_t k = 14;
        if (w.format) {
            w.outline_colour = colour(fs[k++]);
            w.fill_colour = colour(fs[k++]);
            w.text_colour = colour(fs[k++]);
            w.point_size = (uint8_t)number(fs[k++], 0, 255);
            w.style_bits = (uint8_t)number(fs[k++], 0, 255);
        }
        if (w.format & 0x20) w.face = face(fs[k++]);
        if (w.has_text()) w.text = unescape(fs[k++]);
        return w;
    }

    // "#" and the picture's data in hexadecimal, two digits a byte.
    std::vector<uint8_t> picture_data(const Field &f) const {
        const std::string &t = f.raw;
        if (t.size() < 3 || t[0] != '#' || t.size() % 2 == 0)
            fail(f.pos, "expected the picture's data: # and two hexadecimal digits a byte");
        if ((t.size() - 1) / 2 >= SIZED_PICTURE_MAX) fail(f.pos, "the picture's data is too long");
        std::vector<uint8_t> out;
        for (size_t i = 1; i < t.size(); i += 2) {
            int hi = hex_digit(t[i]), lo = hex_digit(t[i + 1]);
            if (hi < 0 || lo < 0) fail(f.pos + (hi < 0 ? i : i + 1), "expected a hexadecimal digit");
            out.push_back((uint8_t)(hi * 16 + lo));
        }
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
        if (fs.size() < 11) need(fs, 11, 0, 0);
        a.from = (uint16_t)number(fs[2], 1, SK_MAX_SLOTS - 1);
        a.to = (uint16_t)number(fs[3], 1, SK_MAX_SLOTS - 1);
        a.form = (uint8_t)number(fs[4], 0, 255);
        a.level = (uint8_t)number(fs[5], 0, 255);
        a.label = (uint8_t)number(fs[6], 0, 255);
        a.thickness = (int8_t)number(fs[7], -128, 127);
        a.style = (uint8_t)number(fs[8], 0, 255);
        a.mark = (uint8_t)number(fs[9], 0, 255);
        a.link_flags = (uint8_t)number(fs[10], 0, 255);
        size_t count = 11 + (a.style ? 4 : 0) + ((a.style & 0x20) ? 1 : 0) + 1 + (a.label == 1 ? 1 : 0);
        need(fs, count, 0, 0);
        size_t k = 11;
        if (a.style) {
            a.outline_colour = colour(fs[k++]);
            a.text_colour = colour(fs[k++]);
            a.point_size = (uint8_t)number(fs[k++], 0, 255);
            a.style_bits = (uint8_t)number(fs[k++], 0, 255);
        }
        if (a.style & 0x20) a.face = face(fs[k++]);
        points(fs[k++], &a);
        if (a.label == 1) a.label_text = unescape(fs[k++]);
        return a;
    }

    // "N|(x,y)|(x,y)..." (the commas inside the parentheses were split
    // off as fields of their own: the caller joins them back).
    void points(const Field &f, Sketch_item *a) {
        const std::string &t = f.raw;
        size_t bar = t.find('|');
        long n = number(Field{f.pos, t.substr(0, bar)}, 1, 127);
        a->points.clear();
        size_t q = bar;
        for (long i = 0; i < n; i++) {
            int x, y, used = 0;
            if (q == std::string::npos || q >= t.size() || t[q] != '|' ||
                sscanf(t.c_str() + q + 1, "(%d;%d)%n", &x, &y, &used) != 2 || used == 0)
                fail(f.pos + (q == std::string::npos ? t.size() : q), "expected " + std::to_string(n) + " points |(x;y)");
            if (x < -32768 || x > 32767 || y < -32768 || y > 32767) fail(f.pos + q, "the point lies out of range");
            a->points.push_back({(int16_t)x, (int16_t)y});
            q += 1 + (size_t)used;
        }
        if (q != t.size()) fail(f.pos + q, "unexpected text after the points");
    }

    void finish_view(Sketch_view_header &h, std::vector<Sketch_item> &items, std::vector<size_t> &arrow_pos) {
        for (size_t i = 1; i < items.size(); i++) {
            if (!items[i].is_arrow()) continue;
            for (uint16_t end : {items[i].from, items[i].to})
                if (end >= items.size() || !items[end].is_word())
                    fail(arrow_pos[i], "the arrow's slot " + std::to_string(end) + " holds no word of this view");
        }
        sketch_store_view(cx.st, h, items);
    }

    void run() {
        size_t b = p, e = line_end(b);
        b = e + 1;
        e = line_end(b);
        if (b >= size() || s()[b] != 'V') fail(b < size() ? b : size(), "expected the sketch version line V300");
        bool in_view = false, attributes_allowed = false;
        Sketch_view_header h{};
        std::vector<Sketch_item> items;
        std::vector<size_t> arrow_pos;
        for (b = e + 1;; b = e + 1) {
            if (b >= size()) fail(size(), "expected ///---\\\\\\ to end the sketch section");
            e = line_end(b);
            size_t q = b;
            while (q < e && (s()[q] == ' ' || s()[q] == '\t' || s()[q] == '\r')) q++;
            if (q == e) continue;
            if (line_is(b, e, SECTION_END)) break;
            if (s()[b] == '*') {
                if (in_view) finish_view(h, items, arrow_pos);
                h = Sketch_view_header{};
                h.background_colour = h.line_colour = h.arrow_colour = h.fill_colour = h.initial_link_colour =
                    SK_NO_COLOUR;
                size_t n = e - b - 1;
                while (n && s()[b + n] == '\r') n--;
                if (n == 0 || n >= sizeof h.name) fail(b + 1, "expected a view name of 1 to 51 bytes");
                memcpy(h.name, s() + b + 1, n);
                items.assign(1, Sketch_item());
                arrow_pos.assign(1, 0);
                in_view = attributes_allowed = true;
                continue;
            }
            if (!in_view) fail(b, "expected a view line *NAME before the objects");
            if (s()[b] == '$') {
                if (!attributes_allowed) fail(b, "the $ line must follow the view's name");
                view_attributes(h, b, e);
                attributes_allowed = false;
                continue;
            }
            attributes_allowed = false;
            object_line(b, e, items, arrow_pos);
        }
        if (in_view) finish_view(h, items, arrow_pos);
    }

    void object_line(size_t b, size_t e, std::vector<Sketch_item> &items, std::vector<size_t> &arrow_pos) {
        std::vector<Field> fs = split(b, e);
        // Points hold commas inside their parentheses: join "(x" and "y)".
        std::vector<Field> joined;
        for (size_t i = 0; i < fs.size(); i++) {
            if (!joined.empty() && joined.back().raw.find('(') != std::string::npos &&
                std::count(joined.back().raw.begin(), joined.back().raw.end(), '(') >
                    std::count(joined.back().raw.begin(), joined.back().raw.end(), ')')) {
                joined.back().raw += ";" + fs[i].raw;
                continue;
            }
            joined.push_back(fs[i]);
        }
        fs.swap(joined);
        if (fs.size() < 2) need(fs, 2, b, e);
        long type = number(fs[0], 0, 255);
        long slot = number(fs[1], 1, SK_MAX_SLOTS - 1);
        if ((size_t)slot < items.size()) fail(fs[1].pos, "slots must rise from line to line");
        Sketch_item o;
        if (type == SKO_ARROW)
            o = arrow(fs);
        else if (type >= SKO_VARIABLE && type <= SKO_PICTURE_BLOCK_LAST)
            o = word(fs, (uint8_t)type);
        else
            fail(fs[0].pos, "expected an object type: 1 arrow, 10 to 29 a word, 30 to 47 a picture");
        items.resize((size_t)slot + 1);
        arrow_pos.resize((size_t)slot + 1, 0);
        items[(size_t)slot] = o;
        arrow_pos[(size_t)slot] = fs[0].pos;
    }
};

// ------------------------------------------------------------ writing

std::string escaped(const std::string &t) {
    std::string out;
    for (char c : t) {
        if (c == '\\' || c == ',') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

std::string colour_text(uint32_t c) {
    if (c == 0xFFFFFFFFu) return "-1--1--1";
    if (c == 0xFFFFFFFEu) return "-2--2--2";
    return std::to_string(c & 0xFF) + "-" + std::to_string(c >> 8 & 0xFF) + "-" + std::to_string(c >> 16 & 0xFF);
}

void write_object(Block_slot st, FILE *f, size_t slot, const Sketch_item &o) {
    if (o.is_arrow()) {
        fprintf(f, "1,%zu,%u,%u,%u,%u,%u,%d,%u,%u,%u", slot, o.from, o.to, o.form, o.level, o.label, o.thickness,
                o.style, o.mark, o.link_flags);
        if (o.style)
            fprintf(f, ",%s,%s,%u,%u", colour_text(o.outline_colour).c_str(), colour_text(o.text_colour).c_str(),
                    o.point_size, o.style_bits);
        if (o.style & 0x20) fprintf(f, ",%s", escaped(o.face).c_str());
        fprintf(f, ",%zu", o.points.size());
        for (const Sketch_point &pt : o.points) fprintf(f, "|(%d,%d)", pt.x, pt.y);
        if (o.label == 1) fprintf(f, ",%s", escaped(o.label_text).c_str());
        fputc('\n', f);
        return;
    }
    if (o.type == SKO_VARIABLE) {
        fprintf(f, "10,%zu,%s", slot, escaped(_varformat(st, o.ref, 0)).c_str());
    } else if (o.is_picture()) {
        fprintf(f, "%u,%zu,#", o.type, slot);
        for (uint8_t byte : o.picture) fprintf(f, "%02x", byte);
    } else
        fprintf(f, "%u,%zu,%u", o.type, slot, o.ref);
    fprintf(f, ",%d,%d,%d,%d,%u,%u,%u,%u,%d,%d,%u", o.x, o.y, o.half_width, o.half_height, o.shape, o.word_flags,
            o.level, o.format, o.text_position, o.line_width, o.link);
    if (o.format)
        fprintf(f, ",%s,%s,%s,%u,%u", colour_text(o.outline_colour).c_str(), colour_text(o.fill_colour).c_str(),
                colour_text(o.text_colour).c_str(), o.point_size, o.style_bits);
    if (o.format & 0x20) fprintf(f, ",%s", escaped(o.face).c_str());
    if (o.has_text()) fprintf(f, ",%s", escaped(o.text).c_str());
    fputc('\n', f);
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
    fprintf(f, "%s Sketch information\nV300  Kestro sketch\n", SECTION_START);
    for (auto &view : views) {
        Sketch_view_header *v = sketch_view_header(st, view.first);
        char name[sizeof v->name + 1] = {0};
        memcpy(name, v->name, sizeof v->name);
        char face[sizeof v->face + 1] = {0};
        memcpy(face, v->face, sizeof v->face);
        std::string style;
        for (int i = 0; i < 6; i++)
            if (v->style_bits & (1u << i)) style += STYLE_LETTERS[i];
        fprintf(f, "*%s\n$%s,%s,%s,%s,%s,%s|%u|%s|%s,%u,%u\n", name, colour_text(v->background_colour).c_str(),
                colour_text(v->line_colour).c_str(), colour_text(v->arrow_colour).c_str(),
                colour_text(v->fill_colour).c_str(), colour_text(v->initial_link_colour).c_str(),
                escaped(face).c_str(), v->point_size, style.c_str(), colour_text(v->text_colour).c_str(), v->flags,
                v->zoom);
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
}
