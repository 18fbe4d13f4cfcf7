// The option records of the tools: the options a user sets for one tool of
// a tool set, kept with the tool's entry as a record of fixed layout and
// read and written as one line of values in the tool-set file (the field
// tables below give the order of the values on that line).
#pragma once

#include <stdint.h>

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

// The record of a tool type: its size, the field table of its saved line
// and its defaults.
struct Tool_record_kind {
    int type;
    int size;
    const Toptset_field *fields;
    void (*defaults)(uint8_t *record);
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
// The options put back into the record (the fields the options hold; the
// others stay).
void store_table_options(const Table_options &o, std::vector<uint8_t> *record);
void store_stats_options(const Stats_options &o, std::vector<uint8_t> *record);
void store_doc_options(const Doc_options &o, std::vector<uint8_t> *record);
