// Node steps shared by the structure analyses: siblings and first children
// of the stored equation trees, passing over comment nodes. The trees have
// been checked by the model analysis (nodes inside their record, bounded
// nesting) before any of these walks runs.
#pragma once

#include "model/model.h"

inline const Eq_node *skip_comment_nodes(const Eq_node *n) {
    while (n && n->kind == NK_COMMENT) n = n->next ? n + n->next : nullptr;
    return n;
}
inline const Eq_node *next_node(const Eq_node *n) {
    return n && n->next ? skip_comment_nodes(n + n->next) : nullptr;
}
// First child of a node of a kind below 130 (others hold a value).
inline const Eq_node *first_child(const Eq_node *n) {
    return n && n->kind < NODE_VALUE_KINDS && n->child ? skip_comment_nodes(n + n->child) : nullptr;
}
// Root node of an equation record, or null.
inline const Eq_node *equation_root(Block_slot model, uint32_t record) {
    Eq_record *r = record ? eq_record_at(model, record) : nullptr;
    return r ? skip_comment_nodes(eq_nodes(r)) : nullptr;
}
// The symbol a reference node names (0 when none).
inline uint32_t referenced_symbol(Block_slot model, const Eq_node *n) { return node_symbol(model, n); }
