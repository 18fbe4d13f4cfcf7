// The optimiser's running side files (traces, start and end points, the
// sweep file); see opt_files.cpp. Named by the run (side_files.h).
#pragma once

#include <memory>

#include "analysis/side_files.h"

// The trace files "trace.tab" and "trace.dat" (messages 918, 919 when one
// cannot be written); the table gets its header row.
void open_trace_files();
void close_trace_files();
bool tracing();
// In a forked worker: lets go of the trace files unwritten and unclosed
// (they are the caller's to finish).
void forget_trace_files();
// One trace row of the current values; without always, nothing at trace
// level 6, and the first evaluation is not written twice.
void write_trace(int always, double payoff);

// The start-point files and, for a search, the end-point files of a
// multiple-start search (message 874 for one that cannot be written).
struct Point_files {
    explicit Point_files(bool with_end);
    ~Point_files();
    std::unique_ptr<Side_file> start_tab, start_dat, end_tab, end_dat;
};
// One start or end point with its payoff (NA after a failed evaluation).
void write_point(Side_file *tab, Side_file *dat, const double *x, double payoff);
// "vector.dat" (message 874 when it cannot be written: null).
std::unique_ptr<Side_file> open_vector_file();
