// The yardstick of the reading benchmarks: the bytes of a file read with a
// plain read loop through the file layer.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <string>
#include <vector>

#include "runtime/vfile.h"

inline void plain_read_loop(benchmark::State &state, const std::string &path) {
    std::vector<char> buffer(65536);
    size_t total = 0;
    for (auto _ : state) {
        int fd = _v_open(path.c_str(), O_RDONLY);
        total = 0;
        for (int n; (n = _v_read(fd, buffer.data(), (int)buffer.size())) > 0;) total += (size_t)n;
        _v_close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.counters["bytes"] = (double)total;
}
