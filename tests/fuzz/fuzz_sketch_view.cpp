// Fuzz target: the objects of a stored diagram view, each in a piece of
// exactly its stored size (a u16 size, then the record), decoded, stored
// again and decoded back, then laid out as the sketch window lays them
// out: arrows between their words, bounds, fit and hit tests.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "sketch/sketch_geometry.h"
#include "sketch/sketch_layout.h"
#include "model/store/sketch_records.h"
#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<Sketch_item> items(1);  // slot 0 stands for no object
    size_t at = 0;
    while (at + 2 <= size && items.size() < 200) {
        uint32_t piece = (uint32_t)(data[at] | data[at + 1] << 8);
        at += 2;
        if (piece > size - at) piece = (uint32_t)(size - at);
        // A buffer of exactly the piece's size, so that a read past it is
        // seen by the address checker.
        uint8_t *record = (uint8_t *)malloc(piece ? piece : 1);
        memcpy(record, data + at, piece);
        at += piece;
        Sketch_item item;
        bool sound = sketch_decode(record, piece, &item);
        free(record);
        if (!sound) continue;
        std::vector<uint8_t> again = sketch_encode(item);
        Sketch_item back;
        if (!sketch_decode(again.data(), (uint32_t)again.size(), &back)) abort();
        items.push_back(item);
    }
    Arrowhead_size head;
    for (Sketch_item &a : items) {
        if (!a.is_arrow()) continue;
        update_arrow(items, a, head);
        sign_positions(a, 0.5, false);
        arrow_head_for(head, a.thickness);
    }
    for (const Sketch_item &w : items) {
        if (!w.is_word()) continue;
        int ax = 0, ay = 0;
        text_side(w, &ax, &ay);
        word_polygon(w.shape, w.x - w.half_width, w.y - w.half_height, w.x + w.half_width, w.y + w.half_height);
    }
    Sketch_bounds b = view_bounds(items);
    fit_sketch(b, 800, 600, false);
    selection_box(items, 12);
    find_word(items, size > 0 ? data[0] * 10 : 0, size > 1 ? data[1] * 10 : 0, 1, true);
    return 0;
}
