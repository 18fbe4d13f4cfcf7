// Custom graph definitions: named graphs, bar graphs, tables and text
// reports that a model carries (inside its file or in a kgd file of its
// own) and that the user calls up by name. The sets of definitions, their
// text format (colon, keyword, value lines) read with every field checked
// and written back, and the read-only binary set file.
#pragma once

#include <float.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "runtime/globals.h"
#include "model/text/custom_keywords.h"
#include "runtime/blocks.h"
#include "shell/text_forms.h"

// Messages of the definition reader and writer.
// 1866 (3, "%d") graph WIDTH not a number; 1867 (5, "%d") graph HEIGHT;
// 1868 (5, "%s") graph with no variable; 1869 (3, "%d") bar WIDTH;
// 1870 (5, "%d") bar HEIGHT; 1871 (5, "%s") bar graph with no VAR item;
// 1872 (5, "%s") report with no text; 1873 (5, "%s") table with no item;
// 1875 (5, "%s") binary file of another byte order or version;
// 1876 (8, "%s") file missing; 1877 (5, "%s") binary set without its tag;
// 1878 (8, "%s") binary file without both blocks; 1880 (5) keyword outside
// any definition; 1885 (3) line without a leading colon; 1886 (0) the
// keyword "?"; 1887 (3, "%s") unknown keyword; 1864 (8, "%s") the file
// cannot be created.
constexpr int MSG_CUSTOM_GRAPH_WIDTH = 1866;
constexpr int MSG_CUSTOM_GRAPH_HEIGHT = 1867;
constexpr int MSG_CUSTOM_GRAPH_EMPTY = 1868;
constexpr int MSG_CUSTOM_BAR_WIDTH = 1869;
constexpr int MSG_CUSTOM_BAR_HEIGHT = 1870;
constexpr int MSG_CUSTOM_BAR_EMPTY = 1871;
constexpr int MSG_CUSTOM_REPORT_EMPTY = 1872;
constexpr int MSG_CUSTOM_TABLE_EMPTY = 1873;
constexpr int MSG_CUSTOM_BINARY_ORDER = 1875;
constexpr int MSG_CUSTOM_FILE_MISSING = 1876;
constexpr int MSG_CUSTOM_BINARY_TAG = 1877;
constexpr int MSG_CUSTOM_BINARY_BLOCKS = 1878;
constexpr int MSG_CUSTOM_OUTSIDE = 1880;
constexpr int MSG_CUSTOM_NO_COLON = 1885;
constexpr int MSG_CUSTOM_QUESTION = 1886;
constexpr int MSG_CUSTOM_UNKNOWN = 1887;
constexpr int MSG_CUSTOM_CANNOT_CREATE = 1864;
constexpr int MSG_CUSTOM_MODEL_CHANGED = 1863;  // "%s": the model file changed since it was read
constexpr int MSG_CUSTOM_SAVE_CHANGED = 2111;  // "%s": save the changed set of that file?

enum Custom_kind : uint8_t { CUSTOM_GRAPH = 5, CUSTOM_TABLE = 6, CUSTOM_BAR = 9, CUSTOM_REPORT = 19 };

// Range ends not given: a lower end of the largest float, an upper end of
// its negative.
constexpr float CUSTOM_UNSET_LOW = FLT_MAX;
constexpr float CUSTOM_UNSET_HIGH = -FLT_MAX;
// Run positions: 0..8 the first to ninth loaded run.
constexpr uint8_t RUN_POS_BASE = 254;  // "*B": the last loaded run
constexpr uint8_t RUN_POS_LIVE = 255;  // the run being simulated
// Line kinds of a graph variable.
enum : uint8_t { LINE_KIND_NONE = 0, LINE_KIND_CONFIDENCE = 1, LINE_KIND_SENS = 2, LINE_KIND_COLOUR = 8 };

// Keyword ids: the position in the keyword table (custom_keyword).
enum Custom_keyword : int {
    KW_NONE = 0, KW_SETTINGS = 1, KW_BAR_GRAPH = 2, KW_GRAPH = 3, KW_REPORT = 4, KW_TABLE = 5,
    KW_ACTIVE_LEGEND, KW_AS_RUN, KW_BAR_BY_TIME, KW_BAR_TIME, KW_BAR_VAR_TIME, KW_CELLWIDTH, KW_CONFIDENCE,
    KW_COMLINE, KW_CUMMULATIVE, KW_CUMULATIVE, KW_DATASET, KW_DOTS, KW_DOTS_LINES, KW_END_OF_REPORT,
    KW_FIRST_CELLWIDTH, KW_FILE, KW_FONT, KW_FORCE, KW_FORMAT, KW_GRAPH_STYLE, KW_HEIGHT, KW_HORIZONTAL,
    KW_LABEL_INTERVALS, KW_LABEL_LINES, KW_LANDSCAPE, KW_LINE_COLOR, KW_LINE_STYLE, KW_LINE_WIDTH, KW_LOCATION,
    KW_MAX_POINTS, KW_MEAN, KW_NEWPAGE, KW_NO_LEGEND, KW_NOTIME, KW_OSUBTITLE, KW_OVAR, KW_PORTRAIT, KW_PRETTYNUM,
    KW_PRINT_EVERY, KW_RUN, KW_SCALE, KW_SENS_LINES, KW_SENS_XY, KW_SHAPE, KW_SIZE, KW_SOFT_BOUNDS, KW_SORT,
    KW_SPECIAL_TIME, KW_STACK, KW_STACK_FILL, KW_STAMP, KW_SUBTITLE, KW_TIME_DOWN, KW_TITLE, KW_UNITS, KW_VAR,
    KW_WIDTH, KW_WIP, KW_X_AXIS, KW_X_DIV, KW_X_LABEL, KW_X_MAX, KW_X_MIN, KW_Y_DIV, KW_Y_LABEL, KW_Y_MAX,
    KW_Y_MIN, KW_RUN_1 = 73, KW_RUN_9 = 81,
};
static_assert(KW_Y_MIN == 72, "the keyword table has 73 entries");

// A variable of a graph (one per name of a VAR line).
struct Custom_graph_var {
    float y_min = CUSTOM_UNSET_LOW, y_max = CUSTOM_UNSET_HIGH;
    std::string name, label, units, run, run_label;
    std::string band_text;   // CONFIDENCE or SENS-LINES text
    std::string mean_text;   // MEAN text
    int32_t colour = 0;      // LINE-COLOR (line kind 8)
    uint8_t run_pos = 0;
    uint8_t scale = 0;
    uint8_t plain = 0;       // the name carries no subscript list
    int8_t line = 0;         // negative: minus the LINE-STYLE; positive: LINE-WIDTH
    uint8_t shape = 0, shape_size = 0;
    uint8_t line_kind = LINE_KIND_NONE;
    uint8_t mean = 0;
};

// A VAR, OVAR or run item of a bar graph.
struct Custom_bar_item {
    float time = NA;          // BAR-VAR-TIME
    std::string run, run_label;  // run items
    std::string as_run;       // variable items: the AS-RUN text in force
    std::string name, label;  // variable items
    uint8_t run_pos = 0;      // run items
    uint8_t group = 0;        // variable items: AS-RUN lines read before
};

// A row of a table: a variable, or a comment line (empty name).
struct Custom_table_item {
    std::string name, label;  // the label, or the COMLINE text
    std::string run, run_label, format;
    uint8_t run_pos = 0;
    uint8_t plain = 0;
    bool comment = false;
};

// One definition. The common part and the fields of every kind; a kind
// uses its own (Part of the field's comment).
struct Custom_def {
    Custom_kind kind = CUSTOM_GRAPH;
    std::string name, title;
    int16_t x = 0, y = 0, width_px = 0, height_px = 0;  // LOCATION, SIZE
    uint8_t wip = 0;
    void *instance = nullptr;   // the tool instance that shows it

    // graph and bar graph
    float width = 0, height = 0;   // WIDTH, HEIGHT (tables: whole numbers)
    std::string x_label;
    uint8_t no_legend = 0, soft_bounds = 0;
    int16_t y_div = 0;

    // graph
    float x_min = CUSTOM_UNSET_LOW, x_max = CUSTOM_UNSET_HIGH;  // tables: NA when not given
    std::string stamp, stamp_label, x_axis, y_label, x_div_label;
    int16_t x_div = 0, max_points = 0;
    uint8_t cumulative = 0, stack = 0, portrait = 0, label_intervals = 0, point_style = 0, graph_style = 0;
    std::vector<Custom_graph_var> vars;

    // bar graph
    float bar_time = NA, y_min = CUSTOM_UNSET_LOW, y_max = CUSTOM_UNSET_HIGH;
    std::string subtitle, osubtitle;
    std::vector<Custom_bar_item> bar_vars, bar_ovars, bar_runs;
    uint8_t horizontal = 0, by_time = 0;
    int8_t order = 0;

    // table
    float print_every = NA, special_time = NA;
    Font_desc font{};
    int16_t first_cellwidth = 0, cellwidth = 0;
    uint8_t time_down = 0, prettynum = 0, notime = 0;
    std::vector<Custom_table_item> items;

    // report (font as tables)
    std::vector<std::string> lines;      // text lines; "\f" a new page
    std::vector<std::string> var_texts;  // VAR texts in order
};

// A set of definitions: from inside a model file (owner set) or from a
// file of its own.
struct Custom_set {
    Block_slot owner = nullptr;
    std::string file;             // full path of its kgd file ("" none)
    std::vector<Custom_def> defs;  // in display order
    std::string model_file;       // a set held in a model file: that file ("" none)
    uint32_t model_pos = 0;       // and where its text starts there
    uint8_t changed = 0;          // 1 changed; 255 loaded by a command for one use
    uint8_t has_wip = 0;
    bool free = true;
};

// The sets in use; slot 0 is never used, so a set index is 1 or more.
std::vector<Custom_set> &custom_sets();
// The set of an index, null for 0 or an index out of range or free.
Custom_set *custom_set(int index);
// With a path: the index of the set in use read from that file (0 none).
// Without: a free slot (the array grows by one when none is free).
int _find_user_graphs(const char *path);
// Takes a slot (0: a free one) for a new empty set; its index.
int _allocate_user_cntrl(int slot, const char *file, Block_slot owner);
// Frees a set's slot.
void _free_user_cntrl(int index);
// Copies a set into a new slot (no owner, no file, unchanged); its index.
int _copy_user_cntrl(int index);
// The sets of their own files: with ask, each changed one is offered for
// saving (Yes writes it; Cancel, or a write that fails, gives 0); without,
// the sets a command read for one use are freed. 1 done.
int _close_custom_graphs(int ask);
// Writes a set held in a model file back into that file, behind the
// model's data and before its settings section (the section moves with
// it, unchanged); the file is replaced whole. 1 written.
int _write_model_graphs(int index);
// A model whose set of custom graphs, held in its file, was changed: the
// user is asked whether the set goes back into the file (with cancel when
// allowed) and Yes writes it. 0 when cancelled or the write failed, else 1.
int offer_model_graphs_save(Block_slot model, bool cancel_allowed);

// Puts the definitions in a new order: for each new place the former
// index. false (nothing moved) unless order names every definition once.
bool reorder_custom_defs(Custom_set *set, const std::vector<int> &order);

// Appends a definition, marking the set's has-WIP flag when it has WIP.
void _add_user_tool(Custom_set *set, Custom_def def);

// Reads the definitions of a text (the text format, lines joined by a
// backslash at their end) into the set; source names the text in messages
// (a file name, or "" for text inside a model file). With in_model the text
// must start with the text marker line. quiet leaves out the messages of
// lines outside definitions and the ones without a colon.
void read_custom_text(Custom_set *set, const char *text, size_t size, const char *source, bool in_model,
                      bool quiet);

// Reads one set: from the file (a kgd text or a binary set file; relative
// names are taken in the model's folder when one is given), or, with no
// file, from model_file at position (text inside a model file). The set's
// index; 0 when nothing could be read and no set of that file was loaded
// before. keep: a set of that file already loaded is returned as it is,
// and the set is marked as loaded for one use.
int _read_user_graphs(Block_slot owner, const char *file, int quiet, int keep, const char *model_dir = nullptr,
                      const char *model_file = nullptr, uint32_t position = 0);

// The text of a set's definitions (what _write_user_graphs writes).
std::string custom_set_text(const Custom_set &set);
// Writes the set to its file (or to path when given; the path becomes its
// file), backing up an existing file. 1 written, 0 not (message 1864).
int _write_user_graphs(int index, const char *path);

// The definition of that name (compared without regard to case), or null.
Custom_def *find_custom_def(Custom_set *set, const char *name);
