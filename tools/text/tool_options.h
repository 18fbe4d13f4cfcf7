// The option records of the tools: the options a user sets for one tool of
// a tool set, kept with the tool's entry as a record of fixed layout and
// read and written as one line of values in the tool-set file (the field
// tables below give the order of the values on that line).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include "tools/text/text_tools.h"

// One row of a record's field table; the table ends with offset -1.
struct Toptset_field {
    int32_t offset;   // byte offset in the option record
    int32_t kind;     // 0 i32, 1 u8, 2 f32, 3 font, 4 long, above 6 text of kind - 1 bytes
};

// A font description as the records hold it (colour, size, style, face);
// a size of 0 leaves the window's own font.
constexpr int TOOL_FONT_BYTES = 40;
struct Tool_font {
    int32_t colour;
    uint8_t point_size, style;
    char face[32];
    uint8_t spare[2];
};
static_assert(sizeof(Tool_font) == TOOL_FONT_BYTES, "a record's font is 40 bytes");
// A font of the size in the model's variable face (colour and style 0).
void set_tool_font(uint8_t *font, int point_size);

// The Table's record (120 bytes).
struct Table_record {
    uint8_t font[TOOL_FONT_BYTES];
    float given_time, time_interval, start_time, end_time, saved_tolerance, max_lag;
    int32_t first_col_width, col_width;
    // The time axis a table window keeps (not saved).
    int32_t saved_n_selected, saved_n_times, saved_times, saved_selection, saved_time_name;
    uint8_t changing_only, selection, initial_causes, flow_causes, pretty_numbers;
    uint8_t var_filter[9];
    uint8_t time_down, time_choice, array_view, spectrum;
    char number_format[8];
};
static_assert(sizeof(Table_record) == 120, "the Table's record is 120 bytes");

// The Stats tool's record (144 bytes).
struct Stats_record {
    float given_time;
    int32_t percentiles[8];
    int32_t percentiles_in_use[8];  // those of the open window (not saved)
    uint8_t font[TOOL_FONT_BYTES];
    int32_t first_col_width, col_width;
    uint8_t selection, initial_causes, flow_causes, pretty_numbers;
    uint8_t var_filter[9];
    uint8_t time_down, compare_first, compare_in_use, time_choice, stats_mode;
    char number_format[8];
};
static_assert(sizeof(Stats_record) == 144, "the Stats record is 144 bytes");

// The Document tool's record (64 bytes).
struct Doc_record {
    uint8_t font[TOOL_FONT_BYTES];
    int32_t line_width;
    uint8_t cause_const_values, cause_comments, cause_values, spare, numbering, show_equations, show_group,
        show_notes, show_range, reflow_comments, show_comments, to_file, show_units, use_comments, show_uses,
        own_values;
    // 0 the workbench variable, 1 all, 2 a group, 3 a type (type_index;
    // the group type writes the sector file), 4 and 5 a sketch view's.
    uint8_t var_choice, type_index, order, eq_form;
};
static_assert(sizeof(Doc_record) == 64, "the Document record is 64 bytes");
// The type list's place of groups: with var_choice 3 the sector file.
constexpr uint8_t DOC_TYPE_GROUP = 7;

// The Bar Graph's record (112 bytes).
struct Bar_record {
    uint8_t font[TOOL_FONT_BYTES], small_font[TOOL_FONT_BYTES];
    float fixed_time, hist_min, hist_max, freq_min, freq_max;  // NA: from the data
    int32_t bins;
    // 0 the axis start, 1 its end, 2 the selected time, 3 fixed_time, 5 every saved time.
    uint8_t time_choice, horizontal;
    uint8_t histogram;  // 0 none, 1 over time, 2 over a sensitivity run's simulations, 3 over the elements
    uint8_t no_outliers, relative, cumulative;
    int8_t sort;  // groups by run |sort| ascending (> 0) or descending (< 0)
};
static_assert(sizeof(Bar_record) == 112, "the Bar Graph's record is 112 bytes");

// The Strip Graph's record (156 bytes).
struct Strip_record {
    uint8_t fonts[3][TOOL_FONT_BYTES];
    int32_t max_graphs, max_windows, graph_width, graph_height;  // millimetres
    float max_lag;
    // var_choice: 0 with its causes, 1 with its uses, 3 every variable, 4 the
    // diagram's selected variables, 5 all the diagram's, other the variable alone.
    uint8_t dots, var_choice, cause_initial, cause_rate, x_kind, show_comments, remove_mean;
    uint8_t type_filter[9];
};
static_assert(sizeof(Strip_record) == 156, "the Strip Graph's record is 156 bytes");

// The Gantt chart's record (52 bytes).
struct Gantt_record {
    uint8_t font[TOOL_FONT_BYTES];
    float threshold;
    int32_t sort_order;  // 657 by the latest end, 658 element order, 659 by the earliest start
    uint8_t separate_bars;
};
static_assert(sizeof(Gantt_record) == 52, "the Gantt record is 52 bytes");

// The Sensitivity Graph's record (224 bytes).
struct Sens_record {
    int32_t band_pct[8];     // tenths of a percent; 0 no band
    int32_t band_colour[8];  // 0x00BBGGRR
    int32_t lines_colour, mean_colour;
    uint8_t fonts[3][TOOL_FONT_BYTES];
    int32_t max_graphs, max_windows, graph_width, graph_height;
    uint8_t var_choice, cause_initial, cause_rate, show_comments, show_mean, use_bands, hide_base;
    uint8_t type_filter[9];
};
static_assert(sizeof(Sens_record) == 224, "the Sensitivity Graph's record is 224 bytes");

// The Tree Diagram's record (224 bytes).
struct Tree_record {
    uint8_t fonts[5][TOOL_FONT_BYTES];  // largest first
    int32_t causes_depth, uses_depth;
    uint8_t tree_kind;  // 0 causes, 1 uses, 2 both
    uint8_t initial_causes, flow_causes, show_width, show_color, show_polarity;
    uint8_t var_filter[9];
};
static_assert(sizeof(Tree_record) == 224, "the Tree Diagram's record is 224 bytes");

// The Outline tool's record (56 bytes).
struct Outline_record {
    uint8_t font[TOOL_FONT_BYTES];
    int32_t depth;
    uint8_t show_uses;  // 0 causes, other uses
    uint8_t initial_causes, flow_causes;
    uint8_t var_filter[9];
};
static_assert(sizeof(Outline_record) == 56, "the Outline record is 56 bytes");

// The Runs Compare tool's record (60 bytes): what kinds of variables are
// compared, with which tolerances.
struct Comprun_record {
    float tolerance1, tolerance2;
    uint8_t font[TOOL_FONT_BYTES];
    uint8_t levels, auxiliaries, data, initials, constants, lookups;
    uint8_t kept[2];  // kept in the line, not used
    uint8_t spare, game_inputs, pad[2];
};
static_assert(sizeof(Comprun_record) == 60 && offsetof(Comprun_record, levels) == 48 &&
                  offsetof(Comprun_record, game_inputs) == 57,
              "the Runs Compare record's layout");

// The Graph's record (280 bytes). Its title, footer and stamp texts are
// kept with the tool's entry, as three lines after its option line.
struct Graph_record {
    uint8_t fonts[6][TOOL_FONT_BYTES];  // legend large, medium, small; title; axis; stamp
    int32_t title_ref, stamp_ref, footer_ref;
    float width, height;                // custom size, inches (or centimetres)
    int8_t size_code;                   // 0 custom, 1 small, 2 medium, 3 large, 4 poster
    uint8_t line_mode;                  // 0 plain, 1 cumulative, 2 stacked
    uint8_t point_style;                // 0 lines, 1..127 markers, 255 filled areas
    uint8_t labels_between, fixed_x_div;
    uint8_t spare[11];
    uint8_t var_flags;                  // 2 the diagram's variables, 4 a scale each, 8 one scale
    uint8_t layout_flags;               // 1 no legend, 2 no title, 4 no x-axis label
    uint8_t hide_empty, pad;
};
static_assert(sizeof(Graph_record) == 280 && offsetof(Graph_record, width) == 252, "the Graph's record is 280 bytes");
// The Graph's texts after its option line: title, footer, stamp.
constexpr int GRAPH_TEXT_LINES = 3;

// A record of type R from a tool entry's bytes: the bytes when they have
// its size, else the defaults of the tool type.
template <class R>
R tool_record_of(int type, const std::vector<uint8_t> &bytes);

// The record of a tool type: its size, the field table of its saved line
// and its defaults.
struct Tool_record_kind {
    int type;
    int size;
    const Toptset_field *fields;
    void (*defaults)(uint8_t *record);
    // Brings values read from a line within the limits the tool keeps.
    void (*limits)(uint8_t *record);
    // Lines of text the entry keeps after its option line (the Graph's 3).
    int text_lines;
};
// The record kind of a tool type; null for a tool whose options are not
// kept in a record of its own (its entry keeps 40 bytes, unread).
const Tool_record_kind *tool_record_kind(int type);
// A record of the type holding its defaults (40 zero bytes for a type
// without a record).
std::vector<uint8_t> tool_record_defaults(int type);

// The tools' options from their records; a record of the wrong size gives
// the defaults.
Table_options table_options_of(const std::vector<uint8_t> &record);
Stats_options stats_options_of(const std::vector<uint8_t> &record);
Doc_options doc_options_of(const std::vector<uint8_t> &record);
Tree_options outline_options_of(const std::vector<uint8_t> &record);
// The options put back into the record (the fields the options hold; the
// others stay).
void store_table_options(const Table_options &o, std::vector<uint8_t> *record);
void store_stats_options(const Stats_options &o, std::vector<uint8_t> *record);
void store_doc_options(const Doc_options &o, std::vector<uint8_t> *record);

template <class R>
R tool_record_of(int type, const std::vector<uint8_t> &bytes) {
    R r;
    std::vector<uint8_t> from = bytes.size() == sizeof r ? bytes : tool_record_defaults(type);
    memset(&r, 0, sizeof r);
    memcpy(&r, from.data(), std::min(sizeof r, from.size()));
    return r;
}
