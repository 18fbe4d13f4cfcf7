// Fuzz target: a payload disk file opened through the unscrambling source,
// every member looked up and read into memory, every name checked as a path.
#include <zip.h>

#include "installer/wizard/payload.h"
#include "installer/wizard/safe_paths.h"
#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_setup();
    if (!fuzz_write_input("disk2.kip", data, size)) return 0;
    const std::string path = fuzz_path("disk2.kip");
    for (bool own : {false, true}) {
        Payload p;
        if (payload_open(&p, path.c_str(), own) != 0) continue;
        zip_int64_t count = zip_get_num_entries(p.archive, 0);
        for (zip_int64_t i = 0; i < count && i < 64; i++) {
            const char *name = zip_get_name(p.archive, (zip_uint64_t)i, ZIP_FL_ENC_RAW);
            if (!name) continue;
            std::string clean, text;
            if (safe_relative_path(name, &clean) && (clean.find("..") == 0 || clean[0] == '/')) __builtin_trap();
            ExtractMemberToMemory(&p, name, &text);
        }
        payload_close(&p);
    }
    return 0;
}
