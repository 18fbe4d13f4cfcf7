// Units of measure: working unit expressions (lists of unit ids over lists
// of unit ids), their algebra (reduction, comparison, product, quotient,
// square root), their text, and the equivalence groups that make different
// unit names count as one unit (from the model and from the settings keys
// "Units1" to "Units32").
//
// A unit is a symbol of type 135 whose name is the unit's name after a
// "-"; its Symbol_record.units holds its equivalence representative. A
// variable's Symbol_record.units names its Units_record. Working
// expressions live in scratch memory and are changed in place by
// reduction.
#pragma once

#include <string>

#include <stdint.h>

#include "model/store/store.h"

struct Unit_expr {
    uint32_t *num;      // numerator unit ids
    int32_t n_num;
    uint32_t *den;      // denominator unit ids
    int32_t n_den;
};

// ------------------------------------------------------------ expressions
// The ids of units record index (numerators first), or false when the
// record or its counts do not lie inside the units block.
bool units_record_ids(Block_slot st, uint32_t index, const uint32_t **ids, int *n_num, int *n_den);
// A new expression in scratch memory holding copies of the ids.
Unit_expr *new_unit_expr(const uint32_t *num, int n_num, const uint32_t *den, int n_den);
// The units of a symbol with every id replaced by its representative; the
// any-units expression for a subscript element or range without units;
// null for any other symbol without units.
Unit_expr *_sym_units(Block_slot st, uint32_t symbol);
// Reduces in place: drops the dimensionless unit when asked, sorts both
// sides and cancels ids found on both. Returns expr.
Unit_expr *_reduce_units(Unit_expr *expr, int drop_dimensionless);
// a (reduced) when a and b are the same units, else null. With allow_any
// and outside strict mode the any-units expression matches anything.
Unit_expr *_units_match(Unit_expr *a, Unit_expr *b, int allow_any);
// a x b and a / b as new reduced expressions; a itself when b is the
// any-units expression; null when an operand is null.
Unit_expr *_units_mult(Unit_expr *a, Unit_expr *b);
Unit_expr *_units_divide(Unit_expr *a, Unit_expr *b);
// The expression halved in place, or null when its ids do not pair up.
Unit_expr *_units_sqrt(Unit_expr *expr);
// Sorts ids ascending (unsigned).
void ind_sort(uint32_t *ids, int count);

// ------------------------------------------------------------ text
// The text of units record index: numerator names joined by "*" ("1" when
// none), then "/" and the denominator names, in parentheses when two or
// more. Scratch copies; index 0 gives "".
char *_format_units(Block_slot st, uint32_t units_index);
char *_format_unitsdesc(Block_slot st, const Unit_expr *expr);
// Prints expr through docprintf: prefix (a leading line break printed as
// one), the numerator names ("Dimensionless" when none), the denominators,
// a line break.
void _print_units(Block_slot st, const char *prefix, const Unit_expr *expr);
// The text of the units of symbol a times the units of symbol b, made in a
// new document; the text of message 1851 when a symbol or its units are
// missing.
const char *_return_units_mult(Block_slot st, uint32_t a, uint32_t b);
// Fills model_hooks.units_text, through which time-axis labels get their
// units without disturbing an open document.
void units_text_hook_setup();

// ------------------------------------------------------------ equivalences
// Prepares a units check of the model: strict mode, representatives from
// the model's equivalence groups (or the built-in dimensionless group), the
// dimensionless unit and the time units.
void _units_init(Block_slot st, int strict_request);
// Makes the units symbols named in names (0-terminated names, each with its
// "-", ended by an empty name) one group; returns the representative, or 0
// when none names a units symbol.
uint32_t _units_equate(Block_slot st, const char *names);
// Parses a comma-separated list into one group ("-name" texts and an empty
// one); returns the bytes written, or with a null out an upper bound.
int _str2uequiv(const char *text, char *out);
// One group back as text, names joined by ","; *next (when asked) is the
// position after the group. Scratch copy.
char *_uequiv2str(const char *list, const char **next);
// The list of units equivalence lists read from the settings keys
// "Units%d" (no dialog) or from a dialog's list item. With ext the list
// replaces ext's own (Model_extension.units_equivs) and the result is null;
// without, the result is a heap handle (the caller's) of *size_out bytes.
char *read_units_equiv(Model_extension *ext, void *dialog, int item, uint32_t *size_out);
// Replaces the model's list of equivalence groups (each as _str2uequiv
// writes it, one after another; empty: none).
void set_units_equivs(Model_extension *ext, const std::string &list);
// The model's list of groups, or null without one.
const char *units_equivs_of(const Model_extension *ext);

// How read_units_equiv reads a dialog's list item (list-box messages 395
// and 393); filled by the dialogs. Until then a dialog gives no groups.
struct Units_list_reader {
    int (*count)(void *dialog, int item);
    // The text of entry index into out (room bytes, terminated).
    void (*text)(void *dialog, int item, int index, char *out, int room);
};
extern Units_list_reader units_list_reader;
