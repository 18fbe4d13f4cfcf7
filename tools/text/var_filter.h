// The variable-type filter of lists and trees: eight switches (level; time
// base and auxiliary; data; initial; constant; lookup; test input;
// constraint) say which kinds of variables a tool lists. Subscript ranges,
// elements and untyped names always pass; types no switch names never do.
#pragma once

#include <utility>
#include <vector>

bool var_filter_passes(const unsigned char filter[8], int type);

// Filters a tree by type, depth first: a child that fails is replaced by
// its own children (marked lifted), which are examined in turn. Node has
// children (a vector of Node) and lifted; type_of(node) gives its type.
template <class Node, class Type_of>
void _do_filter(Node *node, const unsigned char filter[8], const Type_of &type_of) {
    for (Node &child : node->children) _do_filter(&child, filter, type_of);
    std::vector<Node> pending(node->children.rbegin(), node->children.rend()), kept;
    while (!pending.empty()) {
        Node child = std::move(pending.back());
        pending.pop_back();
        if (var_filter_passes(filter, type_of(child))) {
            kept.push_back(std::move(child));
            continue;
        }
        for (auto it = child.children.rbegin(); it != child.children.rend(); ++it) {
            it->lifted = true;
            pending.push_back(std::move(*it));
        }
    }
    node->children = std::move(kept);
}
