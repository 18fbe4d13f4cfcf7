// The export driver: which run, which output, which variables and which
// times; it walks the run's variables in a fixed order (or the lines of a
// variable list file) and hands every line to the line writer.
//
// Arguments: run, output, variable list file, then option letters (or the
// first number when it starts with "." or a digit), interval, first time,
// last time, code page. Option letters: + append, * time down, ! no
// data-times row, [ subscripts in columns, E decimal comma, : escaped
// columns (data list).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/analysis/analysis.h"
#include "model/text/eq_output.h"
#include "rundata/exchange/dataset.h"
#include "rundata/exchange/dataset_values.h"
#include "rundata/exchange/exchange.h"
#include "rundata/exchange/export_internal.h"
#include "rundata/exchange/text_lines.h"
#include "rundata/rundata_internal.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/trust.h"
#include "runtime/vfile.h"

namespace {

// File-ending types of the formats: dat, tab, wk1, xls, txt.
constexpr int FORMAT_ENDING_TYPE[5] = {4, 5, 6, 7, 12};

// Falls back to "Time" when the globals hold no name. Time rows are labelled with it and a
// dataset's main time base is looked up by it.
const char *time_name() { return GGV.time_name ? GGV.time_name : "Time"; }

uint32_t element_count(Block_slot st, uint32_t sym) {
    // A symbol without a shape record counts as one element, so callers can loop from 0 to the
    // count for scalars and arrays alike.
    const Shape_record *s = shape_at(st, symbol_at(st, sym)->shape);
    return s ? s->count : 1;
}

// The escaped-columns text: a leading tab, "\t" pairs as tabs, "!" the
// current run's name, trailing tabs removed and leading tabs reduced to one.
std::string get_escaped_cols(const std::string &text, const std::string &run) {
    // The added tab merges with those the text brings. With run "r1", the text \tSite! first
    // becomes tab, tab, "Siter1" and is returned as tab, "Siter1".
    std::string r = "\t";
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 't') {
            r += '\t';
            i++;
        } else if (text[i] == '\\' && i + 1 < text.size()) {
            // Both characters of any other backslash pair are kept and the second is stepped over,
            // so an exclamation mark after a backslash stays as typed and is not replaced by the
            // run's name.
            r += text[i];
            r += text[++i];
        } else if (text[i] == '!') {
            r += run;
        } else {
            r += text[i];
        }
    }
    while (!r.empty() && r.back() == '\t') r.pop_back();
    size_t lead = r.find_first_not_of('\t');
    // Holds only when the text was empty or nothing but tabs. The empty result then means no
    // escaped columns, not a single blank one.
    if (lead == std::string::npos) return std::string();
    return "\t" + r.substr(lead);
}

// The walk over one run. All rows pass through the one pair of buffers, values and times, which
// kdf2other sizes to the run's number of times before any method is called. A row overwrites what
// the row before left there, so each method must fill the buffers before it calls line. The
// pointer s stays null until the output has been opened.
struct Export_run {
    Export_state ex;
    RunSlot *s = nullptr;
    bool no_time_rows = false;
    std::vector<float> values, times;

    void line(const char *name, const char *label, int count, bool time_row) {
        output_kdf2vals(ex, name, label, values.data(), times.data(), count, time_row);
    }
    // A time row of the given times.
    void time_row(const float *axis, uint32_t n, const char *name, const char *label) {
        // The n times must fit the shared buffers. They stay in times after the call, where a
        // following single value finds its time in times[0].
        if (n == 0) return;
        std::copy(axis, axis + n, times.begin());
        std::copy(axis, axis + n, values.begin());
        output_kdf2vals(ex, name, label, times.data(), times.data(), (int)n, true);
    }
    // One element of a run: an inline value, a series or a data series.
    void run_element(uint32_t sym, uint32_t vs, uint32_t k) {
        uint8_t t = kdf_value_type(s, vs);
        // Type 0 marks a slot without a value; the element gets no row.
        if (t == 0) return;
        const char *name = _fullname(s->symtab, sym, k);
        if (kdf_kind_inline(t)) {
            uint32_t e = kdf_index_entry(s, vs);
            float v = NA;
            // With an index in memory, outside game files, the index entry is itself the value:
            // its 32 bits are taken over as a float, not converted as a number. Otherwise the
            // value is read from section 1, four bytes a slot, so slot 10 lies 40 bytes after its
            // start.
            if (s->var_index && !s->header.game_file) v = __builtin_bit_cast(float, e);
            else kdf_read_at(s->fd, s->header.sect1_pos + (uint64_t)vs * 4, &v, 4);
            values[0] = v;
            line(name, nullptr, 1, false);
            return;
        }
        int is_data = 0;
        // Reads the element's series and its own times into the shared buffers. A count of zero or
        // less leaves the element out of the output.
        int n = _read_varval_data(s, vs, values.data(), times.data(), nullptr, nullptr, 1, &is_data);
        if (n > 0) line(name, nullptr, n, false);
    }

    // Walks the sorted symbols twice, because data series follow another time axis than the
    // simulated variables. The first pass takes the slots whose kind is not data, under the run's
    // first axis; the second takes the data kinds, under the second axis. The two tests on the
    // kind are opposites, so no element is written by both passes.
    void all_run_variables() {
        Block_slot st = s->symtab;
        TimeAxis *save = s->axis_head;
        if (save) time_row(save->values, save->count, time_name(), nullptr);
        const uint32_t *sorted = st_sorted(st);
        uint32_t n = model_header(st)->n_symbols;
        for (uint32_t i = 0; i < n; i++) {
            uint32_t sym = sorted[i];
            const Symbol_record *r = symbol_at(st, sym);
            uint8_t ty = r->type;
            if (!(ty == SYM_LEVEL || ty == SYM_AUX || ty == SYM_GAME || ty == SYM_INITIAL || ty == SYM_CONSTANT || ty == SYM_CONSTANT_EQ) || (r->flags & 0x1000)) continue;
            uint32_t count = element_count(st, sym);
            for (uint32_t k = 0; k < count; k++) {
                uint32_t vs = r->value_off + k;
                // Slot numbers come from the symbol table and are checked against the run's slot
                // count before they are used as an index.
                if (vs >= s->n_slots || kdf_kind_data(kdf_value_type(s, vs))) continue;
                // A single value stands at the first time of the line before.
                if (save && save->count) times[0] = save->values[0];
                run_element(sym, vs, k);
            }
        }
        // The second time row waits for the first data element found, so a run without data gets
        // no row of data times.
        bool data_row = false;
        for (uint32_t i = 0; i < n; i++) {
            uint32_t sym = sorted[i];
            const Symbol_record *r = symbol_at(st, sym);
            uint8_t ty = r->type;
            if (!(ty == SYM_LEVEL || ty == SYM_AUX || ty == SYM_GAME || ty == SYM_DATA || ty == SYM_INITIAL || ty == SYM_CONSTANT || ty == SYM_CONSTANT_EQ || ty == SYM_DATA_EQ || ty == SYM_DATA_CALL))
                continue;
            uint32_t count = element_count(st, sym);
            for (uint32_t k = 0; k < count; k++) {
                uint32_t vs = r->value_off + k;
                if (vs >= s->n_slots || !kdf_kind_data(kdf_value_type(s, vs))) continue;
                if (!data_row) {
                    data_row = true;
                    // The axes form a linked list: the head belongs to the simulated variables,
                    // the next one to the data series.
                    TimeAxis *d = save ? save->next : nullptr;
                    if (d && !no_time_rows) time_row(d->values, d->count, time_name(), nullptr);
                }
                run_element(sym, vs, k);
            }
        }
    }

    // The rows of one time base of a dataset, with its series; with
    // only_symbol, that element alone, after the time row when row_first.
    void dataset_time_base_rows(uint32_t tb, uint32_t only_symbol, uint32_t only_slot, bool row_first) {
        Block_slot st = s->symtab;
        std::vector<float> tb_times;
        // A time base without times writes nothing, neither its row nor its series.
        if (!get_atv(s, tb, &tb_times) || tb_times.empty()) return;
        bool is_time = strcasecmp(symbol_name(st, tb), time_name()) == 0;
        // A time base other than time itself is shown in angle brackets: one named Year gives the
        // row name "<Year>" and the label "Year", and its series carry the same label. The
        // comparison with the time name ignores case.
        std::string row_name = is_time ? time_name() : "<" + std::string(symbol_name(st, tb)) + ">";
        const char *label = is_time ? nullptr : symbol_name(st, tb);
        // Symbol 0 stands for no restriction, so a full walk starts with the row still to be
        // written. For a single element the caller says through row_first whether the row is due.
        bool row_written = only_symbol && !row_first;
        std::vector<float> spread;
        auto element = [&](uint32_t sym, uint32_t k) {
            const Symbol_record *r = symbol_at(st, sym);
            uint32_t vs = r->value_off + k;
            // An index entry of 0 means the element has no data. The test stands before the time
            // row, so a time base whose elements are all empty leaves no row behind.
            if (vs >= s->n_slots || kdf_index_entry(s, vs) == 0) return;
            if (!row_written) {
                time_row(tb_times.data(), (uint32_t)tb_times.size(), row_name.c_str(), label);
                row_written = true;
            }
            // Lays the element's values out over the times of the base, so its row lines up with
            // the time row above it.
            if (!dataset_element(s, vs, tb_times.size(), &spread)) return;
            std::copy(spread.begin(), spread.end(), values.begin());
            std::copy(tb_times.begin(), tb_times.end(), times.begin());
            line(_fullname(st, sym, k), label, (int)spread.size(), false);
        };
        if (only_symbol) {
            element(only_symbol, only_slot);
            return;
        }
        const uint32_t *sorted = st_sorted(st);
        for (uint32_t i = 0; i < model_header(st)->n_symbols; i++) {
            uint32_t sym = sorted[i];
            uint8_t ty = symbol_at(st, sym)->type;
            if ((ty != SYM_SERIES && ty != SYM_DATA_EQ) || dataset_time_base(s, sym) != tb) continue;
            uint32_t count = element_count(st, sym);
            for (uint32_t k = 0; k < count; k++) element(sym, k);
        }
    }

    // The base named like the time variable comes first, if there is one; the others follow in
    // sorted order. The second loop skips time_sym, which would otherwise be written twice.
    void all_dataset_variables() {
        Block_slot st = s->symtab;
        std::vector<char> buf(time_name(), time_name() + strlen(time_name()) + 1);
        uint32_t time_sym = _hfind(st, buf.data());
        if (time_sym && symbol_at(st, time_sym)->type == SYM_TIME_BASE) dataset_time_base_rows(time_sym, 0, 0, true);
        const uint32_t *sorted = st_sorted(st);
        for (uint32_t i = 0; i < model_header(st)->n_symbols; i++)
            if (sorted[i] != time_sym && symbol_at(st, sorted[i])->type == SYM_TIME_BASE)
                dataset_time_base_rows(sorted[i], 0, 0, true);
    }

    // The elements a list line names: (symbol, element) pairs; false when
    // the name is not found.
    bool list_elements(const std::string &text, std::vector<std::pair<uint32_t, uint32_t>> *out) {
        out->clear();
        Block_slot st = s->symtab;
        std::vector<char> buf(text.begin(), text.end());
        buf.push_back(0);
        Vname_parts parts;
        // The parser gets a writable, zero-terminated copy of the line, which must live as long as
        // the parts are in use.
        if (!_splitup_vname(buf.data(), &parts, 0, 0) || !parts.base || parts.syntax_error) return false;
        if (parts.n_subs == 0) {
            uint32_t sym = _hfind(st, parts.base);
            if (!sym) return false;
            uint8_t ty = symbol_at(st, sym)->type;
            if (ty < 1 || ty > SYM_LAST_VALUE_TYPE) return false;
            // A name without subscripts stands for the whole variable: one with a shape of 6
            // elements gives the pairs (sym, 0) to (sym, 5).
            for (uint32_t k = 0; k < element_count(st, sym); k++) out->push_back({sym, k});
            return true;
        }
        uint32_t vs;
        uint32_t sym = find_var(st, text.c_str(), &vs);
        if (sym) {
            if (symbol_at(st, sym)->type > SYM_LAST_VALUE_TYPE) return false;
            // find_var gives a slot of the whole run; taking off the variable's first slot turns
            // it into the element number. With value_off 40, slot 43 is element 3.
            out->push_back({sym, vs - symbol_at(st, sym)->value_off});
            return true;
        }
        std::vector<char> again(text.begin(), text.end());
        again.push_back(0);
        Vname_parts p2;
        _splitup_vname(again.data(), &p2, 0, 0);
        char **names = nullptr;
        // The subscripts name no single element, so the name is expanded into element names and
        // each is looked up. Names that are not found are left out.
        int n = kdf_expand_var_name(st, &p2, &names, 0);
        for (int i = 0; i < n; i++) {
            uint32_t e = find_var(st, names[i], &vs);
            if (e) out->push_back({e, vs - symbol_at(st, e)->value_off});
        }
        return n > 0;
    }

    // Writes the variables in the order of the list, not sorted. Blank lines are passed over, and
    // a name that is not found gives a message while the walk goes on with the next line.
    void listed_variables(Text_lines &list, const std::string &run_name) {
        std::string text;
        bool dataset = s->kind == 'A';
        const float *axis = nullptr;
        uint32_t last_tb = 0;
        std::vector<std::pair<uint32_t, uint32_t>> elements;
        while (list.next(&text)) {
            if (text.find_first_not_of(" \t") == std::string::npos) continue;
            if (!list_elements(text, &elements)) {
                v_error(5, fsid2str(2015), text.c_str(), run_name.c_str());
                continue;
            }
            for (auto [sym, k] : elements) {
                uint32_t vs = symbol_at(s->symtab, sym)->value_off + k;
                if (dataset) {
                    uint32_t tb = dataset_time_base(s, sym);
                    if (!tb) continue;
                    // The time row is asked for only when the base differs from that of the
                    // element before. Neighbours on one base share a row, and a list that returns
                    // to an earlier base gets that row again.
                    dataset_time_base_rows(tb, sym, k, tb != last_tb);
                    last_tb = tb;
                    continue;
                }
                if (vs >= s->n_slots) continue;
                uint8_t t = kdf_value_type(s, vs);
                if (t == 0) continue;
                TimeAxis *a = kdf_kind_data(t) ? (s->axis_head ? s->axis_head->next : nullptr) : s->axis_head;
                // Axes are told apart by the address of their values. A new time row appears when
                // the list moves between simulated variables and data series, not for every
                // variable.
                if (a && a->values != axis) {
                    axis = a->values;
                    if (!no_time_rows) time_row(a->values, a->count, time_name(), nullptr);
                    else std::copy(a->values, a->values + a->count, times.begin());
                }
                run_element(sym, vs, k);
            }
        }
    }
};

// The subscript fields of the export: the largest number of dimensions,
// or for the data list the distinct ranges sorted by name (their number).
// With a list file only the shapes of the names listed count; the list is
// read from its start again afterwards.
int format_max_dim(RunSlot *s, int format, Text_lines *list, std::vector<std::string> *ranges) {
    Block_slot st = s->symtab;
    int largest = 0;
    std::vector<std::string> names;
    // Collects from one shape both results: the largest number of dimensions and the range names.
    // Names that differ only in case count as one, in the spelling met first.
    auto add_shape = [&](const Shape_record *sh) {
        largest = std::max(largest, (int)sh->n_dims);
        for (uint32_t d = 0; d < sh->n_dims && d < 8; d++) {
            std::string r = symbol_name(st, sh->ranges[d]);
            bool seen = false;
            for (auto &x : names) seen = seen || strcasecmp(x.c_str(), r.c_str()) == 0;
            if (!seen && !r.empty()) names.push_back(r);
        }
    };
    if (list) {
        std::string text;
        while (list->next(&text)) {
            std::vector<char> buf(text.begin(), text.end());
            buf.push_back(0);
            Vname_parts parts;
            if (!_splitup_vname(buf.data(), &parts, 0, 0) || !parts.base) continue;
            uint32_t sym = _hfind(st, parts.base);
            const Shape_record *sh = sym ? shape_at(st, symbol_at(st, sym)->shape) : nullptr;
            if (sh) add_shape(sh);
        }
        list->rewind();
    } else {
        // Without a list every shape counts, along the chain that starts at the scalar shape and
        // ends at a link of 0.
        Block_slot shapes = st_block(model_header(st)->shapes);
        for (uint32_t at = SCALAR_SHAPE; shapes && at;) {
            const Shape_record *sh = shape_at(st, at);
            if (!sh) break;
            add_shape(sh);
            at = sh->next;
        }
    }
    // The two results can differ. Shapes over [Region], [Region,Product] and [Year] give 2 for the
    // table formats, but 3 for the data list, with the ranges Product, Region and Year.
    if (format != 4) return largest;
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    *ranges = names;
    return (int)names.size();
}

// The current run's name without folder and ending: the model's, else the
// run exported.
std::string current_run_label(const std::string &run_name) {
    std::string name = exchange_current_run ? exchange_current_run() : std::string();
    if (name.empty()) name = run_name;
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    return _set_name_ending(name.c_str(), 22, 1);
}

// The time window asked for, in words ("from 5", "up to 8", "from 5 to 8").
std::string window_text(const Export_state &ex) {
    char text[96];
    // At least one bound must be set. An open end is tested first, then an open start, and only
    // with both given are both printed.
    if (value_is_na(ex.last_time)) snprintf(text, sizeof text, "from %g on", (double)ex.first_time);
    else if (value_is_na(ex.first_time)) snprintf(text, sizeof text, "up to %g", (double)ex.last_time);
    else snprintf(text, sizeof text, "from %g to %g", (double)ex.first_time, (double)ex.last_time);
    return text;
}

}  // namespace

std::string (*exchange_current_run)() = nullptr;

std::string export_output_name(const std::string &name, int ending_type) {
    // Any ending stays, however long ("x.list"): a '.' in the file's own
    // name after its first character.
    const size_t slash = name.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = name.rfind('.');
    // "out/x.list" stays as it is. "out.d/x" has its dot in the folder, ".x" has it as first
    // character and "x." has nothing after it, so these three get the format's ending.
    if (dot != std::string::npos && dot > base && dot + 1 < name.size()) return name;
    return _set_name_ending(name.c_str(), ending_type, 0);
}

// Works in three stages: the arguments are read and settled, the run is opened and locked, then
// its rows are written and the output is finished or discarded. Everything that can be refused
// from the arguments alone is refused before the run is opened.
void kdf2other(int format, const std::vector<std::string> &args_in) {
    if (format < 0 || format > 4) return;
    std::vector<std::string> args = args_in;
    if (args.empty()) {
        v_error(8, fsid2str(2010));
        return;
    }
    std::string run_name = args[0];
    if (run_name.empty() || run_name[0] == '?' || run_name[0] == '!') return;  // no dialogs, no current run here
    Export_run er;
    Export_state &ex = er.ex;
    ex.format = format;
    // NA leaves an end of the time window open; the number fields further down replace it only
    // when they are not empty.
    ex.first_time = ex.last_time = NA;
    int type = FORMAT_ENDING_TYPE[format];
    std::string output = args.size() >= 2 ? args[1] : std::string();
    if (!output.empty() && output[0] == '?') return;
    if (output.empty() || output[0] == '!') output = _set_name_ending(run_name.c_str(), type, 1);
    else output = export_output_name(output, type);
    ex.output = output;
    if (format == 4 && !args.empty()) {
        std::string &last = args.back();
        size_t colon = last.find(':');
        if (colon != std::string::npos && args.size() > 1) {
            // The column text may hang on whichever argument comes last. It is cut off there
            // before the list file and options are read, so a last argument of "+:\tSite" leaves
            // "+" as the option letters.
            ex.escaped = get_escaped_cols(last.substr(colon + 1), current_run_label(run_name));
            last.resize(colon);
        }
    }
    Text_lines list;
    bool have_list = args.size() >= 3 && !args[2].empty();
    if (have_list && !list.load(args[2].c_str(), 0)) {
        v_error(8, fsid2str(2011), args[2].c_str());
        return;
    }
    bool brackets = false;
    size_t next = 3;
    if (args.size() >= 4) {
        const std::string &o = args[3];
        // The option field may be left out. With "0.5", "10", "20" from the fourth argument on,
        // the interval is 0.5 and the window 10 to 20; with "*", "", "10" time runs down, the
        // interval keeps its default and the window starts at 10.
        if (!o.empty() && (o[0] == '.' || (o[0] >= '0' && o[0] <= '9'))) {
            next = 3;
        } else {
            next = 4;
            for (size_t i = 0; i < o.size(); i++) {
                char c = o[i];
                if (c == '+') ex.append = true;
                else if (c == '*') ex.time_down = true;
                else if (c == '!') er.no_time_rows = true;
                else if (c == '[') brackets = true;
                else if (c == 'E') ex.decimal_comma = true;
                else if (c == ':') {
                    if (format == 4) ex.escaped = get_escaped_cols(o.substr(i + 1), current_run_label(run_name));
                    // All that follows the colon is column text, so its characters must not be
                    // read as option letters.
                    break;
                }
            }
        }
        float *nums[3] = {&ex.interval, &ex.first_time, &ex.last_time};
        for (int k = 0; k < 3 && next < args.size(); k++, next++)
            if (!args[next].empty()) *nums[k] = (float)atof(args[next].c_str());
        if (next < args.size() && !args[next].empty()) ex.code_page = atoi(args[next].c_str());
    }
    ex.append = ex.append && _v_access(output.c_str(), 1) != 0;
    // Options that the format does not take are dropped here: leaving out time rows is for tab,
    // wk1 and xls, the decimal comma for tab and the data list, and time down for the three table
    // formats.
    if (format != 1 && format != 2 && format != 3) er.no_time_rows = false;
    if (format != 1 && format != 4) ex.decimal_comma = false;
    if (format == 0 || format == 4) ex.time_down = false;

    // The export never takes the place of the run or the list it reads.
    if (refuse_output_over_input(output, {_set_name_ending(run_name.c_str(), 0, 1), have_list ? args[2] : ""})) return;
    int handle = kdf_fid(run_name.c_str());
    // Only a run opened here is closed at the end; one that already had a handle stays open for
    // its other users.
    bool opened_here = handle < 0;
    std::string missed;  // the window asked for, when it held none of the run's times
    if (handle < 0) handle = kdf_open(run_name.c_str());
    if (handle < 0) {
        v_error(8, fsid2str(2009), run_name.c_str());
        return;
    }
    {
        Error_file_off no_error_file;
        Run_lock lock(handle);
        RunSlot *s = lock.get();
        if (s) {
            // Datasets keep their time rows whatever the options say.
            if (s->kind == 'A') er.no_time_rows = false;
            // Done before export_open, so that the number of subscript columns and the ranges are
            // known when the output is started. Reading the list for this ends with a rewind, so
            // listed_variables sees it from the first line.
            if (brackets) ex.max_dim = format_max_dim(s, format, have_list ? &list : nullptr, &ex.ranges);
            ex.st = s->symtab;
            er.s = s;
            // At least one place, since a single value is stored in values[0] even when the run
            // has no times.
            size_t room = std::max<size_t>(s->header.n_times, 1);
            er.values.assign(room, NA);
            er.times.assign(room, 0);
            if (!export_open(ex)) {
                // Marks that there is no open output: the branches below then write no rows and
                // neither finish nor discard. The local s is still set, which tells this case,
                // with its message, from a run that could not be locked.
                er.s = nullptr;
            }
        }
        if (!er.s) {
            if (s) v_error(8, fsid2str(ex.not_appendable ? MSG_EXPORT_NOT_APPENDABLE : 2012), output.c_str());
        } else if (have_list) {
            if (kdf_is_run(s->kind) || s->kind == 'A') er.listed_variables(list, run_name);
        } else if (kdf_is_run(s->kind)) {
            er.all_run_variables();
        } else if (s->kind == 'A') {
            er.all_dataset_variables();
        } else {
            v_error(8, fsid2str(2016), run_name.c_str());
        }
        // Known only after the walk, when the rows have been offered to the writer. The window is
        // put into words here, but the message waits until the lock is released and the run
        // closed.
        if (er.s && export_window_missed(ex)) {
            // A window that takes none of the run's times writes no file.
            export_discard(ex);
            missed = window_text(ex);
        } else if (er.s && !export_finish(ex)) {
            v_error(8, fsid2str(2012), output.c_str());
        }
    }
    // Stands after the block so that the lock on the run is gone before its handle is closed.
    if (opened_here) kdf_close(handle);
    if (!missed.empty())
        v_error(8, fsid2str(MSG_EXPORT_NO_TIMES), run_name.c_str(), missed.c_str(), (double)ex.times_first,
                (double)ex.times_last);
}
