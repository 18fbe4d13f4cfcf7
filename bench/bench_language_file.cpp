// Loading the language resource file: read, check every table, text and
// record, check each text's conversions, publish; then close again.
#include <benchmark/benchmark.h>

#include "runtime/settings.h"
#include "runtime/threads.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"

namespace {

void BM_LoadLanguageFile(benchmark::State &state) {
    setup_mutex();
    // Benchmarks run from the bench folder below the program folder.
    std::string path = program_dir() + "../" + res_default_file_name();
    for (auto _ : state) {
        if (!res_load_default_file(path)) {
            state.SkipWithError("the language file cannot be loaded");
            break;
        }
        vr_get_resource_file(1, nullptr);
    }
}
BENCHMARK(BM_LoadLanguageFile)->Unit(benchmark::kMillisecond);

}  // namespace
