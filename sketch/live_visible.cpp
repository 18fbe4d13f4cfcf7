// Visible-only live simulation: only the variables the view defines (their
// defining words at or below the shown level) and the time controls are
// computed; every other element, shadow words' variables included, keeps
// the path it had when the mode was set up, so the view's part of the model
// can be tried on its own while the rest behaves as before.
#include <string.h>

#include "engine/live_overrides.h"
#include "model/analysis/analysis.h"
#include "model/model.h"
#include "model/store/symbol_types.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "shell/live_sim.h"
#include "sketch/sketch_window.h"

namespace {

constexpr uint8_t FIRST_NON_VARIABLE_TYPE = 26;
const char *const TIME_CONTROLS[] = {"Time", "TIME STEP", "FINAL TIME", "SAVEPER"};

}  // namespace

std::vector<Override_span> visible_spans(const Sketch_window &w) {
    std::vector<Override_span> spans;
    Block_slot st = w.model;
    if (!st || !*st) return spans;
    for (const char *name : TIME_CONTROLS) {
        uint32_t slot = 0;
        if (find_var(st, name, &slot)) spans.push_back(Override_span{slot, 1});
    }
    for (size_t i = 1; i < w.items.size(); i++) {
        const Sketch_item &o = w.items[i];
        if (o.type != SKO_VARIABLE || !(o.word_flags & SKW_DEFINING) || !sketch_visible(o.level, w.shown_level))
            continue;
        const Symbol_record *sym = symbol_at(st, o.ref);
        if (sym->type >= FIRST_NON_VARIABLE_TYPE || !symbol_has_value_slots(sym->type)) continue;
        spans.push_back(Override_span{sym->value_off, symbol_total(st, o.ref)});
    }
    return spans;
}

int prepare_override_mode(const Sketch_window *w, int op) {
    if (op == 1 && !w) return 0;
    // The flags change while no live run reads them.
    struct Change {
        const Sketch_window *w;
        int op;
        bool made;
    } change{w, op, false};
    const bool changed = live_change_inputs(
        [](void *arg) {
            Change &c = *(Change *)arg;
            c.made = override_arrays(SS.n_values);
            if (!c.made) return;
            if (c.op == 1)
                override_visible_only(visible_spans(*c.w));
            else
                override_clear();
        },
        &change);
    if (!changed || !change.made) return 0;
    if (op == 1) _do_inplace_sim(LIVE_CHANGED, nullptr, -1, -1);
    return 1;
}

int live_visible_command(Sketch_frame *s, const char *option) {
    if (!GV.running || !option || !s) return 0;
    if (option[0] == '0') {
        prepare_override_mode(nullptr, 2);
        s->visible_only = false;
        _do_inplace_sim(LIVE_CHANGED, nullptr, -1, -1);
        return 1;
    }
    // Setting the mode up asks for the re-run itself.
    if (!prepare_override_mode(&s->w, 1)) return 0;
    s->visible_only = true;
    return 1;
}

void live_visible_view_changed(Sketch_frame *s) {
    if (s && s->live && s->visible_only && (override_mode() & OVERRIDE_VISIBLE)) prepare_override_mode(&s->w, 1);
}
