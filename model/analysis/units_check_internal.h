// Shared by the units check files: the state of one check, its report, and
// small helpers over expression trees and unit expressions.
#pragma once

#include <stdint.h>

#include <vector>

#include "model/analysis/units_check.h"

struct Units_state {
    int reporting = 0;            // a check of the whole model runs
    int errors = 0;               // problems reported in this check
    Eq_node *cur_eq = nullptr;    // the equation being checked
    uint32_t cur_sym = 0;         // its left side's symbol
    Eq_node *printed_eq = nullptr;  // the equation whose heading the report shows last
    Units_report report;
};
extern Units_state US;

// Reports one problem: counted, and written into the report with the
// equation's heading the first time the equation has a problem. number 0
// is the plain "%s" report of a variable without units.
void units_error(Block_slot st, int level, int number, ...);
// Writes a line of the report: an expression and its units.
void units_show(Block_slot st, const Eq_node *node, Unit_expr *units);
// A numbered label line (1808, 1811, 1814, 1828, 1833) and units.
void units_show_label(Block_slot st, int number, Unit_expr *units);

// The arguments of a call in order, from its comma list (null entries
// never occur; a missing list gives none).
void units_flatten(Eq_node *list, std::vector<Eq_node *> *out);

Unit_expr *dimensionless_units();
bool units_dimensionless(Unit_expr *u);
bool units_in_time(Unit_expr *u);

// The stock-like function check of a level's or auxiliary's right side;
// null after a report.
Unit_expr *stock_like_units(Block_slot st, Eq_node *rhs);
