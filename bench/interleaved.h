// Bodies timed in turn, round after round: the load of a shared machine
// changes from moment to moment, and bodies timed in the same rounds meet
// the same loads, so their best times can be set against each other.
#pragma once

#include <array>
#include <chrono>
#include <functional>

namespace bench_engine {

// The best of each body's own figures (each run returns its cost in ms),
// run in turn round after round for at least seconds (and at least three
// rounds).
template <size_t N>
std::array<double, N> interleaved_best_of(double seconds, const std::array<std::function<double()>, N> &bodies) {
    std::array<double, N> best{};
    const auto began = std::chrono::steady_clock::now();
    for (int round = 0;; round++) {
        for (size_t k = 0; k < N; k++) {
            const double ms = bodies[k]();
            if (round == 0 || ms < best[k]) best[k] = ms;
        }
        const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (round >= 2 && spent >= seconds) return best;
    }
}

// The best time, in ms, of each of the bodies, run in turn round after
// round for at least seconds (and at least three rounds).
template <size_t N>
std::array<double, N> interleaved_best(double seconds, const std::array<std::function<void()>, N> &bodies) {
    std::array<std::function<double()>, N> timed;
    for (size_t k = 0; k < N; k++)
        timed[k] = [&body = bodies[k]] {
            const auto t0 = std::chrono::steady_clock::now();
            body();
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        };
    return interleaved_best_of<N>(seconds, timed);
}

}  // namespace bench_engine
