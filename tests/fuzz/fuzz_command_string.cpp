// Fuzz target: a text parsed as a command string and walked, checked by the
// dispatcher's syntax-check mode (which changes nothing), and read as a
// value reference and a TEST condition.
#include <string>

#include "screens/command_parse.h"
#include "screens/dispatcher.h"
#include "screens/test_condition.h"
#include "screens/value_refs.h"
#include "runtime/pools.h"
#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_setup();
    const std::string text((const char *)data, size);
    for (CommandItem *item = get_commands(text.c_str()); item; item = item->next) {
        (void)menu_command_number(item->command);
        for (CommandOption *o = item->options; o; o = o->next)
            if (o->text) (void)o->text[0];
        if (item->command) {
            std::string condition = item->command;
            (void)parse_test_condition(&condition[0]);
        }
    }
    _do_screen_command(nullptr, nullptr, text.c_str(), 0, 1, nullptr);
    ValueRef *ref = get_delim_str(text.c_str());
    if (ref->map) (void)value_map_text(ref->map, 1.0f);
    _scr_clear();
    return 0;
}
