// Building a graph's lines and scales from the variables and runs chosen,
// and its drawing size.
#include <strings.h>

#include "tools/graphic/graph.h"

namespace {

// Empty units match nothing, not even other empty units, so variables without units are not
// grouped together.
bool same_units(const std::string &a, const std::string &b) {
    return !a.empty() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

// Groups variables by units, keeping the groups in order of first appearance: units m, K, M come
// out as m, M, K. With either scale flag the order stays as chosen, since units then don't decide
// the scales.
void order_graph_variables(std::vector<Graph_variable> *vars, int var_flags) {
    if (var_flags & (GRAPH_SCALE_EACH | GRAPH_SCALE_ONE)) return;
    std::vector<Graph_variable> out;
    for (Graph_variable &v : *vars) {
        size_t at = out.size();
        for (size_t k = out.size(); k-- > 0;)
            if (same_units(out[k].units, v.units)) {
                at = k + 1;
                break;
            }
        out.insert(out.begin() + (long)at, std::move(v));
    }
    *vars = std::move(out);
}

void build_graph_lines(Graph_part *g, const std::vector<Graph_variable> &vars, int var_flags,
                       const std::vector<int> &runs, const std::vector<std::string> &run_names) {
    g->lines.clear();
    g->scales.clear();
    const Graph_variable *prev = nullptr;
    for (const Graph_variable &v : vars) {
        bool new_scale = !prev;
        // Units are compared with the variable just before only, so equal units share a scale only
        // when order_graph_variables has made them neighbours. The first variable opens a scale
        // whatever the flags, so scales.back() below exists.
        if (prev && !(var_flags & GRAPH_SCALE_ONE))
            new_scale = (var_flags & GRAPH_SCALE_EACH) || !same_units(v.units, prev->units);
        if (new_scale) {
            Graph_scale s;
            s.units = v.units;
            g->scales.push_back(s);
        }
        for (const std::string &e : v.elements)
            for (size_t r = 0; r < runs.size(); r++) {
                Graph_line l;
                l.var = e;
                l.run = runs[r];
                l.title = e + " : " + (r < run_names.size() ? run_names[r] : std::string());
                g->lines.push_back(l);
                // Scales hold no line indices: lines belong to them by these counts, in order, so
                // lines and scales must be built together.
                g->scales.back().n_lines++;
            }
        prev = &v;
    }
}

void set_graph_size(int code, double width, double height, bool centimetres, int dpi_x, int dpi_y, int *w, int *h) {
    double cw = 15.24, ch = 10.16;
    switch (code) {
    case 0:
        if (centimetres) {
            width /= 2.54;
            height /= 2.54;
        }
        // Here the size is in inches. Unless both sides exceed 0.4, the default of 15.24 x 10.16
        // cm (6 x 4 inches) stands, as it does for codes not listed.
        if (width > 0.4 && height > 0.4) {
            cw = width * 2.54;
            ch = height * 2.54;
        }
        break;
    case 1: cw = 10.16, ch = 7.62; break;
    case 3: cw = 20.32, ch = 15.24; break;
    case 4: cw = 76.2, ch = 76.2; break;
    default: break;
    }
    *w = (int)(cw * (dpi_x > 0 ? dpi_x : 96) / 2.54);
    *h = (int)(ch * (dpi_y > 0 ? dpi_y : 96) / 2.54);
}
