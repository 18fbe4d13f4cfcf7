// Sensitivity export: the values of every Monte-Carlo run of a sensitivity
// run data file as a tab-separated table, in one of four layouts (runs
// down, variables down and runs across, one row per variable and run, times
// down with runs and variables across).
//
// Arguments: the run, the output, option letters (! final values only, *
// across, # names off, [ run subscript), a code page. Numbers are written
// with "." whatever the settings.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "model/text/eq_output.h"
#include "rundata/exchange/exchange.h"
#include "rundata/exchange/export_internal.h"
#include "rundata/exchange/number_text.h"
#include "rundata/rundata_internal.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/trust.h"
#include "runtime/vfile.h"

namespace {

// Turns the option letters into a choice of layout, opens and locks the run, and lets a
// Sens_writer print the table to a temporary file that replaces the output once it is complete.
// The file holds one record of floats per run: first the single values, then each series with all
// its times. Three layouts load whole records through read_run, while variables_down fetches one
// value at a time because its rows cut across the runs. The first cell is written before the
// layout starts, so each layout continues an open heading line.
struct Sens_options {
    bool final_only = false, across = false, named = true, run_subscript = false;
    int code_page = 65001;
};

struct Sens_writer {
    RunSlot *s;
    FILE *out;
    Sens_options o;
    // Runs, saved times, single values and series of the file. With N1 3, N2 2 and T 5 a record
    // has 13 values in 52 bytes.
    uint32_t R, T, N1, N2;
    std::vector<uint32_t> singles;   // positions in the record: constants first, then the others
    std::vector<uint32_t> single_slots, series_slots;
    std::vector<float> rec;

    // Writes its own tab first, so a row starts with a label and cells are simply added.
    // format_g's length is passed on because it puts no ending zero in the buffer.
    void num(double v) {
        char buf[40];
        fputc('\t', out);
        fwrite(buf, 1, format_g(v, buf), out);
    }
    // The tagged name of a value slot: letter and k + 1.
    void tagged(uint32_t slot, char letter, uint32_t k, bool tab) {
        if (tab) fputc('\t', out);
        std::string name = _off2name(s->symtab, slot);
        // For letter T and k 0, Stock becomes "T1 Stock"; with the run subscript it becomes
        // "Stock[T1]", and "Stock[a]" becomes "Stock[a,T1]".
        if (!o.run_subscript) {
            fprintf(out, "%c%u %s", letter, k + 1, name.c_str());
        } else if (!name.empty() && name.back() == ']') {
            name.back() = ',';
            fprintf(out, "%s%c%u]", name.c_str(), letter, k + 1);
        } else {
            fprintf(out, "%s[%c%u]", name.c_str(), letter, k + 1);
        }
    }
    // Widened before multiplying, since N2 times T can exceed 32 bits.
    uint64_t record_bytes() const { return ((uint64_t)N1 + (uint64_t)N2 * T) * 4; }
    // Run r's record into rec; false on a short read.
    bool read_run(uint32_t r) {
        rec.assign((size_t)(N1 + (uint64_t)N2 * T), NA);
        uint64_t at = s->sens->values_pos + (uint64_t)r * record_bytes();
        // The end of the record is checked against the file size first, so a file that stops early
        // yields false instead of a partial run.
        return at + record_bytes() <= s->file_size && kdf_read_at(s->fd, at, rec.data(), record_bytes());
    }
    // Series lie one after another behind the single values: with N1 3 and T 5, series 1 at time 2
    // is at 3 + 5 + 2 = 10.
    float series_at(uint32_t k, uint32_t t) const { return rec[(size_t)N1 + (size_t)k * T + t]; }

    // The heading and the rows must go through singles and series in the same order and make the
    // same final_only choice, or values end up under the wrong names.
    void runs_down() {
        for (uint32_t p : singles) fprintf(out, "\t%s", _off2name(s->symtab, s->sens_slots[p]));
        for (uint32_t k = 0; k < N2; k++) {
            if (o.final_only) fprintf(out, "\t%s", _off2name(s->symtab, series_slots[k]));
            else
                for (uint32_t t = 0; t < T; t++) tagged(series_slots[k], 'T', t, true);
        }
        fputc('\n', out);
        for (uint32_t r = 0; r < R; r++) {
            if (!read_run(r)) return;
            fprintf(out, "%u", r + 1);
            for (uint32_t p : singles) num(rec[p]);
            for (uint32_t k = 0; k < N2; k++) {
                if (o.final_only) num(series_at(k, T - 1));
                else
                    for (uint32_t t = 0; t < T; t++) num(series_at(k, t));
            }
            fputc('\n', out);
        }
    }

    // One value of every run for a position in the record, read one by one.
    void across_runs(uint64_t position) {
        // Reads 4 bytes from each run's record, so no more than one value is held in memory. A
        // value beyond the end of the file ends the row early, and the line is still closed.
        for (uint32_t r = 0; r < R; r++) {
            float v;
            uint64_t at = s->sens->values_pos + (uint64_t)r * record_bytes() + position * 4;
            if (at + 4 > s->file_size || !kdf_read_at(s->fd, at, &v, 4)) break;
            num(v);
        }
        fputc('\n', out);
    }

    void variables_down() {
        for (uint32_t r = 0; r < R; r++) fprintf(out, "\t%u", r + 1);
        fputc('\n', out);
        for (uint32_t p : singles) {
            fputs(_off2name(s->symtab, s->sens_slots[p]), out);
            across_runs(p);
        }
        for (uint32_t k = 0; k < N2; k++) {
            if (o.final_only) {
                fputs(_off2name(s->symtab, series_slots[k]), out);
                // The last time of series k: with N1 3, T 5 and k 1 this is position 12, the last
                // of 13.
                across_runs((uint64_t)N1 + (uint64_t)k * T + T - 1);
                continue;
            }
            for (uint32_t t = 0; t < T; t++) {
                tagged(series_slots[k], 'T', t, false);
                across_runs((uint64_t)N1 + (uint64_t)k * T + t);
            }
        }
    }

    void row_per_variable_and_run(const float *times) {
        for (uint32_t t = 0; t < T; t++) num(times[t]);
        fputc('\n', out);
        for (uint32_t r = 0; r < R; r++) {
            if (!read_run(r)) return;
            for (uint32_t p : singles) {
                tagged(s->sens_slots[p], 'S', r, false);
                num(rec[p]);
                fputc('\n', out);
            }
            for (uint32_t k = 0; k < N2; k++) {
                tagged(series_slots[k], 'S', r, false);
                for (uint32_t t = 0; t < T; t++) num(series_at(k, t));
                fputc('\n', out);
            }
        }
    }

    // rec holds one run at a time, so every run is read again for each time row.
    void times_down(const float *times) {
        for (uint32_t r = 0; r < R; r++) {
            for (uint32_t p : singles) tagged(s->sens_slots[p], 'S', r, true);
            for (uint32_t k = 0; k < N2; k++) tagged(series_slots[k], 'S', r, true);
        }
        fputc('\n', out);
        for (uint32_t t = 0; t < T; t++) {
            char buf[40];
            // Written without num because the time opens the row and must have no tab before it.
            fwrite(buf, 1, format_g(times[t], buf), out);
            for (uint32_t r = 0; r < R; r++) {
                if (!read_run(r)) break;
                for (uint32_t p : singles) {
                    // A single value has no time, so it stands in the first row only; the bare tab
                    // in later rows keeps the columns aligned.
                    if (t == 0) num(rec[p]);
                    else fputc('\t', out);
                }
                for (uint32_t k = 0; k < N2; k++) num(series_at(k, t));
            }
            fputc('\n', out);
        }
    }
};

}  // namespace

// Returns 0 when the table was written or the arguments ask for nothing, 1 when the output is
// refused or cannot be written, and 2 when the run cannot be opened or holds no sensitivity data.
int _export_sens_data(const std::vector<std::string> &args) {
    Sens_options o;
    if (args.size() < 2) return 0;
    std::string run = args[0];
    if (run.empty() || run[0] == '?' || run[0] == '!') return 0;  // no dialog, no current run here
    if (args.size() > 2)
        for (char c : args[2]) {
            if (c == '!') o.final_only = true;
            else if (c == '*') o.across = true;
            else if (c == '#') o.named = false;
            else if (c == '[') o.run_subscript = true;
        }
    if (args.size() > 3) o.code_page = atoi(args[3].c_str());
    // Final values exist only in the two named layouts, so this option overrides # and [.
    if (o.final_only) {
        o.named = true;
        o.run_subscript = false;
    }
    std::string output = args[1].empty() ? _set_name_ending(run.c_str(), 5, 1) : export_output_name(args[1], 5);
    // The table never takes the place of the run it is made from.
    if (refuse_output_over_input(output, {_set_name_ending(run.c_str(), 0, 1)})) return 1;
    int handle = kdf_fid(run.c_str());
    // Remembers whether the run was already open, so that only a handle opened here is closed at
    // the end.
    bool opened_here = handle < 0;
    if (handle < 0) handle = kdf_open(run.c_str());
    if (handle < 0) return 2;
    int result = 2;
    {
        // The inner block ends the lock before kdf_close is reached.
        Run_lock lock(handle);
        RunSlot *s = lock.get();
        if (s && (s->kind == 'S' || s->kind == 's') && s->sens) {
            result = 0;
            // Written beside the output and put in its place when complete.
            std::string temp;
            FILE *out = _v_stream(_v_create_beside(output.c_str(), &temp, 0), "w");
            if (!out) {
                result = 1;
            } else {
                const SensHeader &h = *s->sens;
                Sens_writer w{s, out, o, h.n_runs, h.n_times, h.n_single, h.n_series, {}, {}, {}, {}};
                TimeAxis *save = s->axis_head;
                // The layouts print T times from this axis, so its count must match the
                // sensitivity header.
                if (save && save->count == w.T) {
                    // Pass 0 collects constants and pass 1 the rest, each in record order:
                    // constants at 0 and 2 with another value at 1 give 0, 2, 1.
                    for (int pass = 0; pass < 2; pass++)
                        for (uint32_t p = 0; p < w.N1; p++) {
                            bool constant = kdf_value_type(s, s->sens_slots[p]) == SYM_CONSTANT;
                            if (constant == (pass == 0)) w.singles.push_back(p);
                        }
                    for (uint32_t k = 0; k < w.N2; k++) w.series_slots.push_back(s->sens_slots[w.N1 + k]);
                    fputs(o.named ? checked_text(2000, "", "Name") : checked_text(2001, "", "Name"), out);
                    if (o.named && o.across) w.runs_down();
                    else if (o.named) w.variables_down();
                    else if (!o.across) w.row_per_variable_and_run(save->values);
                    else w.times_down(save->values);
                }
                // Buffered output can fail as late as the flush or the close, so both are checked
                // before the temporary file may replace the output. After a failure the temporary
                // file is deleted.
                bool ok = fflush(out) == 0 && !ferror(out);
                if (fclose(out) != 0) ok = false;
                if (ok) ok = _v_put_in_place(temp.c_str(), output.c_str()) == 1;
                if (!ok) {
                    _v_delete_file(temp.c_str(), -1);
                    result = 1;
                }
            }
        }
    }
    // Only a failed write is reported here; result 2 is left to the caller.
    if (result == 1) v_error(8, fsid2str(1999), output.c_str());
    if (opened_here) kdf_close(handle);
    return result;
}
