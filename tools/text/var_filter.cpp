// The variable-type filter. See var_filter.h.
#include "tools/text/var_filter.h"

#include "model/store/symbol_types.h"

// Sorts a symbol type under one of eight switches, where any nonzero byte lets it through and
// several types share a byte; a type outside the cases, such as filter_tree's -1, is refused.
bool var_filter_passes(const unsigned char filter[8], int type) {
    switch (type) {
    case SYM_UNTYPED:
    case SYM_ELEMENT:
    case SYM_RANGE: return true;
    case SYM_LEVEL: return filter[0];
    case SYM_TIME_BASE:
    case SYM_AUX: return filter[1];
    case SYM_DATA: return filter[2];
    case SYM_INITIAL: return filter[3];
    case SYM_CONSTANT:
    case SYM_CONSTANT_EQ: return filter[4];
    case SYM_LOOKUP: return filter[5];
    case SYM_TEST_INPUT: return filter[6];
    case SYM_CONSTRAINT: return filter[7];
    default: return false;
    }
}
