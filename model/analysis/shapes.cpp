// Shapes of subscripted symbols: the full shapes (element counts and
// strides over the families of the subscripts) and the exception shapes of
// :EXCEPT: entries with their byte maps of covered elements; access to the
// range lists; and the element offsets a left side selects.
//
// Shape records form one chain from the scalar record 5. The analysis
// frees every record after the scalar one when it starts; a freed record
// (word 1 zero) is reused by the next request. The byte map of an
// exception shape is kept by the analysis (the record's word 2 holds its
// number from 1), and so is the exception shape of each :EXCEPT: entry
// node: the stored equation tree keeps its symbol there, so a model
// written after an analysis reads back as it was. Both are valid until the
// model is analysed again.
#include <string.h>

#include <vector>

#include "model/analysis/analysis_internal.h"
#include "runtime/pools.h"

namespace {

constexpr uint32_t EXCEPT_COUNT_CAP = 32000;
// Above this many elements a base shape gets no exception maps (the value
// array of such a model is refused at numbering).
constexpr uint64_t SHAPE_TOTAL_LIMIT = 1u << 27;

Block_slot shapes_block(Block_slot st) { return st_block(model_header(st)->shapes); }

// The number (from 1) of the byte map of an exception shape, 0 for none.
uint32_t map_number(Block_slot st, uint32_t index) {
    if (AS.except_owner != st || index >= AS.except_of_shape.size()) return 0;
    return AS.except_of_shape[index];
}

bool shape_is_free(Block_slot st, uint32_t index) {
    return AS.shapes_owner == st && index < AS.shape_free.size() && AS.shape_free[index];
}

}  // namespace

// ------------------------------------------------------------ range lists

bool range_view(Block_slot st, uint32_t list, Range_view *out) {
    Block_slot b = st_block(model_header(st)->ranges);
    if (!b || !*b || list < BLOCK_HEADER_WORDS + 1) return false;
    uint32_t end = block_header(b)->next_free;
    if (end > block_header(b)->capacity) end = block_header(b)->capacity;
    if ((uint64_t)list + 3 > end) return false;
    uint32_t *w = *b + list;
    if ((uint64_t)list + 3 + w[1] + w[2] > end) return false;
    out->index = list;
    out->family = w[0];
    out->n = w[1];
    out->m = w[2];
    out->elements = w + 3;
    out->targets = w + 3 + w[1];
    return true;
}

uint32_t symbol_range_list(Block_slot st, uint32_t symbol) {
    if (!sym_ok(st, symbol)) return 0;
    const Symbol_record *r = symbol_at(st, symbol);
    if (r->type != SYM_ELEMENT && r->type != SYM_RANGE) return 0;
    Range_view v;
    return range_view(st, r->value_a, &v) ? r->value_a : 0;
}

uint32_t symbol_family_range(Block_slot st, uint32_t symbol) {
    Range_view v;
    uint32_t list = symbol_range_list(st, symbol);
    return list && range_view(st, list, &v) && sym_ok(st, v.family) ? v.family : 0;
}

uint32_t range_size(Block_slot st, uint32_t range) {
    Range_view v;
    uint32_t list = symbol_range_list(st, range);
    return list && range_view(st, list, &v) ? v.n : 0;
}

bool subscript_positions(Block_slot st, uint32_t sub, std::vector<uint32_t> *out) {
    out->clear();
    if (!sym_ok(st, sub)) return false;
    const Symbol_record *r = symbol_at(st, sub);
    if (r->type == SYM_ELEMENT) {
        out->push_back(r->value_off);
        return true;
    }
    if (r->type != SYM_RANGE) return false;
    Range_view v;
    if (!range_view(st, r->value_a, &v)) return true;
    std::vector<uint32_t> elements(v.elements, v.elements + v.n);
    for (uint32_t e : elements)
        if (sym_ok(st, e)) out->push_back(symbol_at(st, e)->value_off);
    return true;
}

// ------------------------------------------------------------ shapes

uint32_t symbol_total(Block_slot st, uint32_t symbol) { return symbol_total_in(shapes_block(st), symbol_at(st, symbol)); }

void free_all_shapes(Block_slot st) {
    AS.shape_free.clear();
    AS.shapes_owner = st;
    Shape_record *scalar = shape_at(st, SCALAR_SHAPE);
    if (!scalar) return;
    uint32_t guard = block_header(shapes_block(st))->next_free / SHAPE_WORDS + 1;
    for (uint32_t i = scalar->next; i && guard--;) {
        Shape_record *s = shape_at(st, i);
        if (!s) break;
        s->count = 0;
        if (AS.shape_free.size() <= i) AS.shape_free.resize(i + 1, 0);
        AS.shape_free[i] = 1;
        i = s->next;
    }
}

void clear_exception_maps(Block_slot st) {
    AS.except_of_shape.clear();
    AS.entry_shapes.clear();
    AS.except_maps.clear();
    AS.except_owner = st;
}

const uint8_t *exception_map(Block_slot st, uint32_t except_shape) {
    uint32_t n = map_number(st, except_shape);
    return n ? AS.except_maps[n - 1].data() : nullptr;
}

uint32_t populate_except_ptr(Block_slot st, uint32_t except_shape, uint32_t base, uint8_t *map) {
    const Shape_record *e = shape_at(st, except_shape);
    const Shape_record *b = shape_at(st, base);
    if (!e || !b || !map || e->n_dims != b->n_dims || e->n_dims > 8) return 0;
    int n = e->n_dims;
    uint32_t subs[8];
    for (int d = 0; d < n; d++) subs[d] = e->ranges[d];
    uint32_t strides[8], counts[8], total = b->count;
    for (int d = 0; d < n; d++) {
        strides[d] = b->strides[d];
        counts[d] = b->dim_counts[d];
    }
    std::vector<uint32_t> pos[8];
    for (int d = 0; d < n; d++) {
        subscript_positions(st, subs[d], &pos[d]);
        if (pos[d].empty()) return 0;
    }
    uint32_t marks = 0;
    int idx[8] = {};
    for (;;) {
        uint64_t off = 0;
        bool inside = true;
        for (int d = 0; d < n; d++) {
            uint32_t p = pos[d][idx[d]];
            if (p >= counts[d]) inside = false;
            off += (uint64_t)p * strides[d];
        }
        if (inside && off < total) {
            map[off] = 1;
            if (marks < EXCEPT_COUNT_CAP) marks++;
        }
        int d = n - 1;
        while (d >= 0 && ++idx[d] == (int)pos[d].size()) idx[d--] = 0;
        if (d < 0) break;
    }
    return marks;
}

uint32_t find_dims(Block_slot st, const uint32_t *dims, int n_dims, uint32_t base) {
    if (n_dims <= 0) return SCALAR_SHAPE;
    if (n_dims > 8) n_dims = 8;
    uint32_t want[8];
    for (int d = 0; d < n_dims; d++) {
        want[d] = dims[d];
        if (!base) {
            uint32_t fam = symbol_family_range(st, dims[d]);
            if (fam) want[d] = fam;
        }
    }
    // Look for a match or a free record along the chain.
    uint32_t found = 0, last = SCALAR_SHAPE;
    uint32_t guard = shapes_block(st) && *shapes_block(st) ? block_header(shapes_block(st))->next_free : 0;
    for (uint32_t i = SCALAR_SHAPE; i && guard--;) {
        Shape_record *s = shape_at(st, i);
        if (!s) break;
        last = i;
        if (i != SCALAR_SHAPE) {
            if (s->count == 0 && shape_is_free(st, i)) {
                found = i;
                AS.shape_free[i] = 0;
                break;
            }
            bool except = map_number(st, i) != 0;
            if (s->n_dims == n_dims && (base ? except && s->n_included != 0 : !except && s->n_included == 0)) {
                bool same = true;
                for (int d = 0; d < n_dims && same; d++) same = s->ranges[d] == want[d];
                if (same) return i;
            }
        }
        i = s->next;
    }
    if (!found) {
        Block_slot b = shapes_block(st);
        found = _hblk_alloc_raw(b, sizeof(Shape_record), 0);
        if (Shape_record *l = shape_at(st, last)) l->next = found;
    }
    Shape_record *s = shape_at(st, found);
    if (!s) return SCALAR_SHAPE;
    uint32_t keep_next = s->next;
    memset(s, 0, sizeof *s);
    s->next = keep_next;
    s->n_dims = (uint16_t)n_dims;
    for (int d = 0; d < n_dims; d++) s->ranges[d] = want[d];
    if (!base) {
        uint64_t running = 1;
        for (int d = n_dims; d-- > 0;) {
            uint32_t count = range_size(st, want[d]);
            s->dim_counts[d] = count;
            s->strides[d] = running > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)running;
            running *= count;
            if (running > 0xFFFFFFFFu) running = 0xFFFFFFFFull + 1;
        }
        s->count = running > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)running;
        return found;
    }
    // An exception shape: base index, the map's number, covered count and
    // the positions of the first 15 covered elements.
    s->count = base;
    const Shape_record *b = shape_at(st, base);
    std::vector<uint8_t> map;
    uint32_t covered = 0;
    if (b && b->count <= SHAPE_TOTAL_LIMIT) {
        map.assign(b->count ? b->count : 1, 0);
        covered = populate_except_ptr(st, found, base, map.data());
    }
    if (AS.except_owner != st) clear_exception_maps(st);
    AS.except_maps.push_back(std::move(map));
    if (AS.except_of_shape.size() <= found) AS.except_of_shape.resize(found + 1, 0);
    AS.except_of_shape[found] = (uint32_t)AS.except_maps.size();
    s = shape_at(st, found);
    s->dim_counts[0] = (uint32_t)AS.except_maps.size();
    s->n_included = (uint16_t)covered;
    uint32_t *positions = &s->dim_counts[1];  // words 3..17
    const std::vector<uint8_t> &m = AS.except_maps.back();
    uint32_t k = 0;
    for (uint32_t i = 0; i < m.size() && k < 15; i++)
        if (m[i]) positions[k++] = i;
    return found;
}

uint32_t exception_shape_of(Block_slot st, const Eq_node *entry) {
    if (AS.except_owner != st) return 0;
    auto it = AS.entry_shapes.find(entry);
    return it == AS.entry_shapes.end() ? 0 : it->second;
}

int check_exception(Block_slot st, const Eq_node *list, uint32_t position) {
    int covered = 0;
    for (const Eq_node *n = skip_comments(list); n && !covered; n = skip_comments(node_next(n))) {
        if (n->kind == NK_COMMA) {
            covered = check_exception(st, node_child(n), position);
            continue;
        }
        uint32_t shape = exception_shape_of(st, n);
        const Shape_record *s = shape_at(st, shape);
        const uint8_t *map = exception_map(st, shape);
        const Shape_record *b = s ? shape_at(st, s->count) : nullptr;
        if (map && b && position < b->count && map[position]) covered = 1;
        break;
    }
    return covered;
}

bool lhs_offsets(Block_slot st, const uint32_t *subs, int n, uint32_t shape, const Eq_node *exceptions,
                 std::vector<uint32_t> *out) {
    out->clear();
    const Shape_record *s = shape_at(st, shape ? shape : SCALAR_SHAPE);
    if (!s || s->n_included != 0 || s->n_dims != n || n > 8) return false;
    uint32_t strides[8], counts[8], total = s->count;
    for (int d = 0; d < n; d++) {
        strides[d] = s->strides[d];
        counts[d] = s->dim_counts[d];
    }
    std::vector<uint32_t> pos[8];
    for (int d = 0; d < n; d++) {
        if (!subscript_positions(st, subs[d], &pos[d])) return false;
        if (pos[d].empty()) return true;
    }
    int idx[8] = {};
    for (;;) {
        uint64_t off = 0;
        bool inside = true;
        for (int d = 0; d < n; d++) {
            uint32_t p = pos[d][idx[d]];
            if (p >= counts[d]) inside = false;
            off += (uint64_t)p * strides[d];
        }
        if (inside && off < total && !(exceptions && check_exception(st, exceptions, (uint32_t)off)))
            out->push_back((uint32_t)off);
        int d = n - 1;
        while (d >= 0 && ++idx[d] == (int)pos[d].size()) idx[d--] = 0;
        if (d < 0) break;
    }
    return true;
}
