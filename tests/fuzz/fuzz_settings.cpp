// Fuzz target: a settings file read, its keys looked up and changed, and
// written back.
#include "runtime/recovery.h"
#include "runtime/settings.h"
#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_setup();
    if (!fuzz_write_input("in.ini", data, size)) return 0;
    const std::string path = fuzz_path("in.ini");
    run_with_top_recovery([&] {
        if (_read_ini_file(path.c_str(), nullptr, 1) != 1) return;
        static const char *const keys[] = {"Directory", "Language", "Font", "", "x=y", "[kestro]"};
        for (const char *k : keys) _get_profile_string(k, "default");
        _write_profile_string("Directory", "/tmp/elsewhere");
        _write_profile_string("Font", nullptr);
        _close_ini_file(1);
    });
    return 0;
}
