// Internal interface of the model analysis: the state one analysis keeps,
// walking of equation trees that the tree check has passed, symbols,
// messages, and the passes that the driver runs in order. Shared by the
// analysis files of this folder only.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "model/analysis/analysis.h"
#include "model/store/node_span.h"
#include "model/store/store.h"
#include "model/text/eq_output.h"
#include "runtime/errors.h"
#include "runtime/globals.h"

// ------------------------------------------------------------ trees
// Links of a node in a tree the tree check has passed: they stay inside
// the record and no node is reached twice.
inline Eq_node *node_child(const Eq_node *n) {
    return (n && n->kind < NODE_VALUE_KINDS && n->child) ? const_cast<Eq_node *>(n) + n->child : nullptr;
}
inline Eq_node *node_next(const Eq_node *n) { return (n && n->next) ? const_cast<Eq_node *>(n) + n->next : nullptr; }
// First node of the chain from n that is not a comment or ":IGNORE:".
inline Eq_node *skip_comments(const Eq_node *n) { return scom(const_cast<Eq_node *>(n)); }

// Left side (the root's first operand) and right side (the node after the
// root), comments skipped.
inline Eq_node *root_lhs(const Eq_node *root) { return skip_comments(node_child(root)); }
inline Eq_node *root_rhs(const Eq_node *root) { return skip_comments(node_next(root)); }
// The reference of a left side (the first operand of :EXCEPT:, 68).
Eq_node *lhs_reference(const Eq_node *lhs);
// The exception list of a left side, or null.
Eq_node *lhs_exceptions(const Eq_node *lhs);
// The operands of a call or construct whose operands follow it (commas
// joining them, or a plain chain of values): up to max into out; their
// number.
int call_operands(const Eq_node *first, Eq_node **out, int max);

// Checks every equation record of every symbol the analysis walks (see
// analysis.h); reports each damaged symbol; false when any is damaged.
bool check_all_trees(Block_slot st, const std::vector<uint32_t> &order);
// Frees a chain of equation records (linked by next) from first on.
void free_equation_records(Block_slot st, uint32_t first);

// ------------------------------------------------------------ symbols
// sym_ok, node_symbol and Symbol_bounds (sym_ok with the table's bounds
// read once, for a walk that tests many references while no symbol is
// added, so the block cannot grow or move): model/store/store.h.
inline Symbol_record *sym(Block_slot st, uint32_t index) { return symbol_at(st, index); }
// Display name (scratch).
inline const char *sym_name(Block_slot st, uint32_t index) { return _varformat(st, index, 0); }
// The symbols of the sorted index, copied (the index changes when names are
// inserted or symbols removed).
std::vector<uint32_t> sorted_symbols(Block_slot st);
// Root kind of a symbol's first equation record (0 when none).
uint16_t first_root_kind(Block_slot st, uint32_t symbol);
inline uint32_t value_slots(Block_slot st) {
    return model_header(st)->n_level_slots + model_header(st)->n_other_slots;
}
inline float *model_values(Block_slot st) { return (float *)handle_id_get(model_header(st)->values); }
inline uint8_t *model_slot_kinds(Block_slot st) { return (uint8_t *)handle_id_get(model_header(st)->slot_kinds); }
// True for the control names that are never reported as unused.
bool is_control_symbol(Block_slot st, uint32_t s);

// ------------------------------------------------------------ messages
// A numbered message at level with the conversions of its text.
#define AMSG(level, number, ...) v_error((level), fsid2str(number), ##__VA_ARGS__)
inline int level5_count() { return GV.msg_count[5]; }
inline int level3_count() { return GV.msg_count[3]; }

// ------------------------------------------------------------ analysis state
struct Analysis_state {
    Block_slot st = nullptr;
    int quiet = 0;
    // Left side of the equation being checked.
    uint32_t lhs_subs[8] = {};
    int lhs_count = 0;
    // Use collection.
    uint32_t cur_sym = 0;
    uint16_t use_flag = 0;
    int const_only = 0;
    // By symbol index / 16: the last symbol whose equations used the symbol,
    // and how many symbols did.
    std::vector<uint32_t> last_user;
    std::vector<uint32_t> user_count;
    // The uses in the order they were met: for each user with any, its
    // position in the walked order with USE_USER set, then the used
    // symbols' indexes / 16.
    std::vector<uint32_t> uses;
    // Nodes naming a symbol in the trees the tree check passed: room for the
    // uses at once.
    size_t named_nodes = 0;
    // Walk stack of next_name (TREE_DEPTH_LIMIT places), kept for its
    // storage.
    std::vector<const Eq_node *> name_walk;
    // Exception maps of the shapes built by find_dims.
    std::vector<uint32_t> except_of_shape;   // by shape index: number of its map from 1, 0 none
    std::unordered_map<const Eq_node *, uint32_t> entry_shapes;  // :EXCEPT: entry node: its exception shape
    std::vector<std::vector<uint8_t>> except_maps;
    Block_slot except_owner = nullptr;
    std::vector<uint8_t> shape_free;         // by shape index: freed at the start, not yet reused
    Block_slot shapes_owner = nullptr;
    // Lookups.
    uint32_t max_link_points = 0;
    // Ordering element marks when the analysis owns them.
    std::vector<uint8_t> elem_marks;
};
extern Analysis_state AS;
// Marks a user's entry in Analysis_state.uses (indexes / 16 stay below 2^28).
constexpr uint32_t USE_USER = 0x80000000u;

// ------------------------------------------------------------ passes
// Range and shape helpers used by other files
uint32_t range_size(Block_slot st, uint32_t range);
// Elements of a range or an element (itself) as family positions; false
// when it is neither.
bool subscript_positions(Block_slot st, uint32_t sub, std::vector<uint32_t> *out);
// Every element offset a left side's subscripts select over a shape (last
// dimension fastest), :EXCEPT: entries skipped when exceptions is given.
// False when the subscripts do not fit the shape.
bool lhs_offsets(Block_slot st, const uint32_t *subs, int n, uint32_t shape, const Eq_node *exceptions,
                 std::vector<uint32_t> *out);

// Driver passes
void free_all_shapes(Block_slot st);
// The uses of the equations (step 9) are recorded while the right sides are
// checked, each equation's right after its checks, when its tree and the
// symbols it names are at hand: start_uses, then for each symbol of the
// order in turn begin_user (false: it records none), record_uses for the
// root of each of its records, and end_user. users: the order's size.
void start_uses(Block_slot st, size_t users);
bool begin_user(Block_slot st, uint32_t position, uint32_t s);
void record_uses(Block_slot st, const Eq_node *root, uint32_t record);
void end_user();
// Both over the symbols of sorted_symbols(st). uses_pass (after the uses
// are recorded): true when it removed symbols (order is then out of date).
bool uses_pass(Block_slot st, const std::vector<uint32_t> &order);
bool number_slots(Block_slot st, const std::vector<uint32_t> &order, bool *sampled);
void string_values(Block_slot st, const std::vector<uint32_t> &order);
// The passes after the numbering, over the symbols as numbered (none of
// them adds, removes or frees a symbol, so the numbering's order holds).
// _get_cnst, with all set.
void analysis_constants(Block_slot st, int quiet, const std::vector<uint32_t> &order);
// Builds every lookup record and the lookup point block.
void get_tab(Block_slot st, int quiet, const std::vector<uint32_t> &order);
// _update_time_bases.
void update_time_bases(Block_slot st, const std::vector<uint32_t> &order);
// Fills Model_header.slot_kinds and checks that every element is defined
// once.
void check_definitions(Block_slot st, const std::vector<uint32_t> &order);
void clear_order_state();
// The ordering's lists of the references of equation parts (kept from the
// analysis for the code generation) are out of date: a new analysis starts.
void forget_part_references();
// A number of a tree: kind 166, or a unary minus (4) of one.
bool tree_number(const Eq_node *n, float *out);

// Equation checks
// root is eq_root(st, record), which the caller has taken.
void chk_family(Block_slot st, uint32_t record, const Eq_node *root, int left_pass);
uint32_t chk_var(Block_slot st, const Eq_node *node, int left_side);
// Records the symbols the tree from node (and its chain) uses as used by
// AS.cur_sym.
void next_name(Block_slot st, const Eq_node *node);
// _find_subs without messages.
int find_subs_quiet(Block_slot st, const Eq_node *node, uint32_t *out, int dup_check);
// Rebuilds every range list, element assignment, family and mapping; order
// is sorted_symbols(st).
void _for_vars(Block_slot st, const std::vector<uint32_t> &order);
// order: sorted_symbols(st).
void mappings_check(Block_slot st, const std::vector<uint32_t> &order);
void clear_exception_maps(Block_slot st);

// Exception list walks (comma nodes join entries).
template <class F>
void for_each_exception_entry(const Eq_node *list, F &&f, int depth = 0) {
    for (const Eq_node *n = skip_comments(list); n; n = skip_comments(node_next(n))) {
        if (n->kind == NK_COMMA) {
            if (depth < (int)TREE_DEPTH_LIMIT) for_each_exception_entry(node_child(n), f, depth + 1);
            continue;
        }
        f(n);
        return;
    }
}
