// Behaviour on the sketch after ordinary runs, and the hover tips of its
// words. With the behaviour display on, every simulated variable's word
// carries a small graph of the model's newest run; resting the pointer on
// a word shows the same graph with its labels in a tip (a constant's tip
// gives its value instead).
#include <string.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/model.h"
#include "model/store/symbol_types.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "runtime/numtext.h"
#include "runtime/pools.h"
#include "shell/live_sim.h"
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

// One run's curve of a value slot: its values at its saved times.
Word_curve run_curve(int handle, uint32_t value_off, uint32_t time_off, uint32_t colour) {
    Word_curve c;
    c.colour = colour;
    const int times = time_cnt(handle);
    if (times < 2) return c;
    c.values.resize((size_t)times);
    c.times.resize((size_t)times);
    const int got = var_off_vals(handle, value_off, c.values.data(), times);
    const int got_times = var_off_vals(handle, time_off, c.times.data(), times);
    const size_t n = (size_t)std::max(0, std::min(got, got_times));
    c.values.resize(n);
    c.times.resize(n);
    return c;
}

// Adds one run's curve of every simulated variable word of the sketch.
void add_run_curves(Sketch_frame *s, std::map<uint32_t, Word_curves> &to, const Run_entry &run, uint32_t colour,
                    uint32_t time_off) {
    Block_slot st = s->w.model;
    std::set<uint32_t> done;
    for (size_t slot = 1; slot < s->w.items.size(); slot++) {
        const Sketch_item &o = s->w.items[slot];
        if (o.type != SKO_VARIABLE || !st_valid_symbol(st, o.ref) || !done.insert(o.ref).second) continue;
        const Symbol_record *sym = symbol_at(st, o.ref);
        if (!changes_in_a_run(sym)) continue;
        Word_curve c = run_curve(run.handle, sym->value_off, time_off, colour);
        if (c.values.size() > 1) to[o.ref].push_back(std::move(c));
    }
}

// The words' curves: the kept runs', then the current run's over them.
void load_run_graphs(Sketch_frame *s, const Model_runs &runs, int current) {
    sketch_load_kept_runs(s, current);
    const Run_entry &run = runs.entries[(size_t)current];
    s->graph_run = run.name;
    s->graphs.start = run.start;
    s->graphs.end = run.end;
    s->graphs.curves = s->kept;
    add_run_curves(s, s->graphs.curves, run, WORD_GRAPH_COLOUR, sketch_time_slot(s->w.model));
}

void follow_runs(Sketch_frame *s) {
    Block_slot st = s->w.model;
    if ((!s->behaviour && !s->live) || !st || !*st || st != (Block_slot)GV.model) return;
    const Model_runs &runs = *model_runs(st);
    std::vector<Run_key> keys = run_keys(runs);
    if (keys == s->runs_seen) return;
    if (s->live) {
        // The live run's own file is not kept: its curve comes from the live results.
        s->runs_seen = std::move(keys);
        sketch_load_kept_runs(s, live_run_place());
        sketch_live_results(s);
        return;
    }
    const int pick = run_to_show(runs, s->runs_seen, s->graph_run);
    s->runs_seen = std::move(keys);
    if (pick >= 0)
        load_run_graphs(s, runs, pick);
    else
        s->graphs.curves.clear();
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
    auto found = s->graphs.curves.find(tip->symbol);
    if (found == s->graphs.curves.end()) return;
    const char *name = symbol_name(s->w.model, tip->symbol);
    draw_labelled_word_graph(dc, name ? name : "", found->second, s->graphs.start, s->graphs.end,
                             s->graphs.memory[tip->symbol], s->graphs.options, true, NA, NA, TIP_INSET, TIP_INSET,
                             width - TIP_INSET, height - TIP_INSET);
}

}  // namespace

int sketch_show_behavior(HWND frame, int on) {
    Sketch_frame *s = sketch_of(frame);
    if (!s) return 0;
    s->behaviour = on != 0;
    s->runs_seen.clear();
    s->graph_run.clear();
    if (!s->live) {
        s->graphs.curves.clear();
        s->kept.clear();
    }
    follow_runs(s);
    KestroInvalidateRect(s->area, nullptr, 1);
    return 1;
}

void sketch_follow_runs() {
    for (int i = 0; i < sketch_frame_count(); i++)
        if (Sketch_frame *s = sketch_of(sketch_frame_at(i))) follow_runs(s);
}

uint32_t sketch_time_slot(Block_slot st) {
    char *name = _scr_alloc_strcpy(GGV.time_name ? GGV.time_name : "Time");
    const uint32_t t = st && *st ? _hfind(st, name) : 0;
    return t && st_valid_symbol(st, t) ? symbol_at(st, t)->value_off : 0;
}

void sketch_load_kept_runs(Sketch_frame *s, int skip) {
    s->kept.clear();
    Block_slot st = s->w.model;
    if (!st || !*st) return;
    const Model_runs &runs = *model_runs(st);
    const uint32_t time_off = sketch_time_slot(st);
    for (int r = (int)runs.entries.size() - 1; r >= 0; r--)
        if (r != skip) add_run_curves(s, s->kept, runs.entries[(size_t)r], word_graph_run_colour(r), time_off);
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
    // A constant's slider stands under its word: the tip goes below it, so
    // that it never covers the slider the pointer is about to take.
    for (const Sketch_slider &k : s->sliders)
        if (k.slot == slot) request->y = std::max(request->y, k.y + SLIDER_HEIGHT);
    if (sym->type == SYM_CONSTANT) {
        const char *name = symbol_name(st, o.ref);
        s->tip_text = std::string(name ? name : "") + " = " + _pretty_num(constant_value(st, sym), 0, nullptr);
        request->text = s->tip_text.c_str();
        return 1;
    }
    if (!s->graphs.curves.count(o.ref)) return 0;
    Shown_tip = Tip_graph{s->area, o.ref};
    request->graph = 1;
    request->graph_source = (uintptr_t)&Shown_tip;
    request->text = "";
    return 1;
}

void install_sketch_tips() { set_tooltip_graph_painter(paint_tip_graph); }
