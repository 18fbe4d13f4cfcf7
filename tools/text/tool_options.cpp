// The tools' option records. See tool_options.h.
#include "tools/text/tool_options.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <string>

namespace {

enum : int32_t { I32 = 0, U8 = 1, F32 = 2, FONT = 3, FORMAT = 9 };  // FORMAT: at most 7 characters

constexpr int TYPE_DOCUMENT = 2, TYPE_TABLE = 6, TYPE_STATS = 10, PLAIN_RECORD = 40;

#define TF(field, kind) {(int32_t)offsetof(Table_record, field), kind}
const Toptset_field TABLE_FIELDS[] = {
    TF(selection, U8),        TF(initial_causes, U8),  TF(flow_causes, U8),     TF(pretty_numbers, U8),
    TF(var_filter[0], U8),    TF(var_filter[1], U8),   TF(var_filter[2], U8),   TF(var_filter[3], U8),
    TF(var_filter[4], U8),    TF(var_filter[5], U8),   TF(var_filter[6], U8),   TF(var_filter[7], U8),
    TF(font, FONT),           TF(first_col_width, I32), TF(col_width, I32),     TF(time_down, U8),
    TF(time_interval, F32),   TF(start_time, F32),     TF(end_time, F32),       TF(changing_only, U8),
    TF(given_time, F32),      TF(time_choice, U8),     TF(array_view, U8),      TF(spectrum, U8),
    TF(max_lag, F32),         TF(number_format, FORMAT), {-1, 0},
};
#undef TF

#define SF(field, kind) {(int32_t)offsetof(Stats_record, field), kind}
const Toptset_field STATS_FIELDS[] = {
    SF(selection, U8),        SF(initial_causes, U8),  SF(flow_causes, U8),     SF(pretty_numbers, U8),
    SF(var_filter[0], U8),    SF(var_filter[1], U8),   SF(var_filter[2], U8),   SF(var_filter[3], U8),
    SF(var_filter[4], U8),    SF(var_filter[5], U8),   SF(var_filter[6], U8),   SF(var_filter[7], U8),
    SF(font, FONT),           SF(first_col_width, I32), SF(col_width, I32),     SF(time_down, U8),
    SF(compare_first, U8),    SF(time_choice, U8),     SF(given_time, F32),     SF(percentiles[0], I32),
    SF(percentiles[1], I32),  SF(percentiles[2], I32), SF(percentiles[3], I32), SF(percentiles[4], I32),
    SF(percentiles[5], I32),  SF(percentiles[6], I32), SF(percentiles[7], I32), SF(stats_mode, U8),
    SF(number_format, FORMAT), {-1, 0},
};
#undef SF

#define DF(field, kind) {(int32_t)offsetof(Doc_record, field), kind}
const Toptset_field DOC_FIELDS[] = {
    DF(cause_const_values, U8), DF(cause_comments, U8), DF(cause_values, U8),  DF(spare, U8),
    DF(numbering, U8),          DF(show_equations, U8), DF(show_group, U8),    DF(show_notes, U8),
    DF(show_range, U8),         DF(reflow_comments, U8), DF(type_index, U8),   DF(show_comments, U8),
    DF(to_file, U8),            DF(show_units, U8),     DF(use_comments, U8),  DF(show_uses, U8),
    DF(own_values, U8),         DF(var_choice, U8),     DF(order, U8),         DF(eq_form, U8),
    DF(line_width, I32),        DF(font, FONT),         {-1, 0},
};
#undef DF

// The type filter: every kind of variable but the last three.
void default_filter(uint8_t *filter) {
    for (int i = 0; i < 9; i++) filter[i] = i < 6 ? 1 : 0;
}

void table_defaults(uint8_t *record) {
    Table_record r;
    memset(&r, 0, sizeof r);
    r.max_lag = 40;
    r.first_col_width = 30;
    r.col_width = 14;
    r.selection = 4;
    r.initial_causes = r.flow_causes = r.pretty_numbers = 1;
    default_filter(r.var_filter);
    memcpy(record, &r, sizeof r);
}

void stats_defaults(uint8_t *record) {
    Stats_record r;
    memset(&r, 0, sizeof r);
    r.first_col_width = 30;
    r.col_width = 10;
    r.selection = 4;
    r.initial_causes = r.flow_causes = r.pretty_numbers = 1;
    default_filter(r.var_filter);
    memcpy(record, &r, sizeof r);
}

void doc_defaults(uint8_t *record) {
    Doc_record r;
    memset(&r, 0, sizeof r);
    r.line_width = 75;
    r.show_equations = r.show_group = r.show_notes = r.show_range = r.show_comments = r.show_units = 1;
    r.var_choice = 4;
    memcpy(record, &r, sizeof r);
}

const Tool_record_kind KINDS[] = {
    {TYPE_DOCUMENT, (int)sizeof(Doc_record), DOC_FIELDS, doc_defaults},
    {TYPE_TABLE, (int)sizeof(Table_record), TABLE_FIELDS, table_defaults},
    {TYPE_STATS, (int)sizeof(Stats_record), STATS_FIELDS, stats_defaults},
};

// The record as a struct of its type: the record's bytes when it has the
// size, else the defaults.
template <class R>
R record_of(int type, const std::vector<uint8_t> &bytes) {
    R r;
    if (bytes.size() == sizeof r) {
        memcpy(&r, bytes.data(), sizeof r);
    } else {
        std::vector<uint8_t> d = tool_record_defaults(type);
        memcpy(&r, d.data(), sizeof r);
    }
    return r;
}

template <class R>
void put_record(const R &r, std::vector<uint8_t> *bytes) {
    bytes->resize(sizeof r);
    memcpy(bytes->data(), &r, sizeof r);
}

std::string format_of(const char (&f)[8]) { return std::string(f, strnlen(f, sizeof f)); }

void set_format(char (&f)[8], const std::string &text) {
    memset(f, 0, sizeof f);
    memcpy(f, text.data(), std::min(text.size(), sizeof f - 1));
}

}  // namespace

const Tool_record_kind *tool_record_kind(int type) {
    for (const Tool_record_kind &k : KINDS)
        if (k.type == type) return &k;
    return nullptr;
}

std::vector<uint8_t> tool_record_defaults(int type) {
    const Tool_record_kind *k = tool_record_kind(type);
    std::vector<uint8_t> record((size_t)(k ? k->size : PLAIN_RECORD), 0);
    if (k) k->defaults(record.data());
    return record;
}

Table_options table_options_of(const std::vector<uint8_t> &record) {
    Table_record r = record_of<Table_record>(TYPE_TABLE, record);
    Table_options o;
    o.selection = r.selection;
    o.pretty_numbers = r.pretty_numbers;
    o.time_down = r.time_down;
    o.spectrum = r.spectrum;
    o.array_view = r.array_view;
    o.time_choice = r.time_choice;
    o.given_time = r.given_time;
    o.time_interval = r.time_interval;
    o.max_lag = r.max_lag;
    o.number_format = format_of(r.number_format);
    return o;
}

Stats_options stats_options_of(const std::vector<uint8_t> &record) {
    Stats_record r = record_of<Stats_record>(TYPE_STATS, record);
    Stats_options o;
    o.selection = r.selection;
    o.pretty_numbers = r.pretty_numbers;
    o.time_down = r.time_down;
    o.compare_first = r.compare_first;
    o.stats_mode = r.stats_mode;
    o.time_choice = r.time_choice;
    o.given_time = r.given_time;
    for (int i = 0; i < 8; i++) o.percentiles[i] = r.percentiles[i];
    o.number_format = format_of(r.number_format);
    return o;
}

void store_table_options(const Table_options &o, std::vector<uint8_t> *record) {
    Table_record r = record_of<Table_record>(TYPE_TABLE, *record);
    r.selection = o.selection;
    r.pretty_numbers = o.pretty_numbers;
    r.time_down = o.time_down;
    r.spectrum = o.spectrum;
    r.array_view = o.array_view;
    r.time_choice = o.time_choice;
    r.given_time = o.given_time;
    r.time_interval = o.time_interval;
    r.max_lag = o.max_lag;
    set_format(r.number_format, o.number_format);
    put_record(r, record);
}

void store_stats_options(const Stats_options &o, std::vector<uint8_t> *record) {
    Stats_record r = record_of<Stats_record>(TYPE_STATS, *record);
    r.selection = o.selection;
    r.pretty_numbers = o.pretty_numbers;
    r.time_down = o.time_down;
    r.compare_first = o.compare_first;
    r.stats_mode = o.stats_mode;
    r.time_choice = o.time_choice;
    r.given_time = o.given_time;
    for (int i = 0; i < 8; i++) r.percentiles[i] = o.percentiles[i];
    set_format(r.number_format, o.number_format);
    put_record(r, record);
}

Doc_options doc_options_of(const std::vector<uint8_t> &record) {
    Doc_record r = record_of<Doc_record>(TYPE_DOCUMENT, record);
    Doc_options o;
    o.line_width = r.line_width;
    o.all_variables = r.var_choice == 1;
    o.sector_file = r.var_choice == 3 && r.type_index == DOC_TYPE_GROUP;
    o.order = r.order == 1 ? 1 : 0;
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
    Doc_record r = record_of<Doc_record>(TYPE_DOCUMENT, *record);
    r.line_width = o.line_width;
    if (o.sector_file) {
        r.var_choice = 3;
        r.type_index = DOC_TYPE_GROUP;
    } else if (o.all_variables) {
        r.var_choice = 1;
    } else if (r.var_choice == 1 || r.var_choice == 3) {
        r.var_choice = 0;
    }
    r.order = o.order;
    r.numbering = o.numbering;
    r.show_units = o.show_units;
    r.show_comments = o.show_comments;
    r.show_uses = o.show_uses;
    r.cause_comments = o.cause_comments;
    r.own_values = o.own_values;
    r.cause_values = r.cause_const_values = o.cause_values;
    r.to_file = o.to_file;
    put_record(r, record);
}
