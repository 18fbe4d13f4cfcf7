// Custom tables: each row's run is resolved first (a run file opened for
// the table and closed after, or a loaded run by position); the times come
// from the first row that has a run, spaced by PRINT-EVERY as given (not
// raised to the save interval); every variable row is aligned on them.
#include "tools/graphic/custom_table.h"

#include <string.h>

#include <algorithm>

#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/numtext.h"
#include "tools/graphic/chart_parts.h"
#include "tools/graphic/custom_graphs.h"
#include "tools/text/text_tools.h"

namespace {

bool given(float v) { return !value_is_na(v); }

// The elements a row shows: every element of the name, or with an exact
// name the first element of a model variable (other names as written).
std::vector<std::string> row_elements(Block_slot st, const std::string &name, bool exact) {
    std::vector<std::string> all = variable_elements(st, name);
    if (!exact || all.empty()) return all;
    return {all.front()};
}

}  // namespace

bool custom_table_sheet(Block_slot st, const Custom_def &def, const Formed_context &ctx, Sheet *sheet,
                        std::string *title) {
    Opened_runs opened;
    std::vector<int> runs;
    int first = -1;
    for (const Custom_table_item &item : def.items) {
        int h = custom_run_handle(item.run, item.run_pos, ctx.runs, &opened.handles);
        runs.push_back(h);
        if (first < 0 && h >= 0) first = h;
    }
    if (first < 0) {
        v_error(8, "%s", fsid2str(MSG_CUSTOM_TABLE_NO_RUN));
        return false;
    }
    int counter = 0;
    *title = expand_formed_vars(st, (def.title.empty() ? def.name : def.title).c_str(), &counter, &def, ctx);

    // The times: PRINT-EVERY as given, else the first loaded run's save
    // interval (1 when it has none).
    double spacing = def.print_every;
    if (!given(def.print_every) || !(spacing > 0)) {
        float step = 0, t0 = 0;
        int saver = ctx.runs.handles.empty() ? first : ctx.runs.handles[0];
        if (one_val("SAVEPER", "Time", saver, &step, &t0, 0) <= 0 || !(step > 0)) {
            Time_vector probe;
            if (!get_time_vector(saver, 1, NA, NA, NA, &probe)) return false;
            size_t n = probe.times.size();
            step = n > 1 ? (probe.times.back() - probe.times.front()) / (float)(n - 1) : 0;
        }
        spacing = step > 0 ? step : 1.0;
    }
    double start = given(def.x_min) ? def.x_min : ctx.has_axis ? ctx.axis_start : NA;
    double end = given(def.x_max) ? def.x_max : ctx.has_axis ? ctx.axis_end : NA;
    double special = given(def.special_time) ? def.special_time : ctx.has_axis ? ctx.axis_current : NA;
    Time_vector tv;
    if (!get_time_vector(first, spacing, start, end, special, &tv, &ctx.times)) return false;
    if (!def.notime) add_time_row(ctx.times, tv, sheet);
    const char *base = ctx.times.base.empty() ? "Time" : ctx.times.base.c_str();

    size_t capacity = 2;
    for (int r : runs)
        if (r >= 0) capacity = std::max(capacity, (size_t)std::max(time_cnt(r), tab_cnt(r)) + 2);
    std::vector<float> values(capacity), times(capacity);
    bool pretty = def.prettynum != 0;
    for (size_t i = 0; i < def.items.size(); i++) {
        const Custom_table_item &item = def.items[i];
        if (item.comment) {
            const char *text = item.label.c_str();
            if (*text == '|') text++;
            sheet->line(*text ? expand_formed_vars(st, text, &counter, &def, ctx) : std::string());
            continue;
        }
        // "name%format": the format after the name, replaced by FORMAT.
        std::string name = item.name, format;
        size_t percent = name.find('%', name.find(']') == std::string::npos ? 0 : name.find(']'));
        if (percent != std::string::npos) {
            format = name.substr(percent + 1);
            name.resize(percent);
        }
        if (!item.format.empty()) format = item.format;
        std::string label_text =
            item.label.empty() ? std::string() : expand_formed_vars(st, item.label.c_str(), &counter, &def, ctx);
        for (const std::string &e : row_elements(st, name, item.plain != 0)) {
            std::string label = label_text.empty() ? e : label_text;
            int is_data = 0;
            int n = runs[i] < 0 ? 0
                                : any_vals(e.c_str(), base, runs[i], values.data(), times.data(), nullptr, nullptr,
                                           &is_data);
            if (n <= 0) {
                sheet->line(label + "\t--");
            } else if (n == 1 && !is_data) {
                sheet->line(label + "\t" + _formatted_num(format.empty() ? nullptr : format.c_str(), !pretty, values[0]));
            } else {
                std::vector<double> aligned = fill_missing(values.data(), times.data(), n, tv.times, tv.tolerance);
                std::vector<double> cells;
                for (int at : tv.chosen) cells.push_back(aligned[(size_t)at]);
                sheet->numbers(label, cells, pretty, format, 0);
            }
        }
    }
    return true;
}
