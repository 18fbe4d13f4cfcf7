// The one-line summary of a run's set-up ("sim  name -c changes ..."),
// stored with the set-up and shown as the title of the run's message
// window.
#pragma once

#include <string>

// A run's set-up as the SIMULATE commands and the set-up dialogs fill it.
// A null text is not set; an empty one is set (its flag is still written).
struct Run_setup {
    const char *run_name = nullptr;
    bool changes_in_place = false;  // a modification level of changed constants stands
    const char *changes = nullptr;
    bool optimise = false;
    const char *optimise_control = nullptr;
    const char *payoff = nullptr;
    const char *data = nullptr;
    const char *post_process = nullptr;
    const char *pre_process = nullptr;
    const char *based_on = nullptr;
    bool resume = false;
    bool kalman = false;
    std::string command_line;       // the result, kept with the set-up
};

// Builds the summary, stores it in setup->command_line and returns it.
// Message quieting (EV.quiet_level) adds " -w ".
const std::string &_form_comline(Run_setup *setup);
