// A run of a 10,000-slot model over 1,000 saved times: held in memory save
// by save, written as a run data file, reopened through the table of open
// runs and every series read back; against writing and reading the same
// number of value bytes with plain file calls. The ratio of the two is the
// cost of the run file over the bare values.
#include "bench_scratch.h"
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/run_results.h"
#include "model/model.h"
#include "rundata/rundata.h"
#include "runtime/handle_ids.h"
#include "runtime/pools.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"

namespace {

constexpr uint32_t SLOTS = 10000;
constexpr uint32_t SAVES = 1000;

struct Bench_run {
    Block_slot st = nullptr;
    std::vector<float> values, prev;
    std::vector<uint8_t> kinds;
    std::string dir;
};

Bench_run &bench_run() {
    static Bench_run r;
    if (r.st) return r;
    setup_mutex();
    r.st = _new_st("bench.kmf", 1);
    Model_header *hd = model_header(r.st);
    hd->n_level_slots = 1;
    hd->n_other_slots = SLOTS - 1;
    r.kinds.assign(SLOTS, 17);
    r.kinds[0] = 15;
    r.values.assign(SLOTS, 0.0f);
    float *v = (float *)_handle_alloc(SLOTS * 4);
    uint8_t *k = (uint8_t *)_handle_alloc(SLOTS);
    memcpy(k, r.kinds.data(), SLOTS);
    hd = model_header(r.st);
    hd->values = handle_id_put(v);
    hd->slot_kinds = handle_id_put(k);
    strcpy(st_extension(r.st)->header.stamp, "(bench) From bench.kmf");
    r.dir = new_bench_dir();
    return r;
}

void point_engine_at(Bench_run &r) {
    GV.model = r.st;
    GV.values = r.values.data();
    GV.saved_values = r.kinds.data();
    r.prev.assign(SLOTS, NA);
    GV.prev_values = r.prev.data();
}

// The values of save time t: every slot changes at every save.
void fill(Bench_run &r, uint32_t t) {
    for (uint32_t i = 0; i < SLOTS; i++) r.values[i] = (float)t + (float)i * 0.5f;
}

void BM_run_file_write_and_reopen(benchmark::State &state) {
    Bench_run &r = bench_run();
    bool streamed = state.range(0) != 0;
    std::string file = r.dir + (streamed ? "/streamed.kdf" : "/held.kdf");
    std::vector<float> buf(SAVES);
    for (auto _ : state) {
        point_engine_at(r);
        EV.stream_results = streamed ? 1 : 0;
        if (streamed && write_save_start(file.c_str(), nullptr, 0) < 0) state.SkipWithError("start failed");
        for (uint32_t t = 0; t < SAVES; t++) {
            fill(r, t);
            hold_save(0);
        }
        if (write_save(file.c_str(), streamed ? nullptr : SS.save_head, nullptr) < 0) state.SkipWithError("write failed");
        free_save_handles();
        int h = kdf_open(file.c_str());
        if (h < 0) state.SkipWithError("open failed");
        double sum = 0;
        // Held runs read every series; a streamed run reads by rows, so a
        // sample of columns is read there.
        uint32_t step = streamed ? 100 : 1;
        for (uint32_t i = 0; i < SLOTS; i += step) {
            if (var_off_vals(h, i, buf.data(), (int)SAVES) != (int)SAVES) state.SkipWithError("short series");
            sum += buf[SAVES - 1];
        }
        benchmark::DoNotOptimize(sum);
        kdf_close(h);
    }
    EV.stream_results = 0;
    state.SetBytesProcessed((int64_t)state.iterations() * SLOTS * SAVES * 4);
}
BENCHMARK(BM_run_file_write_and_reopen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same value bytes written row by row and read back whole.
void BM_plain_write_and_read(benchmark::State &state) {
    Bench_run &r = bench_run();
    std::string file = r.dir + "/plain.bin";
    std::vector<float> row(SLOTS), all((size_t)SLOTS * SAVES);
    for (auto _ : state) {
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        for (uint32_t t = 0; t < SAVES; t++) {
            for (uint32_t i = 0; i < SLOTS; i++) row[i] = (float)t + (float)i * 0.5f;
            if (write(fd, row.data(), SLOTS * 4) != (ssize_t)(SLOTS * 4)) state.SkipWithError("write failed");
        }
        close(fd);
        fd = open(file.c_str(), O_RDONLY);
        size_t want = all.size() * 4, got = 0;
        while (got < want) {
            ssize_t n = read(fd, (char *)all.data() + got, want - got);
            if (n <= 0) break;
            got += (size_t)n;
        }
        close(fd);
        benchmark::DoNotOptimize(all.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * SLOTS * SAVES * 4);
}
BENCHMARK(BM_plain_write_and_read)->Unit(benchmark::kMillisecond);

}  // namespace
