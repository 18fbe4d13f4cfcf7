// The optimisation options: the global records of the optimiser, the
// genetic and the trust search, and their defaults.
#include <string.h>

#include "analysis/opt_options.h"

Optimisation_options OV;
Genetic_options GA_OV;
Trust_options TR_OV;
