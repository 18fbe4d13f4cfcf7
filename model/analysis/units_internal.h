// Shared by the units modules of this folder: the representative of a unit
// id, and the units table behind SS.time_units and SS.any_units.
#pragma once

#include <stdint.h>

#include "model/analysis/units_expr.h"
#include "model/store/store.h"

// The representative of a unit id (the id itself when it has none).
uint32_t unit_representative(Block_slot st, uint32_t id);
// Allocates EV.units_table on first use and points SS.time_units and
// SS.any_units into it.
void units_table_ready();
