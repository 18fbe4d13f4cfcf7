// Export of a run as a tab-separated table, time across: a first row of
// the save times, then one row per saved value in the order of the run's
// sorted symbol index.
#pragma once

#include <stdio.h>

// Writes the run of handle to out: a row "Time" with the save times; for
// every element of a level, auxiliary, initial or constant (types 8, 17,
// 19, 22, 23, 24) that the run saved, its full name and then its values:
// a constant's single value, a series' value at every save time with a
// missing value written as NA. Returns the number of rows written after
// the time row, or -1 when the handle is no open run with save times.
int kdf_write_tab(int handle, FILE *out);
