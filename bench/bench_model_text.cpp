// Converting model text of 20,000 equations to a model file as kmt2kmf
// does (read the text into a symbol table, write the model file) and
// reading the text alone, against reading the same bytes with a plain read
// loop through the file layer. The ratio of the two is the cost of turning
// model text into a model.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/plain_read.h"
#include "model/store/container.h"
#include "model/model.h"
#include "model/text/model_text_reader.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"

namespace {

constexpr int EQUATIONS = 20000;

// Entries of the kinds modellers write: constants with ranges, auxiliaries
// over earlier names, levels, smoothed values, subscripted equations and
// lookups, with units and comments.
std::string make_text() {
    std::string t = "{UTF-8}\n";
    t += "region : north, south, east, west\n\t~\t\n\t~\t\n\t|\n\n";
    t += "effect(\n\t[(0,0)-(2,1)],(0,1),(0.5,0.95),(1,0.75),(1.5,0.4),(2,0.1))\n\t~\tDmnl\n\t~\t\n\t|\n\n";
    int written = 2;
    for (int i = 0; written < EQUATIONS - 4; i++, written++) {
        std::string v = "variable number " + std::to_string(i);
        std::string a = "variable number " + std::to_string(i > 1 ? i - 1 : 0);
        std::string b = "variable number " + std::to_string(i > 2 ? i - 2 : 0);
        std::string eq;
        switch (i % 6) {
        case 0: eq = v + " = " + std::to_string(i % 97) + ".5"; break;
        case 1: eq = v + " = " + a + " * 0.98 + " + b + " / (1 + Time)"; break;
        case 2: eq = v + " = INTEG(" + a + " - " + v + " / 12, 100)"; break;
        case 3: eq = v + " = SMOOTH(" + a + ", 4) + effect(" + b + " / 1000)"; break;
        case 4: eq = v + "[region] = 1, 2, 3, 4"; break;
        default: eq = v + " = IF THEN ELSE(" + a + " > 10, MAX(" + b + ", 0), -" + a + ")"; break;
        }
        t += eq + "\n\t~\twidgets/Year [0,?]\n\t~\tComment of variable " + std::to_string(i) +
             ", a line of ordinary length.\n\t|\n\n";
    }
    t += "INITIAL TIME = 0\n\t~\tYear\n\t~\t\n\t|\n\nFINAL TIME = 100\n\t~\tYear\n\t~\t\n\t|\n\n";
    t += "TIME STEP = 0.25\n\t~\tYear\n\t~\t\n\t|\n\nSAVEPER = 1\n\t~\tYear\n\t~\t\n\t|\n\n";
    return t;
}

struct Text_file {
    std::string dir, path, out;
    size_t bytes = 0;
    Text_file() {
        setup_mutex();
        char d[] = "/tmp/kestro-bench-XXXXXX";
        dir = mkdtemp(d);
        path = dir + "/bench.kmt";
        out = dir + "/bench.kmf";
        std::string text = make_text();
        bytes = text.size();
        FILE *f = fopen(path.c_str(), "wb");
        if (f) {
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
    }
    ~Text_file() {
        unlink(path.c_str());
        unlink(out.c_str());
        rmdir(dir.c_str());
    }
};

const Text_file &text_file() {
    static const Text_file file;
    return file;
}

// state.range(0): 1 writes the model file as well (the whole conversion).
void BM_text_to_model(benchmark::State &state) {
    const Text_file &f = text_file();
    for (auto _ : state) {
        Model_text_error error;
        Block_slot st = read_model_text_file(f.path.c_str(), &error);
        if (!st) {
            state.SkipWithError(error.message);
            break;
        }
        if (state.range(0)) {
            int fd = _write_st(st, -1, f.out.c_str(), 4);
            if (fd >= 0) _v_close(fd);
        }
        _free_st(st);
    }
    state.counters["bytes"] = (double)f.bytes;
}
BENCHMARK(BM_text_to_model)->ArgName("write")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_plain_read_loop(benchmark::State &state) { plain_read_loop(state, text_file().path); }
BENCHMARK(BM_plain_read_loop)->Unit(benchmark::kMillisecond);

}  // namespace
