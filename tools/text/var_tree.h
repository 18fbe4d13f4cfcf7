// Causes and uses trees of a model's variables: what a variable's equations
// refer to (its causes) and which variables refer to it (its uses), level
// by level, with the model's internal variables spliced out and every list
// in a stable order. The tree, outline, table, stats and document tools
// build on these.
#pragma once

#include <stdint.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "model/model.h"

struct Tree_node {
    uint32_t symbol = 0;
    bool repeat = false;     // the symbol stands elsewhere in the tree: not expanded
    bool lifted = false;     // moved up by the type filter in place of its parent
    std::vector<Tree_node> children;
};

struct Tree_walk {
    Block_slot model = nullptr;
    bool past_first_argument = true;  // go on past INITIAL and the integrating functions
    bool enter_arguments = true;      // walk the arguments of those functions
    bool show_internal = false;       // keep the model's internal variables
    std::unordered_set<uint32_t> listed;     // symbols already in the tree
    std::unordered_set<uint32_t> expanding;  // internal symbols being spliced (guards cycles)
};

// A walk over model (its marks cleared).
Tree_walk tree_walk(Block_slot model);
// Replaces the children of the nodes at depth level - 1 below node with
// their causes (or uses); nodes marked repeat are not expanded.
void causes_child(Tree_walk &w, Tree_node *node, int level);
void uses_child(Tree_walk &w, Tree_node *node, int level);
// Orders a list: by value position, constraints and test inputs after the
// rest in their own order, lookups last; duplicates dropped (a node without
// the repeat mark wins).
void tree_sort(Block_slot model, std::vector<Tree_node> *list);
// tree_sort on every node's children, recursively.
void child_sort(Block_slot model, Tree_node *node);
// The causes (uses false) or uses tree of symbol to depth levels, sorted.
Tree_node build_var_tree(Tree_walk &w, uint32_t symbol, int depth, bool uses);
// The display name of a symbol ("" for none).
std::string tree_name(Block_slot model, uint32_t symbol);
// The tree with the type filter applied below its root (var_filter.h).
void filter_tree(Block_slot model, Tree_node *root, const unsigned char filter[8]);
// The causes of one element (a name with its subscripts) as the cause
// tracer writes them, one name per line, each once: those of the levels'
// flows (flow) and of initial values (initial).
std::vector<std::string> element_causes(Block_slot model, const std::string &element, int initial, int flow);
