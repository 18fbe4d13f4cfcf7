// Fuzz target: model text read into a model, written as a model file and
// read back (as kmt2kmf does), then analysed and simulated for a few steps.
#include "model/store/container.h"
#include "model/model.h"
#include "model/text/model_text_reader.h"
#include "runtime/recovery.h"
#include "runtime/vfile.h"
#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_setup();
    const std::string path = fuzz_path("text.kmf");
    Block_slot st = nullptr;
    run_with_top_recovery([&] {
        Model_text_error error{};
        std::vector<Model_text_error> warnings;
        Block_slot read = read_model_text((const char *)data, size, "fuzz.kmt", &error, &warnings);
        if (!read) return;
        int fd = _write_st(read, -1, path.c_str(), 4);
        _free_st(read);
        if (fd < 0) return;
        _v_close(fd);
        st = _read_st(path.c_str(), READ_ST_MODEL);
    });
    fuzz_analyse_and_run(st);
    return 0;
}
