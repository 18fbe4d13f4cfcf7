// The generated model of bench_mixed: 20,000 auxiliaries of six shapes over
// earlier variables and 1,000 levels relaxing toward them, from a fixed
// seed. Each equation is spelled twice from the same numbers: as model text
// for the engine and as a C++ statement for the hand-written loop.
//
// Shapes, over earlier variables x, y, z and constants c, d:
//   convex combination       c * x + d * y            (d = 1 - c)
//   IF THEN ELSE             IF THEN ELSE(x > y, (x - y) * c, y * d)
//   MIN and MAX              MIN(x, MAX(y, c))
//   a damped division        x / (1 + y * y)
//   two products             (x - y) * c + z * d
//   ABS                      ABS(x - y) * c
// A level's rate is (its target auxiliary - the level) * c. Every shape
// keeps its value within the range of its operands, so nothing overflows.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace mixed {

constexpr int N_LEVEL = 1000, N_AUX = 20000, STEPS = 1000;
constexpr float DT = 0.0078125f;
enum Kind { CONVEX, IF_THEN_ELSE, MIN_MAX, DAMPED_DIVISION, TWO_PRODUCTS, ABS_DIFFERENCE, KINDS };

// Operands index the variables: below N_LEVEL a level, else an auxiliary.
struct Model {
    std::vector<int> kind, x, y, z, target;
    std::vector<float> c, d, relax;
    Model() {
        unsigned seed = 20261214;
        auto next = [&seed](unsigned n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % n;
        };
        for (int i = 0; i < N_AUX; i++) {
            const unsigned before = (unsigned)(N_LEVEL + i);
            kind.push_back((int)next(KINDS));
            x.push_back((int)next(before));
            y.push_back((int)next(before));
            z.push_back((int)next(before));
            const float cc = 0.05f + 0.001f * (float)next(400);
            c.push_back(cc);
            d.push_back(kind.back() == CONVEX ? 1.0f - cc : 0.001f * (float)next(500));
        }
        for (int j = 0; j < N_LEVEL; j++) {
            target.push_back(N_LEVEL + (int)next(N_AUX));
            relax.push_back(0.01f + 0.001f * (float)next(90));
        }
    }
};

inline float initial_level(int j) { return -1.0f + 0.002f * (float)j; }

// A constant with the digits that give back the same float; as C++, a
// float literal.
inline std::string number(float f, bool cpp = false) {
    std::ostringstream s;
    s.precision(9);
    s << f;
    std::string t = s.str();
    if (cpp && t.find_first_of(".e") == std::string::npos) t += ".0";
    return cpp ? t + "f" : t;
}

// A variable's name in model text, or its element of v in C++.
inline std::string name(int index, bool cpp) {
    if (cpp) return "v[" + std::to_string(index) + "]";
    return index < N_LEVEL ? "L" + std::to_string(index) : "a" + std::to_string(index - N_LEVEL);
}

// One of the six shapes (kind below KINDS) over operands x, y, z and
// constants c, d already spelled, as model text (cpp false) or as C++.
inline std::string shape_expression(int kind, const std::string &x, const std::string &y, const std::string &z,
                                    const std::string &c, const std::string &d, bool cpp) {
    const std::string one = cpp ? "1.0f" : "1";
    switch (kind) {
    case CONVEX: return c + " * " + x + " + " + d + " * " + y;
    case IF_THEN_ELSE:
        if (cpp) return "(" + x + " > " + y + " ? (" + x + " - " + y + ") * " + c + " : " + y + " * " + d + ")";
        return "IF THEN ELSE(" + x + " > " + y + ", (" + x + " - " + y + ") * " + c + ", " + y + " * " + d + ")";
    case MIN_MAX:
        if (cpp) return "min_of(" + x + ", max_of(" + y + ", " + c + "))";
        return "MIN(" + x + ", MAX(" + y + ", " + c + "))";
    case DAMPED_DIVISION: return x + " / (" + one + " + " + y + " * " + y + ")";
    case TWO_PRODUCTS: return "(" + x + " - " + y + ") * " + c + " + " + z + " * " + d;
    default:
        if (cpp) return "__builtin_fabsf(" + x + " - " + y + ") * " + c;
        return "ABS(" + x + " - " + y + ") * " + c;
    }
}

// Auxiliary i: its right side as model text (cpp false) or as C++.
inline std::string aux_expression(const Model &m, int i, bool cpp) {
    return shape_expression(m.kind[i], name(m.x[i], cpp), name(m.y[i], cpp), name(m.z[i], cpp), number(m.c[i], cpp),
                            number(m.d[i], cpp), cpp);
}

// Level j's rate: as model text or as C++ (the rates in r).
inline std::string rate_expression(const Model &m, int j, bool cpp) {
    return "(" + name(m.target[j], cpp) + " - " + name(j, cpp) + ") * " + number(m.relax[j], cpp);
}

// The model as model text, run for steps steps.
inline std::string model_text(const Model &m, int steps) {
    std::ostringstream t;
    t << "{UTF-8}\n";
    auto entry = [&t](const std::string &eq) { t << eq << "\n\t~\t\n\t~\t\n\t|\n\n"; };
    for (int j = 0; j < N_LEVEL; j++)
        entry(name(j, false) + " = INTEG(" + rate_expression(m, j, false) + ", " + number(initial_level(j)) + ")");
    for (int i = 0; i < N_AUX; i++) entry(name(N_LEVEL + i, false) + " = " + aux_expression(m, i, false));
    entry("INITIAL TIME = 0");
    entry("FINAL TIME = " + number((float)steps * DT));
    entry("TIME STEP = " + number(DT));
    entry("SAVEPER = FINAL TIME");
    return t.str();
}

}  // namespace mixed
