// bench_mixed's model written by hand as a whole program: its equations as
// straight C++ statements (mixed_hand_gen writes them at build time), run
// for STEPS Euler steps, the values at the initial and the final time
// written to the file named (SAVEPER = FINAL TIME).
//   hand_mixed_main FILE
#include <stdio.h>

#include <vector>

#include "bench/mixed_model.h"

void mixed_aux_by_hand(float *v);
void mixed_rates_by_hand(const float *v, float *r);

int main(int argc, char **argv) {
    using namespace mixed;
    if (argc != 2) return 2;
    FILE *out = fopen(argv[1], "wb");
    if (!out) return 1;
    std::vector<float> v((size_t)(N_LEVEL + N_AUX)), r((size_t)N_LEVEL);
    float *vals = v.data(), *rates = r.data();
    for (int j = 0; j < N_LEVEL; j++) vals[j] = initial_level(j);
    mixed_aux_by_hand(vals);
    fwrite(vals, sizeof(float), v.size(), out);
    for (int step = 0; step < STEPS; step++) {
        mixed_rates_by_hand(vals, rates);
        for (int j = 0; j < N_LEVEL; j++) vals[j] = vals[j] + DT * rates[j];
        mixed_aux_by_hand(vals);
    }
    fwrite(vals, sizeof(float), v.size(), out);
    return fclose(out) == 0 ? 0 : 1;
}
