#include "tests/fuzz/harness.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "engine/engine.h"
#include "model/analysis/analysis.h"
#include "model/model.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"

namespace {

std::string folder;

void silent(int, const char *, const char *) {}

}  // namespace

void fuzz_setup() {
    if (!folder.empty()) return;
    setup_mutex();
    setup_model_strings();
    assign_toklist();
    set_message_sink(silent);
    char pattern[] = "/tmp/kestro-fuzz-XXXXXX";
    const char *made = mkdtemp(pattern);
    if (!made) {
        perror("fuzz folder");
        abort();
    }
    folder = made;
    // A run of a hostile model stops after a few steps, whatever its times.
    sim_step_limit = 20;
}

std::string fuzz_path(const char *name) { return folder + "/" + name; }

bool fuzz_write_input(const char *name, const uint8_t *data, size_t size) {
    FILE *f = fopen(fuzz_path(name).c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

void fuzz_analyse_and_run(Block_slot st) {
    if (!st) return;
    const std::string run = fuzz_path("run");
    run_with_top_recovery([&] {
        for (auto &c : GV.msg_count) c = 0;
        GV.model = st;
        _analyze_eq(st, 1, 1);
        if (GV.msg_count[5]) return;
        RunRequest request{};
        request.run_name = run.c_str();
        request.integ_method = INTEG_EULER;
        _run_model(&request, 0);
    });
    close_all_kdf(1);
    GV.model = nullptr;
    _free_st(st);
    for (auto &c : GV.msg_count) c = 0;
}
