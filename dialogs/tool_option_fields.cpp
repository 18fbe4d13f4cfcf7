// The graph tools' option tables. See tool_option_fields.h.
#include "dialogs/tool_option_fields.h"

#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dialogs/font_options.h"
#include "dialogs/global_options.h"
#include "dialogs/tool_options_dialog.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "tools/text/tool_options.h"

namespace {

// Lays out option dialogs as constant rows and converts between the raw bytes of an option record
// and what a control shows. A caller picks a table by tool type, walks its rows, and hands each
// row with the record to the function pair for its kind: list index, text, check or font. Those
// pairs reach plain fields through field_value and set_field, which carry the field types as
// double. Nothing here keeps state: the tables are constant and the record belongs to the caller,
// who must make sure it is large enough for the row's offset.
constexpr int TYPE_TREE = 1, TYPE_STRIP = 3, TYPE_SENS = 4, TYPE_GRAPH = 5, TYPE_RUNS_COMPARE = 8, TYPE_BAR = 9,
              TYPE_GANTT = 11, TYPE_OUTLINE = 12, TYPE_SHEET_TABLE = 6, TYPE_SHEET_STATS = 10;

// Labels shared with the text tools' dialogs.
constexpr int MSG_VARIABLES = 3802, MSG_TIME = 3812, MSG_GIVEN_TIME = 3816, MSG_COMMENTS = 3838, MSG_ORDER = 3845;

// The offset is narrowed to int to fit the row; it is later added to a byte pointer, so it must
// come from the same struct that the record bytes hold.
#define AT(R, f) (int)offsetof(R, f)
// The item count comes from the values array alone, so the texts array must have at least as many
// entries, in the same order. Extra texts are left out of the list.
#define LIST(id, R, f, field, label, texts, values) \
    {id, OPT_LIST, field, AT(R, f), label, texts, values, (int)(sizeof values / sizeof values[0]), 0, 0, 0}
// Both bounds are inclusive and must fit the field's type, because the store converts without
// another range check.
#define NUMBER(id, R, f, field, label, low, high) {id, OPT_NUMBER, field, AT(R, f), label, nullptr, nullptr, 0, low, high, 0}
// The field is fixed to a four-byte float, since NA is recognised as a bit pattern of that width.
// The bounds of 1e37 either way stay inside the range of a float.
#define OPTIONAL(id, R, f, label) {id, OPT_OPTIONAL, FIELD_F32, AT(R, f), label, nullptr, nullptr, 0, -1e37, 1e37, 0}
#define CHECK(id, R, f, label) {id, OPT_CHECK, FIELD_U8, AT(R, f), label, nullptr, nullptr, 0, 0, 0, 0}
// Several rows may name the same byte with different bits; setting one of them leaves the others
// as they are.
#define FLAG(id, R, f, bit, label) {id, OPT_FLAG, FIELD_U8, AT(R, f), label, nullptr, nullptr, 0, 0, 0, bit}
// Expands to two initialisers, the pointer and the row count, which fill the last two members of
// Option_table.
#define ROWS(t) t, (int)(sizeof t / sizeof t[0])

// The common sizes of the strip and sensitivity graphs.
#define GRAPH_SIZES(R)                                                        \
    NUMBER(GOPT_NUM1, R, max_graphs, FIELD_I32, 3873, 1, 100),                \
        NUMBER(GOPT_NUM2, R, max_windows, FIELD_I32, 3874, 1, 100),           \
        NUMBER(GOPT_NUM3, R, graph_width, FIELD_I32, 3875, 10, 1000),         \
        NUMBER(GOPT_NUM4, R, graph_height, FIELD_I32, 3876, 5, 1000)

const int BAR_TIME_TEXTS[] = {3851, 3852, 3853, 3854, 3855};
// The values skip 4, so index and value part at the end: the fifth item, index 4, stores 5.
const int32_t BAR_TIME_VALUES[] = {0, 1, 2, 3, 5};
const int BAR_HIST_TEXTS[] = {3857, 3858, 3859, 3860};
const int32_t BAR_HIST_VALUES[] = {0, 1, 2, 3};
const Option_control BAR_CONTROLS[] = {
    LIST(GOPT_LIST1, Bar_record, time_choice, FIELD_U8, MSG_TIME, BAR_TIME_TEXTS, BAR_TIME_VALUES),
    LIST(GOPT_LIST2, Bar_record, histogram, FIELD_U8, 3856, BAR_HIST_TEXTS, BAR_HIST_VALUES),
    NUMBER(GOPT_NUM1, Bar_record, fixed_time, FIELD_F32, MSG_GIVEN_TIME, -1e37, 1e37),
    NUMBER(GOPT_NUM2, Bar_record, bins, FIELD_I32, 3861, 2, 1000),
    OPTIONAL(GOPT_NUM3, Bar_record, hist_min, 3862),
    OPTIONAL(GOPT_NUM4, Bar_record, hist_max, 3863),
    NUMBER(GOPT_NUM5, Bar_record, sort, FIELD_I8, 3864, -100, 100),
    CHECK(GOPT_CHECK1, Bar_record, horizontal, 3865),
    CHECK(GOPT_CHECK2, Bar_record, no_outliers, 3866),
    CHECK(GOPT_CHECK3, Bar_record, relative, 3867),
    CHECK(GOPT_CHECK4, Bar_record, cumulative, 3868),
};

// The variables of a strip graph: alone, with causes or uses, all, the diagram's.
const int STRIP_VARIABLE_TEXTS[] = {3803, 3804, 3805, 3806, 3871, 3872};
// The values are not in index order: a stored 0 selects index 1, and index 0 stores 2. As index 0
// is also the fallback, a record with an unlisted value shows as 2.
const int32_t STRIP_VARIABLE_VALUES[] = {2, 0, 1, 3, 4, 5};
// The x axis: time, the spectrum, the autocorrelation.
const int STRIP_X_TEXTS[] = {3937, 3810, 3811};
const int32_t STRIP_X_VALUES[] = {0, 1, 2};
const Option_control STRIP_CONTROLS[] = {
    LIST(GOPT_LIST1, Strip_record, var_choice, FIELD_U8, MSG_VARIABLES, STRIP_VARIABLE_TEXTS, STRIP_VARIABLE_VALUES),
    GRAPH_SIZES(Strip_record),
    LIST(GOPT_LIST2, Strip_record, x_kind, FIELD_U8, 3936, STRIP_X_TEXTS, STRIP_X_VALUES),
    NUMBER(GOPT_NUM5, Strip_record, max_lag, FIELD_F32, 3818, 1e-6, 1e37),
    CHECK(GOPT_CHECK1, Strip_record, dots, 3877),
    CHECK(GOPT_CHECK2, Strip_record, show_comments, MSG_COMMENTS),
    CHECK(GOPT_CHECK3, Strip_record, remove_mean, 3938),
};

const int GANTT_ORDER_TEXTS[] = {3880, 3881, 3882};
// These values do not fit in a byte, which is why the row that uses them has a 32-bit field.
const int32_t GANTT_ORDER_VALUES[] = {658, 659, 657};
const Option_control GANTT_CONTROLS[] = {
    LIST(GOPT_LIST1, Gantt_record, sort_order, FIELD_I32, MSG_ORDER, GANTT_ORDER_TEXTS, GANTT_ORDER_VALUES),
    NUMBER(GOPT_NUM1, Gantt_record, threshold, FIELD_F32, 3879, -1e37, 1e37),
    CHECK(GOPT_CHECK1, Gantt_record, separate_bars, 3883),
};

const int SENS_VARIABLE_TEXTS[] = {3803, 3804, 3805};
const int32_t SENS_VARIABLE_VALUES[] = {4, 0, 1};  // alone: the default value
// The percents row points at the first of eight consecutive 32-bit integers, and its reader and
// writer copy all eight. Its bounds stay 0 because the percentile parser does its own checking.
const Option_control SENS_CONTROLS[] = {
    LIST(GOPT_LIST1, Sens_record, var_choice, FIELD_U8, MSG_VARIABLES, SENS_VARIABLE_TEXTS, SENS_VARIABLE_VALUES),
    GRAPH_SIZES(Sens_record),
    {GOPT_NUM5, OPT_PERCENTS, FIELD_I32, AT(Sens_record, band_pct), 3885, nullptr, nullptr, 0, 0, 0, 0},
    CHECK(GOPT_CHECK1, Sens_record, use_bands, 3884),
    CHECK(GOPT_CHECK2, Sens_record, show_mean, 3886),
    CHECK(GOPT_CHECK3, Sens_record, hide_base, 3887),
    CHECK(GOPT_CHECK4, Sens_record, show_comments, MSG_COMMENTS),
};

const int TREE_KIND_TEXTS[] = {3889, 3890, 3891};
const int32_t TREE_KIND_VALUES[] = {0, 1, 2};
const Option_control TREE_CONTROLS[] = {
    LIST(GOPT_LIST1, Tree_record, tree_kind, FIELD_U8, 3888, TREE_KIND_TEXTS, TREE_KIND_VALUES),
    NUMBER(GOPT_NUM1, Tree_record, causes_depth, FIELD_I32, 3892, 1, 20),
    NUMBER(GOPT_NUM2, Tree_record, uses_depth, FIELD_I32, 3893, 1, 20),
    CHECK(GOPT_CHECK1, Tree_record, initial_causes, 3894),
    CHECK(GOPT_CHECK2, Tree_record, flow_causes, 3895),
    CHECK(GOPT_CHECK3, Tree_record, show_width, 3896),
    CHECK(GOPT_CHECK4, Tree_record, show_color, 3897),
    CHECK(GOPT_CHECK5, Tree_record, show_polarity, 3898),
};

// The outline shows causes or uses.
const int32_t OUTLINE_SIDE_VALUES[] = {0, 1};
// The list borrows the tree's three texts but has two values, so the first two texts are shown.
const Option_control OUTLINE_CONTROLS[] = {
    LIST(GOPT_LIST1, Outline_record, show_uses, FIELD_U8, 3888, TREE_KIND_TEXTS, OUTLINE_SIDE_VALUES),
    NUMBER(GOPT_NUM1, Outline_record, depth, FIELD_I32, 3939, 1, 20),
    CHECK(GOPT_CHECK1, Outline_record, initial_causes, 3894),
    CHECK(GOPT_CHECK2, Outline_record, flow_causes, 3895),
};

// The tolerances start at 0, so a negative number is refused.
const Option_control COMPRUN_CONTROLS[] = {
    NUMBER(GOPT_NUM1, Comprun_record, tolerance1, FIELD_F32, 3941, 0, 1e37),
    NUMBER(GOPT_NUM2, Comprun_record, tolerance2, FIELD_F32, 3942, 0, 1e37),
    CHECK(GOPT_CHECK1, Comprun_record, constants, 3943),
    CHECK(GOPT_CHECK2, Comprun_record, lookups, 3944),
    CHECK(GOPT_CHECK3, Comprun_record, data, 3945),
    CHECK(GOPT_CHECK4, Comprun_record, initials, 3946),
    CHECK(GOPT_CHECK5, Comprun_record, levels, 3947),
    CHECK(GOPT_CHECK6, Comprun_record, auxiliaries, 3948),
    CHECK(GOPT_CHECK7, Comprun_record, game_inputs, 3949),
};

const int GRAPH_SIZE_TEXTS[] = {3951, 3952, 3953, 3954, 3955};
const int32_t GRAPH_SIZE_VALUES[] = {0, 1, 2, 3, 4};
const int GRAPH_LINE_TEXTS[] = {3957, 3958, 3959};
const int32_t GRAPH_LINE_VALUES[] = {0, 1, 2};
// The last three check boxes share the byte layout_flags under bits 1, 2 and 4. With the first and
// third ticked the byte holds 5.
const Option_control GRAPH_CONTROLS[] = {
    LIST(GOPT_LIST1, Graph_record, size_code, FIELD_I8, 3950, GRAPH_SIZE_TEXTS, GRAPH_SIZE_VALUES),
    NUMBER(GOPT_NUM1, Graph_record, width, FIELD_F32, 3960, 0.1, 1000),
    NUMBER(GOPT_NUM2, Graph_record, height, FIELD_F32, 3961, 0.1, 1000),
    LIST(GOPT_LIST2, Graph_record, line_mode, FIELD_U8, 3956, GRAPH_LINE_TEXTS, GRAPH_LINE_VALUES),
    NUMBER(GOPT_NUM3, Graph_record, point_style, FIELD_U8, 3962, 0, 255),
    CHECK(GOPT_CHECK1, Graph_record, labels_between, 3963),
    CHECK(GOPT_CHECK2, Graph_record, fixed_x_div, 3964),
    CHECK(GOPT_CHECK3, Graph_record, hide_empty, 3965),
    FLAG(GOPT_CHECK4, Graph_record, layout_flags, 1, 3966),
    FLAG(GOPT_CHECK5, Graph_record, layout_flags, 2, 3967),
    FLAG(GOPT_CHECK6, Graph_record, layout_flags, 4, 3968),
};

// The record fields the Table and Stats dialogs show through a table.
#define KIND(R, k, label) \
    {SOPT_KIND1 + k, OPT_CHECK, FIELD_U8, AT(R, var_filter) + k, label, nullptr, nullptr, 0, 0, 0, 0}
// Offsets are worked out from R, so one list of rows serves two record types that may place these
// fields differently. The eight kinds are consecutive bytes of var_filter with consecutive control
// ids, 1745 to 1752, just below SOPT_INITIAL_CAUSES at 1753.
#define SHEET_CONTROLS(R)                                                                                        \
    KIND(R, 0, 3976), KIND(R, 1, 3977), KIND(R, 2, 3978), KIND(R, 3, 3979), KIND(R, 4, 3980), KIND(R, 5, 3981), \
        KIND(R, 6, 3982), KIND(R, 7, 3983), CHECK(SOPT_INITIAL_CAUSES, R, initial_causes, 3984),              \
        CHECK(SOPT_FLOW_CAUSES, R, flow_causes, 3985),                                                          \
        NUMBER(SOPT_LABEL_WIDTH, R, first_col_width, FIELD_I32, 3986, 1, 500),                                  \
        NUMBER(SOPT_VALUE_WIDTH, R, col_width, FIELD_I32, 3987, 1, 500),                                        \
        {SOPT_FONT, OPT_FONT_BUTTON, FIELD_U8, AT(R, font), 3989, nullptr, nullptr, 0, 0, 0, 0}
const Option_control TABLE_SHEET_CONTROLS[] = {SHEET_CONTROLS(Table_record)};
const Option_control STATS_SHEET_CONTROLS[] = {SHEET_CONTROLS(Stats_record)};
#undef SHEET_CONTROLS
#undef KIND
// Kept apart from TABLES on purpose of lookup: a type found there has its whole dialog run from
// the table, while these rows cover part of a dialog that also has fields of its own.
const Option_table SHEET_TABLES[] = {{TYPE_SHEET_TABLE, 270, ROWS(TABLE_SHEET_CONTROLS)},
                                     {TYPE_SHEET_STATS, 271, ROWS(STATS_SHEET_CONTROLS)}};

// A new graph tool needs a row here to be found by option_table; the lookup goes by type, so the
// order of the rows does not matter.
const Option_table TABLES[] = {
    {TYPE_BAR, 273, ROWS(BAR_CONTROLS)},         {TYPE_STRIP, 274, ROWS(STRIP_CONTROLS)},
    {TYPE_GANTT, 275, ROWS(GANTT_CONTROLS)},     {TYPE_SENS, 276, ROWS(SENS_CONTROLS)},
    {TYPE_TREE, 277, ROWS(TREE_CONTROLS)},       {TYPE_OUTLINE, 278, ROWS(OUTLINE_CONTROLS)},
    {TYPE_RUNS_COMPARE, 279, ROWS(COMPRUN_CONTROLS)}, {TYPE_GRAPH, 280, ROWS(GRAPH_CONTROLS)},
};
#undef GRAPH_SIZES
#undef ROWS
#undef FLAG
#undef CHECK
#undef OPTIONAL
#undef NUMBER
#undef LIST
#undef AT

// A double holds each value of the four field types exactly, so callers can compare the result
// with a list's integers. The wider fields are copied out with memcpy because a byte buffer
// promises no alignment for them.
double field_value(const Option_control &c, const uint8_t *record) {
    const uint8_t *at = record + c.offset;
    switch (c.field) {
    case FIELD_U8: return *at;
    case FIELD_I8: return (int8_t)*at;
    case FIELD_I32: {
        int32_t v;
        memcpy(&v, at, sizeof v);
        return v;
    }
    default: {
        float v;
        memcpy(&v, at, sizeof v);
        return v;
    }
    }
}

// The integer cases drop any fraction and need a value within the field's range, as an
// out-of-range conversion is undefined. Typed numbers are checked before they get here; list
// values must fit their field by the way the tables are written.
void set_field(const Option_control &c, double value, uint8_t *record) {
    uint8_t *at = record + c.offset;
    switch (c.field) {
    case FIELD_U8: *at = (uint8_t)value; break;
    case FIELD_I8: *at = (uint8_t)(int8_t)value; break;
    case FIELD_I32: {
        int32_t v = (int32_t)value;
        memcpy(at, &v, sizeof v);
        break;
    }
    default: {
        float v = (float)value;
        memcpy(at, &v, sizeof v);
    }
    }
}

// The four bytes are read before the field type is looked at, so the row must have four bytes of
// record behind its offset, as the optional numbers do.
bool is_na_field(const Option_control &c, const uint8_t *record) {
    uint32_t bits;
    memcpy(&bits, record + c.offset, sizeof bits);
    return c.field == FIELD_F32 && bits == NA_BITS;
}

}  // namespace

// The result points into a constant table, so it stays valid for the whole run and must not be
// freed.
const Option_table *option_table(int type) {
    for (const Option_table &t : TABLES)
        if (t.type == type) return &t;
    return nullptr;
}

const Option_table *sheet_option_table(int type) {
    for (const Option_table &t : SHEET_TABLES)
        if (t.type == type) return &t;
    return nullptr;
}

Font_desc option_font(const Option_control &c, const uint8_t *record) {
    Font_desc font{};
    // Copied out whole rather than used in place, so that the ending and the fallback below change
    // the copy and leave the record alone.
    memcpy(&font, record + c.offset, sizeof font);
    // A face name that fills its array has no terminator; this one keeps string reads inside the
    // array.
    font.face[sizeof font.face - 1] = 0;
    // No font of its own: the text windows' font, which the window then uses.
    if (!font.point_size || !font.face[0]) font = Option_fonts[3];
    return font;
}

void set_option_font(const Option_control &c, const Font_desc &font, uint8_t *record) {
    // Overwrites sizeof font bytes at the offset, so the record must have that much room there.
    memcpy(record + c.offset, &font, sizeof font);
}

std::string font_button_label(const Option_control &c, const uint8_t *record) {
    const Font_desc font = option_font(c, record);
    std::string label;
    // The label comes from a message that may carry a mnemonic mark: "&Font" is shown as "Font"
    // before the dash.
    for (const char *p = fsid2str(c.label); *p; p++)
        if (*p != '&') label += *p;
    return label + " - " + font_description(font);
}

// Searches the values for the stored one: for the bar graph's time choice a stored 5 gives index
// 4. An unlisted value gives 0, and accepting the dialog then stores the first item's value in its
// place.
int option_list_index(const Option_control &c, const uint8_t *record) {
    double v = field_value(c, record);
    for (int i = 0; i < c.n_items; i++)
        if (c.values[i] == v) return i;
    return 0;
}

void set_option_list(const Option_control &c, int index, uint8_t *record) {
    // An index outside the list counts as the first item, so the values array is not read past its
    // end.
    if (index < 0 || index >= c.n_items) index = 0;
    set_field(c, c.values[index], record);
}

std::string option_text(const Option_control &c, const uint8_t *record) {
    if (c.kind == OPT_PERCENTS) {
        // The widths are copied into a real array of eight, which percentiles_text requires by its
        // parameter type.
        int widths[8];
        memcpy(widths, record + c.offset, sizeof widths);
        return percentiles_text(widths);
    }
    if (c.kind == OPT_OPTIONAL && is_na_field(c, record)) return "";
    char text[32];
    // The %g form drops trailing zeros and a needless decimal point, so 2.0 appears as 2 and 0.50
    // as 0.5.
    snprintf(text, sizeof text, "%g", field_value(c, record));
    return text;
}

bool read_option_text(const Option_control &c, const std::string &text, uint8_t *record) {
    if (c.kind == OPT_PERCENTS) {
        int widths[8];
        memcpy(widths, record + c.offset, sizeof widths);
        // The parser works on the local copy, and the record is written after it succeeds.
        if (!read_percentiles(text, widths)) return false;
        memcpy(record + c.offset, widths, sizeof widths);
        return true;
    }
    size_t a = text.find_first_not_of(" \t");
    if (a == std::string::npos) {
        // Blank text means NA for an optional number and is refused for a plain one.
        if (c.kind != OPT_OPTIONAL) return false;
        uint32_t bits = NA_BITS;
        memcpy(record + c.offset, &bits, sizeof bits);
        return true;
    }
    char *end = nullptr;
    // Trailing blanks are skipped, so "12 " is read while "12 m" is refused for what remains after
    // the number.
    double v = strtod(text.c_str() + a, &end);
    while (end && (*end == ' ' || *end == '\t')) end++;
    // The finite test must stand beside the bounds: a NaN compares false with both and would pass
    // them. An overflowing entry such as 1e999 becomes infinite and is refused as well.
    if (!end || *end || !isfinite(v) || v < c.low || v > c.high) return false;
    // Whole numbers only in whole-number fields.
    if (c.field != FIELD_F32 && v != floor(v)) return false;
    // By now the value is in range and, for an integer field, whole. For the bar graph's bins, 2
    // to 1000, "1e2" is stored as 100 while "2.5" and "1" were turned away.
    set_field(c, v, record);
    return true;
}

bool option_checked(const Option_control &c, const uint8_t *record) {
    // Looks at the row's own bit alone, as other bits in the byte belong to other check boxes.
    if (c.kind == OPT_FLAG) return (record[c.offset] & c.bit) != 0;
    return field_value(c, record) != 0;
}

void set_option_check(const Option_control &c, bool checked, uint8_t *record) {
    // Changes one bit and keeps the rest: with 5 in the byte, clearing bit 4 leaves 1. A plain
    // check box writes the entire byte, so any non-zero value comes back as 1.
    if (c.kind == OPT_FLAG) record[c.offset] = (uint8_t)(checked ? record[c.offset] | c.bit : record[c.offset] & ~c.bit);
    else set_field(c, checked ? 1 : 0, record);
}
