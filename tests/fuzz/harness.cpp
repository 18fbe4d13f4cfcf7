#include "tests/fuzz/harness.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "engine/engine.h"
#include "model/analysis/analysis.h"
#include "model/model.h"
#include "rundata/exchange/data_links.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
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
    // Inputs are written and read back at every execution: a folder in
    // memory (/dev/shm) when there is one keeps that off the disk.
    char in_memory[] = "/dev/shm/kestro-fuzz-XXXXXX";
    char on_disk[] = "/tmp/kestro-fuzz-XXXXXX";
    const char *made = access("/dev/shm", W_OK) == 0 ? mkdtemp(in_memory) : nullptr;
    if (!made) made = mkdtemp(on_disk);
    if (!made) {
        perror("fuzz folder");
        abort();
    }
    folder = made;
    // Whatever a target reads or writes through the home folder (the
    // settings file above all) stays in the fuzz folder, never the user's.
    setenv("HOME", folder.c_str(), 1);
    // The folder and what the inputs left in it go at the end.
    atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    });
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
        // The files its equations name are listed as the programs list
        // them, from whatever the analysis left.
        model_data_files(st);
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
    // The engine keeps its temporary pool until the next run starts one:
    // freeing it here leaves each input with as many frees as allocations,
    // so the fuzzer's leak check runs only where memory was really lost.
    if (GV.temp_pool) blk_clear(GV.temp_pool);
    GV.temp_pool = nullptr;
    // The scratch chunks a run leaves go too, for the same reason: kept
    // until the next input, they made most inputs look like leaks and be
    // run again under a leak scan.
    _scr_clear();
}
