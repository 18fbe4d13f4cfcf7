// The Table tool over a run of 100 variables saved at 10,000 times: the
// whole table built from the run file (times chosen, each series read and
// aligned, the cells made), and its tab text; and a text window's lines
// taking 100,000 appended lines.
#include <benchmark/benchmark.h>

#include "bench/bench_engine.h"
#include "tools/text/text_lines.h"
#include "tools/text/text_tools.h"

namespace {

constexpr int VARIABLES = 100, TIMES = 10000;

std::string model_text() {
    std::string t = "{UTF-8}\n";
    for (int i = 0; i < VARIABLES; i++)
        t += "v" + std::to_string(i) + " = Time * " + std::to_string(i + 1) + " + 0.5\n\t~\t\n\t~\t\n\t|\n\n";
    t += "INITIAL TIME = 0\n\t~\t\n\t~\t\n\t|\n\nFINAL TIME = " + std::to_string(TIMES - 1) +
         "\n\t~\t\n\t~\t\n\t|\n\nTIME STEP = 1\n\t~\t\n\t~\t\n\t|\n\nSAVEPER = TIME STEP\n\t~\t\n\t~\t\n\t|\n\n";
    return t;
}

struct Table_run {
    bench_engine::Loaded m;
    int handle = -1;
    Table_run() {
        m = bench_engine::load(model_text());
        if (bench_engine::run_once(m, "table")) handle = kdf_open((m.dir + "/table.kdf").c_str());
    }
    // What the table is asked for: every variable of the run.
    Tool_input input() const {
        Tool_input in;
        in.model = m.st;
        in.variable = "v0";
        in.runs = {handle};
        in.run_names = {"table"};
        return in;
    }
};

Table_run &table_run() {
    static Table_run run;
    return run;
}

void BM_TableOpen(benchmark::State &state) {
    if (table_run().handle < 0) {
        state.SkipWithError("no run");
        return;
    }
    Tool_input in = table_run().input();
    Table_options o;
    o.selection = 3;  // every variable of the model
    size_t cells = 0;
    for (auto _ : state) {
        Sheet sheet;
        if (!table_sheet(in, o, &sheet)) state.SkipWithError("no table");
        cells = 0;
        for (const Sheet_row &r : sheet.rows) cells += (size_t)r.cell_count();
        benchmark::DoNotOptimize(sheet.rows.data());
    }
    state.counters["cells"] = (double)cells;
}
BENCHMARK(BM_TableOpen)->Unit(benchmark::kMillisecond);

void BM_TableTabText(benchmark::State &state) {
    Tool_input in = table_run().input();
    Table_options o;
    o.selection = 3;
    Sheet sheet;
    if (table_run().handle < 0 || !table_sheet(in, o, &sheet)) {
        state.SkipWithError("no table");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(sheet_tab_text(sheet, false).size());
}
BENCHMARK(BM_TableTabText)->Unit(benchmark::kMillisecond);

void BM_TextLines100000(benchmark::State &state) {
    char line[64];
    for (auto _ : state) {
        Shown_lines lines;
        for (int i = 0; i < 100000; i++) {
            snprintf(line, sizeof line, "line %d\tvalue %d", i, 2 * i);
            lines.append(line);
        }
        benchmark::DoNotOptimize(lines.count());
    }
}
BENCHMARK(BM_TextLines100000)->Unit(benchmark::kMillisecond);

}  // namespace
