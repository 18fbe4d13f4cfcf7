// The symbol types: every type byte's number and name, in one list that
// the store, the model text, the analysis, the code generator and every
// reader of a symbol table use.
//
// The numbers are stored in model and run data files, and a variable's type
// is the kind of the equations that define it (model/store/node_kinds.h),
// so they can never be renumbered. Function symbols, the names of the
// functions that equations call, take the FN_ names of the built-in
// functions and the DD_ names of the data-definition functions, which are
// also the node kinds of their calls.
#pragma once

#include <stdint.h>

// X(number, NAME)
#define KES_SYMBOL_TYPES(X)                                                        \
    X(0, SYM_UNTYPED)         /* no equation read yet */                           \
    X(5, SYM_DATA)            /* data */                                           \
    X(6, SYM_DATA_CALL)       /* data of a data-definition call, until typed */    \
    X(8, SYM_LEVEL)           /* level */                                          \
    X(11, SYM_SERIES)         /* a dataset's series variable */                    \
    X(12, SYM_DATA_EQ)        /* data defined with ":=", until typed */            \
    X(15, SYM_TIME_BASE)      /* time base; Time itself */                         \
    X(17, SYM_AUX)            /* auxiliary */                                      \
    X(19, SYM_GAME)           /* game variable */                                  \
    X(22, SYM_INITIAL)        /* initial */                                        \
    X(23, SYM_CONSTANT)       /* constant */                                       \
    X(24, SYM_CONSTANT_EQ)    /* constant defined with "==" */                     \
    X(26, SYM_LOOKUP)         /* lookup */                                         \
    X(27, SYM_STRING)         /* string (":IS:") */                                \
    X(28, SYM_TEST_INPUT)     /* test input */                                     \
    X(29, SYM_CONSTRAINT)     /* constraint */                                     \
    X(131, SYM_ELEMENT)       /* subscript element */                              \
    X(132, SYM_RANGE)         /* subscript range */                                \
    X(135, SYM_UNITS_NAME)    /* units name (its name starts with "-") */          \
    X(136, SYM_ALL_VARIABLES) /* the all-variables symbol of plausitests */        \
    X(137, SYM_MACRO)         /* macro */                                          \
    X(138, SYM_GROUP)         /* group */                                          \
    X(139, SYM_ATTRIBUTE)     /* the name of an attribute */                       \
    X(140, SYM_COMMENT_BLOCK) /* free text between variables */                    \
    X(143, FN_PLAIN)          /* ordinary function */                              \
    X(144, FN_VECTOR)         /* vector reduction (SUM, PROD, VMIN, VMAX) */       \
    X(145, FN_TEST_STEP)      /* plausitest step function */                       \
    X(146, FN_TEST_CHECK)     /* plausitest step check */                          \
    X(147, DD_CONSTANT)       /* constants: right side of a kind-23 equation */    \
    X(148, DD_DATA)           /* a data series: right side of a kind-6 equation */ \
    X(159, FN_DELAY_LEVEL)    /* delay-type function of a level's right side */    \
    X(160, FN_DELAY_AUX)      /* delay-type function of an auxiliary's */          \
    X(161, DD_LOOKUP)         /* a lookup: body of a kind-26 equation */           \
    X(162, FN_SELECT)         /* vector selection */                               \
    X(163, DD_SUBSCRIPT)      /* the elements of a range: ends its definition */   \
    X(255, SYM_FREE)          /* free (deleted) record */

enum Symbol_type : uint8_t {
#define KES_SYMBOL_TYPE_ENUM(number, name) name = number,
    KES_SYMBOL_TYPES(KES_SYMBOL_TYPE_ENUM)
#undef KES_SYMBOL_TYPE_ENUM
};

// Types from 1 up to this one are variables with value slots.
constexpr uint8_t SYM_LAST_VALUE_TYPE = 25;
// Types below this one are variables, with value slots or without.
constexpr uint8_t SYM_VARIABLES_END = 31;

inline bool symbol_has_value_slots(uint8_t type) { return type >= 1 && type <= SYM_LAST_VALUE_TYPE; }
inline bool symbol_is_variable(uint8_t type) { return type < SYM_VARIABLES_END; }
// The function symbols.
inline bool symbol_is_function(uint8_t type) {
    return (type >= FN_PLAIN && type <= DD_DATA) || (type >= FN_DELAY_LEVEL && type <= DD_SUBSCRIPT);
}
// Symbols whose equation records hold no equations that are read: the
// all-variables symbol, groups, comment blocks, units names, functions and
// free records.
inline bool symbol_trees_unread(uint8_t type) {
    return type == SYM_UNITS_NAME || type == SYM_ALL_VARIABLES || type == SYM_GROUP || type == SYM_COMMENT_BLOCK ||
           symbol_is_function(type) || type == SYM_FREE;
}
// The function types whose bytes 20 and 44 are descriptor fields.
inline bool symbol_has_descriptors(uint8_t type) {
    return type == FN_PLAIN || type == DD_CONSTANT || type == DD_DATA || type == FN_DELAY_LEVEL ||
           type == FN_DELAY_AUX || type == DD_LOOKUP || type == DD_SUBSCRIPT;
}
