// Lookups in the active character tables: those of the loaded language
// resource file, or the built-in defaults for any table not yet loaded.
// Code points outside 0..1415 are their own case, class 0, and sort by
// their own value.
#pragma once

#include "runtime/globals.h"
#include "runtime/utf8.h"

inline bool char_in_tables(int cp) { return cp >= 0 && cp < CHAR_TABLE_SIZE; }

// The upper-case table, for loops over many characters of the tables.
inline const uint16_t *char_upper_table() {
    const uint16_t *t = GGV.char_tables.upper;
    return t ? t : char_tables_defaults()->upper;
}

inline int char_upper(int cp) {
    if (!char_in_tables(cp)) return cp;
    return char_upper_table()[cp];
}

inline int char_lower(int cp) {
    if (!char_in_tables(cp)) return cp;
    const uint16_t *t = GGV.char_tables.lower;
    return (t ? t : char_tables_defaults()->lower)[cp];
}

inline int char_class(int cp) {
    if (!char_in_tables(cp)) return 0;
    const uint8_t *t = GGV.char_tables.classes;
    return (t ? t : char_tables_defaults()->classes)[cp];
}

inline int char_order(int cp) {
    if (!char_in_tables(cp)) return cp;
    const uint16_t *t = GGV.char_tables.order;
    return (t ? t : char_tables_defaults()->order)[cp];
}
