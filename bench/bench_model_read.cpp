// Reading a model file of 20,000 symbols with _read_st (blocks, sorted
// index, validation pass, hash rebuilt) against reading the same bytes with
// a plain read loop through the file layer. The ratio of the two is the
// cost of turning bytes into a checked symbol table.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/plain_read.h"
#include "model/store/container.h"
#include "model/model.h"
#include "runtime/pools.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"

namespace {

constexpr int SYMBOLS = 20000;

uint32_t insert(Block_slot st, const std::string &name) {
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back(0);
    return _hinsert(st, buf.data());
}

void add_equation(Block_slot st, uint32_t sym, const std::vector<Eq_node> &nodes) {
    Block_slot eqs = st_block(model_header(st)->equations);
    uint32_t piece = _cblk_alloc_raw(eqs, (uint32_t)(sizeof(Eq_record) + sizeof(Eq_node) * nodes.size()), 1, 0);
    memcpy(eq_nodes((Eq_record *)(*eqs + piece)), nodes.data(), sizeof(Eq_node) * nodes.size());
    symbol_at(st, sym)->first_eq = piece;
}

// The model: constants and auxiliaries that add two earlier names, every
// fourth with a comment.
std::string make_model() {
    setup_mutex();
    Block_slot st = _new_st("bench.kmf", 1);
    std::vector<uint32_t> syms;
    for (int i = 0; i < SYMBOLS - 6; i++) {
        uint32_t s = insert(st, "variable number " + std::to_string(i));
        syms.push_back(s);
        Symbol_record *r = symbol_at(st, s);
        r->shape = SCALAR_SHAPE;
        if (i < 2 || i % 2 == 0) {
            r->type = SYM_CONSTANT;
            add_equation(
                st, s,
                {{SYM_CONSTANT, 2, 1}, {NK_NAME, 0, s}, {NK_NUMBER, 0, __builtin_bit_cast(uint32_t, (float)i)}});
        } else {
            r->type = SYM_AUX;
            add_equation(st, s,
                         {{SYM_AUX, 2, 1},
                          {NK_NAME, 0, s},
                          {35, 2, 1},
                          {NK_NAME, 0, syms[i - 1]},
                          {NK_NAME, 0, syms[i - 2]}});
        }
        if (i % 4 == 0) {
            std::string text = "Comment of variable " + std::to_string(i) + ", a line of ordinary length.";
            uint32_t c = _cblk_alloc_strcpy(st_block(model_header(st)->comments), text.c_str(), 0);
            symbol_at(st, s)->comment = c;
        }
    }
    char dir[] = "/tmp/kestro-bench-XXXXXX";
    std::string path = std::string(mkdtemp(dir)) + "/bench.kmf";
    int fd = _write_st(st, -1, path.c_str(), 1);
    if (fd >= 0) _v_close(fd);
    _free_st(st);
    return path;
}

// The model file, removed with its directory when the program ends.
struct Model_file {
    std::string path = make_model();
    ~Model_file() {
        unlink(path.c_str());
        rmdir(path.substr(0, path.rfind('/')).c_str());
    }
};

const std::string &model_path() {
    static const Model_file file;
    return file.path;
}

void BM_read_st(benchmark::State &state) {
    const std::string &path = model_path();
    for (auto _ : state) {
        Block_slot st = _read_st(path.c_str(), READ_ST_MODEL);
        if (!st) {
            state.SkipWithError("the model did not read");
            break;
        }
        benchmark::DoNotOptimize(st);
        _free_st(st);
    }
}
BENCHMARK(BM_read_st)->Unit(benchmark::kMillisecond);

void BM_plain_read_loop(benchmark::State &state) { plain_read_loop(state, model_path()); }
BENCHMARK(BM_plain_read_loop)->Unit(benchmark::kMillisecond);

}  // namespace
