// Shared by the units check files: the state of one check, its report, and
// small helpers over expression trees and unit expressions.
#pragma once

#include <stdint.h>

#include <vector>

#include "model/units_check.h"

// Node kinds the check reads.
enum : uint16_t {
    UK_NOT = 1, UK_PAREN = 2, UK_NEG = 4, UK_ADD = 35, UK_SUB = 36, UK_MUL = 37, UK_EQ = 38, UK_DIV = 39,
    UK_POW = 40, UK_AND = 41, UK_OR = 42, UK_NE = 43, UK_GE = 47, UK_COMMA = 48, UK_COMMA2 = 49,
    UK_EXCEPT = 68, UK_INTEG = 71, UK_LOOKUP_CALL = 72, UK_ACTIVE_INITIAL = 73, UK_A_FUNCTION_OF = 77,
    UK_DELAY_MATERIAL = 78, UK_DELAY_INFORMATION = 79, UK_DELAY_FIXED = 80, UK_SAMPLE_IF_TRUE = 83,
    UK_SINTEG = 84, UK_SIMULTANEOUS = 85, UK_SAMPLED = 87, UK_WITH_LOOKUP = 90, UK_CALL = 143, UK_VCALL = 144,
    UK_NAME = 149, UK_SUBSCRIPTED = 150, UK_IMPLICIT = 155, UK_OWN_LOOPS = 157, UK_ELMCOUNT = 158,
    UK_DCALL_LEVEL = 159, UK_DCALL_AUX = 160, UK_SELECT = 162, UK_NUMBER = 166, UK_TEXT = 170,
};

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
