// Checks of equations against the symbol table: the subscripts of every
// reference, each left side against its symbol's shape (which the first
// reference gives a symbol that has none), the :EXCEPT: entries with their
// exception shapes, every reference on the right sides and the place it
// stands in, and the use lists (which symbols use which).
//
// Tree conventions: a subscripted reference (150) carries its symbol and
// is followed by its subscripts (149 element or range, 151 range marked
// "!"); a left side of kind 68 (:EXCEPT:) has the reference as first
// operand and the exception list as its next, comma nodes (48) joining the
// entries. Walks recurse only on child links (bounded by the tree check)
// and follow sibling chains in loops.
#include "model/analysis/analysis_internal.h"

namespace {

// Function numbers whose value depends on time or on a run's state: they
// cannot define data in a ":=" equation.
bool time_or_state_function(uint32_t opcode) {
    static const uint16_t list[] = {34,  35,  36,  37,  41,  50,  54,  55,  56,  57,  58,  59,  60,  61,
                                    62,  68,  104, 120, 129, 147, 149, 150, 151, 153, 158, 163, 164, 165,
                                    166, 180};
    for (uint16_t op : list)
        if (op == opcode) return true;
    return false;
}

// Nodes that name a function whose arguments follow them.
bool is_call_kind(uint16_t kind) {
    return (kind >= NK_CALL && kind <= NK_DATADEF_CALL) || (kind >= NK_DCALL_LEVEL && kind <= NK_SUBDEF_CALL);
}

const char *name_or_unknown(Block_slot st, uint32_t s) { return s ? sym_name(st, s) : "?"; }

// Messages of _find_subs are shown when report is set.
int find_subs(Block_slot st, const Eq_node *node, uint32_t *out, int dup_check, bool report) {
    if (!node) return 0;
    const Eq_node *n = lhs_reference(skip_comments(node));
    if (!n) return 0;
    if (n->kind == NK_NAME) return 0;
    if (n->kind != NK_SUBSCRIPTED) return -1;
    int count = 0;
    for (const Eq_node *s = skip_comments(node_next(n)); s; s = skip_comments(node_next(s))) {
        if (s->kind != NK_NAME && s->kind != NK_VSUB) {
            if (report) v_error(10, "Got a bad subscipting not caught earlier type = %d", (int)s->kind);
            return -1;
        }
        uint32_t sub = node_symbol(st, s);
        if (!sub) {
            if (report) v_error(10, "Got a name attached to nothing");
            return -1;
        }
        if (count == 8) {
            if (report) AMSG(5, 467, sym_name(st, sub));
            return -1;
        }
        uint8_t type = symbol_at(st, sub)->type;
        if (type != SYM_ELEMENT && type != SYM_RANGE) {
            if (report) AMSG(5, 468, sym_name(st, sub));
            return -1;
        }
        if (dup_check && type == SYM_RANGE)
            for (int j = 0; j < count; j++)
                if (out[j] == sub) {
                    if (report) AMSG(5, 469, sym_name(st, sub));
                    return -1;
                }
        out[count++] = sub;
    }
    return count;
}

// A range on the right is bound when the left side names it or one of its
// mapping targets.
bool range_bound(Block_slot st, uint32_t range) {
    for (int i = 0; i < AS.lhs_count; i++)
        if (AS.lhs_subs[i] == range) return true;
    Range_view v;
    if (!range_view(st, symbol_range_list(st, range), &v)) return false;
    for (uint32_t t = 0; t < v.m; t++)
        for (int i = 0; i < AS.lhs_count; i++)
            if (v.targets[t] == AS.lhs_subs[i]) return true;
    return false;
}

void family_mismatch(Block_slot st, int level, int dim, uint32_t s, uint32_t sub, uint32_t expected) {
    AMSG(level, 485, dim, sym_name(st, s), name_or_unknown(st, symbol_family_range(st, sub)));
    AMSG(1, 486, name_or_unknown(st, expected));
}

int chk_except(Block_slot st, uint32_t s, uint32_t base, const Eq_node *list, int entry) {
    for_each_exception_entry(list, [&](const Eq_node *e) {
        uint32_t subs[8];
        int n = find_subs(st, e, subs, 1, true);
        if (n >= 0) {
            const Shape_record *b = shape_at(st, base);
            int dims = b ? b->n_dims : 0;
            bool bad = false;
            if (n != dims) {
                AMSG(5, 2629, entry);
                AMSG(1, 483, sym_name(st, s));
                bad = true;
            } else {
                for (int d = 0; d < n; d++) {
                    uint32_t expected = shape_at(st, base)->ranges[d];
                    if (symbol_family_range(st, subs[d]) != expected) {
                        AMSG(5, 2629, entry);
                        family_mismatch(st, 1, d + 1, s, subs[d], expected);
                        bad = true;
                    }
                }
            }
            if (n > 0 && !bad) AS.entry_shapes[e] = find_dims(st, subs, n, base);
        }
        entry++;
    });
    return entry;
}

// The place where a lookup, string, test input or constraint stands.
void test_place(Block_slot st, uint16_t op, uint32_t found) {
    if (!found) return;
    uint8_t t = symbol_at(st, found)->type;
    if (t == op || op == 48) return;
    // A lookup is applied by a lookup call, a function, or WITH LOOKUP (90).
    if (t == SYM_LOOKUP && (op == 72 || op == 90 || op == 143)) return;
    if (t == SYM_TEST_INPUT && (op == 51 || op == 2 || op == 42 || op == 41 || op == 1)) return;
    AMSG(5, 472, _vnameformat(symbol_name(st, found), t, 0, 0));
}

// test_next_var(op, node): walks node and its chain, testing the place of
// the reference that the chain leads to.
void rhs_walk(Block_slot st, const Eq_node *node, uint16_t op, int depth) {
    while (node) {
        const Eq_node *n = skip_comments(node);
        const Eq_node *rest = nullptr;
        uint16_t rest_op = op;
        while (n) {
            uint16_t k = n->kind;
            if (k == NK_NAME || k == NK_SUBSCRIPTED) {
                test_place(st, op, chk_var(st, n, 0));
                break;
            }
            if (k == NK_ELMCOUNT) {
                uint32_t s = node_symbol(st, n);
                if (!s || symbol_at(st, s)->type != SYM_RANGE) AMSG(5, 470, name_or_unknown(st, s));
                break;
            }
            if (k >= NODE_VALUE_KINDS) {
                if (k == NK_CALL && AS.const_only) {
                    uint32_t f = node_symbol(st, n);
                    if (f && time_or_state_function(symbol_at(st, f)->value_off)) AMSG(5, 2339, sym_name(st, f));
                }
                if (is_call_kind(k)) {
                    rest = node_next(n);
                    rest_op = k;
                    break;
                }
                n = skip_comments(node_next(n));
                continue;
            }
            if (k == NK_LOOKUP_CALL) {
                uint32_t t = node_symbol(st, skip_comments(node_child(n)));
                if (!t || symbol_at(st, t)->type != SYM_LOOKUP) AMSG(5, 471, name_or_unknown(st, t));
            }
            if (k == NK_EXCEPT) break;
            if (depth < (int)TREE_DEPTH_LIMIT) rhs_walk(st, node_child(n), k, depth + 1);
            rest = node_next(n);
            rest_op = k;
            break;
        }
        node = rest;
        op = rest_op;
    }
}

// Records the uses of AS.cur_sym's equations: each used symbol once per
// user (an element or range counts for its family range), with its flags
// marked. The user and the use arrays are read once per walk.
struct Use_recorder {
    Block_slot st;
    uint32_t user = AS.cur_sym;
    uint16_t flag = AS.use_flag;
    uint32_t *last = nullptr, *count = nullptr;
    size_t keys = 0;

    explicit Use_recorder(Block_slot table) : st(table) { arrays(); }
    void arrays() {
        last = AS.last_user.data();
        count = AS.user_count.data();
        keys = AS.last_user.size();
    }
    void name(uint32_t s) {
        if (!s || s == user) return;
        Symbol_record *r = symbol_at(st, s);
        if (r->type == SYM_ELEMENT || r->type == SYM_RANGE) {
            s = symbol_family_range(st, s);
            if (!s || s == user) return;
            r = symbol_at(st, s);
        }
        uint32_t key = s / SYMBOL_WORDS;
        if (key >= keys) {
            AS.last_user.resize(key + 1, 0);
            AS.user_count.resize(key + 1, 0);
            arrays();
        }
        if (last[key] == user) return;
        last[key] = user;
        count[key]++;
        AS.uses.push_back(key);
        r->flags |= flag;
    }
    void exceptions(const Eq_node *list) {
        for_each_exception_entry(list, [&](const Eq_node *e) {
            for (const Eq_node *n = skip_comments(node_next(e)); n; n = skip_comments(node_next(n)))
                name(node_symbol(st, n));
        });
    }
};

}  // namespace

int _find_subs(Block_slot st, const Eq_node *node, uint32_t *out, int dup_check) {
    return find_subs(st, node, out, dup_check, true);
}

int find_subs_quiet(Block_slot st, const Eq_node *node, uint32_t *out, int dup_check) {
    return find_subs(st, node, out, dup_check, false);
}

uint32_t chk_var(Block_slot st, const Eq_node *node, int left_side) {
    uint32_t subs[8];
    // A plain name (most references) has no subscripts to gather.
    const bool plain = node && node->kind == NK_NAME;
    int n = plain ? 0 : find_subs(st, node, subs, 0, true);
    if (n < 0) return 0;
    const Eq_node *ref = plain ? node : lhs_reference(node);
    uint32_t s = node_symbol(st, ref);
    if (!s) return 0;
    uint8_t type = symbol_at(st, s)->type;
    if (type == SYM_ELEMENT || type == SYM_RANGE) {
        if (n > 0) {
            AMSG(5, 482, sym_name(st, s));
            return 0;
        }
        if (type == SYM_ELEMENT) return 0;
        subs[0] = s;
        n = 1;
    }
    if (type != SYM_ALL_VARIABLES) {
        uint32_t shape = symbol_at(st, s)->shape;
        const Shape_record *sh = shape_at(st, shape);
        if (!sh) {
            uint32_t made = find_dims(st, subs, n, 0);
            symbol_at(st, s)->shape = made;
            shape = made;
        } else if (sh->n_dims != n) {
            AMSG(5, 483, sym_name(st, s));
            return 0;
        }
        if (AS.const_only && type != SYM_CONSTANT && type != SYM_CONSTANT_EQ && type != SYM_DATA)
            AMSG(5, 484, sym_name(st, s));
        // The record is taken again after find_dims and the messages.
        if (n > 0) sh = shape_at(st, shape);
        for (int d = 0; d < n; d++) {
            uint32_t expected = sh->ranges[d];
            if (symbol_family_range(st, subs[d]) != expected) {
                family_mismatch(st, 5, d + 1, s, subs[d], expected);
                sh = shape_at(st, shape);
            }
        }
    }
    if (!left_side) {
        if (type == SYM_RANGE && !range_bound(st, s)) AMSG(5, 488, sym_name(st, s));
        if (ref->kind == NK_SUBSCRIPTED) {
            for (const Eq_node *sn = skip_comments(node_next(ref)); sn; sn = skip_comments(node_next(sn))) {
                uint32_t sub = node_symbol(st, sn);
                bool is_range = sub && symbol_at(st, sub)->type == SYM_RANGE;
                if (sn->kind == NK_VSUB && !is_range) AMSG(5, 487, name_or_unknown(st, sub));
                if (sn->kind == NK_NAME && is_range && !range_bound(st, sub)) AMSG(5, 488, sym_name(st, sub));
            }
        }
    }
    if (left_side) {
        const Eq_node *lhs = skip_comments(node);
        if (lhs && lhs->kind == NK_EXCEPT) chk_except(st, s, symbol_at(st, s)->shape, lhs_exceptions(lhs), 1);
    }
    return type >= SYM_LOOKUP && type != SYM_ELEMENT && type != SYM_RANGE ? s : 0;
}

void chk_family(Block_slot st, uint32_t record, const Eq_node *root, int left_pass) {
    if (!root) return;
    int before = level5_count();
    const Eq_node *lhs = root_lhs(root);
    // The left side's subscript errors are reported by the left pass only.
    AS.lhs_count = find_subs(st, lhs, AS.lhs_subs, 1, left_pass != 0);
    if (AS.lhs_count < 0) {
        AS.lhs_count = 0;
        if (left_pass) _dump_eq(st, record);
        return;
    }
    if (root->kind == NK_A_FUNCTION_OF) return;
    if (left_pass) {
        chk_var(st, lhs, 1);
    } else {
        AS.const_only = root->kind == NK_DATA_EQ;
        rhs_walk(st, root_rhs(root), root->kind, 0);
        AS.const_only = 0;
    }
    if (level5_count() > before) _dump_eq(st, record);
}

// Operands are walked before the rest of their operator's chain, as a
// recursion would, with the chain's resumption points on a stack: the
// operators whose operands are being walked, as many as the depth. After
// the operand of :EXCEPT: come its exception entries, and its chain ends
// there.
void next_name(Block_slot st, const Eq_node *node) {
    const Symbol_bounds bounds(st);
    const bool skip_macros = model_header(st)->model_kind <= 2;
    Use_recorder uses(st);
    if (AS.name_walk.size() < TREE_DEPTH_LIMIT) AS.name_walk.resize(TREE_DEPTH_LIMIT);
    const Eq_node **resume = AS.name_walk.data();
    const Eq_node *n = node;
    uint32_t depth = 0;
    for (;;) {
        while (n) {
            uint16_t k = n->kind;
            if (k > NODE_LAST_OPERAND_KIND) {
                n = node_next(n);
                continue;
            }
            if (k >= NODE_VALUE_KINDS) {
                if (!((k == NK_MACRO_CALL || k == NK_OWN_LOOPS) && skip_macros)) uses.name(bounds.of_value_node(n));
                n = node_next(n);
                continue;
            }
            if (n->child && depth < TREE_DEPTH_LIMIT) {
                resume[depth++] = n;
                n += n->child;
                continue;
            }
            if (k == NK_EXCEPT) {
                uses.exceptions(node_next(n));
                n = nullptr;
                break;
            }
            n = node_next(n);
        }
        if (depth == 0) return;
        n = resume[--depth];
        if (n->kind == NK_EXCEPT) {
            uses.exceptions(node_next(n));
            n = nullptr;
        } else {
            n = node_next(n);
        }
    }
}
