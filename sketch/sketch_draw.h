// Painting a sketch view on a device context: words (variables, valves,
// comments, pictures), arrows with their heads, signs and delay marks, and
// the whole diagram in slot order with the selected objects highlighted on
// top. The same code serves the screen, printing and picture export; only
// the mapping differs.
#pragma once

#include "sketch/sketch.h"
#include "sketch/sketch_layout.h"
#include "sketch/word_graph.h"
#include "winapi/winapi.h"

// Pens, brushes and fonts kept over one whole repaint.
struct Sketch_gdi_cache;

struct Sketch_painter {
    HDC dc = nullptr;
    Sketch_mapping map;
    const Sketch_window *w = nullptr;
    const Sketch_options *opt = nullptr;
    bool monochrome = false;
    // Only objects meeting this rectangle (diagram units) are drawn when
    // set (printing or copying the selected rectangle).
    bool clip = false;
    int clip_left = 0, clip_top = 0, clip_right = 0, clip_bottom = 0;
    // The device area painted (a window's client size); objects wholly
    // outside it are skipped. 0: everything is drawn.
    int device_width = 0, device_height = 0;
    Sketch_gdi_cache *cache = nullptr;  // set by draw_sketch for its objects
    // Live results: variable words with a series show its graph inside.
    Word_graphs *graphs = nullptr;
    // The simulation phase of the window's model on the screen: 2 set-up,
    // 3 live (the words the user may change stand out); 0 otherwise.
    int setup_phase = 0;
};

// The view's background as a colour (no colour: the system window colour).
uint32_t sketch_background(const Sketch_window &w);

// The font a word's text is drawn in at the mapping's scale.
tagKestroLOGFONT sketch_word_font(const Sketch_window &w, const Sketch_options &opt, const Sketch_item &word,
                                  const Sketch_mapping &map);

// One word in mode 0 (erase), 1 (plain) or 2 (selected).
void draw_word(const Sketch_painter &p, const Sketch_item &word, int mode);
// One arrow in mode 0, 1, 2 or 3 (halo).
void draw_arrow(const Sketch_painter &p, const Sketch_item &arrow, int mode);
// The whole diagram: every object plain in slot order, then the selected
// ones highlighted (all plain when printing).
void draw_sketch(const Sketch_painter &p);
