// Walkers along the sibling chains of an equation tree that step over
// comment nodes (169) and, except in scom_keep_ignore, ":IGNORE:" nodes (86).
#include "model/model.h"

namespace {

Eq_node *next_sibling(Eq_node *node) { return node->next ? node + node->next : nullptr; }

}  // namespace

Eq_node *scom_keep_ignore(Eq_node *node) {
    while (node && node->kind == TOK_COMMENT) node = next_sibling(node);
    return node;
}

Eq_node *scom(Eq_node *node) {
    while (node && (node->kind == TOK_COMMENT || node->kind == TOK_IGNORE)) node = next_sibling(node);
    return node;
}

Eq_node *scom1(Eq_node *node) {
    node = scom(node);
    // Kinds from 130 on hold a value, not a child distance.
    if (!node || node->kind >= 130 || !node->child) return nullptr;
    return scom(node + node->child);
}

Eq_node *scom2(Eq_node *node) {
    node = scom(node);
    if (!node) return nullptr;
    return scom(next_sibling(node));
}
