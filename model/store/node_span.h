// Where the nodes of an equation record lie inside the table's compact
// blocks (equations, lexical forms, texts), so that a walker given a node
// never follows a distance read from it out of its own record.
#pragma once

#include <stdint.h>

#include "model/store/store.h"

// The nodes one record holds: links are followed only inside them, and
// texts that nodes point at must end before end.
struct Node_span {
    const Eq_node *lo;      // first node a link may reach
    uint32_t count;         // nodes from lo
    const char *end;        // end of the record's bytes
};

// The piece of a compact block that holds p: its word index and byte size.
bool compact_piece_of(Block_slot block, const void *p, uint32_t *word, uint32_t *size);
// The span of the equation record (or node piece) of the equations block
// that holds node. A node 16 bytes or more into its piece belongs to a
// record, whose head is then outside the span.
bool eq_span_of(Block_slot st, const Eq_node *node, Node_span *out);
// The span of the equation record at word index record (nodes after its
// 16-byte head); false when record is not a piece of the block.
bool eq_record_span(Block_slot st, uint32_t record, Node_span *out);
// The span of a node piece without head (a macro parameter's units tree).
bool eq_piece_span(Block_slot st, uint32_t piece, Node_span *out);
// The root of an equation record: its first node that is not a comment
// (":IGNORE:" kept); null for a record without nodes.
Eq_node *eq_root(Block_slot st, uint32_t record);
// The end of the lexical-form piece that holds p, or null when p does not
// lie in the table's lexical-form block.
const char *lex_end_of(Block_slot st, const void *p);
// A text of a compact block named by a header handle word, when it ends
// inside its piece; else null.
const char *block_text(uint32_t block_id, uint32_t word);
