// Names of values: a symbol's display name with the element subscripts of
// one of its values, the owner of a value slot, lookup record or string
// slot, and the name of an equation node with its subscripts.
//
// Many callers on several threads ask for these names; each thread builds
// its names in a buffer of its own, cut at a character boundary when a name
// would not fit.
#include <string.h>

#include "model/text/eq_output.h"
#include "model/text/eq_output_internal.h"
#include "runtime/errors.h"
#include "runtime/pools.h"
#include "runtime/utf8.h"

namespace {

constexpr size_t NAME_ROOM = 512;

thread_local char name_buf[NAME_ROOM];

struct Name_builder {
    size_t len = 0;
    bool full = false;
    Name_builder() { name_buf[0] = 0; }
    void add(const char *text) {
        if (full || !text) return;
        size_t n = strlen(text);
        if (len + n > NAME_ROOM - 1) {
            n = NAME_ROOM - 1 - len;
            // Never half a character.
            while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) n--;
            full = true;
        }
        memcpy(name_buf + len, text, n);
        len += n;
        name_buf[len] = 0;
    }
};

const Shape_record *value_shape_of(Block_slot st, uint32_t symbol) {
    uint32_t shape = symbol_at(st, symbol)->shape;
    Block_slot shapes = st_block(model_header(st)->shapes);
    if (!shapes || !*shapes || shape < 5) return nullptr;
    if ((uint64_t)shape * 4 + sizeof(Shape_record) > (uint64_t)block_header(shapes)->capacity * 4) return nullptr;
    return (const Shape_record *)(*shapes + shape);
}

// The element at position index of a range's element list, or 0.
uint32_t range_element(Block_slot st, uint32_t range, uint32_t index) {
    if (!st_valid_symbol(st, range)) return 0;
    uint32_t list = symbol_at(st, range)->value_a;
    Block_slot lists = st_block(model_header(st)->ranges);
    if (!lists || !*lists || list < 1) return 0;
    uint64_t cap = block_header(lists)->capacity;
    if ((uint64_t)list + 3 > cap) return 0;
    uint32_t n = (*lists)[list + 1];
    if (index >= n || (uint64_t)list + 3 + index >= cap) return 0;
    return (*lists)[list + 3 + index];
}

// The number of values a symbol covers (its shape's element count), or 0.
uint32_t value_count(Block_slot st, uint32_t symbol) {
    const Shape_record *shape = value_shape_of(st, symbol);
    return shape ? shape->count : 0;
}

const char *owner_name(Block_slot st, uint32_t offset, int low_type, int high_type) {
    if (!st || !*st) return fsid2str(563);
    const Model_header *hd = model_header(st);
    const uint32_t *sorted = st_sorted(st);
    uint32_t n = hd->n_symbols;
    if (!sorted) return fsid2str(563);
    uint32_t room = _handle_size(sorted) / 4;
    if (n > room) n = room;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t s = sorted[i];
        if (!st_valid_symbol(st, s)) continue;
        const Symbol_record *r = symbol_at(st, s);
        if (r->type < low_type || r->type > high_type) continue;
        uint64_t first = r->value_off;
        if (offset < first || offset >= first + value_count(st, s)) continue;
        return _fullname(st, s, (uint32_t)(offset - first));
    }
    return fsid2str(563);
}

}  // namespace

const char *_fullname(Block_slot st, uint32_t symbol, uint32_t element_offset) {
    Name_builder b;
    b.add(_varformat(st, symbol, 0));
    if (!st_valid_symbol(st, symbol)) return name_buf;
    const Shape_record *shape = value_shape_of(st, symbol);
    int dims = shape ? (shape->n_dims < 8 ? shape->n_dims : 8) : 0;
    uint32_t rest = element_offset;
    for (int d = 0; d < dims; d++) {
        uint32_t stride = shape->strides[d];
        uint32_t index = stride ? rest / stride : 0;
        if (stride) rest %= stride;
        b.add(d == 0 ? "[" : ",");
        uint32_t element = range_element(st, shape->ranges[d], index);
        b.add(element ? _varformat(st, element, 0) : "error");
    }
    if (dims) b.add("]");
    return name_buf;
}

const char *_off2name(Block_slot st, uint32_t offset) { return owner_name(st, offset, 1, 25); }

const char *_off2tname(Block_slot st, uint32_t offset) {
    if (!st || !*st || offset >= model_header(st)->n_lookups) return fsid2str(563);
    return owner_name(st, offset, SYM_LOOKUP, SYM_LOOKUP);
}

const char *_off2sname(Block_slot st, uint32_t offset) {
    if (!st || !*st || offset >= model_header(st)->n_string_slots) return fsid2str(563);
    return owner_name(st, offset, SYM_STRING, SYM_STRING);
}

const char *_node2name(Block_slot st, const Eq_node *node) {
    Name_builder b;
    if (!node) return name_buf;
    Node_span span;
    if (!eq_span_of(st, node, &span)) {
        b.add("error");
        return name_buf;
    }
    b.add(_varformat(st, node->child, 0));
    if (node->kind == NK_NAME) return name_buf;
    b.add("[");
    // A sibling chain is never longer than its record; a looping one ends
    // there too.
    const Eq_node *s = node;
    for (uint32_t steps = 0; steps < span.count && !b.full && s->next; steps++) {
        int64_t i = (int64_t)(s - span.lo) + s->next;
        if (i < 0 || i >= (int64_t)span.count) break;
        s = span.lo + i;
        b.add(_varformat(st, s->child, 0));
        b.add(",");
    }
    // The last character becomes the closing bracket.
    if (b.len > 0) {
        int at = get_utfchar_start(name_buf, (int)b.len - 1);
        name_buf[at] = ']';
        name_buf[at + 1] = 0;
    }
    return name_buf;
}
