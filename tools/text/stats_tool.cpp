// The Stats tool: count, minimum, maximum, mean, median, standard
// deviation, coefficient of variation and percentiles of each element's
// values over the time axis, per loaded run, with the comparison of each
// run against the first.
#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "tools/text/text_tools.h"

// Fills a sheet with summary statistics, one row per element and run, or one per variable and run
// when the figures go across elements. stats_sheet writes the header and heading, sizes buffers
// that all runs share, and gathers the non-missing values of each row in a Window: over the time
// axis, across simulations or across elements. compute_stats turns the Window into cells. For the
// comparison the first run's Window is kept and later runs are measured against it by
// compare_runs, so the first run has to be handled before the others. A missing time shows as "-"
// in the headings.
std::string tool_time_text(double t) {
    if (is_missing_value(t)) return "-";
    char text[64];
    snprintf(text, sizeof text, "%g", t);
    return text;
}

namespace {

enum : int {
    MSG_HEADER_FIRST = 1709, MSG_R2 = 1716, MSG_POINTS = 1717, MSG_LABEL = 1718, MSG_NO_TIMES = 1719,
    MSG_ACROSS_RUNS = 1722, MSG_ACROSS_ELEMENTS = 1723, MSG_OVER_TIME = 1724, MSG_OVER_TIME_END = 1725,
    MSG_RUNS = 1726, MSG_LIST_AND_CAUSES = 1720, MSG_LIST_AND_USES = 1721,
};


struct Window {
    std::vector<double> values, times;
};

// R² of a run's values against the first run's, matching each first-run
// time to the nearer of the run's neighbouring times within h.
void compare_runs(const Window &first, const Window &run, double h, double *r2, int *m) {
    double sy = 0, syy = 0, err = 0;
    int count = 0;
    // Moves through the run in step with the loop over the first run and never goes back, so both
    // lists of times must be in rising order.
    size_t j = 0;
    for (size_t i = 0; i < first.times.size(); i++) {
        double t0 = first.times[i], y0 = first.values[i];
        while (j < run.times.size() && run.times[j] + h < t0) j++;
        // Every remaining first-run time is later still, so nothing more can match.
        if (j >= run.times.size()) break;
        // The next run time is too late for this one. The position stays where it is, because that
        // time may match a later first-run time.
        if (run.times[j] > t0 + h) continue;
        while (j + 1 < run.times.size() && run.times[j + 1] < t0) j++;
        size_t use = j;
        // With run times 0.5 and 1 around a first-run time of 1, the position stops at 0.5, and
        // this test moves the match to 1.
        if (j + 1 < run.times.size() && fabs(run.times[j + 1] - t0) < fabs(run.times[j] - t0)) use = j + 1;
        double y = run.values[use];
        count++;
        sy += y0;
        syy += y0 * y0;
        err += (y0 - y) * (y0 - y);
        // Going on past the matched point keeps one run value from being counted for two first-run
        // times.
        j = use + 1;
    }
    // This is the first run's sum of squares about its mean, over the matched points only. Values
    // 1, 2 and 3 give 14 - 36/3 = 2; if the run is off by 0.1 at each, the error is 0.03 and R² is
    // 0.985. A flat first run gives 0 here, and R² is then set to 0 instead of dividing by it.
    double denominator = count > 0 ? syy - sy * sy / count : 0;
    *r2 = denominator > 0 ? 1 - err / denominator : 0;
    *m = count;
}

}  // namespace

Stats_values compute_stats(std::vector<double> v, const std::vector<int> &percentiles) {
    Stats_values s;
    s.n = (int)v.size();
    // Nothing below works on an empty list, as the first and last values are read directly.
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    s.min = v.front();
    s.max = v.back();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    double sum = 0;
    for (double x : v) sum += x;
    s.mean = sum / (double)n;
    // Two passes: the one-pass form goes negative for large, nearly flat series.
    double squares = 0;
    for (double x : v) squares += (x - s.mean) * (x - s.mean);
    s.sd = sqrt(squares / (double)n);
    // A mean that is tiny beside the deviation would give a huge, meaningless ratio, so the result
    // is NA. A series of zeros also ends as NA, since 0 > 0 fails on both sides.
    s.coef_var = s.mean > 1e-5 * s.sd || s.mean < -1e-5 * s.sd ? s.sd / s.mean : NA;
    for (int p : percentiles) {
        // Percentiles are given in tenths of a percent. With 200 values, 250 picks position 50 of
        // the sorted list; 1000 would give position 200, one past the end, and is held to the last
        // value.
        size_t at = (size_t)((double)n * p / 1000);
        s.percentiles.push_back(v[std::min(at, n - 1)]);
    }
    return s;
}

double stats_time(const Tool_input &in, const Stats_options &o) {
    switch (o.time_choice) {
    case 1: return in.axis_start;
    case 2: return in.axis_end;
    case 3: return o.given_time;
    default: return in.axis_current;
    }
}

namespace {

// A numbered text with its one "%s" filled in.
std::string filled(int message, const std::string &value) {
    char text[512];
    snprintf(text, sizeof text, fsid2str(message), value.c_str());
    return text;
}

// The time as the heading writes it; "-" (the last saved time) when none is set.
// The element's values in run over the time axis (times kept for the
// comparison), or a constant's single value.
Window window_over_time(const Tool_input &in, const std::string &element, int run, double h, std::vector<float> &values,
                        std::vector<float> &times) {
    // A missing end becomes a bound so wide that the window tests below never exclude a time
    // because of it.
    double lo = is_missing_value(in.axis_start) ? -1e300 : in.axis_start, hi = is_missing_value(in.axis_end) ? 1e300 : in.axis_end;
    int is_data = 0;
    int n = var_vals(element.c_str(), nullptr, run, values.data(), times.data(), nullptr, nullptr, &is_data);
    Window w;
    if (n > 0) {
        double hh = h > 0 ? h : (n > 1 ? ((double)times[(size_t)n - 1] - times[0]) / n * 0.5 : 0);
        for (int i = 0; i < n; i++) {
            if (times[(size_t)i] + hh < lo) continue;
            // Half an interval of slack keeps the point at the end itself: with hh 0.5 and an end
            // of 10, time 10 stays and time 11 stops the loop. The loop does not stop while the
            // window is empty, so an axis that ends before the data still yields the first value
            // found.
            if (times[(size_t)i] - hh >= hi && !w.values.empty()) break;
            if (is_missing_value(values[(size_t)i])) continue;
            w.values.push_back(values[(size_t)i]);
            w.times.push_back(times[(size_t)i]);
        }
    } else {
        // Without a series the element is tried as a constant. Its one value gets time 0 to keep
        // the two lists equally long.
        float c = 0;
        if (const_vals(element.c_str(), run, &c) > 0 && !is_missing_value(c)) {
            w.values.push_back(c);
            w.times.push_back(0);
        }
    }
    return w;
}

// The element's value in every simulation of a sensitivity run at the time.
Window across_simulations(const std::string &element, int run, double at, std::vector<float> &values) {
    // The buffer must hold one value per simulation, which stats_sheet sees to when it sizes it.
    // No times are stored, as only the mode over time compares runs.
    Window w;
    float t = (float)at;
    int n = sens_one_val(element.c_str(), run, values.data(), "Time", is_missing_value(at) ? nullptr : &t);
    for (int i = 0; i < n; i++)
        if (!is_missing_value(values[(size_t)i])) w.values.push_back(values[(size_t)i]);
    return w;
}

// The value of each element at the time, those that cannot be read left out.
Window across_elements(const std::vector<std::string> &elements, int run, double at) {
    Window w;
    float t = (float)at;
    for (const std::string &e : elements) {
        float v = NA;
        if (one_val(e.c_str(), "Time", run, &v, is_missing_value(at) ? nullptr : &t, 0) > 0 && !is_missing_value(v)) w.values.push_back(v);
    }
    return w;
}

// Simulations a sensitivity run holds; 0 for an ordinary run.
size_t simulations_of(int run) {
    uint32_t head[9] = {};
    return get_sens_head(run, head) ? head[0] : 0;
}

}  // namespace

bool stats_sheet(const Tool_input &in, const Stats_options &o, Sheet *sheet) {
    if (in.runs.empty()) {
        v_error(7, "%s", fsid2str(2068));
        return false;
    }
    const int mode = o.stats_mode <= 2 ? o.stats_mode : 0;
    const bool compare = o.compare_first && mode == 0;
    std::vector<int> percentiles;
    // Zero entries add no column. Header and cells both follow this sorted list, so they stay in
    // step.
    for (int p : o.percentiles)
        if (p) percentiles.push_back(p);
    std::sort(percentiles.begin(), percentiles.end());
    std::string header = fsid2str(MSG_LABEL);
    for (int k = 0; k < 7; k++) header += std::string("\t") + fsid2str(MSG_HEADER_FIRST + k);
    // Rounds tenths of a percent to whole ones for the title: 250 gives "25%" and 25 gives "3%".
    for (int p : percentiles) header += "\t" + std::to_string((p + 5) / 10) + "%";
    if (compare) header += std::string("\t") + fsid2str(MSG_R2) + "\t" + fsid2str(MSG_POINTS);
    sheet->line(header);
    int first = in.runs[0];
    int n_times = time_cnt(first);
    if (n_times <= 0) {
        v_error(8, fsid2str(MSG_NO_TIMES), in.run_names.empty() ? "" : in.run_names[0].c_str());
        return false;
    }
    std::vector<std::string> vars = table_variables(in, o);
    if (vars.empty()) return false;  // no variable of the model: nothing to list
    const double at = stats_time(in, o);
    std::string heading = listing_heading(in, o.selection, MSG_LIST_AND_CAUSES, MSG_LIST_AND_USES);
    if (mode == 0) {
        // The time axis window, the run's own ends where the axis has none.
        std::vector<float> t((size_t)n_times), v((size_t)n_times);
        int n = var_vals("Time", nullptr, first, v.data(), t.data(), nullptr, nullptr, nullptr);
        double from = in.axis_start, to = in.axis_end;
        if (is_missing_value(from) && n > 0) from = v[0];
        if (is_missing_value(to) && n > 0) to = v[(size_t)n - 1];
        char over[512];
        const char *label = GGV.time_name && *GGV.time_name ? GGV.time_name : "Time";
        snprintf(over, sizeof over, fsid2str(MSG_OVER_TIME), label, tool_time_text(from).c_str());
        heading += over + filled(MSG_OVER_TIME_END, tool_time_text(to));
    }
    if (mode == 1) heading += filled(MSG_ACROSS_RUNS, tool_time_text(at));
    if (mode == 2) heading += filled(MSG_ACROSS_ELEMENTS, tool_time_text(at));
    heading += filled(MSG_RUNS, in.run_names.empty() ? "" : in.run_names[0]);
    for (size_t i = 1; i < in.run_names.size(); i++)
        heading += std::string("\t\\") + (char)('0' + (int)(i % 12)) + "\\" + in.run_names[i];
    sheet->line(heading);
    size_t capacity = 1;
    // One pair of buffers serves all runs, so it is sized for the largest count of times or
    // simulations among them.
    for (int r : in.runs) capacity = std::max({capacity, (size_t)time_cnt(r), simulations_of(r)});
    std::vector<float> values(capacity + 1), times(capacity + 1);
    // Half the first run's save interval matches times.
    double h = 0;
    {
        std::vector<float> t((size_t)n_times), v((size_t)n_times);
        int n = var_vals("Time", nullptr, first, v.data(), t.data(), nullptr, nullptr, nullptr);
        // There is one interval fewer than times: 101 times from 0 to 100 are 1 apart, and h is
        // 0.5.
        if (n > 1) h = ((double)t[(size_t)n - 1] - t[0]) / (n - 1) * 0.5;
    }
    for (const std::string &var : vars) {
        std::vector<std::string> elements = variable_elements(in.model, var);
        size_t drop = 0;
        if (elements.size() > 1 && mode != 2) {
            sheet->line(var);
            // The variable's name now stands on its own line, so rows are cut at the bracket and
            // show only the subscripts, for example "[north]".
            drop = var.find('[') == std::string::npos ? var.size() : var.find('[');
        }
        // Across elements the variable is one row per run.
        std::vector<std::string> rows = mode == 2 ? std::vector<std::string>{var} : elements;
        for (const std::string &e : rows) {
            Window first_window;
            for (size_t r = 0; r < in.runs.size(); r++) {
                int colour = (int)r + 1;
                // Only the first run's row names the element. The rows below it show their run's
                // name instead, unless time runs down the sheet.
                std::string label = r == 0 ? (drop && drop < e.size() ? e.substr(drop) : e) : std::string();
                if (label.empty() && !o.time_down && r < in.run_names.size()) label = " : " + in.run_names[r];
                Window w = mode == 1   ? across_simulations(e, in.runs[r], at, values)
                           : mode == 2 ? across_elements(elements, in.runs[r], at)
                                       : window_over_time(in, e, in.runs[r], h, values, times);
                if (w.values.empty()) {
                    sheet->line(label + "\t--", colour);
                    continue;
                }
                // One value has no spread to report, so the row ends after the count and the
                // value. If this is the first run, its window stays empty and later runs show an
                // R² of 0 over 0 points.
                if (w.values.size() == 1) {
                    sheet->numbers(label, {1.0, w.values[0]}, o.pretty_numbers, o.number_format, colour);
                    if (r == 0) first_window = Window();
                    continue;
                }
                Stats_values s = compute_stats(w.values, percentiles);
                std::vector<double> cells = {(double)s.n, s.min, s.max, s.mean, s.median, s.sd, s.coef_var};
                cells.insert(cells.end(), s.percentiles.begin(), s.percentiles.end());
                if (compare) {
                    double r2 = 0;
                    int m = 0;
                    if (r == 0) {
                        first_window = w;
                        r2 = 1;
                        m = s.n;
                    } else if (first_window.values.size() >= 2) {
                        compare_runs(first_window, w, h, &r2, &m);
                    }
                    cells.push_back(r2);
                    cells.push_back(m);
                }
                sheet->numbers(label, cells, o.pretty_numbers, o.number_format, colour);
            }
        }
    }
    return true;
}
