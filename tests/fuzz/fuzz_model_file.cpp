// Fuzz target: a model file read, analysed, compiled and simulated for a
// few steps.
#include "model/store/container.h"
#include "model/model.h"
#include "runtime/recovery.h"
#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_setup();
    if (!fuzz_write_input("in.kmf", data, size)) return 0;
    Block_slot st = nullptr;
    const std::string path = fuzz_path("in.kmf");
    run_with_top_recovery([&] { st = _read_st(path.c_str(), READ_ST_MODEL); });
    fuzz_analyse_and_run(st);
    return 0;
}
