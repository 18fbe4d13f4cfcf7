// The row a run saves when a floating-point failure stops it (engine
// internal): the values of the failure's TIME as far as they were computed,
// NA for every value slot that still holds a value of another time.
#pragma once

// Where in the run the failure came: read as the run leaves through its
// recovery point, before anything is reset.
struct Failure_point {
    int phase;   // GV.sim_phase: 5 the starting pass, 6 the time loop, 7 moving the levels
    bool rates;  // SS.computing_rates: the rate or delay section at the start of a step
};

// True when this run already saved a row of TIME time.
bool failure_row_saved(float time);

// Makes GV.values the row of the failure's TIME (GV.time, as the failure's
// messages name it): after TIME moved, what the step had not computed
// before the failing element becomes NA; a failure while the levels moved
// leaves TIME at the step's start, where the levels (and, with Runge-Kutta
// methods, the auxiliaries evaluated inside the step) no longer hold that
// time's values. A Difference run keeps, as its saves do, the auxiliaries
// of the step before. Runs on the failure path only.
void failure_row_values(const Failure_point &at);
