// The lookup graph control ("kestro_lookup"): the graph of the lookup
// editor. Its geometry (data to pixels and back, segment clipping, hit
// test) and its mouse handling (drag a point, click to add, click to
// delete in delete mode, sweep across the curve, shift- or control-drag to
// zoom an axis) are plain functions over the editor's state; the window
// procedure paints and routes on top of them.
#pragma once

#include <string>
#include <vector>

#include "dialogs/lookup_points.h"
#include "winapi/winapi.h"
#include "winapi/winapi_gdi.h"

struct Plot_rect {
    int left, top, right, bottom;
};

// The client rectangle less the editor's margins and the room of the axis
// numbers.
Plot_rect lookup_plot_rect(const Lookup_edit_state &s, int client_width, int client_height);
// The numbers along an axis: the value at each of the divisions + 1 grid
// lines from the minimum to the maximum ("%g"); none for an empty range.
std::vector<std::string> lookup_axis_numbers(float minimum, float maximum, int divisions);
int lookup_px(const Lookup_edit_state &s, const Plot_rect &r, float x);
int lookup_py(const Lookup_edit_state &s, const Plot_rect &r, float y);
float lookup_data_x(const Lookup_edit_state &s, const Plot_rect &r, int mx);
float lookup_data_y(const Lookup_edit_state &s, const Plot_rect &r, int my);
bool lookup_point_inside(const Lookup_edit_state &s, float x, float y);
// The visible part of the segment (xs[0], ys[0]) - (xs[1], ys[1]) in
// pixels; false when none of it lies inside the scale.
bool find_in_range(const float xs[2], const float ys[2], const Lookup_edit_state &s, const Plot_rect &r, int *x1,
                   int *y1, int *x2, int *y2);

// What a mouse message did.
struct Lookup_mouse {
    bool points_changed = false;  // the points changed (table and level follow)
    bool scale_changed = false;   // the scale changed (the boxes follow)
    bool marks = false;           // the zoom marks are shown at mark_a and mark_b
    int mark_a = 0, mark_b = 0;
    bool clear_marks = false;
    bool show_position = false;   // the data position under the mouse
    float at_x = 0, at_y = 0;
    bool release_capture = false;
};

// Button down: false when the press ends at once (a click between two
// points in one pixel column). shift marks an x range, control a y range.
bool lookup_press(Lookup_edit_state *s, const Plot_rect &r, int mx, int my, bool shift, bool control);
Lookup_mouse lookup_move(Lookup_edit_state *s, const Plot_rect &r, int mx, int my);
Lookup_mouse lookup_release(Lookup_edit_state *s, const Plot_rect &r, int mx, int my);

// Draws the graph into r: with full the frame, grid and reference curve
// too; the points and curve always. marker is the half-size of a point's
// square. divisions: the grid's horizontal and vertical counts.
void paint_lookup_table(HDC dc, const Lookup_edit_state &s, const Plot_rect &r, bool full, int marker,
                        int h_divisions, int v_divisions);

// Registers the window class "kestro_lookup" (once). The control finds the
// editor's state through lookup_graph_state.
void register_lookup_graph_class();
// The state of the editor that is open (null when none).
Lookup_edit_state *lookup_graph_state();
void set_lookup_graph_state(Lookup_edit_state *s);
// What the control tells the editor after a mouse message.
void set_lookup_graph_listener(void (*listener)(HWND graph, const Lookup_mouse &m));
