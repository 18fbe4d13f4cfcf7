// The sketch painter: hands the layout of sketch_layout to a device context.
#include "sketch/sketch_draw.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>

#include "model/model.h"
#include "model/store/symbol_types.h"
#include "runtime/globals.h"
#include "shell/bitmap_file.h"

namespace {

// Paints a sketch through a device context, using layout and geometry worked out elsewhere.
// draw_sketch walks the item slots, sending arrows to draw_arrow and words to draw_word, with
// selected items held back for a second pass on top. Both functions choose colours from the item,
// its view header and the options, map diagram coordinates to device pixels, and select their
// pens, brushes and fonts through a Gdi_scope. One Sketch_gdi_cache serves all the scopes of a
// repaint, so its objects have to be out of the device context before it is destroyed.
constexpr uint32_t WINDOW_WHITE = 0x00FFFFFF;

// The header whose colours and font serve an object: the common view's
// for objects that came from it while it is merged.
const Sketch_view_header &header_for(const Sketch_window &w, const Sketch_item &o) {
    // A positive common_number is the sign that a common view is merged; otherwise a flagged
    // object falls back to the sketch's own view header.
    return (o.flags & SKF_COMMON) && w.common_number > 0 ? w.common : w.view;
}

// The view's font, with the word's own size, style and face where its
// format bits say so.
tagKestroLOGFONT header_font(const Sketch_view_header &h, const Sketch_options &opt, const Sketch_item *own,
                             const Sketch_mapping &map) {
    // The header's face name decides whether its font counts at all: with an empty face, its size
    // and style are ignored too and the options supply all three. A header with a face but size 0
    // still takes its size from the options. The word's format bits then override size (0x08),
    // style (0x10) and face (0x20) independently of each other.
    tagKestroLOGFONT lf{};
    // The face array may be filled to its last byte without a terminator, hence the bounded
    // length.
    std::string face = h.face[0] ? std::string(h.face, strnlen(h.face, sizeof h.face)) : opt.face;
    int points = h.face[0] && h.point_size ? h.point_size : opt.point_size;
    int style = h.face[0] ? h.style_bits : opt.style_bits;
    if (own && (own->format & 0x08) && own->point_size) points = own->point_size;
    if (own && (own->format & 0x10)) style = own->style_bits;
    if (own && (own->format & 0x20) && !own->face.empty()) face = own->face;
    // The structure was zeroed above, so copying one byte less than the field holds keeps the name
    // terminated even when it is cut.
    strncpy(lf.lfFaceName, face.c_str(), sizeof lf.lfFaceName - 1);
    // Point sizes are screen pixels at 100 %; they scale with the zoom.
    lf.lfHeight = -std::max(1, map.length(points));
    // Style bits combine: 5 is 1 + 4, which gives weight 700 with underline and no italic.
    lf.lfWeight = (style & 1) ? 700 : 400;
    lf.lfItalic = (style & 2) ? 1 : 0;
    lf.lfUnderline = (style & 4) ? 1 : 0;
    lf.lfStrikeOut = (style & 8) ? 1 : 0;
    return lf;
}

}  // namespace

// Drawing objects by what they are: made on first use in a repaint and
// deleted at its end.
struct Sketch_gdi_cache {
    // Pens, brushes and fonts share this map; the first letter of the key (p, b or f) keeps them
    // apart. The cache owns every handle in it, so a scope that selects one must not delete it.
    std::map<std::string, HGDIOBJ> objects;
    std::map<std::string, int> heights;  // line height by font
    std::map<std::string, int> widths;   // short texts (signs) by font and text
    ~Sketch_gdi_cache() {
        for (auto &o : objects) KestroDeleteObject(o.second);
    }
};

namespace {

// Selects pens, brushes and fonts for one object; those it made itself
// (without a cache) go when it ends.
class Gdi_scope {
public:
    Gdi_scope(const Sketch_painter &p) : dc_(p.dc), cache_(p.cache) {}
    // A drawing object that is still selected cannot be deleted properly, so stock objects go back
    // in first. The font is put back only if this scope made objects itself; with a cache, the
    // last font stays selected after the scope ends, and draw_sketch replaces it before the cache
    // goes.
    ~Gdi_scope() {
        KestroSelectObject(dc_, KestroGetStockObject(BLACK_PEN));
        KestroSelectObject(dc_, KestroGetStockObject(WHITE_BRUSH));
        if (!made_.empty()) KestroSelectObject(dc_, KestroGetStockObject(SYSTEM_FONT));
        for (HGDIOBJ o : made_) KestroDeleteObject(o);
    }
    // The width is clamped before the key is built, so widths 0 and 1 share one cached pen. A
    // solid pen of width 1 in colour 255 has the key "p0,1,255".
    void pen(int style, int width, uint32_t colour) {
        width = std::max(1, width);
        char key[48];
        snprintf(key, sizeof key, "p%d,%d,%u", style, width, colour);
        select(key, [&] { return (HGDIOBJ)KestroCreatePen(style, width, colour); });
    }
    void null_pen() { KestroSelectObject(dc_, KestroGetStockObject(NULL_PEN)); }
    void brush(uint32_t colour) {
        if (colour == SK_NO_COLOUR) {
            KestroSelectObject(dc_, KestroGetStockObject(NULL_BRUSH));
            return;
        }
        char key[24];
        snprintf(key, sizeof key, "b%u", colour);
        select(key, [&] { return (HGDIOBJ)KestroCreateSolidBrush(colour); });
    }
    void font(const Sketch_painter &p, const Sketch_view_header &h, const Sketch_item *own) {
        tagKestroLOGFONT lf = header_font(h, *p.opt, own, p.map);
        // Every field that header_font varies must be part of this key, or two different fonts
        // would share one handle and one set of measurements. Arial at height -12 in bold italic
        // gives "fArial,-12,700100".
        font_key_ = std::string("f") + lf.lfFaceName + "," + std::to_string(lf.lfHeight) + "," +
                    std::to_string(lf.lfWeight) + std::to_string(lf.lfItalic) + std::to_string(lf.lfUnderline) +
                    std::to_string(lf.lfStrikeOut);
        select(font_key_, [&] { return (HGDIOBJ)KestroCreateFontIndirect(&lf); });
    }
    // The selected font's line height, and the width of a text in it;
    // measured once per repaint for fonts and short texts.
    int line_height() {
        // Call font() first: the measurement is taken from the font selected in the device context
        // and stored under font_key_. A stored 0 means not measured yet, which works because
        // measure_height returns a positive number, 12 if the metrics give none.
        if (!cache_) return measure_height();
        int &h = cache_->heights[font_key_];
        if (!h) h = measure_height();
        return h;
    }
    int width(const std::string &text) {
        // Only texts of up to two bytes are kept, such as the signs on arrows, which recur often;
        // longer texts are measured on each call so that the map stays small.
        if (!cache_ || text.size() > 2) return measure_width(text);
        auto it = cache_->widths.find(font_key_ + '\n' + text);
        if (it != cache_->widths.end()) return it->second;
        return cache_->widths[font_key_ + '\n' + text] = measure_width(text);
    }

private:
    template <class Make>
    void select(const std::string &key, Make make) {
        // With a cache, the object is made on the first request for its key and reused afterwards;
        // a failed creation leaves the slot null and is tried again next time. Without one, the
        // scope records the object in made_ and deletes it at its end. If creation fails, the
        // object selected before stays in use.
        HGDIOBJ o = nullptr;
        if (cache_) {
            HGDIOBJ &slot = cache_->objects[key];
            if (!slot) slot = make();
            o = slot;
        } else if ((o = make())) {
            made_.push_back(o);
        }
        if (o) KestroSelectObject(dc_, o);
    }
    int measure_height() {
        tagKestroTEXTMETRIC tm{};
        KestroGetTextMetrics(dc_, &tm);
        return tm.tmHeight > 0 ? tm.tmHeight : 12;
    }
    int measure_width(const std::string &text) {
        SIZE size{0, 0};
        text_extent(dc_, text.data(), (int)text.size(), &size);
        return size.cx;
    }
    HDC dc_;
    Sketch_gdi_cache *cache_;
    std::string font_key_;
    std::vector<HGDIOBJ> made_;
};

// Writes lines centred on x; top is the first line's top.
void write_lines(HDC dc, Gdi_scope &g, const std::vector<std::string> &lines, int x, int top, int height) {
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &l = lines[i];
        text_out(dc, x - g.width(l) / 2, top + (int)i * height, l.data(), (int)l.size());
    }
}

// Whether the device box lies wholly outside the painted area, margin
// pixels around it counting as inside.
bool off_device(const Sketch_painter &p, int l, int t, int r, int b, int margin_x, int margin_y) {
    // Without a known device size nothing is ruled out. With a margin of 5, a box whose right edge
    // is at -10 is outside, since -10 + 5 is below 0; with a margin of 10 it reaches 0 and is
    // still drawn.
    if (p.device_width <= 0 || p.device_height <= 0) return false;
    return r + margin_x < 0 || l - margin_x > p.device_width || b + margin_y < 0 || t - margin_y > p.device_height;
}

// This test works in diagram coordinates, unlike off_device, which takes mapped pixels. A box that
// just touches the clip edge counts as inside.
bool outside_clip(const Sketch_painter &p, const Sketch_item &o) {
    return p.clip && (o.x + o.half_width < p.clip_left || o.x - o.half_width > p.clip_right ||
                      o.y + o.half_height < p.clip_top || o.y - o.half_height > p.clip_bottom);
}

// The figure is closed and filled with whatever brush is selected, and outlined with the selected
// pen, so callers set both beforehand. Fewer than two points draw nothing.
void polygon(HDC dc, const std::vector<Sketch_pt> &pts) {
    std::vector<POINT> v;
    for (const Sketch_pt &q : pts) v.push_back(POINT{q.x, q.y});
    if (v.size() >= 2) KestroPolygon(dc, v.data(), (int)v.size());
}

void polyline(HDC dc, const std::vector<Sketch_pt> &pts) {
    std::vector<POINT> v;
    for (const Sketch_pt &q : pts) v.push_back(POINT{q.x, q.y});
    if (v.size() >= 2) KestroPolyline(dc, v.data(), (int)v.size());
}

// The loop marker: the box's ellipse filled, three quarters of its outline
// and an arrowhead pointing into the open quarter.
void loop_marker(const Sketch_painter &p, Gdi_scope &g, const Sketch_item &w, const Sketch_colours &c, bool cw,
                 int l, int t, int r, int b) {
    HDC dc = p.dc;
    // The ellipse takes the fill brush that draw_word selected, so it must be drawn before the
    // brush changes to the line colour for the arrowhead.
    g.null_pen();
    KestroEllipse(dc, l, t, r, b);
    int width = w.line_width > 0 ? w.line_width : 1;
    g.pen(PS_SOLID, p.map.length(width) ? p.map.length(width) : 1, c.line);
    g.brush(c.line);
    const Arrowhead_size &head = p.opt->head;
    // The arrowhead is a third of the word's half height, but no shorter than the arrowheads of
    // the options. d is half its base, and both are worked out in diagram units before mapping, so
    // they follow the zoom.
    int rr = std::max(w.half_height / 3, (int)head.length);
    double ratio = head.length > 0 ? head.width / head.length / 2 : 0.3;
    int d = p.map.length((int)(rr * ratio));
    int cx = l + (r - l) / 2, cy = t + (b - t) / 2, mr = p.map.length(rr);
    // Arcs run counter-clockwise from the first point to the second. Clockwise markers therefore
    // go from the left point round the bottom to the top, leaving the upper left quarter open,
    // with the head at the left pointing up. The other direction mirrors this, with the open
    // quarter at the upper right.
    if (cw) {
        KestroArc(dc, l, t, r, b, l, cy, cx, t);
        polygon(dc, {{l, cy - mr}, {l - d, cy}, {l + d, cy}});
    } else {
        KestroArc(dc, l, t, r, b, cx, t, r, cy);
        polygon(dc, {{r, cy - mr}, {r - d, cy}, {r + d, cy}});
    }
}

// The cloud at the open end of a pipe, filled with the word's fill or the
// background.
void draw_cloud(const Sketch_painter &p, Gdi_scope &g, const Sketch_colours &c, uint32_t background, int l, int t,
                int r, int b) {
    // Two passes make one outline out of overlapping ellipses. The first draws each lobe with the
    // pen that draw_word selected; the second fills every lobe again, one pixel smaller and
    // without a pen, which wipes out the lines inside the cloud. The second pass must not start
    // until all lobes are outlined.
    std::vector<Sketch_box> lobes = cloud_lobes(l, t, r, b);
    g.brush(c.fill != SK_NO_COLOUR ? c.fill : background);
    for (const Sketch_box &q : lobes) KestroEllipse(p.dc, q.left, q.top, q.right, q.bottom);
    g.null_pen();
    for (const Sketch_box &q : lobes) KestroEllipse(p.dc, q.left + 1, q.top + 1, q.right - 1, q.bottom - 1);
}

void draw_shape(const Sketch_painter &p, Gdi_scope &g, const Sketch_item &w, const Sketch_colours &c, int mode,
                int highlight, int l, int t, int r, int b) {
    HDC dc = p.dc;
    int shape = w.shape & SK_SHAPE_MASK;
    if (w.type == SKO_VALVE) {
        // A valve gets its box only when erased or selected; an ordinary repaint draws just the
        // strokes, and the ellipse for shape 5.
        if (mode != 1) KestroRectangle(dc, l, t, r, b);
        if (shape == 5) KestroEllipse(dc, l, t, r, b);
        for (const Sketch_path &s : valve_strokes(shape, l, t, r, b)) polyline(dc, s);
        return;
    }
    switch (word_figure(shape, mode == 0 || highlight != 0, c.fill != SK_NO_COLOUR)) {
    case FIG_BOX_FILL:
        g.null_pen();
        // Without a pen a rectangle comes out a pixel short at the right and bottom, so the box is
        // extended by one to cover its full area.
        KestroRectangle(dc, l, t, r + 1, b + 1);
        break;
    case FIG_ELLIPSE:
        KestroEllipse(dc, l, t, r, b);
        break;
    case FIG_RECTANGLE:
        KestroRectangle(dc, l, t, r, b);
        break;
    case FIG_LOOP_CW:
    case FIG_LOOP_CCW:
        loop_marker(p, g, w, c, shape == 4, l, t, r, b);
        break;
    case FIG_POLYGON:
        polygon(dc, word_polygon(shape, l, t, r, b));
        break;
    case FIG_NONE:
        break;
    }
}

// A picture: the data of a bitmap file stretched over the word's box;
// data that is no bitmap this program draws shows the box's frame, so the
// arrows that end at its edge still meet something.
void draw_picture(const Sketch_painter &p, Gdi_scope &g, const Sketch_item &w, const Sketch_colours &c, int mode,
                  int l, int t, int r, int b) {
    HDC dc = p.dc;
    // Mode 0 erases: a plain box in the background colour covers the picture, and the bitmap is
    // not read at all.
    if (mode == 0) {
        g.null_pen();
        g.brush(c.background);
        KestroRectangle(dc, l, t, r + 1, b + 1);
        return;
    }
    Bitmap_file_view view;
    // The bitmap is made anew for each drawing and deleted right after it; it does not go into the
    // repaint's cache.
    HBITMAP bitmap = read_bitmap_file(w.picture.data(), w.picture.size(), &view) ? bitmap_of_file_view(view) : nullptr;
    if (bitmap) {
        draw_bitmap_stretched(dc, bitmap, l, t, r - l, b - t);
        KestroDeleteObject(bitmap);
    }
    // A selected picture gets the frame as well. The empty brush is needed here, since a filled
    // rectangle would hide the picture just drawn.
    if (!bitmap || mode == 2) {
        g.pen(PS_SOLID, 1, c.line);
        g.brush(SK_NO_COLOUR);
        KestroRectangle(dc, l, t, r, b);
    }
}

void draw_text(const Sketch_painter &p, Gdi_scope &g, const Sketch_item &w, const Sketch_colours &c, int mode,
               int highlight, int l, int t, int r, int b) {
    if (w.type == SKO_VALVE || (w.word_flags & SKW_WINDOW) || w.is_picture()) return;
    if (w.type == SKO_COMMENT && !(w.word_flags & SKW_OWN_TEXT)) return;
    std::string text = sketch_word_text(p.w->model, w);
    if (text.empty()) return;
    HDC dc = p.dc;
    g.font(p, header_for(*p.w, w), &w);
    KestroSetTextColor(dc, c.text);
    int height = g.line_height();
    auto measure = [&g](const std::string &s) { return g.width(s); };
    int ax, ay;
    // Side 0 puts the text inside the box, wrapped to its width and centred both ways. For the
    // other sides text_side supplies an anchor point in diagram coordinates that the block of
    // lines is placed against.
    int side = text_side(w, &ax, &ay);
    if (side == 0) {
        std::vector<std::string> lines = wrap_text(text, std::max(r - l, 1), measure);
        int total = (int)lines.size() * height;
        write_lines(dc, g, lines, l + (r - l) / 2, t + (b - t) / 2 - total / 2, height);
        return;
    }
    // Text outside the box may be wider than a small word, so it wraps at no less than 100 diagram
    // units. draw_word uses the same 100 as its horizontal margin when it decides whether a word
    // is off the device.
    std::vector<std::string> lines = wrap_text(text, std::max(r - l, p.map.length(100)), measure);
    int total = (int)lines.size() * height;
    int x = p.map.x(ax), y = p.map.y(ay), top = y;
    if (side == 2 || side == 4) {
        int widest = 0;
        for (const std::string &s : lines) widest = std::max(widest, g.width(s));
        // write_lines centres each line on x, so x is moved by half the widest line plus a gap of
        // 2 pixels. With a widest line of 40, side 2 moves x by -22 and the line spans -42 to -2
        // from the anchor; side 4 spans 2 to 42.
        x += side == 2 ? -widest / 2 - 2 : widest / 2 + 2;
        top = y - total / 2;
    } else if (side == 3) {
        top = y - total;
    }
    // Erased and highlighted texts also paint the background behind their letters. The mode is set
    // back to transparent afterwards because draw_sketch sets it only once, for all items.
    bool opaque = highlight != 0 || mode == 0;
    if (opaque) {
        KestroSetBkColor(dc, c.background);
        KestroSetBkMode(dc, OPAQUE);
    }
    write_lines(dc, g, lines, x, top, height);
    if (opaque) KestroSetBkMode(dc, TRANSPARENT);
}

// A windowed word is drawn as a picture of its control (the controls
// themselves live only during live simulation): kinds 0 and 3 a slider,
// 1 and 2 a rising curve with the name; kind 0 with word flag bit 6 writes
// its variable's name below.
void draw_windowed_word(const Sketch_painter &p, Gdi_scope &g, const Sketch_item &w, const Sketch_colours &c,
                        int mode, int l, int t, int r, int b) {
    HDC dc = p.dc;
    // For a windowed word the text position field holds the kind of control instead of a side.
    int kind = w.text_position;
    std::string name = windowed_word_name(w.text);
    g.font(p, header_for(*p.w, w), &w);
    KestroSetTextColor(dc, c.text);
    if (kind == 1 || kind == 2) {
        g.pen(PS_SOLID, 1, c.line);
        polyline(dc, curve_picture(l, t, r, b));
        int height = g.line_height();
        write_lines(dc, g, {name}, l + (r - l) / 2, t + (b - t) / 2 - height / 2, height);
    } else if ((kind == 0 || kind == 3) && mode != 0) {
        // The parts are laid over one another: the track in the button colour, then a white area
        // from the track's left up to the thumb, then an unfilled frame for the value. Drawing the
        // track last would cover the white part.
        Slider_picture s = slider_picture(l, r);
        g.pen(PS_SOLID, 1, c.line);
        g.brush(KestroGetSysColor(COLOR_BTNFACE));
        KestroRectangle(dc, s.track_left, t, s.track_right, b);
        g.brush(0xFFFFFF);
        KestroRectangle(dc, s.track_left + 1, t + 1, s.thumb_right, b - 1);
        g.brush(SK_NO_COLOUR);
        KestroRectangle(dc, s.value_left, t, r, b);
    }
    if (kind == 0 && (w.word_flags & SKW_SHOWS_NAME) && !name.empty()) {
        int height = g.line_height();
        write_lines(dc, g, {name}, l + (r - l) / 2, b + 1, height);
    }
}

}  // namespace

// The word's curves (its kept runs' and the current run's), drawn inside its box; the
// variable's slider limits bound the graph's range.
static void draw_graph_in_word(const Sketch_painter &p, const Sketch_item &w, int l, int t, int r, int b) {
    auto found = p.graphs->curves.find(w.ref);
    if (found == p.graphs->curves.end()) return;
    float slider_min = NA, slider_max = NA;
    Block_slot st = p.w->model;
    if (st && *st) {
        const Symbol_record *sym = symbol_at(st, w.ref);
        // The symbol stores its limits as the raw bits of floats. They apply only to constants;
        // for any other type both are set back to NA, so no limits are passed on.
        slider_min = __builtin_bit_cast(float, sym->value_a);
        slider_max = __builtin_bit_cast(float, sym->value_b);
        if (sym->type != SYM_CONSTANT) slider_min = slider_max = NA;
    }
    const int inset = std::max(1, p.map.length(2));
    draw_word_graph(p.dc, found->second, p.graphs->start, p.graphs->end, p.graphs->memory[w.ref], p.graphs->options,
                    st != nullptr, slider_min, slider_max, l + inset, t + inset, r - inset, b - inset);
}

tagKestroLOGFONT sketch_word_font(const Sketch_window &w, const Sketch_options &opt, const Sketch_item &word,
                                  const Sketch_mapping &map) {
    // Gives code outside this painter the very font that draw_text selects for the word, so that
    // measurements made elsewhere match the drawing.
    return header_font(header_for(w, word), opt, &word, map);
}

// Words the user may change stand out: lookups in the set-up and in live
// simulation (5), constants in the set-up (2).
static int setup_highlight(const Sketch_painter &p, const Sketch_item &w) {
    Block_slot st = p.w->model;
    // Outside the set-up phases, and for anything but a variable with a valid symbol, there is no
    // highlight. The validity test must come before symbol_at.
    if (!p.setup_phase || w.type != SKO_VARIABLE || !st || !*st || !st_valid_symbol(st, w.ref)) return 0;
    const Symbol_record *sym = symbol_at(st, w.ref);
    if (sym->type == SYM_LOOKUP) return 5;
    return p.setup_phase == 2 && sym->type == SYM_CONSTANT ? 2 : 0;
}

uint32_t sketch_background(const Sketch_window &w) {
    return sk_colour_or(w.view.background_colour, KestroGetSysColor(COLOR_WINDOW));
}

// Mode 0 erases the word, 1 draws it normally and 2 draws it as selected. Shape or picture comes
// first, then the graph and then the text, so that the fill does not cover the curves and the name
// stays readable over them.
void draw_word(const Sketch_painter &p, const Sketch_item &w, int mode) {
    if (!p.dc || !p.w || p.w->building || !w.is_word()) return;
    if (!sketch_visible(w.level, p.w->shown_level) || outside_clip(p, w)) return;
    const Sketch_view_header &h = header_for(*p.w, w);
    const Sketch_options &o = *p.opt;
    uint32_t background = sketch_background(*p.w);
    uint32_t line = sk_colour_or(h.line_colour, o.line_colour);
    uint32_t fill = h.fill_colour;
    uint32_t text = h.face[0] ? h.text_colour : o.text_colour;
    // A variable's word that is not the defining one takes the shadow colour for line and text,
    // unless one of the two low format bits is set.
    if (w.type == SKO_VARIABLE && !(w.word_flags & SKW_DEFINING) && !(w.format & 0x03)) {
        line = o.shadow_colour;
        text = o.shadow_colour;
    }
    // Selection takes precedence over the set-up highlight. Any value but 0 also makes draw_text
    // paint an opaque background.
    int highlight = mode == 2 ? 1 : setup_highlight(p, w);
    Sketch_colours c = word_colours(w, background, line, fill, text, mode, highlight, p.monochrome);
    int l = p.map.x(w.x - w.half_width), t = p.map.y(w.y - w.half_height);
    int r = p.map.x(w.x + w.half_width), b = p.map.y(w.y + w.half_height);
    // Texts beside a word reach past its box.
    if (off_device(p, l, t, r, b, std::max(r - l, p.map.length(100)), p.map.length(60))) return;
    Gdi_scope g(p);
    g.brush(c.fill);
    int shape = w.shape & SK_SHAPE_MASK;
    bool no_outline = (w.type == SKO_VARIABLE || w.type == SKO_COMMENT) &&
                      (shape == 0 || shape == 4 || shape == 5 || shape == 8);
    bool cloud = w.type == SKO_COMMENT && w.ref == SK_CLOUD_PICTURE && !(w.word_flags & SKW_WINDOW);
    // Shapes 0, 4, 5 and 8 have no outline here; loop markers select their own pen later. A cloud
    // needs a pen in any case, because draw_cloud outlines its lobes with it. Widths are scaled by
    // the mapping only in print; on the screen they stay in pixels at every zoom.
    if (no_outline && !cloud)
        g.null_pen();
    else
        g.pen(PS_SOLID, p.map.printing ? p.map.length(w.line_width > 0 ? w.line_width : 1)
                                       : (w.line_width > 0 ? w.line_width : 1),
              c.line);
    if (w.is_picture())
        draw_picture(p, g, w, c, mode, l, t, r, b);
    else if (cloud)
        draw_cloud(p, g, c, background, l, t, r, b);
    else
        draw_shape(p, g, w, c, mode, highlight, l, t, r, b);
    if (p.graphs && w.type == SKO_VARIABLE) draw_graph_in_word(p, w, l, t, r, b);
    if (w.word_flags & SKW_WINDOW)
        draw_windowed_word(p, g, w, c, mode, l, t, r, b);
    else
        draw_text(p, g, w, c, mode, highlight, l, t, r, b);
}

// Modes 0 to 2 are those of draw_word; mode 3 is the wide underlay of a selected arrow, in the
// inverse of the background. An arrow whose from is 0 has no start and is not drawn.
void draw_arrow(const Sketch_painter &p, const Sketch_item &a, int mode) {
    if (!p.dc || !p.w || p.w->building || !a.is_arrow() || a.from == 0) return;
    if (!sketch_visible(a.level, p.w->shown_level)) return;
    const std::vector<Sketch_item> &items = p.w->items;
    if (p.clip) {
        bool meets = false;
        // One end word that touches the clip is enough to draw the arrow. Slots beyond the item
        // list are passed over rather than read.
        for (uint16_t s : {a.from, a.to})
            if (s < items.size() && !outside_clip(p, items[s])) meets = true;
        if (!meets) return;
    }
    if (p.device_width > 0) {
        const Arrow_geometry &e = a.geo;
        double l = std::min({e.start_x, e.end_x, e.tip_x}), r = std::max({e.start_x, e.end_x, e.tip_x});
        double t = std::min({e.start_y, e.end_y, e.tip_y}), b = std::max({e.start_y, e.end_y, e.tip_y});
        for (const Sketch_point &q : a.points) {
            l = std::min(l, (double)q.x), r = std::max(r, (double)q.x);
            t = std::min(t, (double)q.y), b = std::max(b, (double)q.y);
        }
        // The whole circle is counted, not just the part drawn. The box may come out too large,
        // which costs a needless drawing but does not drop a visible arc.
        if (e.arc) {
            l = std::min(l, (double)(e.cx - e.radius)), r = std::max(r, (double)(e.cx + e.radius));
            t = std::min(t, (double)(e.cy - e.radius)), b = std::max(b, (double)(e.cy + e.radius));
        }
        int margin = p.map.length(30);  // signs and delay marks beside the line
        if (off_device(p, (int)p.map.fx(l), (int)p.map.fy(t), (int)p.map.fx(r), (int)p.map.fy(b), margin, margin))
            return;
    }
    const Sketch_view_header &h = header_for(*p.w, a);
    const Sketch_options &o = *p.opt;
    uint32_t background = sketch_background(*p.w);
    uint32_t c;
    // The first match wins: erasing and underlay, then black for monochrome, then the arrow's own
    // colour. After these a thickness of 20 or more takes the line colour of words, and links with
    // the low flag bit take the initial link colour.
    if (mode == 0) {
        c = background;
    } else if (mode == 3) {
        c = background ^ 0xFFFFFF;
    } else if (p.monochrome) {
        c = 0;
    } else if ((a.style & 0x01) && a.outline_colour != SK_NO_COLOUR) {
        c = a.outline_colour;
    } else if (a.thickness >= 20) {
        c = sk_colour_or(h.line_colour, o.line_colour);
    } else if (a.link_flags & 1) {
        c = sk_colour_or(h.initial_link_colour, o.initial_link_colour);
    } else {
        c = sk_colour_or(h.arrow_colour, o.arrow_colour);
    }
    // A selected arrow is drawn twice: the call in mode 3 lays down the wide line, then this call
    // draws over it in the inverted colour, 0x0000FF becoming 0xFFFF00. Mode 3 does not come back
    // here, so the recursion is one level deep.
    if (mode == 2 && !p.monochrome) {
        draw_arrow(p, a, 3);
        c ^= 0xFFFFFF;
    }
    const Sketch_mapping &m = p.map;
    Gdi_scope g(p);
    if (mode == 0 || mode == 3) {
        // Erasing and underlay share this width, so erasing covers what the underlay painted. The
        // value is in hundredths of a pixel, with a floor of 3 pixels: thickness 14 at zoom 200
        // gives 6 * 200 = 1200, a pen of 12.
        int w = a.thickness < 11 ? 3 * m.zoom : a.thickness <= 20 ? (a.thickness - 8) * m.zoom : 3 * m.zoom;
        g.pen(PS_SOLID, w < 300 ? 3 : w / 100, c);
    } else {
        g.pen(arrow_pen_style(a.thickness), arrow_pen_width(a.thickness, m), c);
    }
    const Arrow_geometry &geo = a.geo;
    int form = a.form & SK_FORM_BITS;
    HDC dc = p.dc;
    int bx = (int)m.fx(geo.end_x), by = (int)m.fy(geo.end_y);
    if (form == SK_FORM_POLYLINE || form == SK_FORM_RIGHT_ANGLE) {
        std::vector<Sketch_pt> path{{m.x((int)geo.start_x), m.y((int)geo.start_y)}};
        for (const Sketch_point &q : a.points) path.push_back({m.x(q.x), m.y(q.y)});
        path.push_back({bx, by});
        // Right-angled arrows thicker than 20 become two parallel lines instead of one, each
        // offset by the thickness above 20: thickness 23 puts them 3 units either side of the
        // path. Vertical segments are shifted in x, the others in y. If the offset rounds to 0 at
        // a small zoom, the single path is drawn.
        int rails = a.thickness > 20 && form == SK_FORM_RIGHT_ANGLE ? m.length(a.thickness - 20) : 0;
        if (rails) {
            for (size_t i = 1; i < path.size(); i++) {
                Sketch_pt u = path[i - 1], v = path[i];
                bool vertical = u.x == v.x;
                for (int s : {-rails, rails})
                    polyline(dc, vertical ? std::vector<Sketch_pt>{{u.x + s, u.y}, {v.x + s, v.y}}
                                          : std::vector<Sketch_pt>{{u.x, u.y + s}, {v.x, v.y + s}});
            }
        } else {
            polyline(dc, path);
        }
    } else if (geo.arc) {
        int l = (int)m.fx(geo.cx - geo.radius), t = (int)m.fy(geo.cy - geo.radius);
        int r = (int)m.fx(geo.cx + geo.radius), b = (int)m.fy(geo.cy + geo.radius);
        int sx = (int)m.fx(geo.start_x), sy = (int)m.fy(geo.start_y);
        // Circles of 16383 pixels or more across are replaced by a straight line. Comparing as
        // unsigned also catches a negative size. For travel 0 the end points are swapped, because
        // the arc call itself runs in one direction only.
        if ((unsigned)(r - l) >= 16383u || (unsigned)(b - t) >= 16383u)
            polyline(dc, {{sx, sy}, {bx, by}});
        else if (geo.travel == 1)
            KestroArc(dc, l, t, r, b, sx, sy, bx, by);
        else if (geo.travel == 0)
            KestroArc(dc, l, t, r, b, bx, by, sx, sy);
    } else {
        polyline(dc, {{(int)m.fx(geo.start_x), (int)m.fy(geo.start_y)}, {bx, by}});
    }
    double q = o.head.length > 0 ? o.head.width / o.head.length / 2 : 0.3;
    double polarity = 10;
    std::vector<Sign_spot> spots;
    // Delay marks and the label use the same spots, so these are worked out once, and only if one
    // of the two is present.
    if ((a.mark & SK_MARK_DELAY) || a.label) spots = sign_positions(a, polarity, false);
    if (a.mark & SK_MARK_DELAY) {
        for (const Sign_spot &s : spots) {
            // Each mark is two short strokes across the line, set apart along it. The spot minus
            // its offset is the centre on the line, and (dx, dy) is chosen at right angles to the
            // offset, roughly horizontal, vertical or diagonal. An offset of (0, -10) gives dx 2
            // and dy 0: two vertical strokes 4 units apart, each reaching 10 above and below the
            // centre.
            double ax = fabs(s.ox), ay = fabs(s.oy);
            double dx = 5 * ax < 2 * ay ? 2 : 5 * ay < 2 * ax ? 0 : 1, dy = 5 * ax < 2 * ay ? 0 : 5 * ay < 2 * ax ? 2 : 1;
            if (s.oy >= 1) dx = -dx;
            if (s.ox < 0) dy = -dy;
            double cx = s.x - s.ox, cy = s.y - s.oy;
            for (int k : {1, -1})
                polyline(dc, {{m.x((int)(cx + k * dx + s.ox)), m.y((int)(cy + k * dy + s.oy))},
                              {m.x((int)(cx + k * dx - s.ox)), m.y((int)(cy + k * dy - s.oy))}});
        }
    }
    if (!(a.form & SK_FORM_NO_HEAD) && geo.head) {
        // Outside normal drawing the head's outline is at least 3 pixels wide, 6 at zoom 200, so
        // that erasing and highlighting reach past its edge.
        g.pen(PS_SOLID, mode == 1 ? 1 : std::max(3, m.zoom * 3 / 100), c);
        g.brush(c);
        polygon(dc, arrowhead_triangle(m.fx(geo.tip_x), m.fy(geo.tip_y), m.fx(geo.end_x), m.fy(geo.end_y), q));
    }
    if (a.label) {
        // A label of 1 stands for the stored text; any other value is itself the character to
        // draw, so 43 gives a plus sign.
        std::string text = a.label == 1 ? a.label_text : std::string(1, (char)a.label);
        g.font(p, h, nullptr);
        uint32_t tc = mode == 0 ? c
                      : (a.style & 0x02) && a.text_colour != SK_NO_COLOUR ? a.text_colour
                                                                          : sk_colour_or(h.arrow_colour, o.arrow_colour);
        if (mode == 2) tc ^= 0xFFFFFF;
        KestroSetTextColor(dc, tc);
        int height = g.line_height(), width = g.width(text);
        for (const Sign_spot &s : spots)
            text_out(dc, m.x((int)s.x) - width / 2, m.y((int)s.y) - height / 2, text.data(), (int)text.size());
    }
}

void draw_sketch(const Sketch_painter &painter) {
    if (!painter.dc || !painter.w || painter.w->building) return;
    Sketch_gdi_cache cache;
    // Working on a copy lets the local cache be put in without changing the caller's painter. A
    // cache the caller supplies is used as it is and outlives this call.
    Sketch_painter p = painter;
    if (!p.cache) p.cache = &cache;
    // Declared after the cache, so it is destroyed before it: the stock font replaces the last
    // cached one, and only then does the cache delete its fonts.
    struct Font_reset {
        HDC dc;
        ~Font_reset() { KestroSelectObject(dc, KestroGetStockObject(SYSTEM_FONT)); }
    } reset{p.dc};
    KestroSetBkMode(p.dc, TRANSPARENT);
    const std::vector<Sketch_item> &items = p.w->items;
    bool any_selected = false;
    for (size_t s = 1; s < items.size(); s++) {
        const Sketch_item &o = items[s];
        // In print the selection is ignored, so every item is drawn normally in the first pass.
        // any_selected then stays false, which is why the second loop needs no printing test of
        // its own.
        bool selected = (o.flags & SKF_SELECTED) && !p.map.printing;
        if (selected) {
            any_selected = true;
            continue;
        }
        if (o.is_arrow())
            draw_arrow(p, o, 1);
        else if (o.is_word())
            draw_word(p, o, 1);
    }
    if (!any_selected) return;
    for (size_t s = 1; s < items.size(); s++) {
        const Sketch_item &o = items[s];
        if (!(o.flags & SKF_SELECTED)) continue;
        if (o.is_arrow())
            draw_arrow(p, o, 2);
        else if (o.is_word())
            draw_word(p, o, 2);
    }
}
