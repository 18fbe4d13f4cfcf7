// The runs compare tool's text: the differences between the first two
// loaded runs, kind by kind (constants, lookups, data, initial values,
// levels, auxiliaries, game inputs), each compared in both directions by
// the run comparison report, under a heading per kind.
#pragma once

#include <stdint.h>

#include <string>

// 251 (level 8)          fewer than two runs are loaded
// 252 (level 6, "ssgg")  the runs do not differ: both names, both tolerances
// 253 ("ss")             title of the comparison: the two names
// 254 ("sss")            heading of a kind: the kind and the two names
constexpr int MSG_COMPRUN_TWO_RUNS = 251;
constexpr int MSG_COMPRUN_SAME = 252;
constexpr int MSG_COMPRUN_TITLE = 253;
constexpr int MSG_COMPRUN_HEADING = 254;

// The tool's options (stored with the tool set).
struct Comprun_options {
    float tolerance1 = 0;   // relative
    float tolerance2 = 0;   // absolute
    uint8_t levels = 0, auxiliaries = 0, data = 0, initials = 0, constants = 1, lookups = 1, game_inputs = 0;
};

// The comparison of the first two of the runs (handles, with their
// display names) into *text, starting with its title line; the number of
// differences found, 0 after message 252, -1 after message 251 or a run
// that could not be compared.
int comprun_text(const Comprun_options &options, const int *runs, const char *const *names, int n_runs,
                 std::string *text);
