// Behaviour on the sketch after ordinary runs, and the hover tips of its
// words. With the behaviour display on, every simulated variable's word
// carries a small graph of the model's newest run; resting the pointer on
// a word shows the same graph with its labels in a tip (a constant's tip
// gives its value instead).
#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "model/model.h"
#include "model/store/symbol_types.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "runtime/numtext.h"
#include "runtime/pools.h"
#include "shell/runs_list.h"
#include "shell/tooltips.h"
#include "sketch/sketch_window.h"

namespace {

constexpr int PHASE_SETUP = 2, PHASE_LIVE = 3;
constexpr uint8_t FIRST_UNCHANGING_TYPE = 22;  // constants, lookups and later types keep their value over a run
constexpr int TIP_INSET = 2;

// The tip's graph: one tip shows at a time. The drawing window is kept
// rather than the sketch, so a window closed meanwhile is noticed.
struct Tip_graph {
    HWND area = nullptr;
    uint32_t symbol = 0;
} Shown_tip;

using Run_key = std::pair<int, int>;  // handle and serial of a listed run

std::vector<Run_key> run_keys(const Model_runs &runs) {
    std::vector<Run_key> keys;
    for (const Run_entry &e : runs.entries) keys.emplace_back(e.handle, e.serial);
    return keys;
}

// The run the graphs follow once the list changed: the last run that came
// (or came again) since the last look, else the run shown when it is still
// listed, else the first; -1 for an empty list.
int run_to_show(const Model_runs &runs, const std::vector<Run_key> &before, const std::string &shown) {
    int pick = -1;
    for (size_t i = 0; i < runs.entries.size(); i++) {
        const Run_key key(runs.entries[i].handle, runs.entries[i].serial);
        if (std::find(before.begin(), before.end(), key) == before.end()) pick = (int)i;
    }
    for (size_t i = 0; pick < 0 && i < runs.entries.size(); i++)
        if (runs.entries[i].name == shown) pick = (int)i;
    return pick < 0 && !runs.entries.empty() ? 0 : pick;
}

bool changes_in_a_run(const Symbol_record *sym) {
    return symbol_has_value_slots(sym->type) && sym->type < FIRST_UNCHANGING_TYPE;
}

// Every simulated variable word's series from the run.
void load_run_graphs(Sketch_frame *s, const Run_entry &run) {
    s->graphs.series.clear();
    s->graph_run = run.name;
    s->graphs.start = run.start;
    s->graphs.end = run.end;
    const int times = time_cnt(run.handle);
    if (times < 2) return;
    Block_slot st = s->w.model;
    std::vector<float> values((size_t)times);
    for (size_t slot = 1; slot < s->w.items.size(); slot++) {
        const Sketch_item &o = s->w.items[slot];
        if (o.type != SKO_VARIABLE || !st_valid_symbol(st, o.ref) || s->graphs.series.count(o.ref)) continue;
        const Symbol_record *sym = symbol_at(st, o.ref);
        if (!changes_in_a_run(sym)) continue;
        const int got = var_off_vals(run.handle, sym->value_off, values.data(), times);
        if (got > 1) s->graphs.series[o.ref].assign(values.begin(), values.begin() + got);
    }
}

void follow_runs(Sketch_frame *s) {
    if (s->live) {
        s->runs_seen.clear();  // live mode owns the graphs; they are read again after it
        return;
    }
    Block_slot st = s->w.model;
    if (!s->behaviour || !st || !*st || st != (Block_slot)GV.model) return;
    const Model_runs &runs = *model_runs(st);
    std::vector<Run_key> keys = run_keys(runs);
    if (keys == s->runs_seen) return;
    const int pick = run_to_show(runs, s->runs_seen, s->graph_run);
    s->runs_seen = std::move(keys);
    if (pick >= 0)
        load_run_graphs(s, runs.entries[pick]);
    else
        s->graphs.series.clear();
    KestroInvalidateRect(s->area, nullptr, 1);
}

// A constant's value now: the working value in the set-up and live
// simulation, else the model's own.
float constant_value(Block_slot st, const Symbol_record *sym) {
    if (GV.mod_values && st == (Block_slot)GV.model) return GV.mod_values[sym->value_off];
    const float *own = (const float *)st_words(model_header(st)->values);
    return own && sym->value_off < _handle_size(own) / sizeof(float) ? own[sym->value_off] : NA;
}

bool shows_behaviour(const Sketch_frame *s) {
    const int phase = GV.sim_phase;
    const bool setup = (phase == PHASE_SETUP || phase == PHASE_LIVE) && s->w.model == (Block_slot)GV.model;
    return s->live || s->behaviour || setup;
}

void paint_tip_graph(HDC dc, uintptr_t source, int width, int height) {
    const Tip_graph *tip = (const Tip_graph *)source;
    Sketch_frame *s = tip ? sketch_of(tip->area) : nullptr;
    if (!s || !s->w.model || !*s->w.model) return;
    auto found = s->graphs.series.find(tip->symbol);
    if (found == s->graphs.series.end()) return;
    const char *name = symbol_name(s->w.model, tip->symbol);
    draw_labelled_word_graph(dc, name ? name : "", found->second, s->graphs.memory[tip->symbol], s->graphs.options,
                             true, NA, NA, TIP_INSET, TIP_INSET, width - TIP_INSET, height - TIP_INSET,
                             WORD_GRAPH_COLOUR, s->graphs.start, s->graphs.end);
}

}  // namespace

int sketch_show_behavior(HWND frame, int on) {
    Sketch_frame *s = sketch_of(frame);
    if (!s) return 0;
    s->behaviour = on != 0;
    s->runs_seen.clear();
    s->graph_run.clear();
    if (!s->live) s->graphs.series.clear();
    follow_runs(s);
    KestroInvalidateRect(s->area, nullptr, 1);
    return 1;
}

void sketch_follow_runs() {
    for (int i = 0; i < sketch_frame_count(); i++)
        if (Sketch_frame *s = sketch_of(sketch_frame_at(i))) follow_runs(s);
}

void sketch_hover(Sketch_frame *s, int x, int y) {
    int slot = 0;
    if (EV.sketch_opt3[1] && !s->edit_slot) {
        int dx, dy;
        window_to_diagram(s->w.scale, x, y, &dx, &dy);
        slot = find_word(s->w.items, dx, dy, s->w.shown_level, false);
    }
    vtooltip_arm(s->area, slot > 0 ? (uint32_t)slot : 0, 1);
}

LRESULT sketch_tip_request(Sketch_frame *s, Tooltip_request *request) {
    const int slot = (int)(request->item & 0xFFFF);
    if (slot <= 0 || slot >= (int)s->w.items.size() || !shows_behaviour(s) || s->edit_slot) return 0;
    const Sketch_item &o = s->w.items[slot];
    Block_slot st = s->w.model;
    if (o.type != SKO_VARIABLE || !st || !*st || !st_valid_symbol(st, o.ref)) return 0;
    const Symbol_record *sym = symbol_at(st, o.ref);
    // Under the word at the current scale.
    const Sketch_scale &z = s->w.scale;
    request->x = (o.x - o.half_width) * z.zoom / 100 - z.origin_x;
    request->y = (o.y + o.half_height) * z.zoom / 100 - z.origin_y;
    if (sym->type == SYM_CONSTANT) {
        const char *name = symbol_name(st, o.ref);
        s->tip_text = std::string(name ? name : "") + " = " + _pretty_num(constant_value(st, sym), 0, nullptr);
        request->text = s->tip_text.c_str();
        return 1;
    }
    if (!s->graphs.series.count(o.ref)) return 0;
    Shown_tip = Tip_graph{s->area, o.ref};
    request->graph = 1;
    request->graph_source = (uintptr_t)&Shown_tip;
    request->text = "";
    return 1;
}

void install_sketch_tips() { set_tooltip_graph_painter(paint_tip_graph); }
