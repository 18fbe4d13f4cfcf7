// Test support: sketch objects made in one line for geometry, layout and
// selection tables.
#pragma once

#include "model/store/sketch_records.h"

// A word centred on (x, y) with half sizes hw and hh.
inline Sketch_item sketch_word(int16_t x, int16_t y, int16_t hw, int16_t hh, uint8_t shape = 0,
                               uint8_t type = SKO_VARIABLE, uint8_t word_flags = SKW_DEFINING) {
    Sketch_item w;
    w.type = type;
    w.x = x;
    w.y = y;
    w.half_width = hw;
    w.half_height = hh;
    w.shape = shape;
    w.word_flags = word_flags;
    return w;
}
