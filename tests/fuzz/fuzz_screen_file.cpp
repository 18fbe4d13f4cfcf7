// Fuzz target: a custom screen file (text or binary) read into the screen
// list, every object of every screen walked with its texts, then freed.
#include <string.h>

#include "runtime/recovery.h"
#include "screens/screen_file.h"
#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_setup();
    run_with_top_recovery([&] {
        read_custom_bytes((const char *)data, size, "in.kcd");
        size_t total = 0;
        for (int i = 0; i < CV.screen_count; i++) {
            Block_slot block = screen_objects(&CV.screens[i]);
            uint32_t steps = 1u << 20;
            for (uint32_t w = CV.screens[i].first_object; w && steps--;) {
                const ScreenObject *o = screen_object(block, w);
                if (!o) break;
                total += strlen(screen_text(block, o->text)) + strlen(screen_text(block, o->value)) +
                         strlen(screen_text(block, o->command)) + strlen(screen_text(block, o->extra));
                w = o->next;
            }
        }
        (void)total;
        free_custom_screens();
    });
    return 0;
}
