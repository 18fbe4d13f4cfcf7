// Formed text of the current model for the engine, the command language
// and screens: the loaded runs and time axis of the model, and the values
// of a simulation while it runs.
#include "tools/graphic/formed_text.h"

#include <string.h>

#include "engine/builtins.h"
#include "model/store/symbol_types.h"
#include "runtime/globals.h"
#include "runtime/numtext.h"
#include "runtime/pools.h"
#include "shell/runs_list.h"

namespace {

// The current text of a string variable during the run: the run's text
// block holds at word 7 + offset the word index of the text (0: empty).
std::string running_string(uint32_t offset) {
    Block_slot block = (Block_slot)GV.data_series_ref;
    if (!block || !*block || (uint64_t)offset + 7 >= block_header(block)->capacity) return std::string();
    const uint32_t w = (*block)[7 + offset];
    return w && w < block_header(block)->capacity ? std::string((const char *)(*block + w)) : std::string();
}

// A reference's text from the run under way.
std::string running_value(Block_slot model, const std::string &name, const char *format) {
    uint32_t offset = 0;
    const int type = var_type_off(model, name.c_str(), nullptr, &offset, 0, 0);
    if (type == SYM_STRING) return running_string(offset);
    if (type < 1 || type > SYM_LAST_VALUE_TYPE || !GV.values || offset >= SS.n_values) return "-error-";
    return _formatted_num(format, 1, (double)GV.values[offset]);
}

const char *expand_current(const char *text) {
    if (!text || !strchr(text, '\\')) return text;
    auto model = (Block_slot)GV.model;
    if (!model) return text;
    Tool_input in;
    runs_list_tool_input(model, true, &in);
    Formed_context ctx;
    ctx.runs.handles = in.runs;
    ctx.runs.names = in.run_names;
    ctx.app_mode = EV.app_mode != 0;
    ctx.has_axis = !(in.axis_current != in.axis_current) && (float)in.axis_current != NA;
    ctx.axis_start = in.axis_start;
    ctx.axis_end = in.axis_end;
    ctx.axis_current = in.axis_current;
    // During a game or a run the time of a reference is the current TIME.
    if ((GV.game_state || GV.sim_phase >= 6) && GV.values) {
        ctx.axis_current = GV.values[0];
        ctx.has_axis = true;
    }
    if (GV.sim_phase >= 4)
        ctx.running = [model](const std::string &name, const char *format) { return running_value(model, name, format); };
    return _scr_alloc_strcpy(expand_formed_vars(model, text, nullptr, nullptr, ctx).c_str());
}

}  // namespace

void install_formed_text() { builtin_services.expand_formed_vars = expand_current; }
