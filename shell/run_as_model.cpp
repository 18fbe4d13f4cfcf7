/*
 * Turns a run data file into a model by writing the run's symbol table out as model text and
 * parsing that text again. The writer holds the run locked while it walks the sorted symbols,
 * turning ranges, time bases and value-carrying variables into entries, and adds the four time
 * controls last. The opener then passes the text to the model reader, analyses and stamps the
 * result, and gives null if the run cannot be opened or the text cannot be read.
 */
#include "shell/run_as_model.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "model/analysis/analysis.h"
#include "model/model.h"
#include "model/store/symbol_types.h"
#include "model/text/model_text_reader.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/utf8.h"

namespace {

// Closes a definition with two blank fields, each opened by '~', and the '|' that ends the entry,
// so callers pass only the part before them.
void entry(std::string *text, const std::string &definition) {
    *text += definition;
    *text += "\n\t~\t\n\t~\t\n\t|\n\n";
}

// The run's value of a time control, or the empty model's default.
std::string control_value(int handle, const char *name, const char *fallback) {
    float value = NA;
    // A constant that is missing from the run and one stored as NA both give the fallback. Nine
    // significant digits are enough to restore any float exactly.
    if (!name || !const_vals(name, handle, &value) || value == NA) return fallback;
    char text[40];
    snprintf(text, sizeof text, "%.9g", (double)value);
    return text;
}

bool is_control(const char *name) {
    for (const char *control : {GGV.initial_time_name, GGV.final_time_name, GGV.time_step_name, GGV.saveper_name})
        if (control && str_nc_cmp(name, control) == 0) return true;
    return false;
}

}  // namespace

std::string run_model_text(int handle) {
    RunSlot *slot = _lock_rh(handle);
    // This is the one way to an empty result: a run without usable symbols still gives the
    // encoding line and the time controls.
    if (!slot) return std::string();
    Block_slot st = slot->symtab;
    std::string text = "{UTF-8}\n";
    const uint32_t *sorted = st_sorted(st);
    const uint32_t n = model_header(st)->n_symbols;
    for (uint32_t i = 0; sorted && i < n; i++) {
        const uint32_t s = sorted[i];
        if (!st_valid_symbol(st, s)) continue;
        const Symbol_record *sym = symbol_at(st, s);
        const char *plain = symbol_name(st, s);
        // Names made for calls written out as levels belong to equations
        // this model does not have.
        if (!plain || symbol_name_internal(plain)) continue;
        const std::string name = _varformat(st, s, 0);
        switch (sym->type) {
        case SYM_RANGE: {
            Range_view v;
            // A range that cannot be read or has no elements is left out, as its entry would have
            // nothing after the colon.
            if (!range_view(st, symbol_range_list(st, s), &v) || v.n == 0) break;
            std::string elements;
            for (uint32_t k = 0; k < v.n; k++) elements += (k ? ", " : "") + std::string(_varformat(st, v.elements[k], 0));
            entry(&text, name + ":\n\t" + elements);
            break;
        }
        case SYM_TIME_BASE:
            if (GGV.time_name && str_nc_cmp(plain, GGV.time_name) == 0) break;
            entry(&text, name + " = TIME BASE(0, 1)");
            break;
        case SYM_DATA:
        case SYM_LEVEL:
        case SYM_SERIES:
        case SYM_AUX: {
            // The time controls are written with their values after the loop, so an entry here
            // would define them twice.
            if (is_control(plain)) break;
            std::string ranges;
            const Shape_record *shape = sym->shape != SCALAR_SHAPE ? shape_at(st, sym->shape) : nullptr;
            for (uint32_t d = 0; shape && d < shape->n_dims && d < 8; d++)
                if (st_valid_symbol(st, shape->ranges[d]))
                    ranges += (ranges.empty() ? "" : ", ") + std::string(_varformat(st, shape->ranges[d], 0));
            // A variable x over ranges r and q becomes "x[r, q]" with no equation, which is how
            // the text declares a data variable.
            entry(&text, ranges.empty() ? name : name + "[" + ranges + "]");
            break;
        }
        default:
            break;
        }
    }
    _unlock_rh(slot);
    // The time controls keep the run's span (the readers lock the run themselves).
    const std::string initial = control_value(handle, GGV.initial_time_name, "0");
    const std::string final_time = control_value(handle, GGV.final_time_name, "100");
    const std::string step = control_value(handle, GGV.time_step_name, "1");
    entry(&text, std::string(GGV.final_time_name) + " = " + final_time);
    entry(&text, std::string(GGV.initial_time_name) + " = " + initial);
    entry(&text, std::string(GGV.time_step_name) + " = " + step);
    // Without a stored value the saving interval follows the step found above: a step of 0.25
    // gives 0.25 here too.
    entry(&text, std::string(GGV.saveper_name) + " = " + control_value(handle, GGV.saveper_name, step.c_str()));
    return text;
}

Block_slot model_from_run(const char *path) {
    const int handle = kdf_open(path);
    if (handle < 0) return nullptr;
    const std::string text = run_model_text(handle);
    if (text.empty()) return nullptr;
    Model_text_error error{};
    Block_slot st = read_model_text(text.c_str(), text.size(), "", &error);
    if (!st) return nullptr;
    // The analysis of a model made here reports nothing the user wrote.
    struct Quiet {
        // The member initialiser runs before the constructor body, so it catches the level in
        // force before 20 is set. The destructor puts it back on return.
        signed char saved = EV.quiet_level;
        Quiet() { EV.quiet_level = 20; }
        ~Quiet() { EV.quiet_level = saved; }
    } quiet;
    model_header(st)->analysis_state = 2;
    _analyze_eq(st, 1, 1);
    _time_stamp(st, "");
    model_header(st)->stored_mark = 1;
    return st;
}
