// The one-variable model of bench_process written by hand as a whole
// program: Level = INTEG(1, 0) from 0 to 10 in steps of 1, every step's
// TIME and value written to the file named.
//   hand_one_main FILE
#include <stdio.h>

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    FILE *out = fopen(argv[1], "wb");
    if (!out) return 1;
    float level = 0.0f;
    for (int step = 0; step <= 10; step++) {
        const float row[2] = {(float)step, level};
        fwrite(row, sizeof row, 1, out);
        level += 1.0f;
    }
    return fclose(out) == 0 ? 0 : 1;
}
