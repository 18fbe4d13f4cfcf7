// The Table tool: the values of variables over the times of the loaded
// runs, one row per element and run, and its autocorrelation and Fourier
// views.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "model/analysis/analysis.h"
#include "model/analysis/units_expr.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/numeric.h"
#include "runtime/numtext.h"
#include "tools/text/text_tools.h"
#include "tools/text/var_filter.h"
#include "tools/text/var_names.h"
#include "tools/text/var_tree.h"

namespace {

// Fills a sheet with the values of variables over time. table_sheet takes its names from
// table_variables or changing_levels. It then either gives each variable to array_view_rows for a
// grid at one time, or lets get_time_vector choose the columns and fill_missing line each series
// up with them. The columns are positions in the first run's list of times, held in a Time_vector,
// so the runs share them and a table added later can take them over. This limit caps those
// columns: beyond it a message is reported and the first 8000 are kept.
constexpr int MAX_TABLE_TIMES = 8000;
// Some of these messages serve as printf formats, so their placeholders must match the arguments
// at the call in number, type and order. MSG_ASK_ALL, for one, is given two integers.
enum : int {
    MSG_TABLE_NO_TIMES = 1762, MSG_TOO_MANY_TIMES = 1763, MSG_LAG = 1765, MSG_AUTOCORR = 1766, MSG_FREQUENCY = 1767,
    MSG_MAGNITUDE = 1768, MSG_RUN_NO_TIMES = 1769, MSG_AND_CAUSES = 1773, MSG_AND_USES = 1774, MSG_TABLE_RUNS = 1776,
    MSG_NO_RUNS = 2068, MSG_ASK_ALL = 1777, MSG_ARRAY_VIEW = 1771, MSG_AT_TIME = 1775,
    MSG_VIEW_SELECTED = 2387, MSG_VIEW_ALL = 2388, MSG_CHANGING = 1772, MSG_KEPT_TIMES = 1770,
};

std::string numbered(int number, const std::string &argument) {
    char buf[600];
    snprintf(buf, sizeof buf, fsid2str(number), argument.c_str());
    return buf;
}


// The heading: the variable, the selection and the runs with their colour
// marks.
std::string heading(const Tool_input &in, uint8_t selection, const std::string &at_time,
                    const Table_options *changing = nullptr) {
    std::string h;
    if (changing) {
        char text[600];
        snprintf(text, sizeof text, fsid2str(MSG_CHANGING), tool_time_text(changing->start_time).c_str(),
                 tool_time_text(changing->end_time).c_str());
        h = text;
    } else {
        h = listing_heading(in, selection, MSG_AND_CAUSES, MSG_AND_USES);
    }
    if (!at_time.empty()) h += numbered(MSG_AT_TIME, at_time);
    h += numbered(MSG_TABLE_RUNS, in.run_names.empty() ? "" : in.run_names[0]);
    for (size_t i = 1; i < in.run_names.size(); i++) {
        h += "\t\\";
        // The mark is one character that repeats after twelve runs: run 1 gets '1', run 10 the
        // character after '9', and run 12 '0' again. The first run has no mark.
        h += (char)('0' + (int)(i % 12));
        h += "\\" + in.run_names[i];
    }
    return h;
}

// An element name split into its base and subscripts; false when it does
// not split cleanly.
struct Split_name {
    std::string full, base;
    std::vector<std::string> subs;
};
// "x[a, b]" gives the base "x" and the subscripts "a" and "b", with blanks around each trimmed. A
// name without brackets is its own base and has no subscripts.
bool split_element(const std::string &name, Split_name *out) {
    size_t open = name.find('['), close = name.find(']');
    if (open == std::string::npos && close == std::string::npos) {
        *out = Split_name{name, name, {}};
        return true;
    }
    // One pair of brackets is accepted, and the closing one must be the last character. On this
    // return the output is left untouched.
    if (open == std::string::npos || close == std::string::npos || close < open || close + 1 != name.size() ||
        name.find('[', open + 1) != std::string::npos)
        return false;
    out->full = name;
    out->base = name.substr(0, open);
    out->subs.clear();
    std::string inner = name.substr(open + 1, close - open - 1), piece;
    for (size_t start = 0;;) {
        size_t comma = inner.find(',', start);
        piece = inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        while (!piece.empty() && piece.front() == ' ') piece.erase(piece.begin());
        while (!piece.empty() && piece.back() == ' ') piece.pop_back();
        out->subs.push_back(piece);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // More than eight subscripts count as a failed split, although the output has been filled by
    // then.
    return out->subs.size() <= 8;
}

// The first subscript position where two names of one count differ; -1
// when they are the same or differ in count.
int first_difference(const Split_name &a, const Split_name &b) {
    if (a.subs.size() != b.subs.size()) return -1;
    for (size_t k = 0; k < a.subs.size(); k++)
        if (a.subs[k] != b.subs[k]) return (int)k;
    return -1;
}

// The range name of the variable's dimension k, or "*".
std::string range_of(Block_slot st, const std::string &base, int k) {
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back(0);
    uint32_t s = st ? _hfind(st, buf.data()) : 0;
    if (!s) return "*";
    const Shape_record *shape = shape_at(st, symbol_at(st, s)->shape);
    if (!shape || k >= shape->n_dims || !sym_ok(st, shape->ranges[k])) return "*";
    return symbol_name(st, shape->ranges[k]);
}

// The row label of an element: the full name, or its subscripts when the
// variable's name stands on a line above.
std::string element_label(const std::string &element, size_t drop) {
    // A drop of 0 means no name line stands above, so the full name is kept. With a drop of 5,
    // "stock[north]" becomes "[north]".
    return drop && drop < element.size() ? element.substr(drop) : element;
}

}  // namespace

// NA marks an axis time that is not set. get_time_vector then uses the run's first and last times,
// and the end time for a missing current one.
Tool_input::Tool_input() : axis_start(NA), axis_end(NA), axis_current(NA) {}

// On success the chosen positions are valid indexes into times, rising and without repeats. There
// is at least one, because the current time's position is added in any case. On failure both lists
// are left empty.
bool get_time_vector(int run, double spacing, double start, double end, double current, Time_vector *out,
                     const Tool_times *in_base) {
    out->times.clear();
    out->chosen.clear();
    const Tool_times plain;
    const Tool_times &base = in_base ? *in_base : plain;
    const char *base_name = base.base.empty() ? nullptr : base.base.c_str();
    int capacity = time_cnt(run);
    std::vector<float> times((size_t)std::max(capacity, 1)), scratch((size_t)std::max(capacity, 1));
    int n = capacity > 0 ? var_vals("Time", base_name, run, scratch.data(), times.data(), nullptr, nullptr, nullptr) : 0;
    if (n <= 0) {
        v_error(8, fsid2str(MSG_TABLE_NO_TIMES), base_name ? base_name : "Time");
        return false;
    }
    times.resize((size_t)n);
    // The axis's times and the spacing in the time base's units.
    if (!is_missing_value(start)) start = base.shown(start);
    // Missing times are not converted, since a scaled missing value would no longer be recognised
    // by the tests that fill in the defaults below.
    if (!is_missing_value(end)) end = base.shown(end);
    if (!is_missing_value(current)) current = base.shown(current);
    spacing = base.shown_span(spacing);
    if (is_missing_value(start)) start = times.front();
    if (is_missing_value(end)) end = times.back();
    if (is_missing_value(current)) current = end;
    // The average interval between saved times sets the tolerances: half of it for matching the
    // wanted times, an eighth for finding the current one.
    double d = n > 1 ? ((double)times.back() - times.front()) / (n - 1) : 0;
    double tol = d / 2, tol2 = d / 8;
    if (n == 1) tol = tol2 = 0.01 * times[0] + 0.01;
    if (!(spacing > 0)) spacing = d > 0 ? d : 1;
    // When the wanted spacing is finer than the data, the tolerance shrinks with it, so the
    // windows of two neighbouring wanted times do not overlap.
    if (tol > spacing / 2) {
        tol = spacing / 2;
        tol2 = spacing / 8;
    }
    int at = 0;
    for (long k = 0;; k++) {
        // Each time is worked out from the start, not added to the one before, so rounding errors
        // do not build up over a long table.
        double t = start + (double)k * spacing;
        if (t > end + tol) break;
        while (at < n && times[(size_t)at] < t - tol) at++;
        if (at >= n) break;
        // Stepping past the saved time once it is chosen keeps it from being taken again. With
        // times 0 to 4 and a spacing of 2, positions 0, 2 and 4 are chosen, and wanted times with
        // no saved time nearby add no column.
        if (times[(size_t)at] < t + tol) out->chosen.push_back(at++);
        // The loop runs one past the limit before it stops, so the check further down still sees
        // the excess and reports it.
        if (out->chosen.size() > (size_t)MAX_TABLE_TIMES) break;
    }
    // The last saved time stands in when none lies close enough to the current time.
    int current_at = n - 1;
    for (int i = 0; i < n; i++)
        if (fabs(times[(size_t)i] - current) < tol2) {
            current_at = i;
            break;
        }
    // The current time gets a column even when the spacing skips it. With positions 0, 2 and 4
    // chosen and the current time at 1, the list after sorting is 0, 1, 2, 4.
    out->chosen.push_back(current_at);
    size_t k = out->chosen.size();
    if (k >= 2 && out->chosen[k - 1] == out->chosen[k - 2]) out->chosen.pop_back();
    // Positions must rise for the table's columns: a current time before
    // the last chosen one goes in its place among them.
    std::sort(out->chosen.begin(), out->chosen.end());
    out->chosen.erase(std::unique(out->chosen.begin(), out->chosen.end()), out->chosen.end());
    if (out->chosen.size() > (size_t)MAX_TABLE_TIMES) {
        v_error(8, "%s", fsid2str(MSG_TOO_MANY_TIMES));
        out->chosen.resize(MAX_TABLE_TIMES);
    }
    out->times = std::move(times);
    out->tolerance = tol;
    return true;
}

void add_time_row(const Tool_times &times, const Time_vector &tv, Sheet *sheet) {
    std::vector<double> shown;
    // A position outside the list becomes NA instead of reading past its end, and the row of dates
    // shows it as "--".
    for (int at : tv.chosen) shown.push_back(at >= 0 && at < (int)tv.times.size() ? (double)tv.times[(size_t)at] : NA);
    if (!times.dates) {
        sheet->numbers(times.title, shown, false, "", 0);
        return;
    }
    // Times as dates of the model's calendar.
    const double start = get_base_time(&times.calendar, 0);
    const char *format = times.date_format.empty() ? "DD NNN YYYY" : times.date_format.c_str();
    std::string row = times.title;
    for (double t : shown) {
        row += "\t";
        row += is_missing_value(t) ? std::string("--") : std::string(_get_date_string(start + t, format, times.calendar.time_basis));
    }
    sheet->line(row);
}

std::string time_axis_title(Block_slot model, const std::string &base) {
    std::string name = base.empty() ? "Time" : base;
    if (!model) return name;
    // The hook that gives units may not be installed yet, so it is set up on first use. Without
    // units the title is the bare name; with them it reads like "Time (Month)".
    if (!model_hooks.units_text) units_text_hook_setup();
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back(0);
    uint32_t symbol = _hfind(model, buf.data());
    const char *units = symbol && model_hooks.units_text ? model_hooks.units_text(model, symbol) : nullptr;
    return units && *units ? name + " (" + units + ")" : name;
}

std::vector<double> fill_missing(const float *values, const float *times, int n, const std::vector<float> &table_times,
                                 double tol) {
    std::vector<double> out(table_times.size(), NA);
    // Both lists are walked from the latest time back, so they must be in rising order. The result
    // has one entry for each table time, and those without a value nearby stay NA.
    int at = n - 1;
    for (int k = (int)table_times.size() - 1; k >= 0; k--) {
        double t = table_times[(size_t)k];
        while (at >= 0 && times[at] > t + tol) at--;
        // Nothing lies within the tolerance of this table time. The position is kept, because the
        // value there may fit an earlier one. For table times 0, 0.5 and 1, values at 0 and 1 and
        // a tolerance of 0.25, the middle entry stays NA.
        if (at < 0 || times[at] < t - tol) continue;
        while (at > 0 && fabs(times[at - 1] - t) < fabs(times[at] - t)) at--;
        out[(size_t)k] = values[at];
        // Each value is used once, so one saved point cannot fill two columns.
        at--;
    }
    return out;
}

// The result is never empty, so callers can take its size as the number of rows and write a line
// for the name when there is more than one.
std::vector<std::string> variable_elements(Block_slot st, const std::string &name) {
    std::vector<std::string> out = shown_elements(st, name);
    // A variable none of whose elements is selected still gets its row.
    if (out.empty()) out.push_back(name);
    return out;
}

std::vector<std::string> (*view_variable_names)(bool selected_only) = nullptr;

std::vector<std::string> view_selection(uint8_t selection, const std::string &workbench) {
    // Selections 4 and 5 ask for the diagram's selected variables or all of them. Without an
    // installed hook the list is empty, which callers take as a sign to go by the variable itself.
    if ((selection != 4 && selection != 5) || !view_variable_names) return {};
    std::vector<std::string> names = view_variable_names(selection == 4);
    // The workbench variable alone is no list: the tools show it as they
    // show it without a diagram.
    const std::string alone(workbench, 0, workbench.find('['));
    for (const std::string &n : names)
        if (n != alone) return names;
    return {};
}

std::string listing_heading(const Tool_input &in, uint8_t selection, int and_causes, int and_uses) {
    if (selection == 3) return "All variables ";
    // The wording follows the list that will be used: an empty diagram list falls through to the
    // variable's own name, just as table_variables falls back to the variable.
    if (!view_selection(selection, in.variable).empty())
        return std::string(fsid2str(selection == 4 ? MSG_VIEW_SELECTED : MSG_VIEW_ALL)) + " ";
    std::string h = "\"" + in.variable + "\" ";
    if (selection == 0) h += fsid2str(and_causes);
    else if (selection == 1) h += fsid2str(and_uses);
    return h;
}

namespace {

uint32_t symbol_named(Block_slot st, const std::string &name) {
    std::string base(name, 0, name.find('['));
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back(0);
    return st ? _hfind(st, buf.data()) : 0;
}

// Names grouped by their variables, the variables in tree order and of the
// kinds the filter lets through; each name once.
std::vector<std::string> sorted_filtered(Block_slot st, const std::vector<std::string> &names,
                                         const uint8_t filter[8]) {
    // The two lists run in parallel: entry k of the second holds the names that belong to variable
    // k. Names that are not in the model are dropped.
    std::vector<Tree_node> vars;
    std::vector<std::vector<std::string>> of;  // names per variable, in vars' first order
    for (const std::string &n : names) {
        uint32_t s = symbol_named(st, n);
        if (!s) continue;
        size_t at = 0;
        while (at < vars.size() && vars[at].symbol != s) at++;
        if (at == vars.size()) {
            Tree_node node;
            node.symbol = s;
            vars.push_back(node);
            of.emplace_back();
        }
        if (std::find(of[at].begin(), of[at].end(), n) == of[at].end()) of[at].push_back(n);
    }
    // Sorting and filtering below rearrange the variables but not their lists of names. The first
    // order is saved here to find each variable's list again afterwards.
    std::vector<uint32_t> first_order;
    for (const Tree_node &v : vars) first_order.push_back(v.symbol);
    Tree_node root;
    root.children = vars;
    tree_sort(st, &root.children);
    filter_tree(st, &root, filter);
    std::vector<std::string> out;
    for (const Tree_node &v : root.children) {
        size_t at = (size_t)(std::find(first_order.begin(), first_order.end(), v.symbol) - first_order.begin());
        if (at < of.size()) out.insert(out.end(), of[at].begin(), of[at].end());
    }
    return out;
}

}  // namespace

std::vector<std::string> table_variables(const Tool_input &in, const Tool_listing &l) {
    // A list from the diagram is used as it comes, without the filter on kinds of variable.
    std::vector<std::string> out = view_selection(l.selection, in.variable);
    if (!out.empty()) return out;
    Block_slot st = in.model;
    uint32_t s = symbol_named(st, in.variable);
    if (l.selection == 3 && st) {
        // Every variable with values of the kinds the filter lets through,
        // in model order (by value position).
        std::vector<Tree_node> all;
        for (uint32_t i = symbol_walk_first(); st_valid_symbol(st, i); i = symbol_walk_next(i)) {
            if (!symbol_at(st, i)->name) continue;
            uint8_t t = symbol_at(st, i)->type;
            const char *name = symbol_name(st, i);
            // Only kinds from 1 up to SYM_LOOKUP are listed, without names that begin with '#',
            // and only if the filter lets the kind through.
            if (t == 0 || t > SYM_LOOKUP || !name || name[0] == '#' || !var_filter_passes(l.var_filter, t)) continue;
            Tree_node n;
            n.symbol = i;
            all.push_back(n);
        }
        tree_sort(st, &all);
        for (const Tree_node &n : all) out.push_back(tree_name(st, n.symbol));
        return out;
    }
    if (!s) return out;  // not a variable of the model
    // The variable itself always comes first and is not filtered; the filter applies to its causes
    // or uses. Selections other than causes and uses leave it as the only entry.
    out.push_back(in.variable);
    if (l.selection == 0) {
        // The causes of each element shown, as the cause switches ask.
        std::vector<std::string> causes;
        for (const std::string &e : shown_elements(st, in.variable))
            for (const std::string &c : element_causes(st, e, l.initial_causes, l.flow_causes)) causes.push_back(c);
        for (const std::string &c : sorted_filtered(st, causes, l.var_filter)) out.push_back(c);
    } else if (l.selection == 1) {
        Tree_walk w = tree_walk(st);
        Tree_node root = build_var_tree(w, s, 1, true);
        filter_tree(st, &root, l.var_filter);
        for (const Tree_node &c : root.children) out.push_back(tree_name(st, c.symbol));
    }
    return out;
}

std::vector<std::string> changing_levels(Block_slot model, int run, double start, double end) {
    std::vector<std::string> out;
    if (!model) return out;
    // If either end is missing, or the end is not after the start, the whole run is examined.
    const bool whole = is_missing_value(start) || is_missing_value(end) || !(end > start);
    std::vector<Tree_node> levels;
    for (uint32_t i = symbol_walk_first(); st_valid_symbol(model, i); i = symbol_walk_next(i))
        if (symbol_at(model, i)->name && symbol_at(model, i)->type == SYM_LEVEL) {
            Tree_node n;
            n.symbol = i;
            levels.push_back(n);
        }
    tree_sort(model, &levels);
    int capacity = std::max(time_cnt(run), 1);
    std::vector<float> values((size_t)capacity), times((size_t)capacity);
    for (const Tree_node &level : levels) {
        std::string name = tree_name(model, level.symbol);
        for (const std::string &e : _bld_var_str(model, level.symbol, name, NAMES_ALL)) {
            int n = var_vals(e.c_str(), nullptr, run, values.data(), times.data(), nullptr, nullptr, nullptr);
            bool have = false, changes = false;
            float first = 0;
            for (int k = 0; k < n && !changes; k++) {
                if (!whole && (times[(size_t)k] < start || times[(size_t)k] > end)) continue;
                // Each value is compared with the first one inside the window, not with its
                // neighbour. One exact difference is enough and ends the search, so the series 1,
                // 2, 1 counts as changing, while a level with fewer than two values in the window
                // does not.
                if (!have) first = values[(size_t)k], have = true;
                else changes = values[(size_t)k] != first;
            }
            if (changes) out.push_back(e);
        }
    }
    return out;
}

void array_view_rows(const Tool_input &in, const Table_options &o, const std::vector<std::string> &elements, double at,
                     Sheet *sheet) {
    // Names that do not split cleanly get no place in the grid. The others keep their order, on
    // which the blocks depend: elements that differ only in their column subscript must follow one
    // another.
    std::vector<Split_name> el;
    for (const std::string &e : elements) {
        Split_name n;
        if (split_element(e, &n)) el.push_back(n);
    }
    float when = (float)at;
    auto value_at = [&](const std::string &name, int run) {
        float v = NA;
        one_val(name.c_str(), "Time", run, &v, is_missing_value(at) ? nullptr : &when, 0);
        return v;
    };
    // The last heading's shape, to tell when a block needs a new one.
    struct Shape {
        int row = -1, column = -1;
        size_t count = 0;
        std::vector<std::string> labels;
        bool operator==(const Shape &o) const {
            return row == o.row && column == o.column && count == o.count && labels == o.labels;
        }
    } last;
    // Carries a forced heading over to the next block. It is needed when an outer subscript
    // changes, because the compared shape does not include the outer subscripts.
    bool need_heading = true, force_next = false;
    int previous_row = -1;
    size_t i = 0;
    while (i < el.size()) {
        const Split_name &e = el[i];
        // The first subscript in which two neighbours differ becomes the column dimension. For
        // x[a,p], x[a,q], x[b,p], x[b,q] that is position 1, so p and q are the columns. At the
        // last element, or when the counts of subscripts differ, it is -1 and the element stands
        // alone.
        int k = i + 1 < el.size() ? first_difference(e, el[i + 1]) : -1;
        if (k < 0) {
            // A block of one element: its value as text per run.
            for (size_t r = 0; r < in.runs.size(); r++) {
                float v = value_at(e.full, in.runs[r]);
                std::string text =
                    is_missing_value(v) ? "--" : _formatted_num(o.number_format.c_str(), o.pretty_numbers == 0, v);
                sheet->line((r == 0 ? e.full : std::string()) + "\t" + text, (int)r + 1);
            }
            i++;
            continue;
        }
        // The run of elements agreeing with e before position k.
        size_t j = i + 1;
        // The block goes on while the subscripts before the column stay the same, so in that
        // example it ends at x[b,p].
        while (j < el.size() && el[j].subs.size() == e.subs.size() &&
               std::equal(e.subs.begin(), e.subs.begin() + k, el[j].subs.begin()))
            j++;
        // The final block has no successor to compare with, so it keeps the row dimension of the
        // block before it.
        int row = previous_row;
        bool force = force_next;
        force_next = false;
        if (j < el.size() && el[j].subs.size() == e.subs.size()) {
            // The difference to the next block's first element gives the row dimension, 0 in the
            // example, so the rows are labelled a and b.
            int d = first_difference(e, el[j]);
            // A difference further left than the current rows means that an outer subscript moves
            // on. In x[A1,r2,c1] to x[A2,r1,c1] the rows are dimension 1 and the change is at 0:
            // the rows stay as they are and the next block prints a new heading for A2.
            if (previous_row >= 0 && d >= 0 && d < previous_row) force_next = true;
            else row = d;
        }
        Shape shape;
        shape.row = row;
        shape.column = k;
        shape.count = e.subs.size();
        for (size_t b = i; b < j; b++) shape.labels.push_back(el[b].subs[(size_t)k]);
        if (need_heading || force || !(shape == last)) {
            std::string label = e.base + "[";
            for (size_t p = 0; p < e.subs.size(); p++) {
                if (p) label += ",";
                // Row and column dimensions are shown by the name of their range, the fixed ones
                // by their subscript.
                label += (int)p == row || (int)p == k ? range_of(in.model, e.base, (int)p) : e.subs[p];
            }
            label += "]";
            for (const std::string &c : shape.labels) label += "\t" + c;
            sheet->line(label);
            need_heading = false;
        }
        last = shape;
        for (size_t r = 0; r < in.runs.size(); r++) {
            std::vector<double> cells;
            for (size_t b = i; b < j; b++) cells.push_back(value_at(el[b].full, in.runs[r]));
            // Without a row dimension, as for a variable with one subscript, the label is empty.
            // It is also empty for later runs, which are told apart by their colour.
            std::string label = r == 0 && row >= 0 ? e.subs[(size_t)row] : std::string();
            sheet->numbers(label, cells, o.pretty_numbers, o.number_format, (int)r + 1);
        }
        previous_row = row;
        i = j;
    }
}

bool table_sheet(const Tool_input &in, const Table_options &o, Sheet *sheet, Time_vector *kept) {
    if (in.runs.empty()) {
        v_error(7, "%s", fsid2str(MSG_NO_RUNS));
        return false;
    }
    int first = in.runs[0];
    std::vector<std::string> vars = o.changing_only ? changing_levels(in.model, first, o.start_time, o.end_time)
                                                    : table_variables(in, o);
    if (vars.empty()) return false;
    if (time_cnt(first) <= 0) {
        v_error(8, fsid2str(MSG_RUN_NO_TIMES), in.run_names.empty() ? "" : in.run_names[0].c_str());
        return false;
    }
    // Only a vector that already has columns is reused; an empty one is filled below, for the next
    // table in the same window.
    const bool keeps = kept && !kept->chosen.empty();
    if (o.array_view) {
        double at = o.time_choice == 1 ? in.axis_start
                    : o.time_choice == 2 ? in.axis_end
                    : o.time_choice == 3 ? (double)o.given_time
                                         : in.axis_current;
        sheet->line(fsid2str(keeps ? MSG_KEPT_TIMES : MSG_ARRAY_VIEW));
        sheet->line(heading(in, o.selection, tool_time_text(at), o.changing_only ? &o : nullptr));
        for (const std::string &var : vars) array_view_rows(in, o, variable_elements(in.model, var), at, sheet);
        return true;
    }
    Time_vector tv;
    if (keeps) {
        // A table added to a window takes the time columns already there.
        tv = *kept;
    } else {
        // The spacing: at least the first run's save interval.
        if (!get_time_vector(first, 0, in.axis_start, in.axis_end, in.axis_current, &tv, &in.times)) return false;
        // The save interval, in TIME.
        double saveper = tv.times.size() > 1 ? (tv.times.back() - tv.times.front()) / (double)(tv.times.size() - 1) : 1;
        // The interval was measured in units of the time base, but the next call expects TIME and
        // converts the spacing itself. With base times 12 apart and a value_b of 12 or -12, the
        // interval is 1.
        if (in.times.value_b != 0) saveper /= fabs(in.times.value_b);
        // An interval of 0, or one finer than the data, falls back to the save interval, so no
        // columns are asked for between saved times.
        double spacing = std::max((double)o.time_interval, saveper);
        if (!get_time_vector(first, spacing, in.axis_start, in.axis_end, in.axis_current, &tv, &in.times)) return false;
        add_time_row(in.times, tv, sheet);
        if (kept) *kept = tv;
    }
    sheet->line(heading(in, o.selection, "", o.changing_only ? &o : nullptr));

    size_t capacity = 1;
    // The buffers are shared by series and lookups of all runs, so the largest count of either
    // decides their size.
    for (int r : in.runs) capacity = std::max(capacity, (size_t)std::max(time_cnt(r), tab_cnt(r)));
    std::vector<float> values(capacity + 2), times(capacity + 2), xs(capacity + 2);
    int counted = 0;
    bool ask = true;
    Block_slot st = in.model;
    for (const std::string &var : vars) {
        std::vector<std::string> elements = variable_elements(st, var);
        size_t drop = 0;
        if (elements.size() > 1) {
            sheet->line(var);
            drop = var.find('[') == std::string::npos ? var.size() : var.find('[');
        }
        std::string base(var, 0, var.find('['));
        std::vector<char> bbuf(base.begin(), base.end());
        bbuf.push_back(0);
        uint32_t s = st ? _hfind(st, bbuf.data()) : 0;
        bool lookup = s && symbol_at(st, s)->type == SYM_LOOKUP;
        for (const std::string &e : elements) {
            // The count runs over all variables, so the question comes at the 256th element and is
            // put once. A yes clears the flag; a no ends the table with the rows written so far,
            // which still counts as success. Without a hook the table is written in full.
            if (++counted > 255 && ask && model_hooks.ask_yes_or_no) {
                char q[300];
                // The total shown is an estimate that takes the other variables to have as many
                // elements as this one: 10 variables with 30 elements here give 300.
                snprintf(q, sizeof q, fsid2str(MSG_ASK_ALL), (int)(vars.size() * elements.size()), counted - 1);
                if (!model_hooks.ask_yes_or_no(q)) return true;
                ask = false;
            }
            for (size_t r = 0; r < in.runs.size(); r++) {
                int run = in.runs[r];
                int colour = (int)r + 1;
                std::string run_label = r < in.run_names.size() ? " : " + in.run_names[r] : "";
                std::string label = r == 0 ? element_label(e, drop) : std::string();
                // A lookup has points instead of values over time, so it skips the time columns
                // and writes one row of x and one of y for each run.
                if (lookup) {
                    sheet->line(label.empty() ? e : label);
                    int n = tab_vals(e.c_str(), run, xs.data(), values.data());
                    if (n > 0) {
                        sheet->numbers("x...", std::vector<double>(xs.begin(), xs.begin() + n), o.pretty_numbers,
                                       o.number_format, colour);
                        sheet->numbers("y...", std::vector<double>(values.begin(), values.begin() + n),
                                       o.pretty_numbers, o.number_format, colour);
                    }
                    continue;
                }
                int is_data = 0;
                int n = any_vals(e.c_str(), in.times.base.empty() ? nullptr : in.times.base.c_str(), run, values.data(),
                                 times.data(), nullptr, nullptr, &is_data);
                if (label.empty() && !o.time_down) label = run_label;
                // A single value that is not data is a constant, which gets one cell instead of a
                // row of mostly missing ones. With no values at all the element is tried as a
                // string variable, and "--" remains if that gives nothing.
                if (n <= 0 || (n == 1 && !is_data)) {
                    std::string text = "--";
                    if (n == 1 && !is_missing_value(values[0]))
                        text = _formatted_num(o.number_format.c_str(), o.pretty_numbers == 0, values[0]);
                    else if (n <= 0)
                        if (char *sv = stringvar_val(e.c_str(), run); sv && *sv) text = sv;
                    sheet->line(label + "\t" + text, colour);
                    continue;
                }
                if (o.spectrum) {
                    float step = 0;
                    float t0 = 0;
                    // The save interval is read from the run at time 0. If it cannot be read or is
                    // not positive, a step of 1 is used, so the lags are then counted in points.
                    if (!one_val("SAVEPER", "Time", run, &step, &t0, 0) || !(step > 0)) step = 1;
                    if (o.spectrum == 2) {
                        int m = n;
                        float *c = _autocorr(values.data(), &m, o.max_lag, step);
                        std::vector<double> lags, coef;
                        // The count is passed by pointer and read again here, so the loop follows
                        // whatever length the call leaves in it.
                        for (int i = 0; i < m; i++) {
                            lags.push_back(i * (double)step);
                            coef.push_back(c[i]);
                        }
                        sheet->numbers(label + " " + fsid2str(MSG_LAG), lags, o.pretty_numbers, o.number_format, colour);
                        sheet->numbers(fsid2str(MSG_AUTOCORR), coef, o.pretty_numbers, o.number_format, colour);
                    } else {
                        double span = (double)times[(size_t)n - 1] - times[0];
                        // This is the top of the frequency scale, half the number of points per
                        // unit of time: 101 points from 0 to 100 give 101 / 200 = 0.505. The rows
                        // below spread from 0 up to just under it. A series with no time span gets
                        // missing frequencies.
                        double T = span > 0 ? n / (2 * span) : 0;
                        int m = n;
                        std::vector<float> copy(values.begin(), values.begin() + n);
                        float *a = _four1(copy.data(), &m, 0);
                        std::vector<double> freq, mag;
                        for (int i = 0; i < m / 2; i++) {
                            freq.push_back(span > 0 ? i * T / (m / 2) : NA);
                            mag.push_back(a[i]);
                        }
                        sheet->numbers(label + " " + fsid2str(MSG_FREQUENCY), freq, o.pretty_numbers, o.number_format,
                                       colour);
                        sheet->numbers(fsid2str(MSG_MAGNITUDE), mag, o.pretty_numbers, o.number_format, colour);
                    }
                    continue;
                }
                // The values are lined up with the first run's full list of times before the
                // columns are picked, so a run saved at other times still falls into the right
                // columns and shows gaps where it has no value.
                std::vector<double> aligned = fill_missing(values.data(), times.data(), n, tv.times, tv.tolerance);
                std::vector<double> cells;
                // The chosen positions index the same list of times that the aligned values were
                // built for, so both must come from the same Time_vector.
                for (int at : tv.chosen) cells.push_back(aligned[(size_t)at]);
                sheet->numbers(label, cells, o.pretty_numbers, o.number_format, colour);
            }
        }
    }
    return true;
}
