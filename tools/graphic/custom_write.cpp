// The writer of custom graph definitions: one block of keyword lines per
// definition, in the order and number forms the reader takes back into the
// same definitions. The file is backed up and replaced as a whole.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "runtime/errors.h"
#include "runtime/file_replace.h"
#include "runtime/globals.h"
#include "shell/file_names.h"
#include "tools/graphic/graph_picture.h"
#include "tools/graphic/custom_defs.h"
#include "tools/graphic/draw_styles.h"

namespace {

// Turns a set of definitions into keyword lines and stores them in the set's file. custom_set_text
// walks the definitions in order, writes the kind line and the keys the kinds share, then passes
// the same Lines buffer to the writer for that kind. Those writers append only, so the order of
// their calls is the order in the file. As a rule a field still at its unset value gets no line.
// _write_user_graphs builds the whole text before it replaces the file, and updates the set only
// once that has succeeded.
class Lines {
public:
    std::string out;

    // With an empty value the line ends right after the keyword, without a trailing space;
    // switches such as KW_WIP are written this way.
    void key(int id, const std::string &value = std::string()) {
        out += ':';
        out += custom_keyword(id);
        if (!value.empty()) {
            out += ' ';
            out += value;
        }
        out += '\n';
    }
    // Joins the two with a bar: "births" and "Born" give "births|Born", while an empty label
    // leaves "births" with no bar.
    void text_label(int id, const std::string &text, const std::string &label) {
        key(id, label.empty() ? text : text + "|" + label);
    }
    void integer(int id, int n) { key(id, std::to_string(n)); }
    void pair(int id, int a, int b) { key(id, std::to_string(a) + "," + std::to_string(b)); }
    // %g keeps six significant digits, so 0.1f is written as 0.1 and not with the extra digits it
    // gains when widened to double.
    void real(int id, float x) {
        char buf[64];
        snprintf(buf, sizeof buf, "%g", (double)x);
        key(id, buf);
    }
    // "*B", "*n" (position + 1), or "*" alone for the run being simulated.
    void star(int id, uint8_t position, const std::string &label) {
        // The position is stored unsigned but read as signed: 254 becomes -2 and gives "*B", 255
        // becomes -1 and gives "*", 0 gives "*1".
        int8_t p = (int8_t)position;
        std::string v = "*";
        if (p == -2) v += "B";
        else if (p >= 0) v += std::to_string(p + 1);
        text_label(id, v, label);
    }
};


// A run name wins over a position. Position 0 without a label writes no line at all, but with the
// label "Base" it writes "*1|Base".
void run_reference(Lines &w, const std::string &run, const std::string &label, uint8_t position) {
    if (!run.empty()) w.text_label(KW_DATASET, run, label);
    else if (position != 0 || !label.empty()) w.star(KW_DATASET, position, label);
}

void write_font(Lines &w, const Font_desc &font) {
    // A font without a face name counts as not set, so the definition gets no font line.
    if (!font.face[0]) return;
    char *text = nullptr;
    _font2str(&font, nullptr, &text, 1);
    if (text) w.key(KW_FONT, text);
}

void write_graph(Lines &w, const Custom_def &d) {
    // The bar is always written here, unlike in text_label, so a label without a stamp comes out
    // as "|label" and cannot be taken for the stamp.
    if (!d.stamp.empty() || !d.stamp_label.empty()) w.key(KW_STAMP, d.stamp + "|" + d.stamp_label);
    if (!d.x_axis.empty()) w.key(KW_X_AXIS, d.x_axis);
    if (!d.x_label.empty()) w.key(KW_X_LABEL, d.x_label);
    if (!d.y_label.empty()) w.key(KW_Y_LABEL, d.y_label);
    if (d.x_div) w.text_label(KW_X_DIV, std::to_string(d.x_div), d.x_div_label);
    else if (!d.x_div_label.empty()) w.key(KW_X_DIV, "?" + d.x_div_label);  // labels without a number
    if (d.y_div) w.integer(KW_Y_DIV, d.y_div);
    // Limits are compared with their own sentinels, whereas the sizes below use 0 for unset.
    if (d.x_min != CUSTOM_UNSET_LOW) w.real(KW_X_MIN, d.x_min);
    if (d.x_max != CUSTOM_UNSET_HIGH) w.real(KW_X_MAX, d.x_max);
    if (d.width != 0) w.real(KW_WIDTH, d.width);
    if (d.height != 0) w.real(KW_HEIGHT, d.height);
    if (d.cumulative) w.key(KW_CUMMULATIVE);
    // The stored value is one above the written one, which leaves 0 to mean not stacked: a stored
    // 1 writes 0. Point style 255 only selects the fill keyword.
    if (d.stack) w.integer(d.point_style == 255 ? KW_STACK_FILL : KW_STACK, d.stack - 1);
    if (d.portrait) w.key(KW_PORTRAIT);
    if (d.label_intervals) w.key(KW_LABEL_INTERVALS);
    if (d.graph_style) w.integer(KW_GRAPH_STYLE, d.graph_style);
    if (d.soft_bounds) w.key(KW_SOFT_BOUNDS);
    if (d.no_legend) w.integer(KW_NO_LEGEND, d.no_legend);
    // Style 2 must be tested first because it also lies within 1 to 127. The upper bound keeps
    // 255, the mark for filled stacks, from writing a dots line.
    if (d.point_style == 2) w.key(KW_DOTS_LINES);
    else if (d.point_style >= 1 && d.point_style <= 127) w.key(KW_DOTS);
    if (d.max_points) w.integer(KW_MAX_POINTS, d.max_points);
    for (size_t i = 0; i < d.vars.size(); i++) {
        const Custom_graph_var &v = d.vars[i];
        // The scale number itself is not written, only the places where it changes: scales 0, 0, 1
        // give a scale line before the first and the third variable. Variables that share a scale
        // therefore have to be neighbours.
        if (i == 0 || v.scale != d.vars[i - 1].scale) w.key(KW_SCALE);
        w.text_label(KW_VAR, v.name, v.label);
        if (!v.units.empty()) w.key(KW_UNITS, v.units);
        if (v.y_min != CUSTOM_UNSET_LOW) w.real(KW_Y_MIN, v.y_min);
        if (v.y_max != CUSTOM_UNSET_HIGH) w.real(KW_Y_MAX, v.y_max);
        run_reference(w, v.run, v.run_label, v.run_pos);
        if (v.line_kind == LINE_KIND_COLOUR) {
            char colour[32];
            _color2str(v.colour, nullptr, colour);
            w.key(KW_LINE_COLOR, colour);
        } else if (v.line_kind == LINE_KIND_CONFIDENCE || v.line_kind == LINE_KIND_SENS) {
            // Both band kinds keep their text in the same field, and the mean line is written only
            // for them.
            w.key(v.line_kind == LINE_KIND_CONFIDENCE ? KW_CONFIDENCE : KW_SENS_LINES, v.band_text);
            if (v.mean) w.key(KW_MEAN, v.mean_text);
        }
        // The sign tells what the number is: -2 names Styler[2], and a positive 3 is a width of 3.
        // The remainder keeps the index within 0 to 4, and 0 writes neither line.
        if (v.line < 0) w.key(KW_LINE_STYLE, Styler[(-v.line) % 5]);
        else if (v.line > 0) w.integer(KW_LINE_WIDTH, v.line);
        if (v.shape >= 1 && v.shape <= 127) {
            // Only the last decimal digit picks the name, so shape 13 uses Shaper[3]. A size of 0
            // is left out together with its comma.
            std::string s = Shaper[v.shape % 10];
            if (v.shape_size) s += "," + std::to_string(v.shape_size);
            w.key(KW_SHAPE, s);
        }
    }
}

void write_bar(Lines &w, const Custom_def &d) {
    if (d.y_div) w.integer(KW_Y_DIV, d.y_div);
    if (!d.x_label.empty()) w.key(KW_X_LABEL, d.x_label);
    if (d.y_min != CUSTOM_UNSET_LOW) w.real(KW_Y_MIN, d.y_min);
    if (d.y_max != CUSTOM_UNSET_HIGH) w.real(KW_Y_MAX, d.y_max);
    if (!value_is_na(d.bar_time)) w.real(KW_BAR_TIME, d.bar_time);
    if (d.width != 0) w.real(KW_WIDTH, d.width);
    if (d.height != 0) w.real(KW_HEIGHT, d.height);
    if (d.horizontal) w.key(KW_HORIZONTAL);
    if (d.by_time) w.key(KW_BAR_BY_TIME);
    // The written sort number is one step nearer to zero: order 3 writes 2 and -3 writes -2.
    // Orders 1 and -1 would both become 0, so they are written as KW_FORCE instead.
    if (d.order >= 2) w.integer(KW_SORT, d.order - 1);
    else if (d.order <= -2) w.integer(KW_SORT, d.order + 1);
    else if (d.order != 0) w.key(KW_FORCE);
    if (d.soft_bounds) w.key(KW_SOFT_BOUNDS);
    if (!d.subtitle.empty()) w.key(KW_SUBTITLE, d.subtitle);
    if (!d.osubtitle.empty()) w.key(KW_OSUBTITLE, d.osubtitle);
    // Starting at 0 means that variables of group 0 get no line before them. Groups 0, 1, 1, 2 put
    // one before the second and the fourth variable, with the text of the group's first member.
    int group = 0;
    for (const Custom_bar_item &v : d.bar_vars) {
        if (v.group != group) w.key(KW_AS_RUN, v.as_run);
        group = v.group;
        w.text_label(KW_VAR, v.name, v.label);
        if (!value_is_na(v.time)) w.real(KW_BAR_VAR_TIME, v.time);
    }
    for (const Custom_bar_item &v : d.bar_ovars) {
        w.text_label(KW_OVAR, v.name, v.label);
        if (!value_is_na(v.time)) w.real(KW_BAR_VAR_TIME, v.time);
    }
    for (const Custom_bar_item &r : d.bar_runs) {
        // Unlike run_reference, this writes a line even for position 0 without a label, as "*1",
        // so that no entry drops out of the list of runs.
        if (!r.run.empty()) w.text_label(KW_DATASET, r.run, r.run_label);
        else w.star(KW_DATASET, r.run_pos, r.run_label);
    }
}

void write_table(Lines &w, const Custom_def &d) {
    if (d.prettynum) w.key(KW_PRETTYNUM);
    // Both NA and 0 mean that no spacing was given. The limits below use NA alone as unset, so a
    // limit of 0 is written.
    if (!value_is_na(d.print_every) && d.print_every != 0) w.real(KW_PRINT_EVERY, d.print_every);
    if (!value_is_na(d.x_min)) w.real(KW_X_MIN, d.x_min);
    if (!value_is_na(d.x_max)) w.real(KW_X_MAX, d.x_max);
    if (!value_is_na(d.special_time)) w.real(KW_SPECIAL_TIME, d.special_time);
    // The window size is kept too, so that it survives a round trip.
    if (d.width != 0) w.integer(KW_WIDTH, (int)d.width);
    if (d.height != 0) w.integer(KW_HEIGHT, (int)d.height);
    if (d.notime) w.key(KW_NOTIME);
    if (d.time_down) w.key(KW_TIME_DOWN);
    if (d.first_cellwidth > 0) w.integer(KW_FIRST_CELLWIDTH, d.first_cellwidth);
    if (d.cellwidth > 0) w.integer(KW_CELLWIDTH, d.cellwidth);
    write_font(w, d.font);
    for (const Custom_table_item &i : d.items) {
        // A comment row keeps its text in the label and has no run or format, so it ends here.
        if (i.comment) {
            w.key(KW_COMLINE, i.label);
            continue;
        }
        w.text_label(KW_VAR, i.name, i.label);
        run_reference(w, i.run, i.run_label, i.run_pos);
        if (!i.format.empty()) w.key(KW_FORMAT, i.format);
    }
}

void write_report(Lines &w, const Custom_def &d) {
    write_font(w, d.font);
    // The body lines go out as they stand, without a keyword. The VAR texts follow in their stored
    // order, and the end line has to come last to close the report.
    for (const std::string &line : d.lines) {
        w.out += line;
        w.out += '\n';
    }
    for (const std::string &v : d.var_texts) w.key(KW_VAR, v);
    w.key(KW_END_OF_REPORT);
}

}  // namespace

std::string custom_set_text(const Custom_set &set) {
    Lines w;
    for (size_t n = 0; n < set.defs.size(); n++) {
        const Custom_def &d = set.defs[n];
        if (n) w.out += '\n';
        int kind_key = d.kind == CUSTOM_GRAPH ? KW_GRAPH
                       : d.kind == CUSTOM_TABLE ? KW_TABLE
                       : d.kind == CUSTOM_BAR   ? KW_BAR_GRAPH
                       : d.kind == CUSTOM_REPORT ? KW_REPORT
                                                 : 0;
        // A kind without a keyword is reported and skipped, and the rest of the set is still
        // written.
        if (!kind_key) {
            v_error(10, "LFTT%d", (int)d.kind);
            continue;
        }
        w.key(kind_key, d.name);
        // The title defaults to the name: only a title of its own is written.
        if (!d.title.empty() && d.title != d.name) w.key(KW_TITLE, d.title);
        // Either coordinate is enough: 0 and 40 write "0,40", while 0 and 0 count as no place.
        if (d.x || d.y) w.pair(KW_LOCATION, d.x, d.y);
        if (d.width_px || d.height_px) w.pair(KW_SIZE, d.width_px, d.height_px);
        if (d.wip) w.key(KW_WIP);
        // Graphs write this key in write_graph; here it is added for bar graphs only.
        if (d.kind == CUSTOM_BAR && d.no_legend) w.integer(KW_NO_LEGEND, d.no_legend);
        switch (d.kind) {
        case CUSTOM_GRAPH: write_graph(w, d); break;
        case CUSTOM_BAR: write_bar(w, d); break;
        case CUSTOM_TABLE: write_table(w, d); break;
        case CUSTOM_REPORT: write_report(w, d); break;
        }
    }
    return w.out;
}

// Returns 1 only when the file was replaced. On any failure the set keeps its file name and its
// changed mark, so the save can be tried again.
int _write_user_graphs(int index, const char *path) {
    Custom_set *set = custom_set(index);
    if (!set) {
        v_error(10, "WU3213");
        return 0;
    }
    // A given path takes precedence over the set's own file. With neither there is nowhere to
    // write, and the result is 0 without a message.
    std::string file = path && *path ? path : set->file;
    if (file.empty()) return 0;
    // The file the name leads to, if it may be replaced, is kept as the
    // backup; the new one takes its place with its permissions.
    Replaced_file target;
    if (!replacement_target(file, &target)) {
        v_error(8, fsid2str(MSG_CUSTOM_CANNOT_CREATE), file.c_str());
        return 0;
    }
    char backup[1024];
    // A failed backup stops the save before the existing file is touched; a new file needs none.
    if (target.exists && !_backup_st(target.target.c_str(), backup)) return 0;
    std::string text = custom_set_text(*set);
    if (!replace_with_bytes(target, text.data(), text.size())) {
        v_error(8, fsid2str(MSG_CUSTOM_CANNOT_CREATE), file.c_str());
        return 0;
    }
    // The path just written becomes the set's file, so a later call without a path writes there
    // again.
    set->file = file;
    set->changed = 0;
    return 1;
}
