// kesrun: the headless driver. Opens a model, simulates it and writes the
// run data file; exports runs as tab-separated text.
#include <stdio.h>
#include <string.h>

#include "runtime/errors.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"

static void usage(FILE *out) {
    fprintf(out, "usage: kesrun --version\n");
}

int main(int argc, char **argv) {
    setup_mutex();
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("kesrun (Kestro) %s\n", KESTRO_VERSION);
        return 0;
    }
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    usage(stderr);
    return 2;
}
