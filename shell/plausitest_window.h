// The reality-check window: the model's tests and constraints listed; the
// tests active in the next run chosen (added, removed, cleared, or those a
// chosen constraint uses); one constraint tested with every combination of
// its tests, every constraint tested (filtered by their two values), or the
// model simulated once with the chosen tests. Jobs run on the worker; their
// report opens in a text window, the graphs of the comparisons the graph
// option asks for open in windows of their own, and a tested run joins the
// runs list.
//
// Messages: 255 (8) the model holds no test (the window does not open);
// 3923 the report window's title.
#pragma once

#include <string>
#include <vector>

#include "analysis/plausitest.h"
#include "winapi/winapi.h"

// Opens the window on the current model (or brings it up). 1 open.
int open_plausitest_window();
// The window while it is open, else null.
HWND plausitest_window();
// True while a job started from the window runs.
bool plausitest_job_running();
// The report of the last job that ended, and the graphs it showed.
std::string plausitest_last_report();
std::vector<Ptest_graph> plausitest_last_graphs();

// The lines of the test list, and the lines of the constraint list: "All",
// "None", then every constraint's name in sorted order.
std::vector<std::string> plausitest_test_lines();
std::vector<std::string> plausitest_constraint_lines();
