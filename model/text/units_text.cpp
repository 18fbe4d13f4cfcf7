// The text of units: a stored units record printed through the equation
// printers' sink or returned as text, a working expression printed into the
// document, and the units of a product of two variables.
#include <string>

#include "model/analysis/units_expr.h"
#include "model/text/eq_output.h"
#include "model/text/eq_output_internal.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "model/text/doc_output.h"

namespace {

// Display name of a unit (its name without the leading "-").
const char *unit_name(Block_slot st, uint32_t id) { return _varformat(st, id, 0); }

// numerators ("1" when none) then "/" and the denominators, in parentheses
// when two or more.
std::string units_string(Block_slot st, const uint32_t *num, int n_num, const uint32_t *den, int n_den) {
    // Two numerators and two denominators give "a*b/(c*d)", while no numerators and one
    // denominator give "1/c". With both counts zero the result is "1", not an empty text.
    std::string s;
    if (n_num == 0) s = "1";
    for (int i = 0; i < n_num; i++) {
        if (i) s += "*";
        s += unit_name(st, num[i]);
    }
    if (n_den > 0) {
        s += "/";
        // Without the parentheses "a/c*d" would read as a divided by c and then multiplied by d.
        if (n_den >= 2) s += "(";
        for (int i = 0; i < n_den; i++) {
            if (i) s += "*";
            s += unit_name(st, den[i]);
        }
        if (n_den >= 2) s += ")";
    }
    return s;
}

// The text is copied because the buffer behind c_str() is gone once the caller's temporary string
// is destroyed.
char *units_scratch_copy(const std::string &s) { return _scr_alloc_strcpy(s.c_str()); }

// Unlike _format_units, which answers "" for index 0, this returns null when the symbol is invalid
// or has no units record.
const char *units_text_of(Block_slot st, uint32_t symbol) {
    if (!st_valid_symbol(st, symbol)) return nullptr;
    uint32_t units = symbol_at(st, symbol)->units;
    if (!units) return nullptr;
    return _format_units(st, units);
}

}  // namespace

// A zero index or an unreadable record prints nothing, whereas a readable record without units
// prints "1". The layout repeats that of units_string, so a change to one must be made in the
// other.
void _output_units(Block_slot st, uint32_t units_index) {
    const uint32_t *ids;
    int nn, nd;
    if (!units_index || !units_record_ids(st, units_index, &ids, &nn, &nd)) return;
    if (nn == 0) UNITS_OUT("1");
    for (int i = 0; i < nn; i++) {
        if (i) UNITS_OUT("*");
        UNITS_OUT("%s", unit_name(st, ids[i]));
    }
    if (nd > 0) {
        UNITS_OUT("/");
        if (nd >= 2) UNITS_OUT("(");
        for (int i = 0; i < nd; i++) {
            if (i) UNITS_OUT("*");
            // One array holds both lists, numerators first: with nn = 2 and nd = 1, ids[2] is the
            // denominator.
            UNITS_OUT("%s", unit_name(st, ids[nn + i]));
        }
        if (nd >= 2) UNITS_OUT(")");
    }
}

char *_format_units(Block_slot st, uint32_t units_index) {
    const uint32_t *ids;
    int nn, nd;
    if (!units_index || !units_record_ids(st, units_index, &ids, &nn, &nd)) return _scr_alloc_strcpy("");
    return units_scratch_copy(units_string(st, ids, nn, ids + nn, nd));
}

// A null expression gives "", but an expression with both lists empty gives "1".
char *_format_unitsdesc(Block_slot st, const Unit_expr *expr) {
    if (!expr) return _scr_alloc_strcpy("");
    return units_scratch_copy(units_string(st, expr->num, expr->n_num, expr->den, expr->n_den));
}

void _print_units(Block_slot st, const char *prefix, const Unit_expr *expr) {
    if (!prefix) prefix = "";
    if (prefix[0] == '\n') {
        docprintf("\n");
        // The prefix goes through "%s" so that a percent sign in it is not taken as a format.
        docprintf("%s", prefix + 1);
    } else {
        docprintf("%s", prefix);
    }
    // Zero counts for a null expression keep the loops below from touching expr and make the line
    // read "Dimensionless".
    int nn = expr ? expr->n_num : 0, nd = expr ? expr->n_den : 0;
    if (nn == 0) docprintf("%s", "Dimensionless");
    for (int i = 0; i < nn; i++) {
        if (i) docprintf("*");
        docprintf("%s", unit_name(st, expr->num[i]));
    }
    if (nd > 0) {
        docprintf("/");
        if (nd >= 2) docprintf("(");
        for (int i = 0; i < nd; i++) {
            if (i) docprintf("*");
            docprintf("%s", unit_name(st, expr->den[i]));
        }
        if (nd >= 2) docprintf(")");
    }
    docprintf("\n");
}

const char *_return_units_mult(Block_slot st, uint32_t a, uint32_t b) {
    Unit_expr *ua = a ? _sym_units(st, a) : nullptr;
    Unit_expr *ub = b ? _sym_units(st, b) : nullptr;
    // A zero symbol or one without units yields the text of message 1851 in place of a product, so
    // callers always get printable text.
    if (!ua || !ub) return fsid2str(1851);
    Unit_expr *product = _units_mult(ua, ub);
    // Output must be directed to the list before _print_units runs, since the result is read back
    // from EV.doc_lines.
    init_docprintf(512, 512, 0, DOC_TO_LIST, nullptr, nullptr);
    _print_units(st, "", product);
    // This is the list's own text, not a copy, so it is good only as long as that list entry
    // lasts.
    return EV.doc_lines && EV.doc_lines->text ? EV.doc_lines->text : "";
}

void units_text_hook_setup() { model_hooks.units_text = units_text_of; }
