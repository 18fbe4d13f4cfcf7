// A run data file opened as a model: a model made from the run's symbol
// table, with the run's subscript ranges, its time bases and every variable
// that carries values as a data variable of the same subscripts, so that the
// run's values can be graphed and compared as those of a model.
#pragma once

#include <string>

#include "runtime/blocks.h"

// The model text of the run's table (open run handle); empty when the run
// is not open. The time controls carry the run's own values.
std::string run_model_text(int handle);
// A new analysed model without a name made from the run of that file, or
// null (the run cannot be opened, or its table gives no model: message
// 2082's reason at level 7 unless quiet).
Block_slot model_from_run(const char *path);
