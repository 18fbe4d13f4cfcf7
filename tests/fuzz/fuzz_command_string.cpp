// Fuzz target: a text parsed as a command string and walked, checked by the
// dispatcher's syntax-check mode (which changes nothing), read as a value
// reference and a TEST condition, and then run for real on a small model
// that lies in the fuzz folder: the file and library commands reach nothing
// outside it. MENU commands (which start runs, dialogs and the program's exit) are
// left to the syntax check; timers count on a clock of their own and a
// finished countdown's command is only checked.
#include <string>

#include "engine/run_inputs.h"
#include "model/analysis/analysis.h"
#include "model/model.h"
#include "model/text/model_text_reader.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/recovery.h"
#include "runtime/utf8.h"
#include "screens/command_parse.h"
#include "screens/command_thread.h"
#include "screens/custom_timers.h"
#include "screens/dispatcher.h"
#include "screens/test_condition.h"
#include "screens/value_refs.h"
#include "shell/main_menu.h"
#include "shell/model_activation.h"
#include "tests/fuzz/harness.h"

namespace {

const char Model_text[] =
    "{UTF-8}\nc = 2\n\t~\t\n\t~\t\n\t|\n\nstock = INTEG(c, 1)\n\t~\t\n\t~\t\n\t|\n\n"
    "tbl( [(0,0)-(10,10)],(0,0),(10,10) )\n\t~\t\n\t~\t\n\t|\n\n"
    "INITIAL TIME = 0\n\t~\t\n\t~\t\n\t|\n\nFINAL TIME = 4\n\t~\t\n\t~\t\n\t|\n\n"
    "TIME STEP = 1\n\t~\t\n\t~\t\n\t|\n\nSAVEPER = 1\n\t~\t\n\t~\t\n\t|\n\n";

uintptr_t Next_timer = 0;
uintptr_t start_timer(uint32_t) { return ++Next_timer; }
void stop_timer(uintptr_t) {}
const Timer_backend Clock = {start_timer, stop_timer};

int check_timer_command(const char *command, const char *, int, int) {
    return _do_screen_command(nullptr, nullptr, command, 0, 1, nullptr);
}

// The model the commands act on, made once (and again when a command
// released it); the fuzz folder becomes the working folder.
void ready_to_run() {
    static bool once = false;
    if (!once) {
        once = true;
        set_timer_backend(&Clock);
        timer_command_runner = check_timer_command;
        g_open_document = [](const std::string &) { return 0; };
        install_command_language();
    }
    if (GV.model) return;
    run_with_top_recovery([] {
        Model_text_error error{};
        Block_slot st = read_model_text(Model_text, sizeof Model_text - 1, "fuzz.kmt", &error);
        if (!st) return;
        GV.model = st;
        _analyze_eq(st, 1, 1);
        // The model lies in the fuzz folder: its files are the commands' to use.
        _activate_model(st, 0, ORIGIN_OFFLINE, fuzz_path("").c_str(), fuzz_path("fuzz.kmf").c_str());
    });
}

bool is(const char *a, const char *b) { return a && str_nc_cmp(a, b) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_setup();
    ready_to_run();
    const std::string text((const char *)data, size);
    bool runnable = true;
    for (CommandItem *item = get_commands(text.c_str()); item; item = item->next) {
        (void)menu_command_number(item->command);
        runnable = runnable && !is(item->family, "MENU");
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
    if (runnable) {
        run_with_top_recovery([&] { _do_screen_command(nullptr, nullptr, text.c_str(), 0, 0, nullptr); });
        delete_custom_timer(nullptr, 1);
        GV.game_state = 0;
        GV.sim_phase = 0;
    }
    _scr_clear();
    return 0;
}
