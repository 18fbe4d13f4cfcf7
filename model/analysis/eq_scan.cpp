// The scan of an equation's expressions during the ordering: the items a
// frame walks (chains, the vector loops of "!" ranges, the check after a
// VECTOR ELM MAP call), the resolution of each reference under the
// element's loop context to the value slot it reads, and the equation
// that defines an element with its loop context (find_eqn, _find_for).
#include <string.h>

#include "model/analysis/eq_order_internal.h"

// The element that the loop of range r is at.
uint32_t loop_element(Block_slot st, uint32_t r, int32_t pos) {
    if (!sym_ok(st, r)) return 0;
    if (symbol_at(st, r)->type == SYM_ELEMENT) return r;
    Range_view v;
    if (!range_view(st, symbol_range_list(st, r), &v) || pos < 0 || (uint32_t)pos >= v.n) return 0;
    return v.elements[pos];
}

namespace {

const Loop_context *context_of(Order_frame &f, int ctx) {
    if (ctx == CTX_FRAME) return &f.ctx;
    if (ctx >= 0) return &f.vectors[ctx].local;
    return nullptr;
}

// The value slot a reference under a context resolves to; false when it
// does not resolve (reported).
bool resolve(const Eq_node *ref, const Loop_context *ctx, uint32_t frame_sym, uint32_t *slot_out) {
    Block_slot st = ORD.st;
    uint32_t s = node_symbol(st, ref);
    if (!s) return false;
    *GV.loop_vars = *ctx;
    const Shape_record *sh = shape_at(st, symbol_at(st, s)->shape);
    uint64_t sum = 0;
    if (ref->kind == NK_MACRO_CALL) {
        int dims = sh ? sh->n_dims : 0;
        for (int d = 0; d < dims; d++) {
            int found = -1;
            for (int i = 0; i < ctx->n_eq_loops && found < 0; i++)
                if (symbol_family_range(st, (uint32_t)ctx->eq_ranges[i]) == shape_at(st, symbol_at(st, s)->shape)->ranges[d])
                    found = i;
            if (found < 0) {
                v_error(10, "Lost subscripts for %s", sym_name(st, frame_sym));
                return false;
            }
            uint32_t e = loop_element(st, (uint32_t)ctx->eq_ranges[found], ctx->eq_pos[found]);
            if (!e) return false;
            sum += (uint64_t)symbol_at(st, e)->value_off * shape_at(st, symbol_at(st, s)->shape)->strides[d];
        }
    } else if (ref->kind == NK_SUBSCRIPTED) {
        int d = 0;
        for (const Eq_node *n = skip_comments(node_next(ref)); n; n = skip_comments(node_next(n)), d++) {
            uint32_t sub = node_symbol(st, n);
            uint32_t e = 0;
            if (n->kind == NK_NAME && sub && stype(sub) == SYM_ELEMENT) {
                e = sub;
            } else if ((n->kind == NK_NAME || n->kind == NK_VSUB) && sub) {
                uint32_t ms = 0;
                int li = 0;
                e = _find_for(st, sub, n->kind == NK_VSUB ? 1 : 0, &ms, &li, 1);
                if (!e) return false;
            } else {
                v_error(10, "NC4314 - %d", (int)n->kind);
                return false;
            }
            sh = shape_at(st, symbol_at(st, s)->shape);
            if (!sh || d >= sh->n_dims) return false;
            sum += (uint64_t)symbol_at(st, e)->value_off * sh->strides[d];
        }
    }
    uint64_t slot = (uint64_t)symbol_at(st, s)->value_off + sum;
    if (slot >= ORD.n_slots) return false;
    *slot_out = (uint32_t)slot;
    return true;
}

// The "!" ranges of a vector function's operand into ctx's vector loops.
bool collect_vector_ranges(const Eq_node *node, Loop_context *ctx, int depth) {
    for (const Eq_node *n = node; n; n = node_next(n)) {
        if (n->kind < NODE_VALUE_KINDS) {
            if (depth < (int)TREE_DEPTH_LIMIT && !collect_vector_ranges(node_child(n), ctx, depth + 1)) return false;
            continue;
        }
        if (n->kind != NK_VSUB) continue;
        uint32_t r = node_symbol(ORD.st, n);
        if (!r || stype(r) != SYM_RANGE) {
            AMSG(5, 550, r ? sym_name(ORD.st, r) : "?");
            return false;
        }
        bool known = false;
        for (int i = 0; i < ctx->n_vec_loops; i++) known = known || ctx->vec_ranges[i] == (int32_t)r;
        if (known) continue;
        if (ctx->n_vec_loops == 8) {
            AMSG(5, 551, 8);
            return false;
        }
        ctx->vec_ranges[ctx->n_vec_loops] = (int32_t)r;
        ctx->vec_pos[ctx->n_vec_loops++] = 0;
    }
    return true;
}

// Kind 162: a combination is skipped when the condition reads 0 from a
// constant of type 24 at the element the loops select.
bool condition_skips(const Eq_node *cond, const Loop_context *ctx) {
    if (!cond || cond->kind != NK_SUBSCRIPTED) return false;
    uint32_t s = node_symbol(ORD.st, cond);
    if (!s || stype(s) != SYM_CONSTANT_EQ) return false;
    for (const Eq_node *n = skip_comments(node_next(cond)); n; n = skip_comments(node_next(n)))
        if (n->kind != NK_NAME && n->kind != NK_VSUB) {
            v_error(10, "NC2114 - %d", (int)n->kind);
            return false;
        }
    uint32_t slot;
    if (!resolve(cond, ctx, s, &slot)) return false;
    GV.values = model_values(ORD.st);
    return GV.values && GV.values[slot] == 0.0f;
}

bool is_element_map(const Eq_node *call) {
    uint32_t fn = node_symbol(ORD.st, call);
    return fn && stype(fn) == FN_PLAIN && symbol_at(ORD.st, fn)->value_off == 119;
}

// One step of a VECTOR item's loop: the first or next combination of its
// "!" ranges, whose operand is then scanned as a chain under it.
void vector_step(Order_frame &f) {
    Order_scan_item &top = f.scan.back();
    int index = top.ctx;
    const Eq_node *operand = top.node;
    Order_vector_loop &v = f.vectors[index];
    auto end_loop = [&f] {
        f.scan.pop_back();
        f.vectors.pop_back();
    };
    if (!v.started) {
        v.started = true;
        v.local.n_vec_loops = 0;
        if (!collect_vector_ranges(operand, &v.local, 0)) {
            end_loop();
            return;
        }
        for (int i = 0; i < v.local.n_vec_loops; i++) {
            v.counts[i] = range_size(ORD.st, (uint32_t)v.local.vec_ranges[i]);
            if (v.counts[i] == 0) {
                end_loop();
                return;
            }
        }
    } else {
        int i = v.local.n_vec_loops - 1;
        while (i >= 0 && (uint32_t)++v.local.vec_pos[i] == v.counts[i]) v.local.vec_pos[i--] = 0;
        if (i < 0) {
            end_loop();
            return;
        }
    }
    if (condition_skips(v.condition, &v.local)) return;
    f.scan.push_back({Order_scan_item::CHAIN, operand, index});
}

}  // namespace

// The chains on top are walked in one loop, through the nodes that only
// lead on (operators, numbers, the end of a call's operands) and through
// the references whose visit pushes no frame, with the error check that the
// frame's step makes between two scan steps. The step ends at a visit that
// pushes a frame (the reference to this frame is then stale), at an error,
// where no chain is left on top, or where a vector loop or a VECTOR ELM MAP
// check takes over; true when a visit pushed a frame.
bool scan_step() {
    Order_frame &f = ORD.frames.back();
    if (f.scan.back().kind == Order_scan_item::MAP_END) {
        int mark = f.scan.back().mark;
        f.scan.pop_back();
        if (level3_count() > mark && !new_error())
            v_error(5, "Can't nest VECTOR ELM MAP in equations with symbolic simultaneities");
        return false;
    }
    if (f.scan.back().kind == Order_scan_item::VECTOR) {
        vector_step(f);
        return false;
    }
    auto chain_on_top = [&f] { return !f.scan.empty() && f.scan.back().kind == Order_scan_item::CHAIN; };
    for (;;) {
        Order_scan_item &top = f.scan.back();
        const Eq_node *n = top.node;
        int ctx_ref = top.ctx;
        if (!n) {
            f.scan.pop_back();
            if (!chain_on_top()) return false;
            continue;
        }
        top.node = node_next(n);
        uint16_t k = n->kind;
        if (k < NODE_VALUE_KINDS) {
            // Its operands come next; a chain that has nothing left after
            // them gives its place to them.
            if (top.node)
                f.scan.push_back({Order_scan_item::CHAIN, node_child(n), ctx_ref});
            else
                top.node = node_child(n);
            continue;
        }
        const Loop_context *ctx = context_of(f, ctx_ref);
        if (k == NK_VCALL || k == NK_SELECT) {
            if (!ctx) continue;
            const Eq_node *operand = node_next(n);
            const Eq_node *condition = nullptr;
            if (k == NK_SELECT) {
                condition = operand;
                for (int i = 0; i < 4 && condition; i++) condition = skip_comments(node_child(condition));
            }
            // ctx may lie in f.vectors, which the push can move: copied first.
            Order_vector_loop loop{*ctx, {}, false, condition};
            f.scan.pop_back();
            f.vectors.push_back(loop);
            f.scan.push_back({Order_scan_item::VECTOR, operand, (int)f.vectors.size() - 1});
            return false;
        }
        if (k == NK_CALL) {
            if (ctx && is_element_map(n)) {
                f.scan.pop_back();
                Order_scan_item end{Order_scan_item::MAP_END, nullptr};
                end.mark = level3_count();
                f.scan.push_back(end);
                f.scan.push_back({Order_scan_item::CHAIN, node_next(n), CTX_NONE});
                return false;
            }
            continue;
        }
        if (k == NK_TSTEP) {
            f.scan.pop_back();
            if (!chain_on_top()) return false;
            continue;
        }
        if (k != NK_NAME && k != NK_SUBSCRIPTED && k != NK_MACRO_CALL) continue;
        // A reference ends its chain (its subscripts follow it).
        f.scan.pop_back();
        uint32_t s = node_symbol(ORD.st, n);
        if (!s) return false;
        uint32_t slot = 0;
        if (ctx && !resolve(n, ctx, f.sym, &slot)) return false;
        bool self = ctx ? slot == f.self_slot : s == f.self_sym;
        if (!self && !visit_idle(s) && order_visit(s, slot)) return true;
        // Nothing pushed: the scan goes on unless the visit reported.
        if (new_error() || signalled()) return false;
        if (!chain_on_top()) return false;
    }
}

void chain_references(Block_slot st, const Eq_node *chain, std::vector<uint32_t> *out,
                      std::vector<const Eq_node *> &chains) {
    // scan_step's walk with no context: an operator's operands come before
    // its siblings, a reference or TIME STEP ends its chain, and vector
    // calls and calls lead on to their operands. The stack of chains lies
    // in chains, grown as the walk needs.
    const Symbol_bounds bounds(st);
    if (chains.size() < 16) chains.resize(16);
    const Eq_node **stack = chains.data();
    size_t top = 0;
    stack[top++] = chain;
    while (top) {
        const Eq_node *n = stack[top - 1];
        if (!n) {
            top--;
            continue;
        }
        const Eq_node *next = node_next(n);
        stack[top - 1] = next;
        const uint16_t k = n->kind;
        if (k < NODE_VALUE_KINDS) {
            const Eq_node *child = node_child(n);
            if (!next) {
                stack[top - 1] = child;
                continue;
            }
            if (top == chains.size()) {
                chains.resize(2 * top);
                stack = chains.data();
            }
            stack[top++] = child;
            continue;
        }
        if (k == NK_TSTEP) {
            top--;
            continue;
        }
        if (k != NK_NAME && k != NK_SUBSCRIPTED && k != NK_MACRO_CALL) continue;
        top--;
        if (const uint32_t s = bounds.of_value_node(n)) out->push_back(s);
    }
}

// The slots a vector assignment at element level fills: the last n loops
// run over their whole ranges.
void vector_fill(Order_frame &f, const Eq_node *root) {
    f.filled.clear();
    const Eq_node *R = root_rhs(root);
    uint32_t fn = node_symbol(ORD.st, R);
    int n = fn ? (int)symbol_at(ORD.st, fn)->attr_list : 0;
    const Shape_record *sh = shape_at(ORD.st, symbol_at(ORD.st, f.sym)->shape);
    int loops = f.ctx.n_eq_loops;
    if (!sh || sh->n_dims != loops || loops > 8) return;
    if (n > loops) n = loops;
    std::vector<uint32_t> pos[8];
    for (int i = 0; i < loops; i++) {
        uint32_t r = (uint32_t)f.ctx.eq_ranges[i];
        if (i < loops - n) {
            uint32_t e = loop_element(ORD.st, r, f.ctx.eq_pos[i]);
            if (!e) return;
            pos[i].push_back(symbol_at(ORD.st, e)->value_off);
        } else {
            subscript_positions(ORD.st, r, &pos[i]);
            if (pos[i].empty()) return;
        }
    }
    int idx[8] = {};
    uint32_t base = symbol_at(ORD.st, f.sym)->value_off;
    for (;;) {
        uint64_t off = base;
        for (int i = 0; i < loops; i++) off += (uint64_t)pos[i][idx[i]] * sh->strides[i];
        if (off < ORD.n_slots) f.filled.push_back((uint32_t)off);
        int i = loops - 1;
        while (i >= 0 && ++idx[i] == (int)pos[i].size()) idx[i--] = 0;
        if (i < 0) break;
    }
    for (uint32_t s : f.filled) GV.elem_marks[s] |= 0x10;
}

bool find_eqn(Block_slot st, const Eq_node *lhs, uint32_t slot, uint32_t symbol, Loop_context *out) {
    if (!lhs || !sym_ok(st, symbol)) return false;
    const Symbol_record *r = symbol_at(st, symbol);
    if (slot < r->value_off) return false;
    uint32_t off = slot - r->value_off;
    const Eq_node *exceptions = lhs_exceptions(lhs);
    if (exceptions && check_exception(st, exceptions, off)) return false;
    uint32_t subs[8];
    int n = find_subs_quiet(st, lhs, subs, 0);
    const Shape_record *sh = shape_at(st, r->shape ? r->shape : SCALAR_SHAPE);
    if (n < 0 || !sh || sh->n_dims != n) return false;
    memset(out, 0, sizeof *out);
    out->n_eq_loops = n;
    for (int d = 0; d < n; d++) {
        uint32_t stride = sh->strides[d] ? sh->strides[d] : 1;
        uint32_t index = off / stride;
        off %= stride;
        out->eq_ranges[d] = (int32_t)subs[d];
        const Symbol_record *sr = symbol_at(st, subs[d]);
        if (sr->type == SYM_ELEMENT) {
            if (sr->value_off != index) return false;
            out->eq_pos[d] = 0;
            continue;
        }
        Range_view v;
        if (!range_view(st, symbol_range_list(st, subs[d]), &v)) return false;
        int found = -1;
        for (uint32_t p = 0; p < v.n && found < 0; p++)
            if (sym_ok(st, v.elements[p]) && symbol_at(st, v.elements[p])->value_off == index) found = (int)p;
        if (found < 0) return false;
        out->eq_pos[d] = found;
    }
    return true;
}

uint32_t _find_for(Block_slot st, uint32_t range, int set, uint32_t *mapping_slot, int *loop_index, int want_element) {
    Loop_context *L = GV.loop_vars ? GV.loop_vars : &ORD.loop_vars;
    int n = set ? L->n_vec_loops : L->n_eq_loops;
    const int32_t *ranges = set ? L->vec_ranges : L->eq_ranges;
    const int32_t *pos = set ? L->vec_pos : L->eq_pos;
    if (n > 8) n = 8;
    Range_view v;
    bool have_list = range_view(st, symbol_range_list(st, range), &v);
    for (int i = 0; i < n; i++) {
        if ((uint32_t)ranges[i] != range) continue;
        *mapping_slot = symbol_at(st, range)->value_off;
        *loop_index = i;
        if (!want_element) return 1;
        return have_list && pos[i] >= 0 && (uint32_t)pos[i] < v.n ? v.elements[pos[i]] : 0;
    }
    if (have_list) {
        std::vector<uint32_t> targets(v.targets, v.targets + v.m);
        for (uint32_t j = 0; j < targets.size(); j++)
            for (int i = 0; i < n; i++) {
                if ((uint32_t)ranges[i] != targets[j]) continue;
                *mapping_slot = symbol_at(st, range)->value_off + j + 1;
                *loop_index = i;
                if (!want_element) return 1;
                // The j-th target of the definition: plain or explicit.
                Eq_node *root = eq_root(st, symbol_at(st, range)->first_eq);
                Eq_node *rhs = root ? root_rhs(root) : nullptr;
                const Eq_node *t = rhs && rhs->kind == NK_MAP ? skip_comments(node_next(rhs)) : nullptr;
                for (uint32_t q = 0; q < j && t; q++) t = skip_comments(node_next(t));
                range_view(st, symbol_range_list(st, range), &v);
                if (!t || t->kind != NK_ELEMENT_MAPPING)
                    return pos[i] >= 0 && (uint32_t)pos[i] < v.n ? v.elements[pos[i]] : 0;
                uint32_t current = loop_element(st, targets[j], pos[i]);
                uint32_t q = 0;
                for (const Eq_node *it = skip_comments(node_next(skip_comments(node_child(t)))); it;
                     it = skip_comments(node_next(it)), q++) {
                    uint32_t item = node_symbol(st, it);
                    if (!item || q >= v.n) continue;
                    bool hit = item == current;
                    if (!hit && symbol_at(st, item)->type == SYM_RANGE) {
                        Range_view iv;
                        if (range_view(st, symbol_range_list(st, item), &iv))
                            for (uint32_t k = 0; k < iv.n && !hit; k++) hit = iv.elements[k] == current;
                    }
                    if (hit) return v.elements[q];
                }
                v_error(10, "Unable to locate a specifically mapped cause");
                return 0;
            }
    }
    for (int i = 0; i < n; i++) v_error(0, "Loop variable is -%s-", sym_name(st, (uint32_t)ranges[i]));
    v_error(5, "find_for looking for loop for -%s- not found", sym_name(st, range));
    return 0;
}

