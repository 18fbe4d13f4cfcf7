// Data exchange against plain file calls:
// - a 10,000-row x 100-column tab table converted to a dataset, against
//   reading the table's bytes and writing the dataset's bytes;
// - a run of 10,000 variables over 1,000 saved times exported as a tab
//   table, against reading the run file's bytes and writing the table's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/run_results.h"
#include "model/model.h"
#include "rundata/exchange/exchange.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "runtime/handle_ids.h"
#include "runtime/pools.h"
#include "runtime/threads.h"

namespace {

// Both table counts include the labels: one header row with 9,999 data rows, and one label column
// with 99 numeric ones.
constexpr uint32_t TABLE_ROWS = 10000, TABLE_COLS = 100;
constexpr uint32_t VARS = 10000, SAVES = 1000;

// The first call makes the folder and does the process set-up that the conversions and the model
// need, so both file builders call it before anything else. If no folder can be made, the files go
// straight into /tmp.
std::string bench_dir() {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/kes-bench-exchange-XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        setup_mutex();
        EV.quiet_level = 11;  // no per-record progress lines
    }
    return dir;
}

// Reads in 64 KB pieces until end of file or an error. A file that can't be opened gives an empty
// string.
std::string file_bytes(const std::string &path) {
    std::string out;
    int fd = open(path.c_str(), O_RDONLY);
    char buf[1 << 16];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
    if (fd >= 0) close(fd);
    return out;
}

// Reads one file whole and writes the given bytes to another.
void plain_read_write(const std::string &in, const std::string &out, const std::string &bytes) {
    // The size is handed to the benchmark library so that the compiler can't drop the read.
    benchmark::DoNotOptimize(file_bytes(in).size());
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd >= 0) {
        // A short write is reported as an error and not continued.
        if (write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size()) perror("write");
        close(fd);
    }
}

// Built once and remembered by its path; callers fetch it before their timed loop.
const std::string &table_file() {
    static std::string path;
    if (!path.empty()) return path;
    path = bench_dir() + "/table.tab";
    std::string text = "Time";
    for (uint32_t c = 1; c < TABLE_COLS; c++) text += "\t" + std::to_string(c);
    text += "\n";
    char buf[32];
    for (uint32_t r = 1; r < TABLE_ROWS; r++) {
        text += "s" + std::to_string(r);
        for (uint32_t c = 1; c < TABLE_COLS; c++) {
            // Row 3, column 2 holds 3 * 0.5 + 2 = 3.5.
            snprintf(buf, sizeof buf, "\t%g", (double)r * 0.5 + c);
            text += buf;
        }
        text += "\n";
    }
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    return path;
}

// Builds a model of plain variables in memory, fills its value array by hand for each saved time
// and writes the held saves as a run file. No simulation takes place. Like the table, it is built
// once.
const std::string &run_file() {
    static std::string path;
    if (!path.empty()) return path;
    path = bench_dir() + "/run.kdf";
    Block_slot st = _new_st("bench.kmf", 1);
    // Slot 0 carries the time, so variable v0 sits in slot 1 and v9999 in slot 10,000.
    const uint32_t slots = VARS + 1;
    for (uint32_t i = 0; i < VARS; i++) {
        char name[32];
        snprintf(name, sizeof name, "v%u", i);
        uint32_t s = _hinsert(st, name);
        symbol_at(st, s)->type = SYM_AUX;
        symbol_at(st, s)->value_off = i + 1;
    }
    _sort_sym(st);
    Model_header *hd = model_header(st);
    // The two counts must add up to slots: 1 + 10,000 = 10,001.
    hd->n_level_slots = 1;
    hd->n_other_slots = slots - 1;
    // Static because GV.saved_values and GV.prev_values still point into these arrays after the
    // function returns.
    static std::vector<float> values(slots, 0), prev(slots, NA);
    static std::vector<uint8_t> kinds(slots, 17);
    kinds[0] = 15;
    uint8_t *k = (uint8_t *)_handle_alloc(slots);
    memcpy(k, kinds.data(), slots);
    float *v = (float *)_handle_alloc(slots * 4);
    hd = model_header(st);
    hd->values = handle_id_put(v);
    hd->slot_kinds = handle_id_put(k);
    strcpy(st_extension(st)->header.stamp, "(bench) From bench.kmf");
    GV.model = st;
    GV.values = values.data();
    GV.saved_values = kinds.data();
    GV.prev_values = prev.data();
    for (uint32_t t = 0; t < SAVES; t++) {
        values[0] = (float)t;
        // Each variable changes at every save: slot 3 at time 2 holds 2 + 1.5 = 3.5.
        for (uint32_t i = 1; i < slots; i++) values[i] = (float)t + (float)i * 0.5f;
        hold_save(0);
    }
    // The saves held by the loop are reached through SS.save_head, so they are written before they
    // are freed.
    if (write_save(path.c_str(), SS.save_head, nullptr) < 0) fprintf(stderr, "run write failed\n");
    free_save_handles();
    GV.model = nullptr;
    GV.values = nullptr;
    return path;
}

void BM_tab_table_to_dataset(benchmark::State &state) {
    const std::string &in = table_file();
    std::string out = bench_dir() + "/table.kdf";
    for (auto _ : state)
        if (tab2kdf(0, in.c_str(), "", out.c_str(), nullptr) != 1) state.SkipWithError("conversion failed");
    // The rate counts the bytes of the input table, here and in the plain benchmark, so the two
    // can be compared directly.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file_bytes(in).size());
}
BENCHMARK(BM_tab_table_to_dataset)->Unit(benchmark::kMillisecond);

void BM_tab_table_plain(benchmark::State &state) {
    const std::string &in = table_file();
    std::string dataset = bench_dir() + "/table.kdf";
    // One untimed conversion supplies the dataset's bytes; the loop then writes them from memory
    // to a separate file.
    if (tab2kdf(0, in.c_str(), "", dataset.c_str(), nullptr) != 1) state.SkipWithError("conversion failed");
    std::string bytes = file_bytes(dataset);
    for (auto _ : state) plain_read_write(in, bench_dir() + "/plain.kdf", bytes);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file_bytes(in).size());
}
BENCHMARK(BM_tab_table_plain)->Unit(benchmark::kMillisecond);

void BM_run_to_tab(benchmark::State &state) {
    const std::string &run = run_file();
    std::string out = bench_dir() + "/run.tab";
    for (auto _ : state) {
        kdf2other(EXPORT_TAB, {run, out});
        // Closing is part of the measured time, and no run file stays open into the next
        // iteration.
        close_all_kdf(1);
    }
    // The run benchmarks count the exported table's bytes instead, read back after the loop has
    // ended.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file_bytes(out).size());
}
BENCHMARK(BM_run_to_tab)->Unit(benchmark::kMillisecond);

void BM_run_to_tab_plain(benchmark::State &state) {
    const std::string &run = run_file();
    std::string out = bench_dir() + "/run.tab";
    // Exported once outside the timing, so that the plain loop writes exactly the bytes the
    // exporter produced.
    kdf2other(EXPORT_TAB, {run, out});
    close_all_kdf(1);
    std::string bytes = file_bytes(out);
    for (auto _ : state) plain_read_write(run, bench_dir() + "/plain.tab", bytes);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
}
BENCHMARK(BM_run_to_tab_plain)->Unit(benchmark::kMillisecond);

}  // namespace
