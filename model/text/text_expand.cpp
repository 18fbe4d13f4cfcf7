// The stock-and-flow functions that modellers write as calls and that the
// reader writes out as levels of their own: SMOOTH, SMOOTHI, SMOOTH3,
// SMOOTH3I, DELAY1, DELAY1I, DELAY3, DELAY3I, TREND and FORECAST. Each call
// becomes one or more INTEG levels over the subscripts of the equation's
// left side, named "#variable:call#" (a chain's stages "#variable:call#k#",
// kept in double quotes), internal names that variable lists leave out; the call itself becomes a
// reference to what the levels give. The equation keeps its text as
// written, so the model text writer writes the call again.
#include <string.h>

#include "model/store/function_table.h"
#include "model/store/store.h"
#include "model/text/text_reader_internal.h"
#include "runtime/utf8.h"

namespace {



enum Family : uint8_t { SMOOTH_F, DELAY_F, TREND_F, FORECAST_F };

struct Expansion {
    const char *name;
    Family family;
    uint8_t stages;   // levels in the chain
    uint8_t n_args;   // the last one is the initial value when initial is set
    bool initial;
};

const Expansion expansions[] = {
    {"SMOOTH", SMOOTH_F, 1, 2, false},  {"SMOOTHI", SMOOTH_F, 1, 3, true},
    {"SMOOTH3", SMOOTH_F, 3, 2, false}, {"SMOOTH3I", SMOOTH_F, 3, 3, true},
    {"DELAY1", DELAY_F, 1, 2, false},   {"DELAY1I", DELAY_F, 1, 3, true},
    {"DELAY3", DELAY_F, 3, 2, false},   {"DELAY3I", DELAY_F, 3, 3, true},
    {"TREND", TREND_F, 1, 3, false},    {"FORECAST", FORECAST_F, 1, 3, false},
};

// Builds trees in the nodes of the equation being read.
struct Builder {
    Reader_context &cx;
    Parsed_equation &eq;
    int lhs;  // the left side's reference

    int node(uint16_t kind, uint32_t value = 0) { return ast_node(eq.nodes, kind, value); }
    int binary(uint16_t kind, int left, int right) { return ast_binary(eq.nodes, kind, left, right); }
    int paren(int inner) {
        int n = node(NK_PAREN);
        eq.nodes[(size_t)n].child = inner;
        return n;
    }
    int number(float f) { return node(NK_NUMBER, __builtin_bit_cast(uint32_t, f)); }
    int copy(int n) { return ast_copy(eq.nodes, n); }
    // A reference to sym with the left side's subscripts.
    int ref(uint32_t sym) { return ast_ref_like(eq.nodes, lhs, sym); }
    int call(const char *function, const std::vector<int> &args, size_t pos) {
        const Builtin_function *f = builtin_function_by_name(function);
        uint32_t s = f ? builtin_function_symbol(cx.st, f) : 0;
        if (!s) text_fail(pos, std::string("the name ") + function + " is already taken by a variable");
        int head = args[0];
        for (size_t k = 1; k < args.size(); k++) head = binary(NK_COMMA, head, args[k]);
        int n = node(f->type, s);
        eq.nodes[(size_t)n].next = head;
        return n;
    }
    // sym = INTEG(rate, initial) over the left side's subscripts.
    void level(uint32_t sym, int rate, int initial) {
        int root = node(NK_LEVEL);
        eq.nodes[(size_t)root].child = ref(sym);
        eq.nodes[(size_t)root].next = binary(NK_INTEG, rate, initial);
        eq.generated.push_back({sym, root});
    }
};

uint32_t hidden_symbol(Reader_context &cx, Parsed_equation &eq, const std::string &name, size_t pos, bool *made) {
    uint32_t s = text_hidden_symbol(cx, name, pos);
    for (const auto &g : eq.generated)
        if (g.first == s) {
            *made = false;  // the same call twice in one equation: one set of levels
            return s;
        }
    *made = true;
    return s;
}

// The chain of stages: each level moves toward the one before it over
// t / stages. SMOOTH: S' = (in - S) / t_k, S(0) = init; the output is the
// last S. DELAY: L' = in - L / t_k with in the outflow L / t_k of the stage
// before, L(0) = init * t_k; the output is the last outflow.
int expand_chain(Builder &b, Family family, int stages, int input, int time, int init, const std::string &base, size_t pos) {
    int in = input, out = -1;
    for (int k = 1; k <= stages; k++) {
        std::string name = "#" + base + "#" + (stages > 1 ? std::to_string(k) + "#" : "");
        bool made = false;
        uint32_t s = hidden_symbol(b.cx, b.eq, name, pos, &made);
        auto t_k = [&] {
            int t = b.paren(b.copy(time));
            return stages > 1 ? b.paren(b.binary(NK_DIV, t, b.number((float)stages))) : t;
        };
        if (family == SMOOTH_F) {
            if (made)
                b.level(s, b.binary(NK_DIV, b.paren(b.binary(NK_SUB, b.copy(in), b.ref(s))), t_k()), b.copy(init));
            out = b.ref(s);
        } else {
            if (made) {
                int outflow = b.binary(NK_DIV, b.ref(s), t_k());
                b.level(s, b.binary(NK_SUB, b.copy(in), outflow), b.binary(NK_MUL, b.paren(b.copy(init)), t_k()));
            }
            out = b.paren(b.binary(NK_DIV, b.ref(s), t_k()));
        }
        in = out;
    }
    return out;
}

// TREND(x, t, i) = (x - A) / (t |A|), 0 when that divisor is 0, with A a
// SMOOTHI of x over t starting at x / (1 + i t).
int trend(Builder &b, int x, int t, int i, const std::string &base, size_t pos) {
    int start =
        b.binary(NK_DIV, b.paren(b.copy(x)),
                 b.paren(b.binary(NK_ADD, b.number(1), b.binary(NK_MUL, b.paren(b.copy(i)), b.paren(b.copy(t))))));
    int a = expand_chain(b, SMOOTH_F, 1, x, t, start, base, pos);
    int divisor = b.binary(NK_MUL, b.paren(b.copy(t)), b.call("ABS", {a}, pos));
    int zero = b.binary(NK_EQ, divisor, b.number(0));
    int ratio = b.binary(NK_DIV, b.paren(b.binary(NK_SUB, b.copy(x), b.copy(a))), b.paren(b.copy(divisor)));
    return b.call("IF THEN ELSE", {zero, b.number(0), ratio}, pos);
}

}  // namespace

std::string text_call_owner(Reader_context &cx, uint32_t sym) {
    std::string name = symbol_name(cx.st, sym);
    if (name.size() < 2 || name.front() != '"' || name.back() != '"') return name;
    std::string plain;
    for (size_t k = 1; k + 1 < name.size(); k++) {
        if (name[k] == '\\' && k + 2 < name.size()) k++;
        plain += name[k];
    }
    return plain;
}

uint32_t text_hidden_symbol(Reader_context &cx, const std::string &name, size_t pos) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return reader_symbol(cx, quoted, pos);
}

bool text_expansion_name(const std::string &name, int *low, int *high) {
    for (const Expansion &x : expansions)
        if (str_nc_cmp(x.name, name.c_str()) == 0) {
            *low = *high = x.n_args;
            return true;
        }
    return false;
}

int text_expand_call(Reader_context &cx, Parsed_equation &eq, int lhs, const std::string &function,
                     const std::vector<int> &args, const char *text, size_t text_size, size_t pos) {
    const Expansion *x = nullptr;
    for (const Expansion &e : expansions)
        if (str_nc_cmp(e.name, function.c_str()) == 0) x = &e;
    if (!x || (int)args.size() != x->n_args) text_fail(pos, function + " takes other arguments");
    if (lhs < 0) text_fail(pos, function + " needs an equation with a left side");
    Builder b{cx, eq, lhs};
    const Ast_node &l = eq.nodes[(size_t)lhs];
    std::string base = text_call_owner(cx, l.value) + ":" + std::string(text, text_size);
    switch (x->family) {
    case SMOOTH_F:
    case DELAY_F:
        return expand_chain(b, x->family, x->stages, args[0], args[1], x->initial ? args[2] : args[0], base, pos);
    case TREND_F:
        return trend(b, args[0], args[1], args[2], base, pos);
    case FORECAST_F: {
        // x (1 + TREND(x, t, 0) h)
        int tr = trend(b, args[0], args[1], b.number(0), base, pos);
        int grow = b.binary(NK_ADD, b.number(1), b.binary(NK_MUL, tr, b.paren(b.copy(args[2]))));
        return b.paren(b.binary(NK_MUL, b.paren(b.copy(args[0])), b.paren(grow)));
    }
    }
    return -1;
}
