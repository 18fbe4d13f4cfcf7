// The run options a simulation from the menu asks for before it runs
// (template 258): the run's name and integration method, and the switches
// of the run: Kalman filtering against the payoff's data (with the
// settings in kalman.prm beside the model), streaming the values to the
// run file as the run goes (less memory), and the payoff report with the
// errors of predictions up to a number of steps ahead. OK keeps them in the
// model's run set-up and runs; Cancel runs nothing.
//
// Messages: 3610 the caption, 3611-3614 the switches' labels, 3615 (note)
// the steps must be a whole number from 1 to MAX_REPORT_STEPS, 3930 ("%s %s") the
// question of the run's name and method at the top.
#pragma once

#include <string>

#include "winapi/winapi.h"

struct Run_options {
    bool kalman = false, stream = false;
    int report_steps = 0;  // 0: no payoff report
};

// The options the fields give: *out set and 0, or the note that refuses
// them (3615 when the report is asked with steps that are not a whole
// number from 1 to MAX_REPORT_STEPS).
int run_options_from_fields(bool kalman, bool stream, bool report, const std::string &steps, Run_options *out);

// Shows the dialog over *options; 1 go on (the options are in *options),
// 0 cancelled. Without windows it answers 1 and leaves them as they are.
int run_options_dialog(const char *run_name, const char *method, Run_options *options);
// The dialog while it is open (tests drive it), else null.
HWND run_options_dialog_window();
