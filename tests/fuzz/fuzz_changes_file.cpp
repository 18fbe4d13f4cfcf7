// Fuzz target: a changes file applied to a small model (constants,
// subscripted constants, a lookup and a text) for a short run.
#include <string.h>

#include <string>

#include "engine/engine.h"
#include "engine/native_code.h"
#include "model/analysis/analysis.h"
#include "model/model.h"
#include "model/text/model_text_reader.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "runtime/recovery.h"
#include "tests/fuzz/harness.h"

namespace {

const char MODEL[] =
    "{UTF-8}\n"
    "r : r1, r2, r3 ~ ~ |\n"
    "c = 2 ~ ~ |\n"
    "k[r] = 1, 2, 3 ~ ~ |\n"
    "tbl( (0,0),(10,10) ) ~ ~ |\n"
    "y = tbl(Time) + c ~ ~ |\n"
    "z[r] = k[r] * 10 ~ ~ |\n"
    "s = INTEG(y, c) ~ ~ |\n"
    "label :IS: 'hello' ~ ~ |\n"
    "INITIAL TIME = 0 ~ ~ |\n"
    "FINAL TIME = 4 ~ ~ |\n"
    "TIME STEP = 1 ~ ~ |\n"
    "SAVEPER = 1 ~ ~ |\n";

Block_slot model() {
    static Block_slot st = nullptr;
    if (!st) {
        // The changes reader is the target: the model's equations run
        // through the interpreter rather than being made into machine code
        // again at every input.
        native_code_allowed = false;
        Model_text_error error{};
        st = read_model_text(MODEL, strlen(MODEL), "changes.kmt", &error);
        if (st) run_with_top_recovery([&] { _analyze_eq(st, 1, 1); });
    }
    return st;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_setup();
    if (!fuzz_write_input("in.cin", data, size)) return 0;
    Block_slot st = model();
    if (!st) return 0;
    const std::string changes = fuzz_path("in.cin"), run = fuzz_path("changed");
    run_with_top_recovery([&] {
        for (auto &c : GV.msg_count) c = 0;
        GV.model = st;
        RunRequest request{};
        request.run_name = run.c_str();
        request.integ_method = INTEG_EULER;
        request.changes_files = changes.c_str();
        _run_model(&request, 0);
    });
    close_all_kdf(1);
    for (auto &c : GV.msg_count) c = 0;
    return 0;
}
