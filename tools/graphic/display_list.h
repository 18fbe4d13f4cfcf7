// Drawing primitives recorded as a display list: what an output tool draws
// (texts placed on their baseline, lines, polylines, filled rectangles,
// markers), in pixels of the drawing, so that the same drawing can be
// replayed on a window, a printer page or a picture, and written in the
// graphics transfer text format.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

// Sizes of the fonts a drawing uses; the device's own, or a fixed measure
// where no device exists.
struct Text_measure {
    virtual ~Text_measure() = default;
    virtual int text_width(int font, const char *text) const;   // pixels
    virtual int ascent(int font) const;
    virtual int descent(int font) const;
    int text_height(int font) const { return ascent(font) + descent(font); }
    int char_width2(int font) const { return 2 * text_width(font, "x"); }
    // The device is a printed page: drawings add what only printouts show.
    bool printing = false;
};

enum Draw_op : uint8_t {
    DRAW_TEXT = 1,          // x, y: left end on the baseline
    DRAW_FILL_RECT = 2,     // x1, y1 - x2, y2, filled in colour
    DRAW_POLYLINE = 3,      // points[first .. first + count)
    DRAW_LINE = 4,          // x1, y1 - x2, y2
    DRAW_RECT = 5,          // outline only
    DRAW_MARKERS = 6,       // one marker (style) at each point
    DRAW_FILL_AREA = 7,     // the polygon of the points, filled in colour
};

struct Draw_point {
    int x, y;
};

struct Draw_item {
    Draw_op op = DRAW_TEXT;
    uint8_t font = 0;       // texts: font number; upright when turned is set
    uint8_t turned = 0;
    int16_t colour = 0;     // colour code of the tool (plot colours 0..11, 12 background, 13 frame)
    int16_t width = 1;      // pen width in pixels; 0 the thinnest
    int16_t style = 0;      // marker code or pen pattern
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    uint32_t first = 0, count = 0;  // points of a polyline or of markers
    int bottom = 0;                 // texts: the bottom of the text's box (y2 is its top)
    int hot = -1;                   // clickable texts: the data kept with them; -1 not clickable
    std::string text;
};

// Colour codes from here on name the drawing's own colours (own_colours,
// 0x00BBGGRR), for fills a tool's options choose freely.
constexpr int DRAW_OWN_COLOUR = 100;

// How one axis of a plot maps pixels to values, kept for reading the
// pointer: the pixels of the axis' ends (left to right; on a y axis top to
// bottom) and the values there (on a y axis value_to stands at the top).
struct Axis_scale {
    bool set = false;
    int pixel_from = 0, pixel_to = 0;
    double value_from = 0, value_to = 0;
};

struct Display_list {
    int width = 0, height = 0;
    std::vector<Draw_item> items;
    std::vector<Draw_point> points;
    std::vector<uint32_t> own_colours;
    // The plot's axes as drawn (0 x, 1 y), and the name of the variable
    // across the x axis (Time, a time base, a subscript range, an x-y
    // graph's x variable; empty none).
    Axis_scale scales[2];
    std::string x_word;

    // Records one axis of the plot (the x axis with its variable's name).
    void set_graph_scale(int axis, int pixel_from, int pixel_to, double value_from, double value_to,
                         const std::string &x_word = std::string());
    // The value under pixel p of an axis (0 x, 1 y) as recorded.
    double value_at(int axis, int p) const;
    // A range dragged between two pixels of an axis, each clamped into the
    // axis and taken in order: *low and *high the values at its ends. False
    // when the axis was not recorded or has no pixel range.
    bool dragged_range(int axis, int p1, int p2, double *low, double *high) const;

    // The colour code of an own colour (added once).
    int own_colour(uint32_t rgb);

    // Text aligned at (x, y): horizontal 'L' 'C' 'R', vertical 'T' 'C' 'B'
    // or anything else for the baseline.
    void text(const Text_measure &m, int font, int x, int y, char horizontal, char vertical, const char *text);
    // The same as a clickable text that keeps `data` (the tool's choice).
    void hot_text(const Text_measure &m, int font, int x, int y, char horizontal, char vertical, const char *text,
                  int data);
    // Index of the clickable text whose box, widened by margin pixels,
    // holds (x, y); the latest drawn wins; -1 for none.
    int find_hot_text(int x, int y, int margin) const;
    // Text written upward, centred on (x, y).
    void upright_text(const Text_measure &m, int font, int x, int y, const char *text);
    void line(int colour, int width, int x1, int y1, int x2, int y2);
    void fill_rect(int colour, int x1, int y1, int x2, int y2);
    void rect(int colour, int width, int x1, int y1, int x2, int y2);
    // A polyline of the given points (nothing for fewer than one).
    void polyline(int colour, int width, const std::vector<Draw_point> &pts);
    // style: the marker code plus 256 times its size (0 the default size).
    void markers(int colour, int style, const std::vector<Draw_point> &pts);
    void fill_area(int colour, const std::vector<Draw_point> &pts);
    // The pixel points of a series of plot positions in the box (missing
    // points left out, repeats of a pixel skipped).
    static std::vector<Draw_point> series_points(int x0, int y0, int x1, int y1, const int16_t *xs, const int16_t *ys,
                                                 int n);
    // A series of plot positions (0..10000, PLOT_MISSING breaks it) drawn
    // into the box: one polyline per piece; a piece ends where two points
    // lie further apart in x than gap (0: always joined); points that fall
    // on the pixel of the point before are skipped.
    void series(int colour, int width, int x0, int y0, int x1, int y1, const int16_t *xs, const int16_t *ys, int n,
                int gap);
};

// Writes the display list in the graphics transfer text format; dpi_x and
// dpi_y convert pixels to points (72 per inch). Every write is checked:
// false when the file could not be written.
bool write_gtx(const Display_list &list, int dpi_x, int dpi_y, FILE *file);
// The same into a file of that name, replaced as a whole (through a
// temporary file); false when it could not be written.
bool write_gtx_file(const Display_list &list, int dpi_x, int dpi_y, const char *path);
