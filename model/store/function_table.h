// The built-in functions of the equation language: the name each one has
// in model text, the symbol type its function symbol gets, its function
// number (the interpreter opcode it compiles to) and the descriptor words
// that a function symbol carries in bytes 20 to 60 of its Symbol_record.
// The model text reader creates function symbols from this table and the
// code generator reads the same descriptors back from the symbols.
//
// Descriptor words of a function symbol (byte offsets in the record):
//   20 (comment)    leading lookup arguments; for the delay types 159 and
//                   160 the lookup arguments of the initial form
//   24 (value_a)    number of arguments; for 159/160 of the dynamic form
//   36 (value_off)  function number
//   40 (group)      further lookup arguments; for 159/160 the lookup
//                   arguments of the dynamic form
//   44 (attr_list)  for 159/160 the number of arguments of the initial
//                   form; for a function whose destination is the left side
//                   (an equation of kind 65) the trailing loops it handles
//   52 (16 bits)    call kind: 1 for the divisions with a fallback, 8 for
//                   the missing-value fallback, 0 otherwise
//   54 (16 bits)    number of vector arguments (for a function whose
//                   destination is the left side, not counting the left
//                   side, which is compiled on its own); for 159/160 the low 3 bits
//                   count those of the dynamic form and the bits from bit 4
//                   on those of the initial form
//   60 (type)       the symbol type
//
// Arguments stand in the order: lookup arguments, vector arguments, the
// rest. Arguments that the interpreter passes as raw addresses (data
// series, queues, the vectors of the vector and market functions) count as
// vector arguments; a text argument is an ordinary argument (a quoted text
// compiles to its address).
#pragma once

#include <stdint.h>

#include "model/store/symbol_types.h"
#include "runtime/blocks.h"

// Function flags.
enum : uint8_t {
    FNF_LHS_DEST = 0x01,     // the left side is the first (vector) argument: equation kind 65
};

struct Builtin_function {
    const char *name;        // as written in model text (upper case, single blanks)
    uint8_t type;            // symbol type 143 .. 163
    uint16_t number;         // function number: the opcode
    uint8_t n_args;          // word 24
    uint8_t lookup_args;     // word 20
    uint8_t lookup_args2;    // word 40
    uint8_t word44;          // word 44
    int16_t func_class;      // 16 bits at byte 52
    uint16_t vector_args;    // 16 bits at byte 54
    uint8_t flags;           // FNF_*
    uint8_t reduction;       // vector functions: 0 SUM, 1 PROD, 2 VMIN, 3 VMAX, 4 selection
};

// Number of entries and the entries, in no particular order.
int builtin_function_count();
const Builtin_function *builtin_function_at(int i);

// The entry named name (compared without case, blanks and underscores
// alike), or null.
const Builtin_function *builtin_function_by_name(const char *name);
// The first entry whose function number is number, or null.
const Builtin_function *builtin_function_by_number(int number);

// Argument counts as written in model text: the lowest and highest number
// of arguments a call may have. Delay-type functions list the arguments of
// the dynamic form and then those of the initial form; a function whose
// destination is the left side does not list it.
int builtin_text_args_min(const Builtin_function *f);
int builtin_text_args_max(const Builtin_function *f);

// The function symbol of f in the table: found by name, or inserted with
// its type and descriptor words. 0 when the name is taken by a symbol that
// is not this function.
uint32_t builtin_function_symbol(Block_slot st, const Builtin_function *f);
// The first function symbol of the model that an external-function
// library computes (call kind 9, 11 or 13), or 0 when the model calls none.
uint32_t library_function_called(Block_slot st);
// Writes f's type and descriptor words into symbol index.
void builtin_set_descriptors(Block_slot st, uint32_t index, const Builtin_function *f);
// True when symbol index carries exactly f's type and descriptor words.
bool builtin_descriptors_match(Block_slot st, uint32_t index, const Builtin_function *f);
