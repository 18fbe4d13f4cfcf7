// Causes and uses trees built from the stored equation trees and the
// model's lists of using variables.
#include "tools/text/var_tree.h"

#include "tools/text/var_filter.h"

#include <stdio.h>
#include <stdlib.h>

#include "analysis/model_structure.h"
#include "model/text/doc_output.h"

#include <string.h>

#include <algorithm>

namespace {

// Internal variables made by the model for macro and stock-and-flow calls
// carry names of the form #name:call#.
bool is_internal(Block_slot st, uint32_t s) {
    const char *name = sym_ok(st, s) ? symbol_name(st, s) : nullptr;
    // An invalid symbol has no name here and counts as not internal, so splice_internal keeps it.
    return name && name[0] == '#';
}

// Links are offsets counted in nodes from the node itself, and 0 ends the chain. next_of and
// child_of both pass through here, so the tree walk never meets a comment node.
const Eq_node *skip_comments(const Eq_node *n) {
    while (n && n->kind == NK_COMMENT) n = n->next ? n + n->next : nullptr;
    return n;
}
const Eq_node *next_of(const Eq_node *n) { return n && n->next ? skip_comments(n + n->next) : nullptr; }
const Eq_node *child_of(const Eq_node *n) {
    // The child link is read only for kinds below NODE_VALUE_KINDS; other nodes count as having no
    // child.
    return n && n->kind < NODE_VALUE_KINDS && n->child ? skip_comments(n + n->child) : nullptr;
}

// What one gathering pass carries: the shared walk, the variable whose list is being built (left
// out of its own list), the output, and the recursion depth of next_sibling.
struct Collect {
    Tree_walk &w;
    uint32_t root;
    std::vector<Tree_node> *out;
    int depth = 0;
};

void add_ref(Collect &c, uint32_t s) {
    if (!s || s == c.root) return;
    Tree_node n;
    n.symbol = s;
    // listed is shared by the whole walk, so the first node made for a symbol is the one that gets
    // expanded and later ones are marked repeat. A variable named twice in one equation gives two
    // nodes here, the second marked.
    n.repeat = !c.w.listed.insert(s).second;
    c.out->push_back(std::move(n));
}

// Appends a node per variable reference along the sibling chain from n.
void next_sibling(Collect &c, const Eq_node *n) {
    // Bounds the recursion at 200 levels; depth is lowered again on every way out, so sibling
    // branches start from the same count.
    if (++c.depth > 200) {
        c.depth--;
        return;
    }
    for (int guard = 0; n && guard < 100000; guard++) {
        uint16_t k = n->kind;
        if (k == NK_NAME || k == NK_VSUB) {
            add_ref(c, node_symbol(c.w.model, n));
            n = next_of(n);
        } else if (k == NK_SUBSCRIPTED || k == NK_OWN_LOOPS || k == NK_MACRO_CALL) {
            if (k != NK_MACRO_CALL || c.w.show_internal) add_ref(c, node_symbol(c.w.model, n));
            break;
        } else if (k == NK_INITIAL) {
            // The argument of INITIAL is not entered whatever enter_arguments says; the switch
            // decides only whether the chain goes on behind it.
            if (!c.w.past_first_argument) break;
            n = next_of(n);
        } else if (k == NK_INTEG || k == NK_ACTIVE_INITIAL || k == NK_DELAY_MATERIAL ||
                   k == NK_DELAY_INFORMATION || k == NK_DELAY_FIXED || k == NK_SAMPLE_IF_TRUE ||
                   k == NK_SINTEG || k == NK_SIMULTANEOUS) {
            if (c.w.enter_arguments) next_sibling(c, child_of(n));
            if (!c.w.past_first_argument) break;
            n = next_of(n);
        } else if (k == NK_DCALL_LEVEL || k == NK_DCALL_AUX) {
            // The arguments hang under the next sibling instead of under the call node, so the
            // walk enters that sibling's child and then resumes after it. A null args passes
            // harmlessly through child_of and next_of.
            const Eq_node *args = next_of(n);
            if (c.w.enter_arguments) next_sibling(c, child_of(args));
            if (!c.w.past_first_argument) break;
            n = next_of(args);
        } else if (k == NK_EXCEPT) {
            n = child_of(n);
        } else if (k < NODE_VALUE_KINDS) {
            next_sibling(c, child_of(n));
            n = next_of(n);
        } else {
            n = next_of(n);
        }
    }
    c.depth--;
}

std::vector<Tree_node> direct_causes(Tree_walk &w, uint32_t s) {
    std::vector<Tree_node> out;
    if (!sym_ok(w.model, s)) return out;
    Collect c{w, s, &out};
    // Ends the walk after 100000 records should the linked list loop back on itself.
    uint32_t guard = 100000;
    for (uint32_t e = symbol_at(w.model, s)->first_eq; e && guard--; e = eq_record_at(w.model, e)->next) {
        Eq_record *r = eq_record_at(w.model, e);
        if (!r) break;
        const Eq_node *root = skip_comments(eq_nodes(r));
        // The root's child is the left-hand side; the right-hand side
        // follows the root as its sibling chain.
        if (!root) continue;
        // The left-hand side is walked as well; s itself is dropped there by add_ref.
        next_sibling(c, child_of(root));
        next_sibling(c, next_of(root));
    }
    return out;
}

std::vector<Tree_node> direct_uses(Tree_walk &w, uint32_t s) {
    std::vector<Tree_node> out;
    if (!sym_ok(w.model, s)) return out;
    Block_slot lists = st_block(model_header(w.model)->user_lists);
    uint32_t at = symbol_at(w.model, s)->store_index;
    if (!lists || !*lists || !at) return out;
    uint32_t capacity = block_header(lists)->capacity;
    if (at >= capacity) return out;
    uint32_t n = (*lists)[at];
    // A list is a count followed by that many symbols. With at 40 and a count of 3, the users
    // stand at 41 to 43 and capacity must be at least 44. The 64-bit sum keeps a huge count from
    // wrapping past the test.
    if ((uint64_t)at + 1 + n > capacity) return out;
    Collect c{w, s, &out};
    for (uint32_t i = 0; i < n; i++) add_ref(c, (*lists)[at + 1 + i]);
    return out;
}

// Replaces internal variables among the list with what they lead to.
void splice_internal(Tree_walk &w, std::vector<Tree_node> *list, bool uses) {
    if (w.show_internal) return;
    for (size_t i = 0; i < list->size();) {
        uint32_t s = (*list)[i].symbol;
        if (!is_internal(w.model, s)) {
            i++;
            continue;
        }
        // i stays put after the erase, since the next entry has moved into its place.
        list->erase(list->begin() + (long)i);
        // A symbol already being spliced further up is dropped, which ends cycles among internal
        // variables.
        if (!w.expanding.insert(s).second) continue;
        std::vector<Tree_node> more = uses ? direct_uses(w, s) : direct_causes(w, s);
        splice_internal(w, &more, uses);
        // Taken out again so that another branch can splice the same symbol; what it leads to is
        // in listed by then and comes back marked repeat.
        w.expanding.erase(s);
        // The replacements go to the end, not to the old position, and hold no internal variables
        // after the recursive call. Callers that need an order sort afterwards.
        for (Tree_node &m : more) list->push_back(std::move(m));
    }
}

// Counts level down to 1 on the way to the nodes to fill: level 3 passes the node and its children
// and fills the grandchildren. Repeat nodes stay leaves, which keeps feedback loops finite.
void expand(Tree_walk &w, Tree_node *node, int level, bool uses) {
    if (level <= 1) {
        if (node->repeat) return;
        node->children = uses ? direct_uses(w, node->symbol) : direct_causes(w, node->symbol);
        splice_internal(w, &node->children, uses);
        return;
    }
    for (Tree_node &child : node->children)
        if (!child.repeat) expand(w, &child, level - 1, uses);
}

}  // namespace

Tree_walk tree_walk(Block_slot model) {
    Tree_walk w;
    w.model = model;
    return w;
}

// Works on nodes that lower levels have already created, so a tree is grown by calling with level
// 1, 2, 3 and so on, using the same walk.
void causes_child(Tree_walk &w, Tree_node *node, int level) { expand(w, node, level, false); }
void uses_child(Tree_walk &w, Tree_node *node, int level) { expand(w, node, level, true); }

void tree_sort(Block_slot st, std::vector<Tree_node> *list) {
    if (list->size() < 2) return;
    struct Keyed {
        int64_t key;
        int part;
        size_t at;
    };
    std::vector<Keyed> keys;
    int n_back = 0;
    for (size_t i = 0; i < list->size(); i++) {
        uint32_t s = (*list)[i].symbol;
        // One invalid symbol leaves the list untouched, neither sorted nor thinned out.
        if (!sym_ok(st, s)) return;
        uint8_t type = symbol_at(st, s)->type;
        // The negative keys rise in order of appearance, for example -5, -4, -3 in a list of five,
        // and place these types ahead of the lookups in part 1.
        if (type == SYM_STRING || type == SYM_TEST_INPUT || type == SYM_CONSTRAINT) keys.push_back({-(int64_t)(list->size() - (size_t)n_back++), 1, i});
        else if (type == SYM_LOOKUP) keys.push_back({(int64_t)symbol_at(st, s)->value_off, 1, i});
        else keys.push_back({(int64_t)symbol_at(st, s)->value_off, 0, i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Keyed &a, const Keyed &b) {
        return a.part != b.part ? a.part < b.part : a.key < b.key;
    });
    std::vector<Tree_node> out;
    int64_t last_key = 0;
    int last_part = -1;
    uint32_t last_symbol = 0;
    for (const Keyed &k : keys) {
        Tree_node &n = (*list)[k.at];
        if (!out.empty() && k.part == last_part && k.key == last_key && n.symbol == last_symbol) {
            // The unmarked node is the one expand fills with children, so keeping it preserves the
            // subtree.
            if (!n.repeat) out.back() = std::move(n);
            continue;
        }
        last_key = k.key;
        last_part = k.part;
        last_symbol = n.symbol;
        out.push_back(std::move(n));
    }
    *list = std::move(out);
}

void child_sort(Block_slot st, Tree_node *node) {
    tree_sort(st, &node->children);
    for (Tree_node &c : node->children) child_sort(st, &c);
}

Tree_node build_var_tree(Tree_walk &w, uint32_t symbol, int depth, bool uses) {
    Tree_node root;
    root.symbol = symbol;
    // The root counts as listed from the start, so a loop leading back to it shows a repeat node.
    w.listed.insert(symbol);
    // Going level by level means a symbol found at depths 1 and 3 is expanded at depth 1.
    for (int level = 1; level <= depth; level++) expand(w, &root, level, uses);
    // Sorting between levels would change the order of expansion, and with it which node of a
    // symbol carries the repeat mark.
    child_sort(w.model, &root);
    return root;
}

std::string tree_name(Block_slot st, uint32_t s) {
    if (!sym_ok(st, s)) return "";
    const char *name = _varformat(st, s, 0);
    return name ? name : "";
}

void filter_tree(Block_slot model, Tree_node *root, const unsigned char filter[8]) {
    _do_filter(root, filter, [model](const Tree_node &n) {
        // An invalid symbol gets type -1, which no filter switch accepts, so its children take its
        // place.
        return sym_ok(model, n.symbol) ? (int)symbol_at(model, n.symbol)->type : -1;
    });
}

std::vector<std::string> element_causes(Block_slot model, const std::string &element, int initial, int flow) {
    std::vector<std::string> out;
    char *text = nullptr;
    size_t size = 0;
    FILE *f = model ? open_memstream(&text, &size) : nullptr;
    if (!f) return out;
    init_docprintf(512, 512, 1, DOC_TO_FILE, nullptr, f);
    deter_causes_in(model, element.c_str(), initial, flow);
    // The stream must be closed before text and size are read, as open_memstream settles them on a
    // flush or close; the buffer is then freed here.
    fclose(f);
    std::string all(text ? text : "", size);
    free(text);
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\n', at);
        // A last line without a newline runs to the end of the text, and at then lies past it and
        // stops the loop.
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(at, end - at);
        at = end + 1;
        size_t a = line.find_first_not_of(" \t\r"), z = line.find_last_not_of(" \t\r");
        if (a == std::string::npos) continue;
        line = line.substr(a, z - a + 1);
        if (std::find(out.begin(), out.end(), line) == out.end()) out.push_back(line);
    }
    return out;
}
