// The generated models of bench_subscripted: 200 auxiliaries and 50 levels,
// every one over a range of N elements, the auxiliaries of six element-wise
// shapes over earlier variables (and, in the variant with sums, one in six
// a convex combination of an element and the mean of a whole variable,
// SUM(y[r!]) / N), from a fixed seed. Each equation is spelled twice from
// the same numbers: as model text for the engine and as C++ for the
// hand-written loop, which keeps each value in v[variable * N + element].
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "bench/mixed_model.h"

namespace subscripted {

constexpr int N_LEVEL = 50, N_AUX = 200, STEPS = 1000;
constexpr float DT = 0.0078125f;
// The six shapes of mixed_model.h, then the mean of a whole variable.
enum Kind { CONVEX, IF_THEN_ELSE, MIN_MAX, DAMPED_DIVISION, TWO_PRODUCTS, ABS_DIFFERENCE, MEAN };
static_assert((int)MEAN == (int)mixed::KINDS, "the shapes of mixed_model.h come first");

// Operands index the variables: below N_LEVEL a level, else an auxiliary.
struct Model {
    int n;  // elements of the range
    std::vector<int> kind, x, y, z, target;
    std::vector<float> c, d, relax, weight;
    Model(int elements, bool sums) : n(elements) {
        unsigned seed = 20261215;
        auto next = [&seed](unsigned m) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % m;
        };
        for (int i = 0; i < N_AUX; i++) {
            const unsigned before = (unsigned)(N_LEVEL + i);
            kind.push_back(sums && i % 6 == 5 ? (int)MEAN : (int)next(MEAN));
            x.push_back((int)next(before));
            y.push_back((int)next(before));
            z.push_back((int)next(before));
            const float cc = 0.05f + 0.001f * (float)next(400);
            c.push_back(cc);
            d.push_back(kind.back() == CONVEX || kind.back() == MEAN ? 1.0f - cc : 0.001f * (float)next(500));
        }
        for (int j = 0; j < N_LEVEL; j++) {
            target.push_back(N_LEVEL + (int)next(N_AUX));
            relax.push_back(0.01f + 0.001f * (float)next(90));
        }
        for (int e = 0; e < n; e++) weight.push_back(-1.0f + 0.001f * (float)next(2000));
    }
};

// A level's initial value: its weight times a factor of the level.
inline float initial_factor(int j) { return 0.5f + 0.01f * (float)j; }

using mixed::number;

// A variable's name in model text (with the range when element is empty),
// or its element in C++ (element the loop's counter).
inline std::string name(int index) { return index < N_LEVEL ? "L" + std::to_string(index) : "a" + std::to_string(index - N_LEVEL); }
inline std::string ref(int index, bool cpp) {
    if (cpp) return "v[" + std::to_string(index) + " * N + i]";
    return name(index) + "[r]";
}

// Auxiliary i's right side, as model text or as C++ (the MEAN shape's sum
// in the C++ variable s, worked out before the element loop).
inline std::string aux_expression(const Model &m, int i, bool cpp) {
    const std::string x = ref(m.x[i], cpp), c = number(m.c[i], cpp), d = number(m.d[i], cpp);
    if (m.kind[i] != MEAN) return mixed::shape_expression(m.kind[i], x, ref(m.y[i], cpp), ref(m.z[i], cpp), c, d, cpp);
    const std::string count = number((float)m.n, cpp);
    if (cpp) return c + " * " + x + " + " + d + " * (s / " + count + ")";
    return c + " * " + x + " + " + d + " * (SUM(" + name(m.y[i]) + "[r!]) / " + count + ")";
}

// Level j's rate, as model text or as C++ (the rates in r[j * N + i]).
inline std::string rate_expression(const Model &m, int j, bool cpp) {
    return "(" + ref(m.target[j], cpp) + " - " + ref(j, cpp) + ") * " + number(m.relax[j], cpp);
}

inline std::string entry(const std::string &eq) { return eq + "\n\t~\t\n\t~\t\n\t|\n\n"; }

// The model as model text, run for steps steps.
inline std::string model_text(const Model &m, int steps) {
    std::ostringstream t;
    t << "{UTF-8}\n" << entry("r : (e1-e" + std::to_string(m.n) + ")");
    std::string weights;
    for (int e = 0; e < m.n; e++) weights += (e ? ", " : "") + number(m.weight[e]);
    t << entry("weight[r] = " + weights);
    for (int j = 0; j < N_LEVEL; j++)
        t << entry(ref(j, false) + " = INTEG(" + rate_expression(m, j, false) + ", weight[r] * " +
                   number(initial_factor(j)) + ")");
    for (int i = 0; i < N_AUX; i++) t << entry(ref(N_LEVEL + i, false) + " = " + aux_expression(m, i, false));
    t << entry("INITIAL TIME = 0") << entry("FINAL TIME = " + number((float)steps * DT))
      << entry("TIME STEP = " + number(DT)) << entry("SAVEPER = FINAL TIME");
    return t.str();
}

}  // namespace subscripted
