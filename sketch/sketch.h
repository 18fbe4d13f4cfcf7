// The sketch view: what other folders may use. A sketch window shows one
// view of a model's diagram; it never draws the stored view itself but a
// working copy that model2view builds: the common view's objects first,
// words of variables the model no longer has dropped, only the arrows that
// stand for real causal links kept, arrows (and words) added for causes the
// view leaves out, every arrow's geometry computed.
//
// Messages: 1369 the name pattern of a new view ("%d", the view number).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "model/store/model_records.h"
#include "runtime/blocks.h"
#include "sketch/sketch_geometry.h"
#include "model/store/sketch_records.h"

// The option values the sketch takes from the global options.
struct Sketch_options {
    // "SketchClr" (arrow, background, line, fill), the third "GraphClr2"
    // value (links used only in initial values) and the third "GraphClr"
    // value (words the program adds as shadows).
    uint32_t arrow_colour = 0x00000000, background_colour = SK_NO_COLOUR, line_colour = 0x00000000;
    uint32_t fill_colour = 0x00FFFFFF;
    uint32_t initial_link_colour = 0x00808080, shadow_colour = 0x00808080;
    // The second "DefaultFonts" font.
    std::string face = "Helvetica";
    uint8_t point_size = 12, style_bits = 0;
    uint32_t text_colour = 0;
    bool text_shapes = false;        // first "SketchOpt3" value: new words take shape 8
    Arrowhead_size head;             // "ArrowheadSize"
    int text_height = 14;            // the screen font's text height
    // Model_header sketch flags: bit 1 hide initial-only links, bit 2 hide
    // lookups, bit 6 hide shadow words.
    uint8_t sketch_flags = 0;
};

// One cause of a variable (sketch_causes).
struct Sketch_cause {
    uint32_t symbol;
    uint8_t flags;       // bit 0 negative sign, bit 1 used only in an initial value
    bool matched;        // an arrow of the view stands for it
};

// The tool part of a sketch window, as far as it lives without a window.
struct Sketch_window {
    Block_slot model = nullptr;
    Sketch_view_header view{};       // working header (handle words unused)
    Sketch_view_header common{};     // the merged common view's header
    std::vector<Sketch_item> items;  // the working copy; slot 0 unused
    int view_index = -1;             // the stored view shown, -1 none
    int new_slot = -1;               // the slot an empty view stands in (the first unused one, else one
                                     // past the last); -1 while a stored view is shown
    int common_number = 0;           // common view number + 1; -1 the shown view is common; 0 none
    Sketch_bounds bounds;
    Sketch_scale scale;
    int client_width = 0, client_height = 0;
    uint8_t shown_level = 17;
    bool fit = false;
    bool modified = false;           // words were added for causes without equations
    bool windowed_words = false;     // window controls wait to be created
    bool building = false;
};

// The causes of symbol from its equations, sorted by name (case ignored);
// with drop_initial those used only in initial values are left out.
std::vector<Sketch_cause> sketch_causes(Block_slot st, uint32_t symbol, bool drop_initial);

// Builds the working copy of view number view (0-based; -1 a new empty
// view) of w.model into w. step: walk from an unused slot in steps of step
// to a used one. raise_level: words and arrows added for missing causes go
// one level above the shown one. mode 2 selects what was added; mode 0
// resets the scroll origin. keep_flags 0 clears the copied objects' flags.
void model2view(Sketch_window &w, int view, int step, int raise_level, int mode, int keep_flags,
                const Sketch_options &options);

// Where Previous view (step -1) and Next view (step 1) go from the view
// shown: the slot one step away, from which model2view walks on over unused
// slots; a new empty view steps from the slot it stands in. -1 when that is
// no slot of the model (nothing changes).
int view_step_start(const Sketch_window &w, int step);

// The slot of the defining word of symbol in the working copy; without
// one, the last shadow word of it when allow_shadow; else 0.
int stindx2word(const Sketch_window &w, uint32_t symbol, bool allow_shadow);

// The text a word shows: its own text (after the "|" of a text link), else
// its variable's display name, in angle brackets for a shadow word.
std::string sketch_word_text(Block_slot st, const Sketch_item &word);

// The first arrow over all stored views (in slot order) from a word of
// from_symbol to a word of to_symbol (an attached valve stands for its
// rate word): 1 with its thickness code, its colour (its own line colour,
// else the view's arrow colour) and its sign (the label text's first
// character, or the label byte); 0 when there is none.
int get_link_attributes(Block_slot st, uint32_t from_symbol, uint32_t to_symbol, int *thickness, uint32_t *colour,
                        int *sign);

// The names of the model's view slots (empty for unused slots).
std::vector<std::string> sketch_view_names(Block_slot st);
