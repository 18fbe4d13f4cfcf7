// Live simulation on the sketch windows of the current model: entering live
// mode puts sliders under the constants and watches every variable word's
// values; after each live run the newest series reach the words' graphs.
// The live thread only posts a message; the windows change on the UI thread.
#include <algorithm>
#include <mutex>
#include <vector>

#include "model/model.h"
#include "model/store/symbol_types.h"
#include "runtime/globals.h"
#include "shell/live_compare.h"
#include "shell/live_sim.h"
#include "shell/sim_dispatch.h"
#include "sketch/sketch_status.h"
#include "sketch/sketch_window.h"
#include "tools/graphic/graph_wip.h"

namespace {

constexpr int LIVE_PHASE_LIVE = 3;

std::mutex Areas_lock;
std::vector<HWND> Live_areas;  // drawing windows told about new live results

void forget_area(HWND area) {
    std::lock_guard<std::mutex> hold(Areas_lock);
    Live_areas.erase(std::remove(Live_areas.begin(), Live_areas.end(), area), Live_areas.end());
}

// On the live thread after each request; the tool windows of the live run
// read it again after each re-run.
void results_ready(int flags) {
    post_to_live_areas(SKETCH_LIVE_RESULTS);
    if (flags & (LIVE_SLIDER_RUN | LIVE_RUN_DONE)) post_live_refresh();
}

void enter(Sketch_frame *s) {
    s->live = true;
    s->watched.clear();
    Block_slot st = s->w.model;
    for (size_t slot = 1; slot < s->w.items.size(); slot++) {
        const Sketch_item &o = s->w.items[slot];
        if (o.type != SKO_VARIABLE) continue;
        const Symbol_record *sym = symbol_at(st, o.ref);
        // Constants show their slider instead of a flat graph.
        if (!symbol_has_value_slots(sym->type) || sym->type == SYM_CONSTANT) continue;
        s->watched.emplace_back(o.ref, sym->value_off);
    }
    manage_sliders(s, 1);
    create_windowed_words(s, false);
    s->placed = s->w.scale;
    // The loaded runs stay on the words under the live run's curve.
    s->graphs.curves.clear();
    s->graphs.memory.clear();
    s->runs_seen.clear();
    sketch_load_kept_runs(s, live_run_place());
    s->compare_generation = live_compare_state().generation;
    {
        std::lock_guard<std::mutex> hold(Areas_lock);
        Live_areas.push_back(s->area);
    }
    KestroInvalidateRect(s->area, nullptr, 1);
}

void leave(Sketch_frame *s) {
    s->live = false;
    s->visible_only = false;
    manage_sliders(s, -1);
    delete_windowed_words(s);
    s->watched.clear();
    s->graphs.curves.clear();
    s->graphs.memory.clear();
    s->kept.clear();
    s->runs_seen.clear();
    forget_area(s->area);
    KestroInvalidateRect(s->area, nullptr, 1);
}

}  // namespace

void post_to_live_areas(UINT message) {
    std::lock_guard<std::mutex> hold(Areas_lock);
    for (HWND area : Live_areas) KestroPostMessage(area, message, 0, 0);
}

void install_sketch_live_hooks() {
    Live_hooks hooks{};
    hooks.refresh = results_ready;
    hooks.mode_changed = sketch_live_mode;
    set_live_hooks(hooks);
    // A reset of the comparison: the live diagrams draw again.
    set_live_compare_redraw([] { post_to_live_areas(SKETCH_LIVE_RESULTS); });
}

void sketch_live_mode(int phase) {
    // A failure mark belongs to the live re-runs that came before.
    sketch_clear_failure_mark();
    std::vector<uint32_t> offsets;
    for (int i = 0; i < sketch_frame_count(); i++) {
        Sketch_frame *s = sketch_of(sketch_frame_at(i));
        if (!s) continue;
        const bool live = phase == LIVE_PHASE_LIVE && s->w.model && s->w.model == (Block_slot)GV.model;
        if (live && !s->live) enter(s);
        if (!live && s->live) leave(s);
        // The words the set-up lets the user change stand out only while
        // it lasts: the model's diagrams are drawn again.
        if (s->w.model && s->w.model == (Block_slot)GV.model) KestroInvalidateRect(s->area, nullptr, 1);
        if (s->live)
            for (const auto &w : s->watched) offsets.push_back(w.second);
    }
    offsets.push_back(sketch_time_slot((Block_slot)GV.model));  // the times the live curves run over
    if (phase == LIVE_PHASE_LIVE) live_watch(offsets);
}

void sketch_live_results(Sketch_frame *s) {
    live_settle();
    if (!s->live) return;
    const std::vector<float> times = live_series(sketch_time_slot(s->w.model));
    if (times.size() > 1) {
        s->graphs.start = times.front();
        s->graphs.end = times.back();
    }
    // The comparison was reset (a run loaded or renamed, the runs list or
    // the time axis changed): the kept runs are read again.
    live_compare_take_redraw();
    const unsigned generation = live_compare_state().generation;
    if (generation != s->compare_generation) {
        s->compare_generation = generation;
        sketch_load_kept_runs(s, live_run_place());
    }
    const std::vector<float> times_before = live_compare_previous(sketch_time_slot(s->w.model));
    // Kept runs, then the live run before its last re-run (grey), then the live run.
    s->graphs.curves.clear();
    for (const auto &w : s->watched) {
        Word_curves curves = s->kept[w.first];
        Word_curve before;
        before.values = live_compare_previous(w.second);
        before.times = times_before;
        before.colour = WORD_GRAPH_COMPARE_COLOUR;
        if (before.values.size() == before.times.size() && !before.values.empty()) curves.push_back(std::move(before));
        Word_curve live;
        live.values = live_series(w.second);
        live.times = times;
        if (live.values.size() == live.times.size() && !live.values.empty()) curves.push_back(std::move(live));
        if (!curves.empty()) s->graphs.curves[w.first] = std::move(curves);
    }
    sync_all_sliders(s);
    KestroInvalidateRect(s->area, nullptr, 1);
}

void sketch_live_forget(Sketch_frame *s) {
    if (s->live) leave(s);
    forget_area(s->area);
}
