// What other folders may call of the structure analyses of a model: cause
// tracing (which equation defines an element and which variables it uses)
// and loop finding (the feedback loops through a variable). Both work on
// an analysed model: its equation trees and its lists of using variables.
// Output goes to the current document (docprintf), one name per line.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "model/model.h"
#include "runtime/globals.h"

// Numbered messages of the structure analyses.
enum : int {
    MSG_CAUSE_NO_EQUATION = 224,      // (5) "%s": no equation defines the element asked for
    MSG_CAUSE_NO_SUMMED_RANGE = 225,  // (5) "%s": a vector function without a summed range
    MSG_LOOPS_NOT_A_VARIABLE = 793,   // (8) the variable is neither a level nor an auxiliary
    MSG_LOOPS_NOT_USED = 794,         // (8) "%s": nothing uses the variable
    MSG_LOOPS_TOO_MANY = 795,         // (8) "%d" loops; only the first 8000 are kept
    MSG_LOOPS_ASK_ALL = 796,          // question: list all "%d" loops? (No lists 50)
    MSG_LOOPS_NUMBER = 797,           // "Loop Number %d" heading of each listed loop
    MSG_LOOPS_NONE = 798,             // (7) "%s": no loop passes through the variable
};

// Variables marked not to be listed appear in listings and loop paths.
inline bool include_unlisted() { return EV.macro_warning_new_over[0] != 0; }

// ------------------------------------------------------------ cause tracing
// The names of one traced reference when collected instead of written:
// the variable's display name, then one name per subscript.
struct Cause_names {
    char names[9][256];
    int count;
};

// Causes of the element named by name (Stock or Stock[North,Cars]) in the
// current model GV.model. Writes the causes and returns 1, or 0 when the
// name is not in the model or no equation applies. second_part -1 writes
// nothing and returns the 0-based position of the applying equation in the
// chain, or -1. For two-part equations first_part asks for the first
// argument's causes (a level's rate), second_part for the second (its
// initial value); for initial and reinitial equations second_part asks for
// any causes at all.
int deter_causes(const char *name, int second_part, int first_part);
// The same on a given model.
int deter_causes_in(Block_slot model, const char *name, int second_part, int first_part);
// 1 when the left-hand side lhs covers the tuple of n element symbols
// (a missing trailing element matches anything); binds each range of lhs
// to the element's position in GV.loop_vars when it is set.
int test_compute(Block_slot model, const Eq_node *lhs, const uint32_t *elements, int n);
// 1 when the tuple is one of an ":EXCEPT:" list.
int test_except_compute(Block_slot model, const Eq_node *list, const uint32_t *elements, int n);
// The writing walk: causes of a node and its siblings; one reference; its
// subscripts (written, or collected into names when given); the causes
// behind the vector functions of a tree.
void c_expout(Block_slot model, const Eq_node *node);
void c_varout_full(Block_slot model, const Eq_node *node, Cause_names *names);
void c_subout_full(Block_slot model, const Eq_node *node, Cause_names *names);
void c_next_vfunct(Block_slot model, const Eq_node *node);

// ------------------------------------------------------------ loop finding
// The search's answers besides a list of loops.
enum Loop_sentinel : int { LOOPS_NONE = 0, LOOPS_ON_PATH = 1, LOOPS_CUT = 2, LOOPS_FOUND = 3 };
// Deepest path the search follows before it cuts.
constexpr int LOOP_DEPTH_LIMIT = 32;
constexpr int LOOP_MAX_ACCEPTED = 32766;
constexpr int LOOP_MAX_LISTED = 8000;
constexpr int LOOP_ASK_ABOVE = 50;
// Loops the search collects before it stops collecting (message 795).
constexpr size_t LOOP_SEARCH_LIMIT = 1000000;

// 1 when an equation of user refers to cause as an active cause (not only
// through the initial value of a level or another operand that does not
// act during the run).
int verify_active_cause(Block_slot model, uint32_t user, uint32_t cause);

// The loops through variable, as accepted, sorted and cleaned for listing:
// each a path of the variables after it in the order of influence. Gives
// the messages of the search; an empty result when none is listed.
struct Loop_listing {
    uint32_t variable;
    std::vector<std::vector<uint32_t>> paths;
};
bool find_all_loops(Block_slot model, uint32_t variable, Loop_listing *out);
// Writes a listing to the current document: per loop message 797, the
// variable's display name and the path's names.
void write_loop_listing(Block_slot model, const Loop_listing *listing);

// ------------------------------------------------------------ headless
// The causes or the loops of the named variable of an analysed model,
// written to file; 0 when written, 1 otherwise (messages given).
int print_causes(Block_slot model, const char *name, FILE *file);
int print_loops(Block_slot model, const char *name, FILE *file);
