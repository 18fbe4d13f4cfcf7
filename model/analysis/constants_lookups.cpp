// Constants, lookups and data links: the values the analysis takes from
// the equation trees, or from data-definition functions that read outside
// sources. _get_cnst fills the value array with constants, get_tab builds
// the lookup records and their point block, _get_datalink_values asks the
// data-definition functions for data-linked data and lookups.
//
// A constant's right side is a number, a chain of numbers (a list), a table
// (rows of kind 66, each holding its numbers as its first operand's chain)
// or a constant-definition call (147). Its ranged dimensions are the range
// subscripts of its left side; the last is the column dimension, the one
// before it the row dimension; numbers go to the elements in left-side loop
// order, the last dimension fastest.
#include <string.h>

#include <algorithm>
#include <vector>

#include "model/analysis/analysis_internal.h"
#include "runtime/pools.h"

namespace {

enum : uint32_t { LK_X = 5, LK_Y = 6, LK_N = 8, LK_NODE = 9 };  // words of a lookup record
enum : uint32_t { NODE_FIRST = 1, NODE_COUNT = 2, NODE_NEXT = 3 };  // words of a user node

// The numbers along a chain, up to the first node that is no number.
std::vector<float> chain_numbers(const Eq_node *first) {
    std::vector<float> out;
    float v;
    for (const Eq_node *n = skip_comments(first); n && tree_number(n, &v); n = skip_comments(node_next(n)))
        out.push_back(v);
    return out;
}

// Shell sort of point pairs by x (gap n/2, halved after each sweep); every
// y array moves with its x.
void sort_points(float *x, std::vector<float *> ys, uint32_t n) {
    bool ordered = true;
    for (uint32_t i = 1; i < n && ordered; i++) ordered = !(x[i - 1] > x[i]);
    if (ordered) return;
    for (uint32_t gap = n / 2; gap > 0; gap /= 2)
        for (uint32_t i = gap; i < n; i++)
            for (uint32_t j = i; j >= gap && x[j - gap] > x[j]; j -= gap) {
                std::swap(x[j - gap], x[j]);
                for (float *y : ys) std::swap(y[j - gap], y[j]);
            }
}

// The left side of an equation: the element offsets in loop order (the
// last dimension fastest, exceptions included), the flag of each being
// excepted, and the counts of the ranged dimensions.
struct Lhs_layout {
    std::vector<uint32_t> offsets;
    std::vector<uint8_t> excepted;
    std::vector<uint32_t> ranged_counts;
    bool ok = false;
};

Lhs_layout lhs_layout(Block_slot st, uint32_t symbol, const Eq_node *lhs) {
    Lhs_layout out;
    uint32_t subs[8];
    int n = find_subs_quiet(st, lhs, subs, 0);
    uint32_t shape = symbol_at(st, symbol)->shape;
    const Shape_record *sh = shape_at(st, shape ? shape : SCALAR_SHAPE);
    if (n < 0 || !sh || sh->n_dims != n) return out;
    for (int d = 0; d < n; d++)
        if (symbol_at(st, subs[d])->type == SYM_RANGE) out.ranged_counts.push_back(range_size(st, subs[d]));
    if (!lhs_offsets(st, subs, n, shape ? shape : SCALAR_SHAPE, nullptr, &out.offsets)) return out;
    const Eq_node *exceptions = lhs_exceptions(lhs);
    for (uint32_t off : out.offsets) out.excepted.push_back(exceptions && check_exception(st, exceptions, off) ? 1 : 0);
    out.ok = true;
    return out;
}

uint32_t *lookup_record(Block_slot st, uint32_t index) {
    uint32_t *recs = st_words(model_header(st)->lookups);
    if (!recs || index >= model_header(st)->n_lookups) return nullptr;
    return recs + (size_t)index * LOOKUP_WORDS;
}

// The constants of one equation record.
struct Const_pass {
    Block_slot st;
    float *values;
    uint32_t n_slots;
    int all;
    int quiet;
    bool failed = false;   // a definition call has failed (all = 1)
    int not_made = 0;      // calls failed or not made
};

void store(Const_pass &c, uint32_t symbol, uint32_t off, float v) {
    uint64_t slot = (uint64_t)symbol_at(c.st, symbol)->value_off + off;
    if (slot < c.n_slots) c.values[slot] = v;
}

void definition_call(Const_pass &c, uint32_t s, uint32_t record, const Eq_node *call, const Lhs_layout &lay,
                     uint32_t rows, uint32_t cols) {
    Block_slot st = c.st;
    if (c.all) model_header(st)->flags |= 0x04;
    auto fill_na = [&]() {
        for (size_t k = 0; k < lay.offsets.size(); k++)
            if (!lay.excepted[k]) store(c, s, lay.offsets[k], NA);
    };
    if (c.all && c.failed) {
        fill_na();
        c.not_made++;
        return;
    }
    std::vector<float *> row_ptrs(rows, nullptr);
    Constdef_request req{CONSTDEF_MARK, sym_name(st, s), row_ptrs.data(), cols, rows};
    int before = level5_count();
    int ok = analysis_hooks.execute_constdef_func
                 ? analysis_hooks.execute_constdef_func(st, call, &req, c.quiet == 0)
                 : 0;
    if (!ok) {
        AMSG(5, 525, sym_name(st, s));
        _dump_eq(st, record);
        if (c.all) {
            c.failed = true;
            c.not_made++;
            fill_na();
        }
        return;
    }
    if (level5_count() > before) _dump_eq(st, record);
    for (size_t k = 0; k < lay.offsets.size(); k++) {
        if (lay.excepted[k]) continue;
        uint32_t row = (uint32_t)(k / cols) % rows, col = (uint32_t)(k % cols);
        store(c, s, lay.offsets[k], row_ptrs[row] ? row_ptrs[row][col] : NA);
    }
}

void constant_record(Const_pass &c, uint32_t s, uint32_t record) {
    Block_slot st = c.st;
    Eq_node *root = eq_root(st, record);
    if (!root || (root->kind != NK_CONSTANT && root->kind != NK_CONSTANT_EVAL)) return;
    Eq_node *rhs = root_rhs(root);
    if (!rhs) return;
    bool call = rhs->kind == NK_CONSTDEF_CALL;
    if (!c.all && !call) return;
    Lhs_layout lay = lhs_layout(st, s, root_lhs(root));
    if (!lay.ok) return;
    float first;
    bool number = tree_number(rhs, &first);
    bool single = number && !chain_numbers(rhs).empty() && chain_numbers(rhs).size() == 1;
    bool table = rhs->kind == NK_ROW;
    size_t ranged = lay.ranged_counts.size();
    if (ranged >= 3 && (table || call || (number && !single))) {
        AMSG(5, 521);
        AMSG(1, 522, sym_name(st, s));
        symbol_at(st, s)->flags &= ~SF_ANALYSED;
        _dump_eq(st, record);
        return;
    }
    uint32_t cols = ranged >= 1 ? lay.ranged_counts[ranged - 1] : 1;
    uint32_t rows = ranged >= 2 ? lay.ranged_counts[ranged - 2] : 1;
    if (call) {
        definition_call(c, s, record, rhs, lay, rows ? rows : 1, cols ? cols : 1);
        return;
    }
    if (single) {
        for (size_t k = 0; k < lay.offsets.size(); k++)
            if (!lay.excepted[k]) store(c, s, lay.offsets[k], first);
        return;
    }
    if (ranged == 0) {
        if (number || table) {
            AMSG(5, 523, _off2name(st, symbol_at(st, s)->value_off + (lay.offsets.empty() ? 0 : lay.offsets[0])));
            _dump_eq(st, record);
        }
        return;
    }
    if (!number && !table) return;
    // A list is one row; a table is the chain of its row nodes (a row of
    // plain numbers ends it).
    std::vector<const Eq_node *> row_nodes;
    for (const Eq_node *r = rhs; r; r = skip_comments(node_next(r))) {
        row_nodes.push_back(r->kind == NK_ROW ? node_child(r) : r);
        if (r->kind != NK_ROW) break;
    }
    int bad_rows = 0;
    bool dumped = false;
    for (uint32_t r = 0; r < rows && r < row_nodes.size(); r++) {
        std::vector<float> nums = chain_numbers(row_nodes[r]);
        if (nums.size() != cols) {
            bad_rows++;
            if (bad_rows <= 2) {
                AMSG(5, 526, (int)nums.size(), (int)cols, sym_name(st, s));
                if (ranged >= 2) {
                    if (bad_rows == 1) AMSG(1, 528, (int)r + 1);
                    else AMSG(1, 527, (int)r + 1);
                }
                if (!dumped) _dump_eq(st, record);
                dumped = true;
            }
        }
        for (uint32_t col = 0; col < cols && col < nums.size(); col++) {
            size_t k = (size_t)r * cols + col;
            if (k < lay.offsets.size() && !lay.excepted[k]) store(c, s, lay.offsets[k], nums[col]);
        }
    }
    if (row_nodes.size() != rows) {
        AMSG(5, 529, (int)row_nodes.size(), (int)rows, sym_name(st, s));
        if (!dumped) _dump_eq(st, record);
    }
}

// Users of a symbol from its use list.
std::vector<uint32_t> lookup_users(Block_slot st, uint32_t s) {
    std::vector<uint32_t> out;
    Block_slot b = st_block(model_header(st)->user_lists);
    uint32_t idx = symbol_at(st, s)->store_index;
    if (!b || !*b || !idx || idx >= block_header(b)->next_free) return out;
    uint32_t count = (*b)[idx];
    if ((uint64_t)idx + 1 + count > block_header(b)->next_free) return out;
    for (uint32_t i = 0; i < count; i++)
        if (sym_ok(st, (*b)[idx + 1 + i])) out.push_back((*b)[idx + 1 + i]);
    return out;
}

// The lookup body of a record (after a bounding box), or null for a
// data-linked lookup.
const Eq_node *lookup_body(const Eq_node *root) {
    const Eq_node *body = root_rhs(root);
    if (body && body->kind == NK_COMMA) body = skip_comments(node_next(body));
    return body;
}

// Lookup users: one node per variable of the lookup's use list, the first
// inside the record, the others pieces of Model_header.user_lists.
void link_users(Block_slot st, uint32_t s) {
    std::vector<uint32_t> users = lookup_users(st, s);
    uint32_t total = symbol_total(st, s), first = symbol_at(st, s)->value_off;
    for (uint32_t i = 0; i < total; i++) {
        if (!lookup_record(st, first + i)) continue;
        lookup_record(st, first + i)[LK_NODE + NODE_FIRST] = 0;
        lookup_record(st, first + i)[LK_NODE + NODE_NEXT] = 0;
        for (uint32_t u : users) {
            uint32_t slot = symbol_at(st, u)->value_off, count = symbol_total(st, u);
            Block_slot b = st_block(model_header(st)->user_lists);
            // Find a node of the chain that is this user's or unused.
            uint32_t *node = lookup_record(st, first + i) + LK_NODE;
            uint32_t piece = 0;
            for (uint32_t guard = 0; guard < users.size() + 1; guard++) {
                if (node[NODE_FIRST] == slot || node[NODE_FIRST] == 0) break;
                piece = node[NODE_NEXT];
                if (!piece || (uint64_t)piece + 4 > block_header(b)->next_free) {
                    node = nullptr;
                    break;
                }
                node = *b + piece;
            }
            if (!node) {
                piece = _hblk_alloc_raw(b, 16, 0);
                uint32_t *own = lookup_record(st, first + i) + LK_NODE;
                (*b)[piece + NODE_NEXT] = own[NODE_NEXT];
                own[NODE_NEXT] = piece;
                node = *b + piece;
            }
            node[NODE_FIRST] = slot;
            node[NODE_COUNT] = count;
        }
    }
}

}  // namespace

uint32_t analysis_max_link_points() { return AS.max_link_points; }

namespace {

void constants_of(Block_slot st, float *values, int all, int quiet, const std::vector<uint32_t> &order) {
    int before = level5_count();
    if (all) {
        model_header(st)->flags &= ~0x04;
        values = model_values(st);
    }
    if (!values) return;
    Const_pass c{st, values, value_slots(st), all, quiet};
    for (uint32_t s : order) {
        const Symbol_record *r = symbol_at(st, s);
        uint8_t t = r->type;
        bool take = t == SYM_CONSTANT || (t == SYM_CONSTANT_EQ && all) ||
                    ((t == SYM_AUX || t == SYM_DATA || t == SYM_INITIAL || t == SYM_LEVEL) &&
                     (r->flags & SF_ELEMENTS_DIFFER));
        if (!take) continue;
        for (uint32_t e = symbol_at(st, s)->first_eq; e; e = eq_record_at(st, e)->next) constant_record(c, s, e);
    }
    if (!all && level5_count() > before) {
        AMSG(0, 530);
        GV.msg_count[5] = before;
    }
    if (all && c.not_made > 1) AMSG(0, 531);
}

}  // namespace

void _get_cnst(Block_slot st, float *values, int all, int quiet) {
    constants_of(st, values, all, quiet, sorted_symbols(st));
}

void analysis_constants(Block_slot st, int quiet, const std::vector<uint32_t> &order) {
    constants_of(st, nullptr, 1, quiet, order);
}

void get_tab(Block_slot st, int quiet, const std::vector<uint32_t> &order) {
    AS.max_link_points = 0;
    uint32_t running = BLOCK_HEADER_WORDS;
    bool any_link = false;
    struct Placed {
        uint32_t record;     // lookup record
        uint32_t equation;   // equation record
    };
    std::vector<Placed> placed;
    std::vector<uint32_t> lookups;
    for (uint32_t s : order) {
        if (symbol_at(st, s)->type != SYM_LOOKUP) continue;
        lookups.push_back(s);
        for (uint32_t e = symbol_at(st, s)->first_eq; e; e = eq_record_at(st, e)->next) {
            Eq_node *root = eq_root(st, e);
            if (!root) continue;
            const Eq_node *rhs = root_rhs(root);
            if (rhs && rhs->kind == NK_LOOKUPDEF_CALL) {
                any_link = true;
                continue;
            }
            std::vector<float> nums = chain_numbers(lookup_body(root));
            if (nums.size() < 4) {
                AMSG(5, 532);
                _dump_eq(st, e);
                continue;
            }
            if (nums.size() % 2) {
                AMSG(5, 533, sym_name(st, s));
                _dump_eq(st, e);
                continue;
            }
            uint32_t n = (uint32_t)nums.size() / 2;
            Lhs_layout lay = lhs_layout(st, s, root_lhs(root));
            for (size_t k = 0; k < lay.offsets.size(); k++) {
                if (lay.excepted[k]) continue;
                uint32_t *rec = lookup_record(st, symbol_at(st, s)->value_off + lay.offsets[k]);
                if (!rec) continue;
                rec[LK_N] = n;
                rec[LK_X] = running;
                rec[LK_Y] = running + n;
                running += 2 * n;
                placed.push_back({symbol_at(st, s)->value_off + lay.offsets[k], e});
            }
        }
    }
    st_free_block(&model_header(st)->lookup_data);
    Block_slot b = _hblk_start_raw(running * 4, 0, 0);
    model_header(st)->lookup_data = handle_id_put(b);
    if (level5_count() == GV.err_mark) {
        if (running > BLOCK_HEADER_WORDS) _hblk_alloc_raw(b, (running - BLOCK_HEADER_WORDS) * 4, 0);
        for (const Placed &p : placed) {
            uint32_t *rec = lookup_record(st, p.record);
            std::vector<float> nums = chain_numbers(lookup_body(eq_root(st, p.equation)));
            uint32_t n = rec[LK_N];
            float *x = (float *)(*b + rec[LK_X]);
            float *y = (float *)(*b + rec[LK_Y]);
            for (uint32_t i = 0; i < n; i++) {
                x[i] = nums[2 * i];
                y[i] = nums[2 * i + 1];
            }
            sort_points(x, {y}, n);
        }
        for (uint32_t s : lookups) link_users(st, s);
    }
    GV.lookup_data_ref = b;
    GV.lookup_data = (float *)*b;
    if (any_link) _get_datalink_values(st, nullptr, nullptr, 2, quiet == 0);
}

Datalink_record *_get_datalink_values(Block_slot st, Datalink_record *tail, Datalink_record **first_out, int mode,
                                      int quiet) {
    Datalink_record *last = tail;
    bool want = mode != 0 || tail || first_out;
    uint16_t call_kind = mode == 0 ? 148 : 161;
    for (uint32_t s : sorted_symbols(st)) {
        const Symbol_record *sr = symbol_at(st, s);
        uint8_t t = sr->type;
        bool take = mode == 0 ? (t == SYM_DATA || ((t == SYM_CONSTANT || t == SYM_LEVEL || t == SYM_AUX) &&
                                                   (sr->flags & SF_ELEMENTS_DIFFER)))
                              : t == SYM_LOOKUP;
        if (!take) continue;
        for (uint32_t e = symbol_at(st, s)->first_eq; e; e = eq_record_at(st, e)->next) {
            Eq_node *root = eq_root(st, e);
            const Eq_node *call = root ? root_rhs(root) : nullptr;
            if (!call || call->kind != call_kind) continue;
            uint16_t flags = symbol_at(st, s)->flags;
            uint8_t interp = (flags & 0x0800) ? 1 : (flags & 0x0400) ? 2 : (flags & 0x4000) ? 3 : 0;
            uint32_t fn = node_symbol(st, call);
            uint32_t opcode = fn ? symbol_at(st, fn)->value_off : 0;
            Lhs_layout lay = lhs_layout(st, s, root_lhs(root));
            if (!lay.ok) continue;
            uint32_t columns = 1;
            for (uint32_t n : lay.ranged_counts) columns *= n;
            if (lay.ranged_counts.size() >= 2 && opcode != 175 && opcode != 176) {
                AMSG(5, 516);
                AMSG(1, 517, sym_name(st, s));
                symbol_at(st, s)->flags &= ~SF_ANALYSED;
                _dump_eq(st, e);
                continue;
            }
            if (!want) continue;
            if (mode == 2) model_header(st)->flags |= 0x10;
            uint32_t first_off = lay.offsets.empty() ? 0 : lay.offsets[0];
            uint32_t base = symbol_at(st, s)->value_off;
            const char *name = mode == 0 ? _off2name(st, base + first_off) : _off2tname(st, base + first_off);
            Datadef_request req{DATADEF_MARK, name, nullptr, nullptr, columns, 0};
            std::vector<void *> cols(columns ? columns : 1, nullptr);
            req.columns_data = cols.data();
            int ok = analysis_hooks.execute_datadef_func
                         ? analysis_hooks.execute_datadef_func(st, call, &req, mode, quiet)
                         : 0;
            if (!ok) {
                AMSG(5, 520, sym_name(st, s));
                return nullptr;
            }
            if (req.common_x) {
                std::vector<float *> ys;
                for (void *y : cols)
                    if (y) ys.push_back((float *)y);
                sort_points(req.common_x, ys, req.n_common);
            }
            for (size_t k = 0; k < lay.offsets.size(); k++) {
                if (lay.excepted[k] || k >= cols.size() || !cols[k]) continue;
                float *x, *y;
                uint32_t n;
                if (req.common_x) {
                    x = req.common_x;
                    y = (float *)cols[k];
                    n = req.n_common;
                } else {
                    const Datadef_column *col = (const Datadef_column *)cols[k];
                    x = col->x;
                    y = col->y;
                    n = col->n_points;
                }
                uint32_t slot = base + lay.offsets[k];
                if (mode == 0) {
                    if (!GV.run_pool || !GV.values || slot >= value_slots(st)) continue;
                    Datalink_record *d = (Datalink_record *)_blk_alloc(GV.run_pool, sizeof(Datalink_record), 0);
                    *d = Datalink_record{GV.values + slot, x, 0, n, y, nullptr, interp, 0};
                    if (last) last->next = d;
                    else if (first_out) *first_out = d;
                    last = d;
                    continue;
                }
                uint32_t *rec = lookup_record(st, slot);
                Block_slot pb = st_block(model_header(st)->lookup_data);
                if (!rec || !pb) continue;
                if (rec[LK_N] < n) {
                    uint32_t at = _hblk_alloc_raw(pb, 8 * n, 0);
                    rec = lookup_record(st, slot);
                    rec[LK_X] = at;
                    rec[LK_Y] = at + n;
                    GV.lookup_data = (float *)*pb;
                }
                rec[LK_N] = n;
                memcpy(*pb + rec[LK_X], x, 4 * (size_t)n);
                memcpy(*pb + rec[LK_Y], y, 4 * (size_t)n);
                if (mode == 2 && n > AS.max_link_points) AS.max_link_points = n;
            }
        }
    }
    return mode == 0 ? last : nullptr;
}
