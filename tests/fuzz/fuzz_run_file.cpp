// Fuzz target: a run data file opened and every value of it read, by
// value slot and by name; then the same file in the other byte order, so
// that the byte-order repair meets every input the reader meets (an input
// already in the other order is repaired by the first open).
#include <string>
#include <vector>

#include "model/store/byte_order.h"
#include "model/text/eq_output.h"
#include "model/model.h"
#include "rundata/rundata.h"
#include "runtime/recovery.h"
#include "tests/fuzz/harness.h"

namespace {

// Opens the run file at path and reads every value of it.
void open_and_read(const std::string &path) {
    run_with_top_recovery([&] {
        int h = kdf_open(path.c_str());
        if (h < 0) return;
        const int n_times = time_cnt(h);
        const int n_tabs = tab_cnt(h);
        // Counts are checked against the file by the reader; these bounds
        // only keep the harness's own buffers small.
        if (n_times > (1 << 22) || n_tabs > (1 << 20) || n_tabs < 0) {
            kdf_close(h);
            return;
        }
        std::vector<float> values((size_t)(n_times > 0 ? n_times : 1) + 1), times(values.size());
        uint32_t n_slots = 0;
        Block_slot st = nullptr;
        if (RunSlot *slot = _lock_rh(h)) {
            n_slots = slot->n_slots;
            st = slot->symtab;
            _unlock_rh(slot);
        }
        for (uint32_t s = 0; s < n_slots; s++) {
            var_off_vals(h, s, values.data(), (int)values.size());
            const char *name = st ? _off2name(st, s) : nullptr;
            if (!name || !*name) continue;
            std::string copy(name);
            var_vals(copy.c_str(), nullptr, h, values.data(), times.data(), nullptr, nullptr, nullptr);
            float one = 0;
            one_val(copy.c_str(), nullptr, h, &one, nullptr, 0);
            const_vals(copy.c_str(), h, &one);
            stringvar_val(copy.c_str(), h);
            if (n_tabs > 0) {
                std::vector<float> x((size_t)n_tabs + 1), y(x.size());
                tab_vals(copy.c_str(), h, x.data(), y.data());
            }
        }
        kdf_close(h);
    });
    close_all_kdf(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_setup();
    if (!fuzz_write_input("in.kdf", data, size)) return 0;
    open_and_read(fuzz_path("in.kdf"));
    std::string foreign((const char *)data, size);
    if (!reverse_container_bytes(&foreign, false)) return 0;
    if (!fuzz_write_input("in.kdf", (const uint8_t *)foreign.data(), foreign.size())) return 0;
    open_and_read(fuzz_path("in.kdf"));
    return 0;
}
