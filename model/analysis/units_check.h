// The units check of a model: the units of every right-hand side computed
// with the rules of its operators and built-in functions and compared with
// the units declared for the left side. Problems go into a units report:
// for each offending equation a separator line, the equation, the units of
// the variables it uses, and the numbered messages with their details.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "model/analysis/units_expr.h"
#include "model/store/store.h"

// Messages of the check (levels 5 unless said): 1795 no problems (level 6),
// 1796 problems found (level 8), 1797 an argument must be dimensionless,
// 1799 in time units, 1800-1801 powers, 1802-1814 stock-like functions,
// 1815-1820 expressions, 1821-1839 and 2615 function rules, 1840-1844 whole
// equations, 1845-1849 report headings, 1850 a cut message (level 10).

// The report of the last check.
struct Units_report {
    std::string text;                             // what the report window shows
    std::vector<std::pair<int, int>> messages;    // (level, number); 0 for a variable without units
    int problems = 0;
};

// The tool's entry: checks the current model (GV.model) and reports the
// end result (1795 or 1796). The report stays in units_last_report().
void units_check(void *tool);
const Units_report &units_last_report();

// 1 when the right side's units match the left side's, else 0. With units
// out given, the right side's units are stored there and no mismatch with
// the left side is reported.
int _check_units(Block_slot st, Eq_node *tree, Unit_expr **units_out);
// Units of an expression node; null after a report.
Unit_expr *_get_units(Block_slot st, Eq_node *node);

// The units rule of a built-in function symbol (0 to 40): the rule stored
// with the symbol (Symbol_record.value_b) when it has one, else from its
// name in the function table; external functions use rule 14.
int function_units_rule(Block_slot st, uint32_t function_symbol);
