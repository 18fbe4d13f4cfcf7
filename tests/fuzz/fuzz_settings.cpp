// Fuzz target: a settings file read, its keys looked up and changed, and
// written back.
#include "runtime/recovery.h"
#include "runtime/settings.h"
#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_setup();
    if (!fuzz_write_input("in.ini", data, size)) return 0;
    // Named on the command line, the file read is also the one written back.
    const std::string path = fuzz_path("in.ini");
    const char *command_line = path.c_str();
    run_with_top_recovery([&] {
        if (_read_ini_file(nullptr, &command_line, 1) != 1) return;
        static const char *const keys[] = {"Directory", "Language", "Font", "", "x=y", "[kestro]"};
        for (const char *k : keys) _get_profile_string(k, "default");
        _write_profile_string("Directory", "/tmp/elsewhere");
        _write_profile_string("Font", nullptr);
        _close_ini_file(1);
    });
    return 0;
}
