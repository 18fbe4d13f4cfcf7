// The tools' option records. See tool_options.h.
#include "tools/text/tool_options.h"

#include "runtime/globals.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <string>

namespace {

// Describes the tools' option records to the reader of the saved line and converts records to and
// from the option structs the tools use. The field tables give the byte and kind of each saved
// value, the defaults functions fill a zeroed record, and KINDS joins both with a size and limits
// under a type number. The conversions load a record through tool_record_of, which falls back on
// tool_record_defaults when the byte count is wrong, then copy fields. The store functions load
// the same way first, so fields outside the options survive.
enum : int32_t { I32 = 0, U8 = 1, F32 = 2, FONT = 3, LONG = 4, FORMAT = 9 };  // FORMAT: at most 7 characters

// PLAIN_RECORD is not a type but a size in bytes: a type with no row in KINDS, such as 7, gets
// that many zero bytes from tool_record_defaults.
constexpr int TYPE_TREE = 1, TYPE_DOCUMENT = 2, TYPE_STRIP = 3, TYPE_SENS = 4, TYPE_GRAPH = 5, TYPE_TABLE = 6,
              TYPE_RUNS_COMPARE = 8, TYPE_BAR = 9, TYPE_STATS = 10, TYPE_GANTT = 11, TYPE_OUTLINE = 12, PLAIN_RECORD = 40;

// Every field table has one shape: rows of (offset, kind) in the order of
// the saved line, the eight saved switches of a type filter written as one
// row group, and an end row.
#define FIELD(R, field, kind) {(int32_t)offsetof(R, field), kind}
// The filter arrays in the records have nine bytes, and the line carries bytes 0 to 7. Byte 8 has
// no row, so a saved line cannot set it.
#define FILTER8(R, f)                                                                                            \
    FIELD(R, f[0], U8), FIELD(R, f[1], U8), FIELD(R, f[2], U8), FIELD(R, f[3], U8), FIELD(R, f[4], U8),            \
        FIELD(R, f[5], U8), FIELD(R, f[6], U8), FIELD(R, f[7], U8)
#define EIGHT(R, f, kind)                                                                                         \
    FIELD(R, f[0], kind), FIELD(R, f[1], kind), FIELD(R, f[2], kind), FIELD(R, f[3], kind), FIELD(R, f[4], kind), \
        FIELD(R, f[5], kind), FIELD(R, f[6], kind), FIELD(R, f[7], kind)
#define END_FIELDS {-1, 0}

// The head Table and Stats share: the variables, the filter, the font and the columns.
#define SHEET_HEAD(R)                                                                                             \
    FIELD(R, selection, U8), FIELD(R, initial_causes, U8), FIELD(R, flow_causes, U8), FIELD(R, pretty_numbers, U8), \
        FILTER8(R, var_filter), FIELD(R, font, FONT), FIELD(R, first_col_width, I32), FIELD(R, col_width, I32),    \
        FIELD(R, time_down, U8)

// The row order is the file format: swapping two rows would load lines already saved into the
// wrong fields. SHEET_HEAD can serve two layouts because offsetof is taken per record: selection
// is byte 93 here and byte 116 in STATS_FIELDS.
const Toptset_field TABLE_FIELDS[] = {
    SHEET_HEAD(Table_record),
    FIELD(Table_record, time_interval, F32), FIELD(Table_record, start_time, F32), FIELD(Table_record, end_time, F32),
    FIELD(Table_record, changing_only, U8),  FIELD(Table_record, given_time, F32), FIELD(Table_record, time_choice, U8),
    FIELD(Table_record, array_view, U8),     FIELD(Table_record, spectrum, U8),    FIELD(Table_record, max_lag, F32),
    FIELD(Table_record, number_format, FORMAT), END_FIELDS,
};

const Toptset_field STATS_FIELDS[] = {
    SHEET_HEAD(Stats_record),
    FIELD(Stats_record, compare_first, U8), FIELD(Stats_record, time_choice, U8), FIELD(Stats_record, given_time, F32),
    EIGHT(Stats_record, percentiles, I32),  FIELD(Stats_record, stats_mode, U8),
    FIELD(Stats_record, number_format, FORMAT), END_FIELDS,
};

// spare has a row because the line has a place for it: without the row its value would be read
// into numbering, and the values after it would shift too.
const Toptset_field DOC_FIELDS[] = {
    FIELD(Doc_record, cause_const_values, U8), FIELD(Doc_record, cause_comments, U8), FIELD(Doc_record, cause_values, U8),
    FIELD(Doc_record, spare, U8),              FIELD(Doc_record, numbering, U8),      FIELD(Doc_record, show_equations, U8),
    FIELD(Doc_record, show_group, U8),         FIELD(Doc_record, show_notes, U8),     FIELD(Doc_record, show_range, U8),
    FIELD(Doc_record, reflow_comments, U8),    FIELD(Doc_record, type_index, U8),     FIELD(Doc_record, show_comments, U8),
    FIELD(Doc_record, to_file, U8),            FIELD(Doc_record, show_units, U8),     FIELD(Doc_record, use_comments, U8),
    FIELD(Doc_record, show_uses, U8),          FIELD(Doc_record, own_values, U8),     FIELD(Doc_record, var_choice, U8),
    FIELD(Doc_record, order, U8),              FIELD(Doc_record, eq_form, U8),        FIELD(Doc_record, line_width, I32),
    FIELD(Doc_record, font, FONT),             END_FIELDS,
};

const Toptset_field BAR_FIELDS[] = {
    FIELD(Bar_record, fixed_time, F32), FIELD(Bar_record, time_choice, U8),  FIELD(Bar_record, horizontal, U8),
    FIELD(Bar_record, histogram, U8),   FIELD(Bar_record, no_outliers, U8),  FIELD(Bar_record, bins, I32),
    FIELD(Bar_record, hist_min, F32),   FIELD(Bar_record, hist_max, F32),    FIELD(Bar_record, font, FONT),
    FIELD(Bar_record, small_font, FONT), FIELD(Bar_record, relative, U8),    FIELD(Bar_record, freq_min, F32),
    FIELD(Bar_record, freq_max, F32),   FIELD(Bar_record, cumulative, U8),   FIELD(Bar_record, sort, U8),
    END_FIELDS,
};

const Toptset_field STRIP_FIELDS[] = {
    FIELD(Strip_record, dots, U8),          FIELD(Strip_record, var_choice, U8),   FIELD(Strip_record, cause_initial, U8),
    FIELD(Strip_record, cause_rate, U8),    FIELD(Strip_record, x_kind, U8),       FILTER8(Strip_record, type_filter),
    FIELD(Strip_record, max_graphs, I32),   FIELD(Strip_record, max_windows, I32), FIELD(Strip_record, show_comments, U8),
    FIELD(Strip_record, fonts[0], FONT),    FIELD(Strip_record, fonts[1], FONT),   FIELD(Strip_record, fonts[2], FONT),
    FIELD(Strip_record, graph_width, I32),  FIELD(Strip_record, graph_height, I32), FIELD(Strip_record, max_lag, F32),
    FIELD(Strip_record, remove_mean, U8),   END_FIELDS,
};

const Toptset_field GANTT_FIELDS[] = {
    FIELD(Gantt_record, threshold, F32), FIELD(Gantt_record, sort_order, I32), FIELD(Gantt_record, separate_bars, U8),
    FIELD(Gantt_record, font, FONT),     END_FIELDS,
};

const Toptset_field SENS_FIELDS[] = {
    FIELD(Sens_record, var_choice, U8),     FIELD(Sens_record, cause_initial, U8),  FIELD(Sens_record, cause_rate, U8),
    FILTER8(Sens_record, type_filter),      FIELD(Sens_record, max_graphs, I32),    FIELD(Sens_record, max_windows, I32),
    FIELD(Sens_record, show_comments, U8),  FIELD(Sens_record, fonts[0], FONT),     FIELD(Sens_record, fonts[1], FONT),
    FIELD(Sens_record, fonts[2], FONT),     FIELD(Sens_record, graph_width, I32),   FIELD(Sens_record, graph_height, I32),
    FIELD(Sens_record, use_bands, U8),      EIGHT(Sens_record, band_pct, I32),      EIGHT(Sens_record, band_colour, LONG),
    FIELD(Sens_record, lines_colour, LONG), FIELD(Sens_record, mean_colour, LONG),  FIELD(Sens_record, show_mean, U8),
    FIELD(Sens_record, hide_base, U8),      END_FIELDS,
};

const Toptset_field TREE_FIELDS[] = {
    FIELD(Tree_record, causes_depth, I32),  FIELD(Tree_record, tree_kind, U8),     FIELD(Tree_record, initial_causes, U8),
    FIELD(Tree_record, flow_causes, U8),    FILTER8(Tree_record, var_filter),      FIELD(Tree_record, fonts[0], FONT),
    FIELD(Tree_record, fonts[1], FONT),     FIELD(Tree_record, fonts[2], FONT),    FIELD(Tree_record, fonts[3], FONT),
    FIELD(Tree_record, fonts[4], FONT),     FIELD(Tree_record, uses_depth, I32),   FIELD(Tree_record, show_color, U8),
    FIELD(Tree_record, show_width, U8),     FIELD(Tree_record, show_polarity, U8), END_FIELDS,
};
const Toptset_field OUTLINE_FIELDS[] = {
    FIELD(Outline_record, depth, I32),       FIELD(Outline_record, show_uses, U8), FIELD(Outline_record, initial_causes, U8),
    FIELD(Outline_record, flow_causes, U8),  FILTER8(Outline_record, var_filter), FIELD(Outline_record, font, FONT),
    END_FIELDS,
};

// Bytes 48 to 55 of the record, in order, then the font and byte 57.
const Toptset_field COMPRUN_FIELDS[] = {
    FIELD(Comprun_record, tolerance1, F32), FIELD(Comprun_record, tolerance2, F32),
    FIELD(Comprun_record, levels, U8),      FIELD(Comprun_record, auxiliaries, U8),
    FIELD(Comprun_record, data, U8),        FIELD(Comprun_record, initials, U8),
    FIELD(Comprun_record, constants, U8),   FIELD(Comprun_record, lookups, U8),
    FIELD(Comprun_record, kept[0], U8),     FIELD(Comprun_record, kept[1], U8),
    FIELD(Comprun_record, font, FONT),      FIELD(Comprun_record, game_inputs, U8),
    END_FIELDS,
};

#define SPARE11(R, f)                                                                                         \
    FIELD(R, f[0], U8), FIELD(R, f[1], U8), FIELD(R, f[2], U8), FIELD(R, f[3], U8), FIELD(R, f[4], U8),        \
        FIELD(R, f[5], U8), FIELD(R, f[6], U8), FIELD(R, f[7], U8), FIELD(R, f[8], U8), FIELD(R, f[9], U8),   \
        FIELD(R, f[10], U8)
// title_ref, stamp_ref and footer_ref have no rows: the texts follow the option line as
// GRAPH_TEXT_LINES lines of their own.
const Toptset_field GRAPH_FIELDS[] = {
    FIELD(Graph_record, width, F32),         FIELD(Graph_record, height, F32),      FIELD(Graph_record, size_code, U8),
    FIELD(Graph_record, line_mode, U8),      FIELD(Graph_record, point_style, U8),  FIELD(Graph_record, labels_between, U8),
    FIELD(Graph_record, fixed_x_div, U8),    SPARE11(Graph_record, spare),          FIELD(Graph_record, var_flags, U8),
    FIELD(Graph_record, fonts[0], FONT),     FIELD(Graph_record, fonts[1], FONT),   FIELD(Graph_record, fonts[2], FONT),
    FIELD(Graph_record, fonts[3], FONT),     FIELD(Graph_record, fonts[4], FONT),   FIELD(Graph_record, fonts[5], FONT),
    FIELD(Graph_record, layout_flags, U8),   FIELD(Graph_record, hide_empty, U8),   END_FIELDS,
};
#undef SPARE11
#undef SHEET_HEAD
#undef END_FIELDS
#undef EIGHT
#undef FILTER8
#undef FIELD

// The type filter: every kind of variable but the last three.
void default_filter(uint8_t *filter) {
    for (int i = 0; i < 9; i++) filter[i] = i < 6 ? 1 : 0;
}

// Each record's defaults, written into a zero record.
void table_defaults(Table_record *r) {
    // Only values other than 0 need a line here. The font stays zero, and a size of 0 leaves the
    // window's own font.
    r->max_lag = 40;
    r->first_col_width = 30;
    r->col_width = 14;
    r->selection = 4;
    r->initial_causes = r->flow_causes = r->pretty_numbers = 1;
    default_filter(r->var_filter);
}

void stats_defaults(Stats_record *r) {
    r->first_col_width = 30;
    r->col_width = 10;
    r->selection = 4;
    r->initial_causes = r->flow_causes = r->pretty_numbers = 1;
    default_filter(r->var_filter);
}

void doc_defaults(Doc_record *r) {
    r->line_width = 75;
    r->show_equations = r->show_group = r->show_notes = r->show_range = r->show_comments = r->show_units = 1;
    // 4 is a sketch view's variables, which doc_options_of passes on as view_choice. The 0 of a
    // cleared record would mean the workbench variable.
    r->var_choice = 4;
}

void bar_defaults(Bar_record *r) {
    set_tool_font(r->font, 12);
    set_tool_font(r->small_font, 10);
    // NA makes the limits come from the data. Left at 0 they would be real limits, so clearing the
    // record is not enough.
    r->hist_min = r->hist_max = r->freq_min = r->freq_max = NA;
    r->bins = 10;
    r->time_choice = 2;
}

// What the strip and sensitivity graphs share: three fonts (largest
// first), six graphs a window, two windows before asking, the diagram's
// selected variables, both cause switches and the type filter.
template <class R>
void graph_list_defaults(R *r, int width, int height) {
    const int sizes[] = {12, 10, 8};
    for (int i = 0; i < 3; i++) set_tool_font(r->fonts[i], sizes[i]);
    r->max_graphs = 6;
    r->max_windows = 2;
    r->graph_width = width;
    r->graph_height = height;
    r->var_choice = 4;
    r->cause_initial = r->cause_rate = 1;
    default_filter(r->type_filter);
}

// Values read from a line: at least one graph a window and one window.
template <class R>
void graph_list_limits(R *r) {
    // There is a lower limit only: 0 and -3 become 1, while 500 stays.
    r->max_graphs = std::max(1, r->max_graphs);
    r->max_windows = std::max(1, r->max_windows);
}

void strip_defaults(Strip_record *r) {
    graph_list_defaults(r, 60, 25);
    r->max_lag = 40;
}

void gantt_defaults(Gantt_record *r) {
    set_tool_font(r->font, 12);
    // Needs a value of its own: the 0 of a cleared record is none of the three orders 657 to 659.
    r->sort_order = 658;  // element order
}

void sens_defaults(Sens_record *r) {
    // Tenths of a percent: 500 is 50%, 750 is 75%, 950 is 95% and 1000 is 100%. The last four are
    // 0, no band.
    const int32_t pct[8] = {500, 750, 950, 1000, 0, 0, 0, 0};
    // Blue is the high byte and red the low one: 0xFF0000 is pure blue, and 0x80FFFF is a light
    // yellow. Each colour belongs to the percentage at its index; the four unused bands get white.
    const int32_t colour[8] = {0x80FFFF, 0x00FF00, 0xFF0000, 0x808080, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    memcpy(r->band_pct, pct, sizeof pct);
    memcpy(r->band_colour, colour, sizeof colour);
    graph_list_defaults(r, 152, 66);
}

void tree_defaults(Tree_record *r) {
    const int sizes[] = {18, 12, 10, 8, 6};
    for (int i = 0; i < 5; i++) set_tool_font(r->fonts[i], sizes[i]);
    r->causes_depth = r->uses_depth = 2;
    r->initial_causes = r->flow_causes = 1;
    // Sets all nine bytes, unlike default_filter, so a tree starts with the last three kinds on
    // too. The reference is needed: a plain uint8_t would change copies and leave the record at 0.
    for (uint8_t &f : r->var_filter) f = 1;
}

void outline_defaults(Outline_record *r) {
    set_tool_font(r->font, 10);
    r->depth = 2;
    r->initial_causes = r->flow_causes = 1;
    default_filter(r->var_filter);
}

// Constants and lookups are compared.
void comprun_defaults(Comprun_record *r) {
    set_tool_font(r->font, 10);
    r->constants = r->lookups = 1;
}

// Medium size; legend fonts largest first, then the title, axis and stamp fonts.
void graph_defaults(Graph_record *r) {
    const int sizes[6] = {12, 10, 8, 12, 10, 8};
    for (int i = 0; i < 6; i++) set_tool_font(r->fonts[i], sizes[i]);
    // This is the custom size, which counts when size_code is 0; under the medium code set below
    // it only waits for a later switch to custom.
    r->width = 16;
    r->height = 12;
    r->size_code = 2;
}

// Outline depths beyond a screenful of levels are of no use and cost time.
void outline_limits(Outline_record *r) { r->depth = std::max(1, std::min((int)r->depth, 20)); }

// Stands in for types without limits, so kind_of can build a limits function for them too and a
// caller needs no null test.
template <class R>
void no_limits(R *) {}

// One row of the kinds: a record type's size, fields, defaults and limits.
template <class R, void (*Defaults)(R *), void (*Limits)(R *) = no_limits<R>>
constexpr Tool_record_kind kind_of(int type, const Toptset_field *fields, int text_lines = 0) {
    // The values must follow the member order of Tool_record_kind. The lambdas capture nothing,
    // since Defaults and Limits are template arguments, and so convert to plain function pointers.
    return {type, (int)sizeof(R), fields,
            [](uint8_t *bytes) {
                // A local R is filled and copied out, because a byte buffer need not be aligned as
                // R and must not be accessed as one. bytes must have room for sizeof(R).
                R r;
                // Has to come before Defaults, which sets only some fields. It also clears
                // padding, such as the three bytes after separate_bars in the 52-byte
                // Gantt_record.
                memset(&r, 0, sizeof r);
                Defaults(&r);
                memcpy(bytes, &r, sizeof r);
            },
            [](uint8_t *bytes) {
                R r;
                memcpy(&r, bytes, sizeof r);
                Limits(&r);
                memcpy(bytes, &r, sizeof r);
            },
            text_lines};
}

// Constant: the tool-set reader's table of types reads it at start-up.
constexpr Tool_record_kind KINDS[] = {
    kind_of<Tree_record, tree_defaults>(TYPE_TREE, TREE_FIELDS),
    kind_of<Doc_record, doc_defaults>(TYPE_DOCUMENT, DOC_FIELDS),
    kind_of<Strip_record, strip_defaults, graph_list_limits<Strip_record>>(TYPE_STRIP, STRIP_FIELDS),
    kind_of<Sens_record, sens_defaults, graph_list_limits<Sens_record>>(TYPE_SENS, SENS_FIELDS),
    kind_of<Table_record, table_defaults>(TYPE_TABLE, TABLE_FIELDS),
    kind_of<Bar_record, bar_defaults>(TYPE_BAR, BAR_FIELDS),
    kind_of<Stats_record, stats_defaults>(TYPE_STATS, STATS_FIELDS),
    kind_of<Gantt_record, gantt_defaults>(TYPE_GANTT, GANTT_FIELDS),
    kind_of<Outline_record, outline_defaults, outline_limits>(TYPE_OUTLINE, OUTLINE_FIELDS),
    kind_of<Comprun_record, comprun_defaults>(TYPE_RUNS_COMPARE, COMPRUN_FIELDS),
    kind_of<Graph_record, graph_defaults>(TYPE_GRAPH, GRAPH_FIELDS, GRAPH_TEXT_LINES),
};

template <class R>
void put_record(const R &r, std::vector<uint8_t> *bytes) {
    // Comes before the copy because the buffer may have another size: a store into an empty record
    // leaves a full one, 120 bytes for the Table.
    bytes->resize(sizeof r);
    memcpy(bytes->data(), &r, sizeof r);
}

// strnlen stops at eight because a field with all its bytes in use has no closing 0; reading it as
// a C string would run past it.
std::string format_of(const char (&f)[8]) { return std::string(f, strnlen(f, sizeof f)); }

void set_format(char (&f)[8], const std::string &text) {
    memset(f, 0, sizeof f);
    // At most seven bytes, so f[7] stays 0: "abcdefghi" is kept as "abcdefg", and an empty text
    // leaves eight zeros.
    memcpy(f, text.data(), std::min(text.size(), sizeof f - 1));
}

}  // namespace

void set_tool_font(uint8_t *font, int point_size) {
    Tool_font f;
    memset(&f, 0, sizeof f);
    f.point_size = (uint8_t)point_size;
    // Copies 32 bytes whatever the name's length, so default_variable_face must be at least that
    // long. The next line then closes a longer name after 31 characters.
    memcpy(f.face, EV.default_variable_face, sizeof f.face);
    f.face[sizeof f.face - 1] = 0;
    memcpy(font, &f, sizeof f);
}

const Tool_record_kind *tool_record_kind(int type) {
    // Types are compared, not used as indexes, because KINDS is not in type order. The pointer
    // returned is into that static table, so it stays valid and must not be freed.
    for (const Tool_record_kind &k : KINDS)
        if (k.type == type) return &k;
    return nullptr;
}

std::vector<uint8_t> tool_record_defaults(int type) {
    const Tool_record_kind *k = tool_record_kind(type);
    // The vector gets its full size first, as defaults writes size bytes into it. An unknown type
    // keeps the 40 zeros.
    std::vector<uint8_t> record((size_t)(k ? k->size : PLAIN_RECORD), 0);
    if (k) k->defaults(record.data());
    return record;
}

namespace {

// The fields the Table and Stats keep alike in their records and options,
// copied from one to the other in either direction.
template <class From, class To>
void copy_listing_fields(const From &from, To *to) {
    to->selection = from.selection;
    to->initial_causes = from.initial_causes;
    to->flow_causes = from.flow_causes;
    // Eight kinds, as on the saved line; when the target is a record, byte 8 of its filter keeps
    // its value.
    for (int i = 0; i < 8; i++) to->var_filter[i] = from.var_filter[i];
    to->pretty_numbers = from.pretty_numbers;
    to->time_down = from.time_down;
    to->time_choice = from.time_choice;
    to->given_time = from.given_time;
}

}  // namespace

Table_options table_options_of(const std::vector<uint8_t> &record) {
    Table_record r = tool_record_of<Table_record>(TYPE_TABLE, record);
    Table_options o;
    copy_listing_fields(r, &o);
    o.spectrum = r.spectrum;
    o.array_view = r.array_view;
    o.time_interval = r.time_interval;
    o.max_lag = r.max_lag;
    o.number_format = format_of(r.number_format);
    o.changing_only = r.changing_only;
    o.start_time = r.start_time;
    o.end_time = r.end_time;
    return o;
}

Stats_options stats_options_of(const std::vector<uint8_t> &record) {
    Stats_record r = tool_record_of<Stats_record>(TYPE_STATS, record);
    Stats_options o;
    copy_listing_fields(r, &o);
    o.compare_first = r.compare_first;
    o.stats_mode = r.stats_mode;
    for (int i = 0; i < 8; i++) o.percentiles[i] = r.percentiles[i];
    o.number_format = format_of(r.number_format);
    return o;
}

void store_table_options(const Table_options &o, std::vector<uint8_t> *record) {
    // Starts from the present record, so the font, the column widths and the saved_ fields come
    // through unchanged.
    Table_record r = tool_record_of<Table_record>(TYPE_TABLE, *record);
    copy_listing_fields(o, &r);
    r.spectrum = o.spectrum;
    r.array_view = o.array_view;
    r.time_interval = o.time_interval;
    r.max_lag = o.max_lag;
    r.changing_only = o.changing_only;
    r.start_time = o.start_time;
    r.end_time = o.end_time;
    set_format(r.number_format, o.number_format);
    put_record(r, record);
}

void store_stats_options(const Stats_options &o, std::vector<uint8_t> *record) {
    Stats_record r = tool_record_of<Stats_record>(TYPE_STATS, *record);
    copy_listing_fields(o, &r);
    r.compare_first = o.compare_first;
    r.stats_mode = o.stats_mode;
    for (int i = 0; i < 8; i++) r.percentiles[i] = o.percentiles[i];
    set_format(r.number_format, o.number_format);
    put_record(r, record);
}

Tree_options outline_options_of(const std::vector<uint8_t> &record) {
    Outline_record r = tool_record_of<Outline_record>(TYPE_OUTLINE, record);
    Tree_options o;
    // The range of outline_limits is applied again because tool_record_of copies bytes of the
    // right size without running limits: 0 gives 1 and 50 gives 20.
    o.depth = std::max(1, std::min((int)r.depth, 20));
    // tree_diagram_text knows a third value, 2 for both sides; an outline shows one side, so any
    // nonzero byte becomes 1.
    o.uses = r.show_uses ? 1 : 0;
    o.initial_causes = r.initial_causes;
    o.flow_causes = r.flow_causes;
    std::copy(r.var_filter, r.var_filter + 8, o.var_filter);
    return o;
}

Doc_options doc_options_of(const std::vector<uint8_t> &record) {
    Doc_record r = tool_record_of<Doc_record>(TYPE_DOCUMENT, record);
    Doc_options o;
    o.line_width = r.line_width;
    o.all_variables = r.var_choice == 1;
    o.view_choice = r.var_choice == 4 || r.var_choice == 5 ? r.var_choice : 0;
    // A var_choice of 3 counts here only with type_index 7. With another type, all_variables and
    // sector_file are false and view_choice is 0.
    o.sector_file = r.var_choice == 3 && r.type_index == DOC_TYPE_GROUP;
    o.order = r.order <= 3 ? r.order : 0;
    o.numbering = r.numbering;
    o.show_units = r.show_units;
    o.show_comments = r.show_comments;
    o.show_uses = r.show_uses || r.use_comments;
    o.cause_comments = r.cause_comments;
    o.own_values = r.own_values;
    o.cause_values = r.cause_values || r.cause_const_values;
    o.to_file = r.to_file;
    return o;
}

void store_doc_options(const Doc_options &o, std::vector<uint8_t> *record) {
    Doc_record r = tool_record_of<Doc_record>(TYPE_DOCUMENT, *record);
    r.line_width = o.line_width;
    // sector_file is tested first, so it wins if all_variables is set as well. This is the one
    // branch that also writes type_index.
    if (o.sector_file) {
        r.var_choice = 3;
        r.type_index = DOC_TYPE_GROUP;
    } else if (o.all_variables) {
        r.var_choice = 1;
    } else if (o.view_choice == 4 || o.view_choice == 5) {
        r.var_choice = o.view_choice;
    } else if (r.var_choice != 0 && r.var_choice != 2) {
        // Reached when the options name no choice. A stored 0 or 2 is left alone, since
        // doc_options_of turns both into the same unset flags and the options cannot tell them
        // apart. Another value, such as 1 after all_variables was switched off, goes back to the
        // workbench variable.
        r.var_choice = 0;
    }
    r.order = o.order;
    r.numbering = o.numbering;
    r.show_units = o.show_units;
    r.show_comments = o.show_comments;
    r.show_uses = o.show_uses;
    r.cause_comments = o.cause_comments;
    r.own_values = o.own_values;
    // Both switches are written, since either one alone would turn cause_values on again when the
    // record is next read.
    r.cause_values = r.cause_const_values = o.cause_values;
    r.to_file = o.to_file;
    put_record(r, record);
}
