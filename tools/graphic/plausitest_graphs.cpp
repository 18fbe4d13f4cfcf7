// The reality check's graphs. See plausitest_graphs.h.
#include "tools/graphic/plausitest_graphs.h"

#include "shell/runs_list.h"
#include "tools/graphic/custom_show.h"

// Turns each reality check graph into a custom graph definition with two supplied lines and shows
// it. Times and x bounds are first mapped into the model's time base, while the values pass
// unchanged. The definition's variables and the series are matched by position, left then right,
// so both lists must keep that order.
void ptest_graph_definition(Block_slot st, const Ptest_graph &g, uint32_t time_base, Custom_def *def,
                            std::vector<SuppliedSeries> *series) {
    float offset = 0, rate = 1;
    if (time_base && st_valid_symbol(st, time_base) && symbol_at(st, time_base)->type == SYM_TIME_BASE) {
        // The symbol holds the bits of a float, so they are reinterpreted, not converted.
        offset = __builtin_bit_cast(float, symbol_at(st, time_base)->value_a);
        rate = __builtin_bit_cast(float, symbol_at(st, time_base)->value_b);
    }
    auto mapped = [&](std::vector<float> times) {
        // With rate 12 and offset 100, time 2 becomes 124; without a valid base, rate 1 and offset
        // 0 leave it at 2.
        for (float &t : times) t = rate * t + offset;
        return times;
    };
    *def = Custom_def();
    def->kind = CUSTOM_GRAPH;
    def->name = def->title = g.title;
    def->x_min = rate * g.x_min + offset;
    def->x_max = rate * g.x_max + offset;
    // Both lines share the first scale, with no bounds of their own.
    Custom_graph_var left, right;
    left.name = g.title;
    left.label = g.left_label;
    right.name = g.title;
    right.label = g.right_label;
    left.run_pos = right.run_pos = RUN_POS_LIVE;
    def->vars = {left, right};
    *series = {SuppliedSeries{mapped(g.left_times), g.left_values}, SuppliedSeries{mapped(g.right_times), g.right_values}};
}

int show_ptest_graphs(Block_slot st, const std::vector<Ptest_graph> &graphs) {
    const Model_runs *runs = find_model_runs(st);
    const uint32_t time_base = runs ? runs->time_base : 0;
    int shown = 0;
    for (const Ptest_graph &g : graphs) {
        Custom_def def;
        std::vector<SuppliedSeries> series;
        ptest_graph_definition(st, g, time_base, &def, &series);
        // A graph that cannot be made is left out of the count and the rest are still tried.
        if (create_user_graph(st, def, series)) shown++;
    }
    return shown;
}
