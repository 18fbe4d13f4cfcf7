// Time transitions of test inputs: TIME TRANSITION(t1, ..., tn, v1, ...,
// vn) phases a test value in and out over time. Each point starts a
// segment of a kind: the model's own value, a blend towards or away from
// the test value, a hold of the value captured just before, or the test
// value times a multiplier moving linearly to the next point's target.
#include "analysis/checked_text.h"
#include "analysis/plausitest.h"
#include "analysis/tree_walk.h"
#include "model/analysis/analysis.h"
#include "runtime/errors.h"
#include "runtime/globals.h"

namespace {

constexpr float FLOAT_MAX = 3.4028235e38f;

float number_of(const Eq_node *n) { return __builtin_bit_cast(float, n->child); }

TimeTransition *fail(Block_slot model, uint32_t var, int number, const char *fallback) {
    checked_message(5, number, fallback, _varformat(model, var, 1));
    return nullptr;
}

// The model's own value B and the element's offset in var.
uint32_t element_of(const TimeTransition *tt, const int *counters) {
    uint32_t e = 0;
    for (int d = 0; counters && d < tt->n_dims; d++) e += (uint32_t)counters[d] * tt->strides[d];
    return e < tt->saved.size() ? e : 0;
}

void advance(TimeTransition *tt, float time) {
    while (time >= tt->seg_end) {
        int i = ++tt->seg_index;
        tt->kind = tt->kinds[(size_t)i];
        tt->seg_start = tt->times[(size_t)i];
        tt->seg_target = tt->targets[(size_t)i];
        if (i < tt->n_points - 1) {
            tt->seg_end = tt->times[(size_t)i + 1];
            tt->seg_length = tt->seg_end - tt->seg_start;
            tt->target_step = tt->targets[(size_t)i + 1] - tt->seg_target;
        } else {
            tt->seg_end = FLOAT_MAX;
            tt->seg_length = 1.0f;
            tt->target_step = 0;
        }
    }
}

void apply(TimeTransition *tt, Value_slot *top, float own, const int *counters) {
    const uint32_t e = element_of(tt, counters);
    const float time = GV.values ? GV.values[0] : GV.time;
    advance(tt, time);
    const float f = (time - tt->seg_start) / tt->seg_length;
    if (value_is_na(top->f)) top->f = tt->saved[e];
    const float v = top->f, t = tt->seg_target;
    switch (tt->kind) {
    case 0: top->f = own; break;
    case 1: top->f = f * v * t + (1 - f) * own; break;
    case 2: top->f = (1 - f) * v * t + f * own; break;
    case 3: top->f = tt->saved[e]; break;
    case 4: top->f = f * v * t + (1 - f) * tt->saved[e]; break;
    default: top->f = (f * tt->target_step + t) * v;
    }
    // A hold or blend that starts within the next step starts from the
    // value just before it.
    const float ahead = GV.time_plus_half + GV.time_step;
    if (ahead > tt->seg_end)
        for (int j = tt->seg_index + 1; j < tt->n_points && tt->times[(size_t)j] < ahead; j++) {
            uint8_t k = tt->kinds[(size_t)j];
            if (k == 1 || k == 3 || k == 4) tt->saved[e] = own;
        }
}

}  // namespace

TimeTransition *_init_transition(Block_slot model, const Eq_node *node, uint32_t var) {
    TimeTransition tt;
    tt.var = var;
    Symbol_record *r = var ? symbol_at(model, var) : nullptr;
    Shape_record *shape = r ? shape_at(model, r->shape) : nullptr;
    tt.saved.assign(symbol_total(model, var) ? symbol_total(model, var) : 1, 0.0f);
    if (shape) {
        tt.n_dims = shape->n_dims > 8 ? 8 : shape->n_dims;
        for (int d = 0; d < tt.n_dims; d++) tt.strides[d] = shape->strides[d];
    }
    const Eq_node *arg = node && node->kind == NK_TIME_TRANSITION ? first_child(node) : nullptr;
    if (!arg) {
        tt.kind = 5;
        tt.seg_end = FLOAT_MAX;
        tt.seg_target = 1.0f;
        return new TimeTransition(tt);
    }
    std::vector<const Eq_node *> args;
    for (; arg; arg = next_node(arg)) args.push_back(arg);
    if (args.size() % 2) return fail(model, var, 258, "TIME TRANSITION of %s needs as many values as times");
    const size_t n = args.size() / 2;
    float previous = -FLOAT_MAX;
    for (size_t i = 0; i < n; i++) {
        if (args[i]->kind != NK_NUMBER)
            return fail(model, var, 259, "a time of the TIME TRANSITION of %s is no number");
        float t = number_of(args[i]);
        if (t < previous) return fail(model, var, 260, "the times of the TIME TRANSITION of %s decrease");
        tt.times.push_back(t);
        previous = t;
    }
    // The value items, read with a state: 0 at the start, 1 after a number,
    // 2 after a marker that starts a segment, 3 after "*" that ends one.
    int state = 0;
    for (size_t i = n; i < args.size(); i++) {
        const Eq_node *item = args[i];
        const Eq_node *following = i + 1 < args.size() ? args[i + 1] : nullptr;
        const bool marker = item->kind == NK_HOLD_MARK || item->kind == NK_OWN_MARK;
        uint8_t kind;
        float target = 0;
        if (marker && (state == 0 || state == 3)) {
            bool hold = item->kind == NK_HOLD_MARK;
            if (following && following->kind == NK_NUMBER) {
                kind = hold ? 4 : 1;
                target = number_of(following);
            } else {
                kind = hold ? 3 : 0;
            }
            state = 2;
        } else if (item->kind == NK_NUMBER && state != 3) {
            kind = 5;
            target = number_of(item);
            state = 1;
        } else if (item->kind == NK_OWN_MARK && state == 1) {
            kind = 0;
            target = tt.targets.back();
            tt.kinds.back() = 2;
            state = 3;
        } else {
            static const int messages[4] = {261, 262, 263, 264};
            return fail(model, var, messages[state], "a value of the TIME TRANSITION of %s is out of place");
        }
        tt.kinds.push_back(kind);
        tt.targets.push_back(target);
    }
    tt.n_points = (int)n;
    tt.seg_end = n ? tt.times[0] : FLOAT_MAX;
    tt.seg_target = n ? tt.targets[0] : 1.0f;
    tt.kind = 0;
    tt.seg_index = -1;
    return new TimeTransition(tt);
}

void _do_time_transition(TimeTransition *tt, Value_slot *top, float *dest, const int *counters) {
    // The constraint destination holds no value of the model: the value
    // below the top stands for it.
    const float own = dest && dest != &GV.game_time ? *dest : top[-1].f;
    apply(tt, top, own, counters);
}

void _check_time_transition(TimeTransition *tt, Value_slot *top, const int *counters) {
    apply(tt, top, top[-1].f, counters);
}
