// Where the nodes of an equation record lie, and the root among them. A
// printer given a node finds the piece of the equations block that holds
// it, so that no distance read from a node is followed out of its own
// record; the same for the pieces of the lexical-form and text blocks.
//
// A compact block's pieces lie one after another: a piece at word w has its
// byte size in the upper half of word w - 1, and the next piece's size
// field is the word after its last whole word. Free pieces and the words a
// page boundary leaves unused carry size fields too (0 for the latter), so
// the pieces can be walked from the first one.
#include <string.h>

#include "model/store/node_span.h"
#include "model/store/store.h"
#include "runtime/blocks.h"

namespace {

constexpr uint32_t FIRST_PIECE = 7;
constexpr uint32_t RECORD_HEAD = sizeof(Eq_record);

uint32_t piece_size(const uint32_t *b, uint32_t w) { return ((const uint16_t *)b)[2 * (size_t)w - 1]; }

void span_from(const char *lo, const char *end, Node_span *out) {
    out->lo = (const Eq_node *)lo;
    out->count = end > lo ? (uint32_t)((size_t)(end - lo) / sizeof(Eq_node)) : 0;
    out->end = end;
}

// A piece word index of block named by block_id, its bytes checked against
// the block. Inline: eq_root takes it for every equation the ordering visits.
inline bool piece_bounds(uint32_t block_id, uint32_t word, const char **start, const char **end) {
    Block_slot b = st_block(block_id);
    if (!b || !*b || word < FIRST_PIECE) return false;
    uint32_t cap = block_header(b)->capacity;
    if (word >= cap) return false;
    uint64_t size = piece_size(*b, word);
    if ((uint64_t)word * 4 + size > (uint64_t)cap * 4) return false;
    *start = (const char *)(*b + word);
    *end = *start + size;
    return true;
}

// The span of the equation record at word index record.
inline bool record_span(Block_slot st, uint32_t record, Node_span *out) {
    if (!st || !*st) return false;
    const char *start, *end;
    if (!piece_bounds(model_header(st)->equations, record, &start, &end)) return false;
    if (end - start < (ptrdiff_t)RECORD_HEAD) return false;
    span_from(start + RECORD_HEAD, end, out);
    return true;
}

}  // namespace

bool compact_piece_of(Block_slot block, const void *p, uint32_t *word, uint32_t *size) {
    if (!block || !*block || !p) return false;
    const uint32_t *b = *block;
    uint32_t cap = block_header(block)->capacity;
    const char *base = (const char *)b;
    const char *q = (const char *)p;
    if (q < base + 4 * FIRST_PIECE || q >= base + 4 * (size_t)cap) return false;
    uint64_t off = (uint64_t)(q - base);
    for (uint64_t w = FIRST_PIECE; w < cap;) {
        uint32_t s = piece_size(b, (uint32_t)w);
        if (off < 4 * w) return false;
        if (off < 4 * w + s) {
            if (4 * w + s > 4 * (uint64_t)cap) return false;
            *word = (uint32_t)w;
            *size = s;
            return true;
        }
        w += 1 + s / 4;
    }
    return false;
}

bool eq_span_of(Block_slot st, const Eq_node *node, Node_span *out) {
    if (!st || !*st || !node) return false;
    Block_slot eqs = st_block(model_header(st)->equations);
    uint32_t w, size;
    if (!compact_piece_of(eqs, node, &w, &size)) return false;
    const char *piece = (const char *)(*eqs + w);
    const char *end = piece + size;
    const char *lo = (const char *)node - piece >= (ptrdiff_t)RECORD_HEAD ? piece + RECORD_HEAD : piece;
    if (((const char *)node - lo) % sizeof(Eq_node) != 0) return false;
    span_from(lo, end, out);
    return (const char *)node < lo + (size_t)out->count * sizeof(Eq_node);
}

bool eq_record_span(Block_slot st, uint32_t record, Node_span *out) { return record_span(st, record, out); }

// Here beside the span, whose checks it then makes in line: the ordering
// takes the root of each equation it visits.
Eq_node *eq_root(Block_slot st, uint32_t record) {
    Node_span span;
    if (!record || !record_span(st, record, &span) || span.count == 0) return nullptr;
    return scom_keep_ignore(const_cast<Eq_node *>(span.lo));
}

bool eq_piece_span(Block_slot st, uint32_t piece, Node_span *out) {
    if (!st || !*st) return false;
    const char *start, *end;
    if (!piece_bounds(model_header(st)->equations, piece, &start, &end)) return false;
    span_from(start, end, out);
    return true;
}

const char *lex_end_of(Block_slot st, const void *p) {
    if (!st || !*st || !p) return nullptr;
    Block_slot lex = st_block(model_header(st)->lex_forms);
    uint32_t w, size;
    if (!compact_piece_of(lex, p, &w, &size)) return nullptr;
    return (const char *)(*lex + w) + size;
}

const char *block_text(uint32_t block_id, uint32_t word) {
    const char *start, *end;
    if (!piece_bounds(block_id, word, &start, &end)) return nullptr;
    return memchr(start, 0, (size_t)(end - start)) ? start : nullptr;
}
