// Word-block growth with many small pieces, compact-block string churn and
// scratch allocation with periodic clears.
#include <benchmark/benchmark.h>
#include <string.h>

#include <random>
#include <vector>

#include "runtime/blocks.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/threads.h"

namespace {

struct Setup {
    Setup() { setup_mutex(); }
} setup_once;

// Many small pieces in one block that grows by its step; every piece is
// written through the reloaded address.
void BM_WordBlockSmallPieces(benchmark::State &state) {
    const int pieces = (int)state.range(0);
    const int32_t step_bytes = (int32_t)state.range(1);
    for (auto _ : state) {
        Block_slot slot = _hblk_start_raw(0, step_bytes, 0);
        for (int i = 0; i < pieces; i++) {
            uint32_t w = _hblk_alloc_raw(slot, 8, 0);
            (*slot)[w] = (uint32_t)i;
        }
        benchmark::DoNotOptimize(*slot);
        _hblk_clear(slot);
    }
    state.SetItemsProcessed(state.iterations() * pieces);
}
BENCHMARK(BM_WordBlockSmallPieces)
    ->Args({1 << 16, 0})
    ->Args({1 << 20, 0})
    ->Args({1 << 20, 64000})
    ->Unit(benchmark::kMillisecond);

// Paged block of 16-word records, as the symbol table uses it.
void BM_PagedWordBlockRecords(benchmark::State &state) {
    const int records = (int)state.range(0);
    for (auto _ : state) {
        Block_slot slot = _hblk_start_raw(0, 0, 1);
        for (int i = 0; i < records; i++) benchmark::DoNotOptimize(_hblk_alloc_raw(slot, 64, 1));
        _hblk_clear(slot);
    }
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_PagedWordBlockRecords)->Arg(1 << 18)->Unit(benchmark::kMillisecond);

// Strings of mixed length allocated and freed at random in a compact block.
void BM_CompactStringChurn(benchmark::State &state) {
    const int live_target = (int)state.range(0);
    std::mt19937 rng(5);
    std::vector<char> text(200, 'k');
    text.back() = 0;
    for (auto _ : state) {
        Block_slot slot = _cblk_start_raw(0, 0, 0);
        std::vector<uint32_t> live;
        for (int op = 0; op < 20000; op++) {
            if ((int)live.size() >= live_target || (!live.empty() && rng() % 2)) {
                size_t k = rng() % live.size();
                _cblk_free(slot, live[k]);
                live[k] = live.back();
                live.pop_back();
            } else {
                live.push_back(_cblk_alloc_strcpy(slot, &text[text.size() - 2 - rng() % 150], 0));
            }
        }
        _cblk_clear(slot);
    }
    state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_CompactStringChurn)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

// Scratch pieces of 8 to 64 bytes, cleared every batch as the idle loop would.
void BM_ScratchSmallPieces(benchmark::State &state) {
    const int batch = (int)state.range(0);
    for (auto _ : state) {
        for (int i = 0; i < batch; i++) benchmark::DoNotOptimize(_scr_alloc(8 + (uint32_t)(i % 8) * 8));
        _scr_clear();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_ScratchSmallPieces)->Arg(100)->Arg(10000);

}  // namespace
