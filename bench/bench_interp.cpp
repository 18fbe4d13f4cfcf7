// The interpreter against hand-written C++ on the same arithmetic: a
// generated model of 1,000 auxiliaries and 100 levels, stepped 10,000
// times with Euler integration. Each auxiliary is (v[a] - v[b]) * 0.5 + c over
// earlier values; each level's rate is aux[k] - 0.01 * level. The
// interpreted run goes through section lists of code blocks shaped as the
// generator writes them (destination, references, operators, constants,
// end), passed through the generator's peephole pass and laid out in their
// run form as the generator's section lists are; the hand-written run loops
// over float arrays. BM_Interpreter/1 runs the same lists as the native code
// a run makes of them (BM_Interpreter/0: through the interpreter).
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "engine/interp.h"
#include "engine/native_code.h"
#include "runtime/pools.h"

namespace {

constexpr int N_AUX = 1000, N_LEVEL = 100, STEPS = 10000;
constexpr float DT = 0.0078125f;

struct Model {
    std::vector<int> a, b, k;
    std::vector<float> c;
    Model() {
        unsigned seed = 12345;
        auto next = [&seed](unsigned n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % n;
        };
        for (int i = 0; i < N_AUX; i++) {
            int before = N_LEVEL + i;  // levels first, then earlier auxiliaries
            a.push_back((int)next((unsigned)before));
            b.push_back((int)next((unsigned)before));
            c.push_back(0.001f * (float)(next(1000)));
        }
        for (int j = 0; j < N_LEVEL; j++) k.push_back(N_LEVEL + (int)next(N_AUX));
    }
};
const Model M;

void init_values(std::vector<float> &v) {
    v.assign(N_LEVEL + N_AUX, 0.0f);
    for (int j = 0; j < N_LEVEL; j++) v[j] = 0.5f + 0.001f * (float)j;
}

void hand_written(std::vector<float> &v, std::vector<float> &r) {
    float *vals = v.data(), *rates = r.data();
    for (int step = 0; step < STEPS; step++) {
        for (int i = 0; i < N_AUX; i++) vals[N_LEVEL + i] = (vals[M.a[i]] - vals[M.b[i]]) * 0.5f + M.c[i];
        for (int j = 0; j < N_LEVEL; j++) rates[j] = vals[M.k[j]] - vals[j] * 0.01f;
        for (int j = 0; j < N_LEVEL; j++) vals[j] = vals[j] + DT * rates[j];
        benchmark::ClobberMemory();
    }
}

struct Interpreted {
    std::vector<std::vector<Code_word>> blocks;
    std::vector<Code_word *> aux_list, rate_list;
    Chunk_pool pool = nullptr;  // holds the lists' run forms
    ~Interpreted() { blk_clear(pool); }
    Interpreted(float *vals, float *rates) {
        auto push_var = [](std::vector<Code_word> &w, float *p) {
            w.push_back(OP_PUSH_VAR);
            w.push_back(code_addr_word(p));
        };
        auto push_const = [](std::vector<Code_word> &w, float f) {
            w.push_back(OP_PUSH_CONST);
            w.push_back(code_float_word(f));
        };
        blocks.reserve(N_AUX + N_LEVEL);
        for (int i = 0; i < N_AUX; i++) {
            std::vector<Code_word> w = {0, OP_DEST, code_addr_word(vals + N_LEVEL + i)};
            push_var(w, vals + M.a[i]);
            push_var(w, vals + M.b[i]);
            w.push_back(OP_SUB);
            push_const(w, 0.5f);
            w.push_back(OP_MUL);
            push_const(w, M.c[i]);
            w.push_back(OP_ADD);
            w.push_back(OP_END);
            blocks.push_back(w);
        }
        for (int j = 0; j < N_LEVEL; j++) {
            std::vector<Code_word> w = {0, OP_DEST, code_addr_word(rates + j)};
            push_var(w, vals + M.k[j]);
            push_var(w, vals + j);
            push_const(w, 0.01f);
            w.push_back(OP_MUL);
            w.push_back(OP_SUB);
            w.push_back(OP_END);
            blocks.push_back(w);
        }
        // Checked, then marked by the generator's own peephole pass, as
        // every generated block is, and the lists put in run form as the
        // generator puts its section lists.
        for (auto &b : blocks) {
            Code_check c = code_check_block(b.data(), (int)b.size());
            if (!c.ok) abort();
            code_fuse_block(b.data());
        }
        for (int i = 0; i < N_AUX; i++) aux_list.push_back(blocks[i].data());
        aux_list.push_back(nullptr);
        for (int j = 0; j < N_LEVEL; j++) rate_list.push_back(blocks[N_AUX + j].data());
        rate_list.push_back(nullptr);
        pool = _blk_start(0);
        code_pack_list(aux_list.data(), N_AUX, pool);
        code_pack_list(rate_list.data(), N_LEVEL, pool);
    }
};

void BM_HandWritten(benchmark::State &state) {
    std::vector<float> v, r(N_LEVEL);
    for (auto _ : state) {
        init_values(v);
        hand_written(v, r);
        benchmark::DoNotOptimize(v.data());
    }
    state.counters["level0"] = v[0];
}
BENCHMARK(BM_HandWritten)->Unit(benchmark::kMillisecond);

void BM_Interpreter(benchmark::State &state) {
    std::vector<float> v, r(N_LEVEL);
    init_values(v);
    Interpreted code(v.data(), r.data());
    GV.values = v.data();
    GV.rates = r.data();
    GV.section_code[3] = code.aux_list.data();
    GV.section_code[0] = code.rate_list.data();
    if (state.range(0)) native_compile_sections();
    for (auto _ : state) {
        init_values(v);
        float *vals = v.data(), *rates = r.data();
        for (int step = 0; step < STEPS; step++) {
            _comp_aux();
            _comp_rate();
            for (int j = 0; j < N_LEVEL; j++) vals[j] = vals[j] + DT * rates[j];
        }
        benchmark::DoNotOptimize(v.data());
    }
    state.counters["level0"] = v[0];
    // Same results as the hand-written arithmetic, bit for bit.
    std::vector<float> hv, hr(N_LEVEL);
    init_values(hv);
    hand_written(hv, hr);
    if (memcmp(hv.data(), v.data(), v.size() * sizeof(float)) != 0) state.SkipWithError("results differ");
    state.counters["native_equations"] = native_section_stats(3).native_equations;
    native_release_sections();
    GV.section_code[3] = GV.section_code[0] = nullptr;
    GV.values = GV.rates = nullptr;
}
BENCHMARK(BM_Interpreter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
