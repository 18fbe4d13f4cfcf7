// Value references of screen objects, resolved from the live model, the
// working values or a run data file.
#include "screens/value_refs.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "dialogs/time_axis.h"
#include "engine/builtins.h"
#include "model/model.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "runtime/numtext.h"
#include "runtime/pools.h"
#include "runtime/utf8.h"
#include "screens/custom_screen.h"
#include "screens/option_values.h"
#include "screens/screen_values.h"
#include "shell/runs_list.h"

namespace {

const char PART_MARKS[] = "#&@%?";

// The end of the name and its subscript list: a quoted name may hold the
// part characters, so may a subscript list.
char *name_end(char *p) {
    if (*p == '"') {
        char *close = strchr(p + 1, '"');
        p = close ? close + 1 : p + strlen(p);
    }
    int depth = 0;
    for (; *p; p++) {
        if (*p == '[') depth++;
        else if (*p == ']' && depth) depth--;
        else if (!depth && strchr(PART_MARKS, *p)) break;
    }
    return p;
}

float model_value(Block_slot st, uint32_t offset, int type) {
    if (GV.sim_phase >= 4) return GV.values ? GV.values[offset] : NA;
    if ((type == SYM_CONSTANT || GV.game_state) && GV.mod_values) return GV.mod_values[offset];
    const float *own = (const float *)st_words(model_header(st)->values);
    return own && offset < _handle_size(own) / 4 ? own[offset] : NA;
}

// A loaded run is read through the runs list, which opens it again when
// its file was written since it was loaded (live mode writes the live
// run's file as it ends): the slot it was loaded into no longer reads it.
int run_handle(Block_slot st, const char *run) {
    const Model_runs *runs = st ? model_runs(st) : nullptr;
    if (!run) return runs && !runs->entries.empty() ? reopen_listed_run(st, 0) : -1;
    if (run[0] == '*') {
        const int d = run[1] - '0';
        if (d < 1 || d > 9 || !runs || (size_t)d > runs->entries.size()) return -1;
        return reopen_listed_run(st, d - 1);
    }
    return kdf_open(run);
}

}  // namespace

ValueRef *get_delim_str(const char *text) {
    ValueRef *ref = (ValueRef *)_scr_alloc(sizeof(ValueRef));
    memset(ref, 0, sizeof *ref);
    ref->time_value = NA;
    ref->run_handle = -1;
    char *copy = _scr_alloc_strcpy(text ? text : "");
    ref->name = copy;
    char *rest = name_end(copy);
    char *cuts[5] = {};
    for (int k = 0; k < 5; k++) cuts[k] = strchr(rest, PART_MARKS[k]);
    char **fields[5] = {&ref->time_base, &ref->run, &ref->time, &ref->format, &ref->map};
    for (int k = 0; k < 5; k++)
        if (cuts[k]) *fields[k] = cuts[k] + 1;
    for (int k = 0; k < 5; k++)
        if (cuts[k]) *cuts[k] = 0;
    // A later occurrence of a part's character stays in the text of the part
    // before it: only the first occurrences were cut.
    return ref;
}

const char *value_map_text(const char *map, float v) {
    std::string entries = map ? map : "";
    size_t start = 0;
    while (start <= entries.size()) {
        size_t end = entries.find('?', start);
        if (end == std::string::npos) end = entries.size();
        const std::string entry = entries.substr(start, end - start);
        const size_t eq = entry.find('=');
        float n = 0;
        if (eq != std::string::npos && sscanf(entry.c_str(), "%g", &n) == 1) {
            const bool match = (n > 0 && 0.995f * n < v && v < 1.005f * n) || (n < 0 && 1.005f * n < v && v < 0.995f * n) || v == n;
            if (match) return _scr_alloc_strcpy(entry.c_str() + eq + 1);
        }
        start = end + 1;
    }
    return nullptr;
}

namespace {

// The reference's value, and whether it resolved to the model's own value
// rather than a run's (string is set instead for a text variable).
enum class Ref_value { NONE, NUMBER, TEXT };

Ref_value resolve_value(ValueRef *ref, int type_of_object, int force, float *v, const char **string) {
    const bool graph = type_of_object == SO_GRAPHVAR || type_of_object == SO_COLORCIRCLE || type_of_object == SO_COLORRECT;
    Block_slot st = (Block_slot)GV.model;
    if (!st || !*st) return Ref_value::NONE;
    *v = NA;
    bool have = false;
    // With no run set up, a constant shows its working value (the one the
    // next run starts from); any other variable needs a run.
    const bool no_run_set_up = GV.sim_phase == 0 && GV.game_state == 0;
    if (!no_run_set_up || GV.mod_values) {
        uint32_t offset = 0;
        const int type = var_type_off(st, ref->name, nullptr, &offset, 1, 0);
        if (!ref->time && !ref->run && !graph && GV.mod_values) {
            if (type == SYM_STRING) {
                Block_slot block = GV.mod_data_series;
                if (!block || !*block || (uint64_t)offset + 7 >= block_header(block)->capacity) return Ref_value::NONE;
                const uint32_t w = (*block)[7 + offset];
                if (!w || w >= block_header(block)->capacity) return Ref_value::NONE;
                *string = (const char *)(*block + w);
                return Ref_value::TEXT;
            }
            if (type < 1 || type > SYM_LAST_VALUE_TYPE || offset >= model_value_slots()) return Ref_value::NONE;
            *v = model_value(st, offset, type);
            have = GV.sim_phase > 4 || GV.game_state || type == SYM_CONSTANT || type == SYM_CONSTANT_EQ ||
                   (force && !no_run_set_up);
        }
    }
    if (have) return Ref_value::NUMBER;
    ref->wanted_run = true;
    ref->run_handle = run_handle(st, ref->run);
    if (type_of_object == SO_GRAPHVAR) return Ref_value::NONE;
    const Time_axis axis = model_time_axis(st);
    ref->time_value = NA;
    double when = axis.axis_current;
    if (ref->time) {
        if (str_nc_cmp(ref->time, "END") == 0) when = axis.axis_end;
        else if (str_nc_cmp(ref->time, "START") == 0) when = axis.axis_start;
        else if (str_nc_cmp(ref->time, "SPECIAL") != 0) sscanf(ref->time, "%g", &ref->time_value);
    }
    if (ref->time_value == NA) ref->time_value = (float)when;
    if (graph) return Ref_value::NONE;
    if (ref->run_handle < 0 || !one_val(ref->name, ref->time_base, ref->run_handle, v, &ref->time_value, 1))
        return Ref_value::NONE;
    return Ref_value::NUMBER;
}

}  // namespace

char *get_delim_val(ValueRef *ref, Block_slot objects, uint32_t object, int blank_zero, int force) {
    static char empty[1] = {0};
    if (!ref || !ref->name || !*ref->name) return empty;
    const ScreenObject *o = screen_object(objects, object);
    const int type_of_object = o ? o->type : 0;
    float v = NA;
    const char *string = nullptr;
    const Ref_value got = resolve_value(ref, type_of_object, force, &v, &string);
    if (got == Ref_value::TEXT) return _scr_alloc_strcpy(string);
    if (got == Ref_value::NONE) return empty;
    if (ref->map) {
        const char *text = value_map_text(ref->map, v);
        if (text) {
            const char *expanded = builtin_services.expand_formed_vars ? builtin_services.expand_formed_vars(text) : text;
            return _scr_alloc_strcpy(expanded ? expanded : text);
        }
    }
    // Date objects show the value on the calendar, in their date form.
    if ((type_of_object == SO_SHOWDATEVAR || type_of_object == SO_SHOWEDATEVAR) && v != NA)
        return _scr_alloc_strcpy(time2date(screen_text(objects, o->value), type_of_object == SO_SHOWEDATEVAR, v).c_str());
    if (blank_zero && v == 0) return nullptr;
    return _formatted_num(ref->format, 2, (double)v);
}

bool get_delim_number(ValueRef *ref, float *value) {
    *value = NA;
    if (!ref || !ref->name || !*ref->name) return false;
    const char *string = nullptr;
    return resolve_value(ref, 0, 1, value, &string) == Ref_value::NUMBER;
}

bool value_ref_lacks_run(const ValueRef *ref) { return ref && ref->wanted_run && ref->run_handle < 0; }
