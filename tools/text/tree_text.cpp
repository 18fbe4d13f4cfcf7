// The Outline tool and the tree diagram written as text: the causes or uses
// of the variable to a set depth.
#include <string.h>

#include "tools/text/text_tools.h"
#include "tools/text/var_tree.h"

namespace {

// Writes a variable's causes or uses as indented text, one line a node. tree_of sets up the walk
// from the cause switches, builds the tree and then filters it. outline_text prints that tree with
// its root, while tree_diagram_text prints the name once and lets diagram_side add one or both
// sides.
Tree_node tree_of(const Tool_input &in, const Tree_options &o, bool uses, int depth) {
    Tree_walk w = tree_walk(in.model);
    w.past_first_argument = o.initial_causes != 0;
    w.enter_arguments = o.flow_causes != 0;
    Tree_node root = build_var_tree(w, variable_symbol(in.model, in.variable), depth, uses);
    filter_tree(in.model, &root, o.var_filter);
    return root;
}

std::string display(Block_slot st, const Tree_node &n) {
    std::string name = tree_name(st, n.symbol);
    return n.repeat ? "(" + name + ")" : name;
}

void outline_node(Block_slot st, const Tree_node &n, int indent, std::string *out) {
    out->append((size_t)indent, ' ');
    *out += n.children.empty() ? "- " : "+ ";
    *out += tree_name(st, n.symbol) + "\n";
    for (const Tree_node &c : n.children) outline_node(st, c, indent + 5, out);
}

// Prints the children of n but not n itself, so the two sides can share the one heading line.
void diagram_side(Block_slot st, const Tree_node &n, const char *link, int indent, std::string *out) {
    for (const Tree_node &c : n.children) {
        out->append((size_t)indent, ' ');
        *out += link;
        *out += " " + display(st, c) + "\n";
        diagram_side(st, c, link, indent + 4, out);
    }
}

}  // namespace

std::string outline_text(const Tool_input &in, const Tree_options &o) {
    // Symbol 0 means no variable, and the text is then empty.
    if (!variable_symbol(in.model, in.variable)) return std::string();
    Tree_node root = tree_of(in, o, o.uses != 0, o.depth);
    std::string out;
    outline_node(in.model, root, 0, &out);
    return out;
}

std::string tree_diagram_text(const Tool_input &in, const Tree_options &o) {
    uint32_t s = variable_symbol(in.model, in.variable);
    if (!s) return std::string();
    std::string out = tree_name(in.model, s) + "\n";
    // A uses of 0 gives causes, 1 gives uses and 2 gives both, causes first. Only with 2 does the
    // uses side take its depth from uses_depth.
    if (o.uses != 1) diagram_side(in.model, tree_of(in, o, false, o.depth), "<-", 2, &out);
    if (o.uses != 0) diagram_side(in.model, tree_of(in, o, true, o.uses == 2 ? o.uses_depth : o.depth), "->", 2, &out);
    return out;
}
