// Fuzz target: a custom graph file (text or binary set) read, written as
// text and that text read again.
#include "runtime/recovery.h"
#include "tests/fuzz/harness.h"
#include "tools/graphic/custom_defs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_setup();
    if (!fuzz_write_input("in.kgd", data, size)) return 0;
    const std::string path = fuzz_path("in.kgd");
    run_with_top_recovery([&] {
        int slot = _read_user_graphs(nullptr, path.c_str(), 1, 0);
        if (Custom_set *set = custom_set(slot)) {
            std::string text = custom_set_text(*set);
            int again = _allocate_user_cntrl(0, nullptr, nullptr);
            read_custom_text(custom_set(again), text.data(), text.size(), "again", false, true);
            _free_user_cntrl(again);
        }
        _free_user_cntrl(slot);
    });
    return 0;
}
