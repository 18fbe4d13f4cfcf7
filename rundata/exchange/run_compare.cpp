// The run comparison report: two stored runs of one model compared one
// kind of variable at a time (constants, lookups, data, initials, levels,
// auxiliaries, game inputs); every difference is written as report text:
// variables missing or of another kind or shape, changed constants and
// lookups, and the first time at which a series departs.
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/analysis/analysis.h"
#include "model/text/eq_output.h"
#include "rundata/exchange/exchange.h"
#include "rundata/exchange/export_internal.h"
#include "rundata/rundata_internal.h"
#include "runtime/errors.h"
#include "runtime/globals.h"

namespace {

// compare_runs_report opens both runs and, for each of seven kinds, calls comp_2_runs_text twice
// with the runs swapped. The first call compares presence, shape and values; the second looks
// mainly for what the other run lacks and compares no values. comp_2_runs_text holds the locks on
// both run slots while a Compare walks the symbols of its first run, finds each by name in the
// second, and gathers text and a count. The finished text goes out through compare_sink, which
// comp_2_runs also uses for a single pass.
void stdout_sink(const char *text) { fputs(text, stdout); }

const char SEPARATOR[] = "-----------------------------------------------------------\n";


// Report texts: the language file's, when its conversions are the ones
// expected, else these.
struct Report_text {
    int number;
    // The conversion letters in argument order, such as "sg" for a name followed by a time. They
    // must match what the callers pass to say, because the chosen text becomes its format string.
    const char *conversions;
    const char *fallback;
};
// A text with changed arguments needs its letters, its fallback and its say call changed together.
// 1986 serves a whole variable that is absent, 1985 a single element that is not of the kind in
// the other run.
const Report_text REPORT_TEXTS[] = {
    {1976, "", "The saved times differ from the first time on: nothing of this kind is compared.\n"},
    {1977, "g", "The saved times agree up to %g; only the common times are compared.\n"},
    {1978, "ss", "%s is of another kind in %s\n"},
    {1979, "ss", "%s has another shape in %s\n"},
    {1980, "s", "%s differs:\n"},
    {1981, "sg", "%s first differs at time %g:\n"},
    {1982, "", "only the first run has a value and there are no common times\n"},
    {1983, "", "only the second run has a value and there are no common times\n"},
    {1984, "", ""},
    {1985, "sss", "%s is in %s but not in %s\n"},
    {1986, "sss", "%s is in %s but not in %s\n"},
    {1987, "ss", "%s is not a lookup in %s\n"},
    {1988, "s", "%s has another shape\n"},
    {1989, "ss", "%s is not in %s\n"},
};

// A number that is not in the table gives an empty text, so a new report text has to be entered
// there before it can be used.
const char *report_text(int number) {
    for (const Report_text &t : REPORT_TEXTS)
        if (t.number == number) return checked_text(number, t.conversions, t.fallback);
    return "";
}

// One direction of a comparison: symbols come from a and are looked up in b, so what exists only
// in b goes unnoticed until the runs are swapped. The slots are borrowed, and the caller must keep
// both locked while this object works. comp_2_runs_text fills the leading fields by position, so
// their order matters.
struct Compare {
    RunSlot *a, *b;
    const char *name1, *name2;
    int kind;
    // The relative and the absolute tolerance; with both zero, values are compared exactly.
    float r, abs_tol;
    int count = 0;
    std::string out;

    // A piece of text is cut at 2047 characters. The format attribute counts the hidden this as
    // argument 1, hence 2 and 3.
    void say(const char *format, ...) __attribute__((format(printf, 2, 3))) {
        char buf[2048];
        va_list args;
        va_start(args, format);
        vsnprintf(buf, sizeof buf, format, args);
        va_end(args);
        out += buf;
    }
    void separator() { out += SEPARATOR; }
    bool tolerant() const { return r != 0 || abs_tol != 0; }
    // Says whether two values count as different. With a tolerance set, the gap must exceed both
    // limits: for r 0.01 and abs_tol 0.5, 100 and 102 differ (2 is above 0.5 and 1.01), while 100
    // and 100.9 do not (0.9 is below 1.0045). A limit left at zero is passed by any gap, so the
    // other one decides. na_counts matters only in this tolerant mode.
    bool differ(float x, float y, bool na_counts) const {
        // Equal bits make a NaN match itself, which == would deny; == in turn makes 0 and -0
        // match.
        if (__builtin_bit_cast(uint32_t, x) == __builtin_bit_cast(uint32_t, y) || x == y) return false;
        if (!tolerant()) return true;
        if (value_is_na(x) || value_is_na(y)) return na_counts;
        double d = fabs((double)x - y);
        return d > abs_tol && d > r * fabs(((double)x + y) / 2);
    }
    void value_lines(float x, float y) {
        say("     %-12.6g  %s\n", (double)x, name1);
        say("     %-12.6g  %s\n", (double)y, name2);
    }

    // A first sieve by symbol. Constants cover two symbol types. With flag 0x02, or for game
    // inputs, the symbol's type does not settle the kind of its elements, so auxiliaries, levels
    // and data are let through and element_kind decides slot by slot.
    static bool takes_part(const Symbol_record *sr, int kind) {
        uint8_t t = sr->type;
        if (kind == SYM_CONSTANT ? (t == SYM_CONSTANT || t == SYM_CONSTANT_EQ) : t == kind) return true;
        return ((sr->flags & 0x02) || kind == SYM_GAME) && (t == SYM_AUX || t == SYM_LEVEL || t == SYM_DATA);
    }
    static uint8_t element_kind(const RunSlot *s, const Symbol_record *sr, uint32_t vs, int kind) {
        if ((sr->flags & 0x02) || kind == SYM_GAME) return kdf_value_type(s, vs);
        return sr->type;
    }
    static bool of_kind(uint8_t k, int kind) { return kind == SYM_CONSTANT ? (k == SYM_CONSTANT || k == SYM_CONSTANT_EQ) : k == kind; }
    static uint32_t count_of(Block_slot st, const Symbol_record *sr) {
        const Shape_record *s = shape_at(st, sr->shape);
        return s ? s->count : 1;
    }
    // Needed beside count_of: a variable without a shape and an array of one element both count 1,
    // but have 0 and at least 1 dimensions when the shape record says so.
    static uint32_t dims_of(Block_slot st, const Symbol_record *sr) {
        const Shape_record *s = shape_at(st, sr->shape);
        return s ? s->n_dims : 0;
    }

    // The one value of a slot, or NA when the slot lies beyond the run's table. Outside game files
    // a loaded var_index entry is taken as the bits of the float itself; otherwise the value is
    // read from the file, slot 10 lying 40 bytes after sect1_pos.
    float single(RunSlot *s, uint32_t vs) {
        float v = NA;
        if (vs >= s->n_slots) return v;
        if (s->var_index && !s->header.game_file) v = __builtin_bit_cast(float, s->var_index[vs]);
        else kdf_read_at(s->fd, s->header.sect1_pos + (uint64_t)vs * 4, &v, 4);
        return v;
    }
    std::vector<float> series(RunSlot *s, uint32_t vs, std::vector<float> *times) {
        // Room for at least one point keeps the buffers valid when the run has no saved times.
        size_t room = std::max<size_t>(s->header.n_times, 1);
        std::vector<float> v(room, NA);
        times->assign(room, 0);
        int is_data = 0;
        int n = _read_varval_data(s, vs, v.data(), times->data(), nullptr, nullptr, 1, &is_data);
        // A count of zero or below becomes an empty series, and times is cut to the same length so
        // one index serves both.
        v.resize(n > 0 ? (size_t)n : 0);
        times->resize(v.size());
        return v;
    }

    // Compares point by point over the common times and stops at the first difference, so an
    // element adds at most one to count. The two series are paired by index, which relies on
    // compare_axes having limited common to the times that agree.
    void compare_series(uint32_t sym_a, uint32_t k, uint32_t vs_a, uint32_t vs_b, uint32_t common) {
        std::vector<float> ta, tb;
        std::vector<float> va = series(a, vs_a, &ta), vb = series(b, vs_b, &tb);
        uint32_t n = std::min<uint32_t>(common, (uint32_t)std::min(va.size(), vb.size()));
        const char *full = _fullname(a->symtab, sym_a, k);
        // With no point to compare, the element is reported only if at least one side holds a
        // value that is not NA.
        if (n == 0) {
            bool has_a = std::any_of(va.begin(), va.end(), [](float x) { return !value_is_na(x); });
            bool has_b = std::any_of(vb.begin(), vb.end(), [](float x) { return !value_is_na(x); });
            if (has_a || has_b) {
                say("%s - ", full);
                say("%s", report_text(has_a ? 1982 : 1983));
                say("%s", report_text(1984));
                separator();
                count++;
            }
            return;
        }
        for (uint32_t t = 0; t < n; t++)
            if (differ(va[t], vb[t], true)) {
                say(report_text(1981), full, (double)ta[t]);
                value_lines(va[t], vb[t]);
                separator();
                count++;
                return;
            }
    }

    // Data: the present points of both series walked in step.
    void compare_data(uint32_t sym_a, uint32_t k, uint32_t vs_a, uint32_t vs_b) {
        std::vector<float> ta, tb;
        std::vector<float> va = series(a, vs_a, &ta), vb = series(b, vs_b, &tb);
        const char *full = _fullname(a->symtab, sym_a, k);
        // Positions of the points that are not NA. Pairing the i-th present points keeps gaps in
        // either series from shifting the comparison.
        std::vector<size_t> pa, pb;
        for (size_t i = 0; i < va.size(); i++)
            if (!value_is_na(va[i])) pa.push_back(i);
        for (size_t i = 0; i < vb.size(); i++)
            if (!value_is_na(vb[i])) pb.push_back(i);
        auto report = [&](float t, float x, float y) {
            say(report_text(1981), full, (double)t);
            value_lines(x, y);
            separator();
            count++;
        };
        size_t i = 0;
        for (; i < pa.size() && i < pb.size(); i++) {
            float t1 = ta[pa[i]], t2 = tb[pb[i]];
            // A difference in time counts like one in value. With points at 0 and 10 against 0, 5
            // and 10, and equal values at 0, the second pair is 10 against 5 and is reported at
            // the earlier time, 5.
            bool times_differ = tolerant() ? differ(t1, t2, true) : t1 != t2;
            if (times_differ || differ(va[pa[i]], vb[pb[i]], true)) {
                report(std::min(t1, t2), va[pa[i]], vb[pb[i]]);
                return;
            }
        }
        if (pa.size() == pb.size()) return;
        if (!pa.empty() && i < pb.size()) {
            // The first run's last point against each remaining point of the second.
            float t1 = ta.empty() ? 0 : ta.back(), x = va.empty() ? NA : va.back();
            for (; i < pb.size(); i++) {
                float t2 = tb[pb[i]];
                bool times_differ = tolerant() ? differ(t1, t2, true) : t1 != t2;
                if (times_differ || differ(x, vb[pb[i]], true)) {
                    report(std::min(t1, t2), x, vb[pb[i]]);
                    return;
                }
            }
        }
        // One series ran out of points first.
        float t = i < pb.size() ? tb[pb[i]] : ta[pa[std::min(i, pa.size() - 1)]];
        // The side that has run out is shown as NA. With three present points against two that
        // match, i is 2: the third point of the first run gives the time and x, and y is NA.
        float x = i < pa.size() ? va[pa[i]] : NA, y = i < pb.size() ? vb[pb[i]] : NA;
        report(t, x, y);
    }

    // Reports lookups that are absent or of another type in the second run and, on the first pass,
    // compares the tables of the rest. Tables are read by run handle rather than by slot, so
    // handle_a and handle_b must be set before the call.
    void compare_lookups(int second_pass) {
        Block_slot st_a = a->symtab, st_b = b->symtab;
        const uint32_t *sorted = st_sorted(st_a);
        // tab_vals gets no buffer length, so each pair of buffers is sized by its own run's
        // lookup_max. They are reused for every element.
        int room_a = std::max(a->header.lookup_max, 1u), room_b = std::max(b->header.lookup_max, 1u);
        std::vector<float> xa((size_t)room_a), ya((size_t)room_a), xb((size_t)room_b), yb((size_t)room_b);
        for (uint32_t i = 0; i < model_header(st_a)->n_symbols; i++) {
            uint32_t sym = sorted[i];
            const Symbol_record *sr = symbol_at(st_a, sym);
            if (sr->type != SYM_LOOKUP) continue;
            const char *name = symbol_name(st_a, sym);
            std::vector<char> buf(name, name + strlen(name) + 1);
            // The name is looked up through a writable copy with its ending zero; a result of 0
            // means not found.
            uint32_t other = _hfind(st_b, buf.data());
            if (!other || symbol_at(st_b, other)->type != SYM_LOOKUP) {
                say(report_text(other ? 1987 : 1989), name, name2);
                separator();
                count++;
                continue;
            }
            // The points were compared when the runs stood in the other order; a second comparison
            // would report each change twice.
            if (second_pass) continue;
            if (count_of(st_a, sr) != count_of(st_b, symbol_at(st_b, other)) ||
                dims_of(st_a, sr) != dims_of(st_b, symbol_at(st_b, other))) {
                say(report_text(1988), name);
                separator();
                count++;
                continue;
            }
            for (uint32_t k = 0; k < count_of(st_a, sr); k++) {
                std::string full = _fullname(st_a, sym, k);
                int p1 = tab_vals(full.c_str(), handle_a, xa.data(), ya.data());
                int p2 = tab_vals(full.c_str(), handle_b, xb.data(), yb.data());
                if (p1 == 0) continue;
                // The X values decide the layout: when they agree, one X column stands beside both
                // Y columns, and nothing is written if the Y values agree too. Otherwise both
                // tables are printed in full side by side.
                bool same_x = p1 == p2;
                for (int j = 0; same_x && j < p1; j++) same_x = !differ(xa[(size_t)j], xb[(size_t)j], false);
                if (same_x) {
                    bool y_differ = false;
                    for (int j = 0; j < p1; j++) y_differ = y_differ || differ(ya[(size_t)j], yb[(size_t)j], false);
                    if (!y_differ) continue;
                    say(report_text(1980), full.c_str());
                    say("     %-20s%-20s%-20s\n", "X", name1, name2);
                    for (int j = 0; j < p1; j++)
                        say("     %-20.4g%-20.4g%-20.4g\n", (double)xa[(size_t)j], (double)ya[(size_t)j],
                            (double)yb[(size_t)j]);
                } else {
                    say(report_text(1980), full.c_str());
                    say("        %-24s        %-24s\n", name1, name2);
                    say("     %12s | %-12s     %12s | %-12s\n", "X", "Y", "X", "Y");
                    // With 3 points against 5, three rows show both tables and two more show the
                    // second alone.
                    int common = std::min(p1, p2);
                    for (int j = 0; j < common; j++)
                        say("     %12.4g | %-12.4g     %12.4g | %-12.4g\n", (double)xa[(size_t)j], (double)ya[(size_t)j],
                            (double)xb[(size_t)j], (double)yb[(size_t)j]);
                    for (int j = common; j < p1; j++)
                        say("     %12.4g | %-12.4g\n", (double)xa[(size_t)j], (double)ya[(size_t)j]);
                    // The 27 blanks stand for the first table's two columns of 12 and the 3
                    // characters between them.
                    for (int j = common; j < p2; j++)
                        say("     %27s    %12.4g|%-12.4g\n", "", (double)xb[(size_t)j], (double)yb[(size_t)j]);
                }
                // One per lookup element, however many of its points changed.
                count++;
            }
        }
    }
    int handle_a = -1, handle_b = -1;

    // Step 2: the saved times; false when nothing of the kind is compared.
    bool compare_axes(uint32_t *common) {
        // Finds the leading run of saved times that are exactly equal, without tolerance; a
        // missing axis counts as empty. For 0, 1, 2, 3 against 0, 1, 2, 4 common becomes 3 and the
        // text says they agree up to 2. The messages do not raise count, so a result of 0 can
        // still come with report text.
        TimeAxis *x = a->axis_head, *y = b->axis_head;
        uint32_t na = x ? x->count : 0, nb = y ? y->count : 0;
        uint32_t n = std::min(na, nb);
        uint32_t same = 0;
        while (same < n && x->values[same] == y->values[same]) same++;
        *common = same;
        // Identical axes, two empty ones included, need no message.
        if (same == n && na == nb) return true;
        if (same == 0) {
            say("%s", report_text(1976));
            return false;
        }
        say(report_text(1977), (double)x->values[same - 1]);
        separator();
        return true;
    }

    // Pairs each symbol of the first run with its namesake in the second and narrows down in
    // steps: presence, kind, shape, then single elements. Values are compared only on the first
    // pass.
    void compare_symbols(int second_pass) {
        Block_slot st_a = a->symtab, st_b = b->symtab;
        // The larger count is no limit of its own, since compare_series also stops at the shorter
        // series; compare_axes lowers it when the saved times part.
        uint32_t common = std::max(a->header.n_times, b->header.n_times);
        if (!second_pass && (kind == SYM_LEVEL || kind == SYM_AUX || kind == SYM_GAME) && !compare_axes(&common)) return;
        const uint32_t *sorted = st_sorted(st_a);
        for (uint32_t i = 0; i < model_header(st_a)->n_symbols; i++) {
            uint32_t sym = sorted[i];
            const Symbol_record *sr = symbol_at(st_a, sym);
            if (!takes_part(sr, kind)) continue;
            uint32_t n = count_of(st_a, sr);
            // first stays n when no element is of this kind, and the symbol is then left to the
            // other kinds.
            uint32_t first = n;
            for (uint32_t k = 0; k < n && first == n; k++)
                if (of_kind(element_kind(a, sr, sr->value_off + k, kind), kind)) first = k;
            if (first == n) continue;
            const char *name = symbol_name(st_a, sym);
            std::vector<char> buf(name, name + strlen(name) + 1);
            uint32_t other = _hfind(st_b, buf.data());
            if (!other) {
                say(report_text(1986), name, name1, name2);
                separator();
                count++;
                continue;
            }
            const Symbol_record *so = symbol_at(st_b, other);
            // Settles the kind for the whole variable when the first run's symbol type is itself
            // of the kind. A variable that got through by its elements is judged element by
            // element below.
            if (of_kind(sr->type, kind) && !of_kind(so->type, kind)) {
                separator();
                say(report_text(1978), name, name2);
                separator();
                count++;
                continue;
            }
            // Elements are paired by their offset k, so the counts must match. The number of
            // dimensions tells six elements in one dimension from a 2 by 3 array.
            if (count_of(st_b, so) != n || dims_of(st_b, so) != dims_of(st_a, sr)) {
                separator();
                say(report_text(1979), name, name2);
                separator();
                count++;
                continue;
            }
            for (uint32_t k = first; k < n; k++) {
                uint32_t vs_a = sr->value_off + k, vs_b = so->value_off + k;
                if (!of_kind(element_kind(a, sr, vs_a, kind), kind)) continue;
                if (!of_kind(element_kind(b, so, vs_b, kind), kind)) {
                    say(report_text(1985), _fullname(st_a, sym, k), name1, name2);
                    separator();
                    count++;
                    continue;
                }
                if (second_pass) continue;
                // Initial values and constants have one value per slot; data carry their own times
                // and are matched by present points; the other kinds follow the saved times.
                if (kind == SYM_INITIAL || kind == SYM_CONSTANT) {
                    float x = single(a, vs_a), y = single(b, vs_b);
                    if (differ(x, y, true)) {
                        say(report_text(1980), _fullname(st_a, sym, k));
                        value_lines(x, y);
                        separator();
                        count++;
                    }
                } else if (kind == SYM_DATA) {
                    compare_data(sym, k, vs_a, vs_b);
                } else {
                    compare_series(sym, k, vs_a, vs_b, common);
                }
            }
        }
    }
};

const char *kind_name(int kind) {
    switch (kind) {
    case SYM_CONSTANT: return "Constants";
    case SYM_LOOKUP: return "Lookups";
    case SYM_DATA: return "Data";
    case SYM_INITIAL: return "Initial values";
    case SYM_LEVEL: return "Levels";
    case SYM_AUX: return "Auxiliaries";
    default: return "Game inputs";
    }
}

// The report of one kind into *out; see comp_2_runs.
int comp_2_runs_text(const char *name1, int run1, const char *name2, int run2, int second_pass, int kind,
                     float relative, float absolute, std::string *out) {
    // Returns -1 for a comparison that could not be made, which keeps it apart from 0 for no
    // differences.
    if (run1 == run2) {
        v_error(8, fsid2str(1971));
        return -1;
    }
    RunSlot *a = _lock_rh(run1);
    if (!a || !kdf_is_run(a->kind)) {
        int n = a ? 1973 : 1972;
        // Each way out releases what has been locked so far before raising the error; a failure on
        // the second run must release the first as well.
        if (a) _unlock_rh(a);
        v_error(8, fsid2str(n), name1);
        return -1;
    }
    RunSlot *b = _lock_rh(run2);
    if (!b || !kdf_is_run(b->kind)) {
        int n = b ? 1975 : 1974;
        if (b) _unlock_rh(b);
        _unlock_rh(a);
        v_error(8, fsid2str(n), name2);
        return -1;
    }
    // Initialised by position up to out. The handles come later in the struct and are set
    // separately.
    Compare c{a, b, name1, name2, kind, relative, absolute, 0, std::string()};
    c.handle_a = run1;
    c.handle_b = run2;
    if (kind == SYM_LOOKUP) c.compare_lookups(second_pass);
    else c.compare_symbols(second_pass);
    _unlock_rh(b);
    _unlock_rh(a);
    *out += c.out;
    return c.count;
}

}  // namespace

// Receives finished report text and may be replaced; a null sink drops the text while the counts
// are still returned. The pointer it is given is valid only during the call.
Compare_sink compare_sink = stdout_sink;

int comp_2_runs(const char *name1, int run1, const char *name2, int run2, int second_pass, int kind, float relative,
                float absolute) {
    std::string text;
    int n = comp_2_runs_text(name1, run1, name2, run2, second_pass, kind, relative, absolute, &text);
    if (!text.empty() && compare_sink) compare_sink(text.c_str());
    return n;
}

// Returns the differences of all kinds and both directions together, or -1 as soon as a run cannot
// be opened or a comparison fails.
int compare_runs_report(const char *run1, const char *run2, float relative, float absolute) {
    int h1 = kdf_open(run1), h2 = kdf_open(run2);
    if (h1 < 0 || h2 < 0) {
        v_error(8, fsid2str(2009), h1 < 0 ? run1 : run2);
        return -1;
    }
    int total = 0;
    for (int kind : {23, 26, 5, 22, 8, 17, 19}) {
        std::string text;
        int n1 = comp_2_runs_text(run1, h1, run2, h2, 0, kind, relative, absolute, &text);
        if (n1 < 0) return -1;
        // Names and handles are swapped together, and the text is appended to the first pass's, so
        // both directions appear under one heading.
        int n2 = comp_2_runs_text(run2, h2, run1, h1, 1, kind, relative, absolute, &text);
        if (n2 < 0) return -1;
        total += n1 + n2;
        // Tests the text rather than the count, because a note about differing saved times adds
        // nothing to the count.
        if (!text.empty() && compare_sink) {
            std::string header = std::string("*** ") + kind_name(kind) + ": " + run1 + " / " + run2 + " ***\n";
            compare_sink(header.c_str());
            compare_sink(text.c_str());
        }
    }
    return total;
}
