// Recomputing one model variable on demand (the TEST commands compare
// current values, not those a run left behind).
#pragma once

// Recomputes the variable name (subscripts after '[' are ignored) into the
// engine's current value array (GV.values) from the values there, with the
// working lookups: its initial-value code for levels and ACTIVE INITIAL or
// SIMULTANEOUS equations, its code otherwise. Nothing happens without a
// model or value array, for an unknown name, or while a run is under way.
void comp_onevar(const char *name);
