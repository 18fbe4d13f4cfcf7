// The display list drawn through the window layer's drawing calls.
#include "tools/graphic/dc_replay.h"

#include <string.h>

#include <vector>

#include "tools/graphic/draw_styles.h"

// Paints a finished display list on a device context. The look supplies colours and fonts,
// Dc_fonts creates and measures fonts on demand, and Tools does the same for pens and brushes
// during one replay. replay_display_list fills the page first and then draws the items in list
// order, so later items cover earlier ones. Both caches work by selecting objects into the shared
// context, and both put stock objects back before deleting their own, so the context must outlive
// them.
const Graph_look &default_graph_look() {
    // Built at the first call and kept, so the returned reference stays valid. Entries are found
    // by position: the twelve plot colours answer to codes 0 to 11 and the six fonts to numbers 0
    // to 5.
    static const Graph_look look = {
        {RGB(0, 0, 255), RGB(255, 0, 0), RGB(0, 160, 0), RGB(128, 128, 128), RGB(255, 0, 255), RGB(0, 160, 160),
         RGB(128, 0, 0), RGB(0, 0, 128), RGB(128, 128, 0), RGB(255, 128, 0), RGB(0, 128, 255), RGB(96, 0, 160)},
        RGB(255, 255, 255), RGB(0, 0, 0), RGB(200, 200, 200), RGB(255, 255, 255), RGB(0, 0, 0),
        {{10, false}, {9, false}, {7, false}, {12, true}, {9, false}, {8, false}},
        "Sans",
    };
    return look;
}

// No font is created here; each one is made when it is first selected.
Dc_fonts::Dc_fonts(HDC dc, const Graph_look &look) : dc_(dc), look_(look) {}

Dc_fonts::~Dc_fonts() {
    // The stock font goes in first, so that none of the fonts deleted below is still selected in
    // the context.
    KestroSelectObject(dc_, KestroGetStockObject(SYSTEM_FONT));
    for (Made &m : made_) {
        if (m.upright) KestroDeleteObject(m.upright);
        if (m.turned) KestroDeleteObject(m.turned);
    }
}

// Each font is created once per direction and kept in its slot until destruction. A number outside
// 0 to 5 falls back to font 0.
void Dc_fonts::select(int font, bool turned) const {
    if (font < 0 || font > 5) font = 0;
    Made &m = made_[font];
    HFONT &h = turned ? m.turned : m.upright;
    if (!h) {
        tagKestroLOGFONT lf{};
        lf.lfHeight = look_.fonts[font].points;
        lf.lfWeight = look_.fonts[font].bold ? 700 : 400;
        // Escapement counts tenths of a degree, so 900 turns the text by 90 degrees, reading
        // upwards.
        lf.lfEscapement = turned ? 900 : 0;
        // The structure starts zeroed and the copy stops one short of the array, so a long face
        // name is cut but still terminated.
        strncpy(lf.lfFaceName, look_.face, sizeof lf.lfFaceName - 1);
        h = KestroCreateFontIndirect(&lf);
    }
    // If creation failed, the font selected before stays in use, and the next call tries again
    // because the slot is still empty.
    if (h) KestroSelectObject(dc_, h);
}

void Dc_fonts::metrics(int font) const {
    Made &m = made_[font < 0 || font > 5 ? 0 : font];
    // An ascent of 0 or more marks the font as measured already, so the device is asked only once
    // per font.
    if (m.ascent >= 0) return;
    select(font, false);
    tagKestroTEXTMETRIC tm{};
    if (KestroGetTextMetrics(dc_, &tm)) {
        m.ascent = tm.tmAscent;
        m.descent = tm.tmDescent;
    } else {
        // These stand-by heights are stored like measured ones, so a failed query is not repeated.
        m.ascent = 10;
        m.descent = 3;
    }
}

// Leaves the upright font selected in the context, so drawing code has to select its own font
// afterwards. Empty text returns 0 before the context is touched.
int Dc_fonts::text_width(int font, const char *text) const {
    std::wstring w = wide_text(text);
    if (w.empty()) return 0;
    select(font, false);
    SIZE size{0, 0};
    KestroGetTextExtentPoint32(dc_, w.c_str(), (int)w.size(), &size);
    return size.cx;
}

// metrics has to run first, since it fills the slot read here; both limit the font number in the
// same way.
int Dc_fonts::ascent(int font) const {
    metrics(font);
    return made_[font < 0 || font > 5 ? 0 : font].ascent;
}

int Dc_fonts::descent(int font) const {
    metrics(font);
    return made_[font < 0 || font > 5 ? 0 : font].descent;
}

namespace {

// Pens and brushes of one replay, made once per colour and width.
class Tools {
public:
    Tools(HDC dc, const Graph_look &look, const Replay_options &o, const std::vector<uint32_t> &own)
        : dc_(dc), look_(look), o_(o), own_(own) {}
    ~Tools() {
        // Stock objects replace the last pen and brush, so nothing deleted below is still
        // selected.
        KestroSelectObject(dc_, KestroGetStockObject(BLACK_PEN));
        KestroSelectObject(dc_, KestroGetStockObject(WHITE_BRUSH));
        for (auto &p : pens_) KestroDeleteObject(p.pen);
        for (auto &b : brushes_) KestroDeleteObject(b.brush);
    }
    // Codes 0 to 11 are plot colours, and DRAW_OWN_COLOUR + k is entry k of the list's own
    // colours. Without colour both turn black and the grid gets a fixed grey. Any other code,
    // including one past the end of the own colours, gives the text colour.
    COLORREF colour(int code) const {
        if (code >= 0 && code < 12) return o_.colour ? look_.plot[code] : RGB(0, 0, 0);
        if (code >= DRAW_OWN_COLOUR && code - DRAW_OWN_COLOUR < (int)own_.size())
            return o_.colour ? (COLORREF)own_[(size_t)(code - DRAW_OWN_COLOUR)] : RGB(0, 0, 0);
        switch (code) {
        case 12: return look_.background;
        case 13: return look_.frame;
        case 14: return o_.colour ? look_.grid : RGB(160, 160, 160);
        default: return look_.text;
        }
    }
    void pen(int code, int width) {
        Pen_choice c = line_style(width, code, !o_.colour && code >= 0 && code < 12, false, 0, 0);
        // Whole-number arithmetic rounds down: a width of 3 scaled by 3/2 gives 4. The denominator
        // must not be 0.
        int w = c.width * o_.pen_scale_num / o_.pen_scale_den;
        static const int styles[] = {PS_SOLID, PS_DOT, PS_DASH, PS_DASHDOT, PS_DASHDOTDOT};
        COLORREF rgb = colour(code);
        // The key is the resolved colour and not the code, so on a monochrome device different
        // plot codes share one black pen when width and pattern agree.
        for (auto &p : pens_)
            if (p.rgb == rgb && p.width == w && p.pattern == c.pattern) return select(p.pen);
        HPEN made = KestroCreatePen(styles[c.pattern], w, rgb);
        pens_.push_back({rgb, w, c.pattern, made});
        select(made);
    }
    // Plot colours on a monochrome device fill with a hatch of their own.
    void brush(int code) {
        bool hatched = !o_.colour && ((code >= 0 && code < 12) || code >= DRAW_OWN_COLOUR);
        COLORREF rgb = colour(code);
        // Six hatches serve all codes, so codes 1 and 7 look alike. The -1 for solid keeps a plain
        // black brush apart from a black hatched one in the search below.
        int hatch = hatched ? code % 6 : -1;
        for (auto &b : brushes_)
            if (b.rgb == rgb && b.hatch == hatch) return select(b.brush);
        HBRUSH made = hatched ? KestroCreateHatchBrush(hatch, rgb) : KestroCreateSolidBrush(rgb);
        brushes_.push_back({rgb, hatch, made});
        select(made);
    }
    void no_brush() { KestroSelectObject(dc_, KestroGetStockObject(NULL_BRUSH)); }

private:
    void select(HGDIOBJ object) {
        // A pen or brush that could not be made is passed over, and the one selected before stays
        // in use.
        if (object) KestroSelectObject(dc_, object);
    }
    struct Pen {
        COLORREF rgb;
        int width, pattern;
        HPEN pen;
    };
    struct Brush {
        COLORREF rgb;
        int hatch;
        HBRUSH brush;
    };
    HDC dc_;
    // The look, the options and the own colours are held by reference and must live as long as
    // this object.
    const Graph_look &look_;
    const Replay_options &o_;
    const std::vector<uint32_t> &own_;
    std::vector<Pen> pens_;
    std::vector<Brush> brushes_;
};

// Sets only the brush; the outline uses whatever pen the caller has selected.
void draw_marker(HDC dc, Tools &tools, const Draw_item &it, const Draw_point &p) {
    // The style packs two numbers: 0x0403 passes 3 as the first argument and 4 as the second.
    Marker_shape m = marker_shape(it.style & 255, it.style >> 8, p.x, p.y, 1.0);
    if (m.filled) tools.brush(it.colour);
    else tools.no_brush();
    switch (m.kind) {
    case Marker_shape::BOX: KestroRectangle(dc, m.left, m.top, m.right, m.bottom); break;
    case Marker_shape::CIRCLE: KestroEllipse(dc, m.left, m.top, m.right, m.bottom); break;
    case Marker_shape::POLYGON: {
        std::vector<POINT> pts;
        for (const Draw_point &q : m.points) pts.push_back({q.x, q.y});
        KestroPolygon(dc, pts.data(), (int)pts.size());
        break;
    }
    case Marker_shape::SEGMENTS:
        // The points are taken in pairs, each a separate stroke; an odd point at the end is
        // ignored.
        for (size_t k = 0; k + 1 < m.points.size(); k += 2) {
            KestroMoveToEx(dc, m.points[k].x, m.points[k].y, nullptr);
            KestroLineTo(dc, m.points[k + 1].x, m.points[k + 1].y);
        }
        break;
    case Marker_shape::NONE: break;
    }
}

}  // namespace

void replay_display_list(HDC dc, const Display_list &list, const Dc_fonts &fonts, const Graph_look &look,
                         const Replay_options &o) {
    Tools tools(dc, look, o, list.own_colours);
    // Without a pen the page rectangle gets no outline.
    KestroSelectObject(dc, KestroGetStockObject(NULL_PEN));
    {
        // The page: a brush of its own colour over the whole drawing.
        HBRUSH page = KestroCreateSolidBrush(look.page);
        KestroSelectObject(dc, page);
        // A rectangle stops short of its right and bottom edges, and one more pixel is lost
        // without a pen. Hence the + 1: a width of 100 passes 101 and fills columns 0 to 99.
        KestroRectangle(dc, 0, 0, list.width + 1, list.height + 1);
        // The page brush has to leave the context before it is deleted.
        KestroSelectObject(dc, KestroGetStockObject(WHITE_BRUSH));
        KestroDeleteObject(page);
    }
    // Keeps the text calls from painting a background box over what is already drawn.
    KestroSetBkMode(dc, TRANSPARENT);
    KestroSetTextColor(dc, look.text);
    std::vector<POINT> pts;
    for (const Draw_item &it : list.items) {
        switch (it.op) {
        case DRAW_TEXT: {
            std::wstring w = wide_text(it.text.c_str());
            if (w.empty()) break;
            fonts.select(it.font, it.turned != 0);
            // Upright texts are drawn from their top left corner; turned
            // ones from the corner where their baseline starts, tops left.
            if (it.turned) KestroTextOut(dc, it.x2, it.y1, w.c_str(), (int)w.size());
            else KestroTextOut(dc, it.x1, it.y2, w.c_str(), (int)w.size());
            break;
        }
        case DRAW_FILL_RECT:
            // The rectangle's edge is drawn with the pen, so the pen takes the fill's colour. With
            // the + 1 below, x1 = 10 and x2 = 20 cover columns 10 to 20, both included.
            tools.pen(it.colour, 1);
            tools.brush(it.colour);
            KestroRectangle(dc, it.x1, it.y1, it.x2 + 1, it.y2 + 1);
            break;
        case DRAW_RECT:
            tools.pen(it.colour, it.width);
            tools.no_brush();
            // Adding the width makes up for the excluded right and bottom edges: at width 1 an x2
            // of 20 passes 21, and the last column drawn is 20.
            KestroRectangle(dc, it.x1, it.y1, it.x2 + it.width, it.y2 + it.width);
            break;
        case DRAW_LINE:
            tools.pen(it.colour, it.width);
            KestroMoveToEx(dc, it.x1, it.y1, nullptr);
            KestroLineTo(dc, it.x2, it.y2);
            break;
        case DRAW_POLYLINE:
        case DRAW_FILL_AREA:
            // The buffer is shared by all items, so it must be emptied before each one. An item
            // owns no points; first and count mark its stretch of the list's common array.
            pts.clear();
            for (uint32_t k = 0; k < it.count; k++) {
                const Draw_point &p = list.points[it.first + k];
                pts.push_back({p.x, p.y});
            }
            tools.pen(it.colour, it.width);
            if (it.op == DRAW_POLYLINE) {
                KestroPolyline(dc, pts.data(), (int)pts.size());
            } else {
                // A filled area also needs a brush, and the polygon call joins the last point to
                // the first, which the polyline call does not.
                tools.brush(it.colour);
                KestroPolygon(dc, pts.data(), (int)pts.size());
            }
            break;
        case DRAW_MARKERS:
            // One pen serves all markers of the item, because draw_marker changes only the brush.
            tools.pen(it.colour, 1);
            for (uint32_t k = 0; k < it.count; k++) draw_marker(dc, tools, it, list.points[it.first + k]);
            break;
        }
    }
}
