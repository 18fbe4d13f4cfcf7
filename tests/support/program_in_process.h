// Test support: the whole program started in the test's own process on the
// display, with the program's application hooks, ready once it has read
// its model.
#pragma once

#include <string>

#include "shell/main_window.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "tests/support/bare_app.h"

// Starts the program with the hooks (on its turn at the display) and pumps
// its events until it has read the model; false when it did not start or
// read the model in time.
inline bool start_program_with(const Kestro_app_hooks &hooks, const std::string &model, int timeout_ms = 30000) {
    take_display();
    kestro_set_app_hooks(&hooks);
    if (start_app_on_display("kestro") != 1) return false;
    return pump_until([&] { return current_model_path() == model && wait_for_model_reads(0); }, timeout_ms);
}

// The program started on the model named on its command line.
inline bool start_program_on(const std::string &model, int timeout_ms = 30000) {
    return start_program_with(kestro_app_hooks(("\"" + model + "\"").c_str()), model, timeout_ms);
}
