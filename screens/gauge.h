// The gauge ("Kestro_guage"): a dial with a needle between a minimum and
// a maximum, a full dial for a positive control id, else a half dial.
// The colour circle ("Kestro_colorcircle"): a subscripted variable as a
// wheel of sectors and rings, or a grid, each cell coloured by a rule list.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "winapi/winapi.h"

struct Gauge_record {
    uint32_t unused;
    float minimum, maximum, value;
    int32_t id;
};

// Where a gauge's needle runs in a client area of width by height; false
// when the area has no height or width (nothing can be drawn then) or the
// value is NA or not a number (the dial shows no needle).
struct Gauge_needle {
    int hub_x, hub_y, end_x, end_y;
};
bool gauge_needle(int width, int height, bool full, float minimum, float maximum, float value, Gauge_needle *out);

LRESULT guage_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Gives the gauge of control id its record (kept by the screen while it is
// shown; a null record forgets it). UI thread.
void set_gauge_record(int32_t id, const Gauge_record *record);
// The colour a gauge window fills round its dial (0x00BBGGRR; -1 the
// window colour, -2 the button face), as the screen under it. UI thread.
void set_gauge_background(HWND window, int32_t colour);
// The record of the gauge of control id, or null. UI thread.
const Gauge_record *gauge_record(int32_t id);
// A screen object's gauge: its control id (the object's index, negated for
// a half dial: key character H or h) and its range from the bracketed
// value text "[minimum|maximum]" (0 and 100 where not given); value NA.
Gauge_record gauge_for_object(uint32_t index, uint8_t key, const char *value_text);
// Any thread: the gauge of control id shows value (a run under way feeds
// it); its window takes the newest value it was given when it next runs
// its messages, and repaints when the value changed. Nothing for an id no
// gauge window has.
void feed_gauge(int32_t id, float value);

// The colour of a cell value by a rule text "value=colour?value=colour...":
// the first rule whose value matches (within half a per cent, or equal)
// gives its colour; -1 when none matches.
int32_t colour_by_rules(const char *rules, float value);

struct Colour_cells {
    int first_count = 1, second_count = 1;  // sectors or rows; rings or columns
    int mode = 0;                           // 0 wheel, other grid
    int32_t background = -1;
    std::vector<int32_t> colours;           // first_count * second_count; i + j * first_count
};
// The rectangle of grid cell (row i, column j) in a client area.
RECT colour_grid_cell(const Colour_cells &cells, int width, int height, int i, int j);

LRESULT colorcircle_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Gives a colour circle window its cells (replacing the ones it had).
void set_colour_cells(HWND window, const Colour_cells &cells);
// Registers both window classes; false when they cannot be registered.
bool register_gauge_classes();
