// The payoff report (the run's name with the ending rep): the total, then
// one line per element sorted by the size of its share, with fit
// statistics for calibration elements, and the list of data sources.
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "analysis/payoff.h"
#include "engine/run_inputs.h"
#include "model/text/eq_output.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/vfile.h"

namespace {

// Starting value for the search of the smallest spacing. With fewer than two data points nothing
// replaces it, so the last statistics column then prints 3.40282e+38.
constexpr double NO_GAP = 3.4028234663852886e38;

// NA is recognised by its exact bit pattern, not by a floating-point comparison.
bool is_present(float v) { return __builtin_bit_cast(uint32_t, v) != NA_BITS; }

// The axis times of the element's data points, in order.
std::vector<float> point_times(const PayoffElement *e) {
    std::vector<float> t;
    for (int i = 0; e->data_flags && i < GV.exog_times; i++)
        if (kdf_bit(e->data_flags, (uint32_t)i)) t.push_back(GV.time_list[i]);
    return t;
}

// Appends seven tab-separated columns to the element's line, which the caller ends. The k-th time
// from point_times must belong to entry k of both data_values and model_at_data, since all three
// are read with one index.
void statistics(FILE *f, const PayoffElement *e) {
    std::vector<float> t = point_times(e);
    const int n = (int)t.size();
    const float *d = e->data_values, *m = e->model_at_data;
    double gap = NO_GAP;
    for (int k = 1; k < n; k++)
        if ((double)t[(size_t)k] - t[(size_t)k - 1] < gap) gap = (double)t[(size_t)k] - t[(size_t)k - 1];
    std::vector<int> idx((size_t)(n ? n : 1), 0);
    // Times become whole multiples of the smallest spacing, rounded to the nearest. Times 0, 0.5
    // and 2 have gap 0.5 and get indices 0, 1 and 4, so the last two do not count as neighbours.
    for (int k = 1; k < n; k++)
        idx[(size_t)k] = idx[(size_t)k - 1] + (int)trunc(((double)t[(size_t)k] - t[(size_t)k - 1]) / gap + 0.5);
    double sse = 0, s = 0, ss = 0;
    int c = 0;
    for (int k = 0; k < n; k++) {
        if (!is_present(m[k])) continue;
        const double r = (double)(d[k] - m[k]);
        sse += r * r;
        s += d[k];
        ss += (double)(d[k] * d[k]);
        c++;
    }
    double r2 = 0;
    if (c > 1) {
        // The squared spread of the data about their mean: data 1, 2, 3 give 14 - 36 / 3 = 2, and
        // an sse of 0.5 then makes R squared 0.75. Constant data have no spread and yield NA
        // instead of a division by zero.
        const double sst = ss - s * s / c;
        r2 = sst > 1e-6 * sse ? 1 - sse / sst : (double)NA;
    }
    double a = 0, b = 0, e_first = 0, e_last = 0;
    bool pair = false;
    for (int k = 0; k + 1 < n; k++) {
        // A pair needs both model values and a distance of exactly one smallest gap.
        if (!is_present(m[k]) || !is_present(m[k + 1]) || idx[(size_t)k + 1] != idx[(size_t)k] + 1) continue;
        const double e0 = (double)(d[k] - m[k]), e1 = (double)(d[k + 1] - m[k + 1]);
        a += (e0 - e1) * (e0 - e1);
        b += e0 * e0 + e1 * e1;
        if (!pair) e_first = e0;
        e_last = e1;
        pair = true;
    }
    // In an unbroken chain b holds inner residuals twice and the two end ones once; adding the
    // ends again gives twice the sum of squares. Residuals 1, -1, 1 give a = 8 and denom = 6, so
    // the statistic is 16 / 6 = 2.67.
    const double denom = e_first * e_first + b + e_last * e_last;
    const double dw = !pair || a == 0 || denom == 0 ? 2.0 : 2 * a / denom;
    fprintf(f, "\t%g\t%g\t%g\t%g\t%g\t%g\t%g", r2, dw, report_autocor(d, m, n, idx.data(), 1),
            report_autocor(d, m, n, idx.data(), 2), report_autocor(d, m, n, idx.data(), 3),
            report_autocor(d, m, n, idx.data(), 4), gap);
}

// Each of the three lists prints its heading only once an entry with a nonzero, named source turns
// up, so empty lists leave no trace.
void sources(FILE *f) {
    if (!GV.file_sources) return;
    Block_slot st = (Block_slot)GV.model;
    bool head = false;
    for (const ExogSeries *e = (const ExogSeries *)GV.exog_list; e; e = e->next) {
        const char *src = file_source_name(e->dataset);
        if (!e->dataset || !src) continue;
        if (!head) fprintf(f, "%s\n", fsid2str(MSG_PAYOFF_SOURCES_DATA));
        head = true;
        fprintf(f, "%s\t%s\n", _off2name(st, (uint32_t)(e->value - GV.values)), src);
    }
    head = false;
    const uint8_t *values = file_source_of_values();
    for (uint32_t i = 0; values && i < SS.n_values; i++) {
        const char *src = file_source_name(values[i]);
        if (!values[i] || !src) continue;
        if (!head) fprintf(f, "%s\n", fsid2str(MSG_PAYOFF_SOURCES_VALUES));
        head = true;
        fprintf(f, "%s\t%s\n", _off2name(st, i), src);
    }
    head = false;
    const uint8_t *lookups = file_source_of_lookups();
    for (uint32_t i = 0; lookups && i < model_header(st)->n_lookups; i++) {
        const char *src = file_source_name(lookups[i]);
        if (!lookups[i] || !src) continue;
        if (!head) fprintf(f, "%s\n", fsid2str(MSG_PAYOFF_SOURCES_LOOKUPS));
        head = true;
        fprintf(f, "%s\t%s\n", _off2tname(st, i), src);
    }
}

}  // namespace

// Correlates each residual with the one exactly lag index steps later. time_index must ascend,
// because the search stops at the first index far enough away: with indices 0, 1, 4 and lag 3 only
// the second and third points pair up. No pairs, or no spread on either side, gives 0.
double report_autocor(const float *data, const float *model, int n, const int *time_index, int lag) {
    double s1 = 0, s2 = 0, s11 = 0, s22 = 0, s12 = 0;
    int c = 0;
    for (int i = 0; i < n; i++) {
        if (!is_present(model[i])) continue;
        int j = i + 1;
        while (j < n && time_index[j] - time_index[i] < lag) j++;
        if (j >= n || time_index[j] - time_index[i] != lag || !is_present(model[j])) continue;
        const double r1 = (double)(data[i] - model[i]), r2 = (double)(data[j] - model[j]);
        s1 += r1;
        s2 += r2;
        s11 += r1 * r1;
        s22 += r2 * r2;
        s12 += r1 * r2;
        c++;
    }
    if (c == 0) return 0;
    const double under = (s11 - s1 * s1 / c) * (s22 - s2 * s2 / c);
    return under > 0 ? (s12 - s1 * s2 / c) / sqrt(under) : 0;
}

void pay_report(const char *run_name) {
    // Comes before the test for a payoff, so the step files are closed even when no report is
    // written.
    close_step_reports();
    PayoffElement *head = (PayoffElement *)GV.payoff_def;
    if (!head) return;
    const std::string path = _set_name_ending(run_name ? run_name : "", 33, 1);
    FILE *f = _v_fopen(path.c_str(), "w");
    if (!f) {
        v_error(5, fsid2str(MSG_PAYOFF_REPORT_OPEN), path.c_str());
        return;
    }
    const double total = GV.last_payoff;
    fprintf(f, "%s", fsid2str(MSG_PAYOFF_REPORT_TOTAL));
    fprintf(f, " %g\n", total);
    fprintf(f, "%s\n%s\n", fsid2str(MSG_PAYOFF_REPORT_HEAD1), fsid2str(MSG_PAYOFF_REPORT_HEAD2));
    // Sorting pointers leaves the linked list in its own order.
    std::vector<PayoffElement *> list;
    for (PayoffElement *e = head; e; e = e->next) list.push_back(e);
    const int n = (int)list.size();
    // Shell sort, largest absolute sum first; five elements are passed with gaps 2 and 1. Equal
    // sums are swapped too, so ties do not keep their order.
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = 0; i + gap < n; i++)
            for (int j = i; j >= 0; j -= gap) {
                if (fabs(list[(size_t)j]->sum) > fabs(list[(size_t)j + gap]->sum)) break;
                std::swap(list[(size_t)j], list[(size_t)j + gap]);
            }
    // The first element's kind decides the headings for the whole table.
    if (head->kind == 'C') fprintf(f, "\tSource\tRSquare\tDW\tAutocor1\tAutocor2\tAutocor3\tAutocor4\t(TimeGap)");
    fprintf(f, "\n");
    for (PayoffElement *e : list) {
        int points = 0;
        for (int i = 0; e->kind == 'C' && e->data_flags && i < GV.exog_times; i++)
            if (kdf_bit(e->data_flags, (uint32_t)i)) points++;
        const double share = total == 0 ? 0 : 100 * e->sum / total;
        // The last column is the data points never compared: 10 points with 8 accumulations print
        // 2.
        fprintf(f, "%s\t%g\t%g\t%d\t%d", e->name, e->sum, share, e->count, e->kind == 'C' ? points - e->count : 0);
        if (e->kind == 'C') {
            fprintf(f, "\t");
            const char *src = e->dataset ? file_source_name(e->dataset) : nullptr;
            if (src) fprintf(f, "%s", src);
            if (e->data_values && e->model_at_data) statistics(f, e);
        }
        fprintf(f, "\n");
    }
    sources(f);
    // The report takes the place of an old one as it is closed.
    const bool written = !ferror(f);
    // The error flag has to be read while the stream is open, and fclose can still fail when it
    // flushes the buffered text, so both results count.
    if (fclose(f) != 0 || !written) v_error(5, fsid2str(MSG_PAYOFF_REPORT_OPEN), path.c_str());
}
