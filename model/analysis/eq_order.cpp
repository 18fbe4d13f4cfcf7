// Equation ordering: a depth-first search over the references of the
// equation trees, at the level of whole symbols and, where a loop shows up
// between subscripted symbols, of single elements. It recognises
// SIMULTANEOUS sets, reports true loops with the chain of the symbols on
// them, and with GV.emit_code set hands each finished symbol's code to the
// code generator (post-order, hence in dependency order).
//
// The search keeps its own stack: a chain of dependent equations may be as
// long as the model, so the visit of a symbol or element is a frame of an
// explicit stack, and the scan of an expression is a stack of items inside
// the frame (chains to walk, vector loops over "!" ranges), resumed after
// every visit the scan starts. Nothing here recurses on the C++ stack
// beyond the tree depth that the tree check bounds.
//
// Marks: symbols 0x0004 done in phase 0, 0x0008 done in phases -1, 1 and 2,
// 0x0010 being visited; GV.elem_marks the same bits per value slot. A rise
// of the level-5 count over GV.err_mark is an error raised since the root
// began; a rise of the level-3 count over GV.simul_mark is the signal that
// a loop was found at symbol level and must be retried element by element.
// While a walk runs, the symbols' marks live in ORD.marks (load_marks,
// store_marks): the records take them back when it ends.
//
// order_roots walks a phase's roots in turn and keeps a plain walk (whole
// symbols only, no loop, no message) with what it started from: the code
// generation walks most phases again from the same roots and marks, and is
// handed the symbols the kept walk completed instead of searching again.
#include <string.h>

#include <algorithm>

#include "model/analysis/eq_order_internal.h"

Ordering_state ORD;

size_t Part_references::slot_of(const Eq_node *part) const {
    const uint64_t h = ((uint64_t)(uintptr_t)part >> 3) * 0x9E3779B97F4A7C15ull;
    return (size_t)(h >> 32) & (table_.size() - 1);
}

void Part_references::find_listed(Block_slot st, uint32_t s, const Eq_node *part, uint32_t *begin, uint32_t *end) {
    if (owner_ != st) {
        clear();
        owner_ = st;
        by_symbol_.assign((size_t)block_header(st)->next_free / SYMBOL_WORDS + 1, Entry{nullptr, 0, 0});
    }
    const size_t key = s / SYMBOL_WORDS;
    if (key >= by_symbol_.size()) by_symbol_.resize(key + 1, Entry{nullptr, 0, 0});
    Entry &last = by_symbol_[key];
    if (last.part == part) {
        *begin = last.begin;
        *end = last.end;
        return;
    }
    // Another part of the symbol, or its first: from the table of parts
    // moved out of by_symbol_, else listed now. The table holds only
    // those, so a model of one part per symbol never fills it.
    Entry found{nullptr, 0, 0};
    if (used_) {
        size_t i = slot_of(part);
        while (table_[i].part && table_[i].part != part) i = (i + 1) & (table_.size() - 1);
        found = table_[i];
    }
    if (!found.part) {
        const uint32_t first = (uint32_t)refs.size();
        chain_references(st, part, &refs, walk_);
        found = {part, first, (uint32_t)refs.size()};
    }
    if (last.part) keep(last);
    last = found;
    *begin = found.begin;
    *end = found.end;
}

void Part_references::keep(const Entry &e) {
    if (2 * (used_ + 1) > table_.size()) {  // at most half full
        std::vector<Entry> before(table_.size() ? 2 * table_.size() : 1024, Entry{nullptr, 0, 0});
        before.swap(table_);
        for (const Entry &b : before)
            if (b.part) {
                size_t i = slot_of(b.part);
                while (table_[i].part) i = (i + 1) & (table_.size() - 1);
                table_[i] = b;
            }
    }
    size_t i = slot_of(e.part);
    while (table_[i].part && table_[i].part != e.part) i = (i + 1) & (table_.size() - 1);
    if (table_[i].part) return;  // there already
    table_[i] = e;
    used_++;
}

void Part_references::clear() {
    table_.clear();
    by_symbol_.clear();
    refs.clear();
    used_ = 0;
    owner_ = nullptr;
}

namespace {

bool in_simul_list(uint32_t s) {
    for (uint32_t m : ORD.simul_list)
        if (m == s) return true;
    return false;
}

const char *display(uint32_t s, uint32_t slot) {
    if (!slot) return sym_name(ORD.st, s);
    return _fullname(ORD.st, s, slot - symbol_at(ORD.st, s)->value_off);
}

bool visiting(uint32_t s, uint32_t slot) {
    return slot ? (GV.elem_marks[slot] & 0x10) != 0 : (smark(s) & ORDER_VISITING) != 0;
}

void clear_visiting(uint32_t s, uint32_t slot) {
    if (slot)
        GV.elem_marks[slot] &= ~0x10;
    else
        clear_mark(s, ORDER_VISITING);
}

bool has_reinitial(uint32_t s) {
    for (uint32_t e = symbol_at(ORD.st, s)->first_eq; e; e = eq_record_at(ORD.st, e)->next) {
        Eq_node *root = eq_root(ORD.st, e);
        if (root && root->kind == NK_REINITIAL) return true;
    }
    return false;
}

int16_t func_class(uint32_t fn) {
    int16_t c;
    memcpy(&c, symbol_at(ORD.st, fn)->bytes_52, 2);
    return c;
}

void phase_message(const char *name) {
    if (phase() == -1) AMSG(5, 544, name);
    if (phase() == 0) AMSG(5, 546, name);
    if (phase() == 1) AMSG(5, 545, name);
}

// Loop handling: the symbol or element was reached while being visited.
void loop_closed(uint32_t s, uint32_t slot) {
    ORD.plain = false;
    if (ORD.simul_solver) {
        if (s == ORD.simul_solver) {
            ORD.simul_depth++;
        } else {
            AMSG(5, 538, sym_name(ORD.st, s));
            set_mark(s, ORDER_DONE);
        }
        return;
    }
    if (ORD.simul_depth >= 1 && in_simul_list(s)) {
        ORD.simul_depth++;
        return;
    }
    if (slot) {
        if (phase() == 2) return;
        if (ORD.simul_depth >= 1) AMSG(5, 543, sym_name(ORD.st, s));
        phase_message(display(s, slot));
        clear_visiting(s, slot);
        return;
    }
    // Classify the symbol's equations: 0 ordinary, 1 simultaneous, 2 solver.
    int seen = -1;
    bool mixed_seen[3] = {};
    for (uint32_t e = symbol_at(ORD.st, s)->first_eq; e; e = eq_record_at(ORD.st, e)->next) {
        Eq_node *root = eq_root(ORD.st, e);
        if (!root) continue;
        Eq_node *rhs = root_rhs(root);
        int kind = 0;
        if (root->kind == NK_AUX && rhs && rhs->kind == NK_SIMULTANEOUS) kind = 1;
        if (root->kind == NK_VECTOR_ASSIGN && rhs && rhs->kind == NK_CALL) {
            uint32_t fn = node_symbol(ORD.st, rhs);
            if (fn && func_class(fn) > 11) kind = 2;
        }
        bool other_before = false;
        for (int k = 0; k < 3; k++)
            if (k != kind && mixed_seen[k]) other_before = true;
        int message = 0;
        if (kind == 1 && other_before) message = 539;
        if (kind == 2 && other_before) message = 540;
        if (kind == 0 && (mixed_seen[1] || mixed_seen[2])) message = 541;
        if (message) {
            AMSG(5, message, sym_name(ORD.st, s));
            clear_visiting(s, 0);
            return;
        }
        mixed_seen[kind] = true;
        seen = kind;
    }
    if (seen <= 0) {
        if (ORD.simul_depth >= 1) {
            // In the re-initial phase a loop is ignored and the marks stay.
            if (phase() == 2) return;
            AMSG(5, 543, sym_name(ORD.st, s));
            phase_message(sym_name(ORD.st, s));
            clear_visiting(s, 0);
            return;
        }
        // The signal for an element-level retry, without a message.
        GV.msg_count[3]++;
        set_completed(s);
        return;
    }
    if (ORD.simul_depth == 0) {
        ORD.simul_depth = 1;
        ORD.simul_list.clear();
        ORD.simul_list.push_back(s);
        if (seen == 2) ORD.simul_solver = s;
        return;
    }
    if (seen == 1) {
        ORD.simul_depth++;
        if (!in_simul_list(s)) ORD.simul_list.push_back(s);
        return;
    }
    AMSG(5, 542, sym_name(ORD.st, s));
    clear_visiting(s, 0);
}

}  // namespace

// _chk_comp steps 1 to 4: a frame is pushed when the symbol or element
// must be scanned. s is a symbol record: the scan reaches it through
// node_symbol, the retries through a frame's symbol. True when a frame
// was pushed.
bool order_visit(uint32_t s, uint32_t slot) {
    if (slot && slot >= ORD.n_slots) return false;
    const uint8_t m = smark(s);
    if (!(m & ORDER_TAKES_PART)) return false;
    const int ph = phase();
    if (ph == 0 && s == GV.time_base) return false;
    if (ph == 2 && !(m & ORDER_AUX) && !has_reinitial(s)) return false;
    if ((m & ORDER_DONE) || (slot && (GV.elem_marks[slot] & done_bit()))) {
        if (ORD.simul_depth >= 1 && in_simul_list(s)) ORD.simul_depth++;
        return false;
    }
    if (visiting(s, slot)) {
        loop_closed(s, slot);
        return false;
    }
    if (slot) {
        GV.elem_marks[slot] |= 0x10;
        ORD.plain = false;
    } else {
        set_mark(s, ORDER_VISITING);
    }
    ORD.frames.emplace_back();
    Order_frame &f = ORD.frames.back();
    f.sym = s;
    f.slot = slot;
    f.d0 = ORD.simul_depth;
    f.eq = ORD.first_eqs[s / SYMBOL_WORDS];
    return true;
}

namespace {

// The dependency parts of an equation for the current phase.
void dependency_parts(Order_frame &f, const Eq_node *root) {
    f.n_parts = 0;
    f.part = 0;
    f.self_sym = f.self_slot = 0;
    uint16_t k = root->kind;
    const Eq_node *R = root_rhs(root);
    auto add = [&](const Eq_node *n) {
        if (n && f.n_parts < 2) f.parts[f.n_parts++] = n;
    };
    int ph = phase();
    if (k == NK_A_FUNCTION_OF) {
        if (ph >= 0) AMSG(10, 547, sym_name(ORD.st, f.sym));
        return;
    }
    if (!R) return;
    bool aux_like = k == NK_AUX || k == NK_GAME || (SS.constraint_mode && k >= NK_CON_LT && k <= NK_CON_EQ);
    bool paired = R->kind == NK_ACTIVE_INITIAL || R->kind == NK_SIMULTANEOUS;
    if (ph == -1) {
        if (k == NK_DATA_EQ) add(R);
        return;
    }
    if (aux_like) {
        if (!paired) add(R);
        else add(ph == 1 ? skip_comments(node_next(R)) : skip_comments(node_child(R)));
        return;
    }
    if (k == NK_SAMPLED) {
        f.self_sym = f.slot ? 0 : f.sym;
        f.self_slot = f.slot;
        add(ph == 1 ? skip_comments(node_next(R)) : skip_comments(node_child(R)));
        return;
    }
    if (k == NK_VECTOR_ASSIGN) {
        add(R);
        return;
    }
    if (k == NK_REINITIAL) {
        if (ph >= 1) add(R);
        return;
    }
    if (k == NK_LEVEL && ph == 1) {
        if (R->kind == NK_DCALL_LEVEL) {
            // The operands of the initial form follow the first comma.
            add(skip_comments(node_next(skip_comments(node_next(R)))));
        } else {
            add(skip_comments(node_next(R)));
        }
        return;
    }
    if (k == NK_INITIAL && ph == 1) add(R);
}

// Clears the frame's visiting marks (its own and those of the slots a
// vector assignment fills).
void release(Order_frame &f) {
    clear_visiting(f.sym, f.slot);
    for (uint32_t s : f.filled) GV.elem_marks[s] &= ~0x10;
}

void emit(uint32_t s, int single, const Loop_context *ctx, const Eq_node *root) {
    if (GV.emit_code && analysis_hooks.output_interp_eq) analysis_hooks.output_interp_eq(ORD.st, s, single, ctx, root);
}

void finish() { ORD.frames.pop_back(); }

// Step 8: completion of the frame on top.
void complete(Order_frame &f) {
    uint16_t done = done_bit();
    if (f.slot && f.defining.empty()) {
        const uint8_t *kinds = model_slot_kinds(ORD.st);
        if ((sflags(f.sym) & SF_ELEMENTS_DIFFER) && kinds && f.slot < value_slots(ORD.st) && kinds[f.slot] == 0) {
            clear_visiting(f.sym, f.slot);
            finish();
            return;
        }
        if (stype(f.sym) == SYM_DATA && !symbol_at(ORD.st, f.sym)->first_eq) {
            // Data from outside: nothing to order. Its mark goes, so that
            // reaching it again is no loop.
            clear_visiting(f.sym, f.slot);
            finish();
            return;
        }
        if (!new_error() && !signalled()) v_error(10, "Lost equation for %s", display(f.sym, f.slot));
        clear_visiting(f.sym, f.slot);
        finish();
        return;
    }
    if (ORD.simul_depth <= f.d0) {
        if (f.slot) {
            if (f.filled.empty()) f.filled.push_back(f.slot);
            for (uint32_t s : f.filled) GV.elem_marks[s] = (uint8_t)((GV.elem_marks[s] & ~0x10) | done);
            if (ORD.deferred_set.insert(f.sym).second) ORD.deferred.push_back(f.sym);
            if (f.defining.size() == 1) {
                emit(f.sym, 1, &f.defining[0].ctx, f.defining[0].root);
            } else {
                for (const Order_defining &d : f.defining) emit(f.sym, 1, &d.ctx, d.root);
            }
        } else {
            set_completed(f.sym);
            emit(f.sym, 0, nullptr, nullptr);
            if (ORD.recording) ORD.completed.push_back(f.sym);
        }
        finish();
        return;
    }
    // A member of the SIMULTANEOUS set opened during the scan.
    set_completed(f.sym);
    if (f.slot) GV.elem_marks[f.slot] = (uint8_t)((GV.elem_marks[f.slot] & ~0x10) | done);
    if (!ORD.simul_list.empty() && ORD.simul_list[0] == f.sym) {
        if (GV.emit_code && analysis_hooks.section_count && analysis_hooks.close_simultaneous) {
            // Each member's code is appended, then exactly those items are
            // taken back into the set (a member that emits nothing takes
            // back nothing).
            uint32_t first_item = analysis_hooks.section_count();
            for (uint32_t m : ORD.simul_list) emit(m, 0, nullptr, nullptr);
            analysis_hooks.close_simultaneous(first_item, ORD.simul_solver != 0);
        }
        ORD.simul_depth = 0;
        ORD.simul_solver = 0;
    } else if (!in_simul_list(f.sym)) {
        ORD.simul_list.push_back(f.sym);
    }
    finish();
}

// Runs the frame on top until it visits (pushes a frame) or finishes. A
// stage that hands over to another stage of the same frame goes on here
// (continue); one that may have pushed or popped a frame returns, and the
// caller runs whichever frame is then on top.
void step() {
    Order_frame &f = ORD.frames.back();
    for (;;) {
        switch (f.stage) {
            case ST_NEXT_EQ: {
                if (new_error() || signalled() || !f.eq) {
                    f.stage = ST_AFTER_EQS;
                    continue;
                }
                uint32_t e = f.eq;
                Eq_node *root = eq_root(ORD.st, e);
                if (!root) {
                    f.eq = eq_record_at(ORD.st, e)->next;
                    continue;
                }
                if (f.slot) {
                    if (!find_eqn(ORD.st, root_lhs(root), f.slot, f.sym, &f.ctx)) {
                        f.eq = eq_record_at(ORD.st, e)->next;
                        continue;
                    }
                    f.defining.push_back({root, f.ctx});
                    if (root->kind == NK_VECTOR_ASSIGN) vector_fill(f, root);
                }
                dependency_parts(f, root);
                f.scan.clear();
                f.vectors.clear();
                f.listed = false;
                f.stage = ST_SCAN;
                continue;
            }
            case ST_SCAN: {
                if (new_error() || signalled()) {
                    // A pending VECTOR ELM MAP check still reports.
                    for (size_t i = f.scan.size(); i-- > 0;)
                        if (f.scan[i].kind == Order_scan_item::MAP_END) {
                            if (level3_count() > f.scan[i].mark && !new_error())
                                v_error(5, "Can't nest VECTOR ELM MAP in equations with symbolic simultaneities");
                            break;
                        }
                    f.scan.clear();
                    f.vectors.clear();
                    f.listed = false;
                    f.stage = ST_AFTER_SCAN;
                    continue;
                }
                if (f.listed) {
                    // A symbol-level scan from the part's list: the visits
                    // the walk of its nodes would make, in their order,
                    // until one pushes a frame or reports (the test above
                    // then takes over).
                    for (;;) {
                        if (f.ref_next == f.ref_end) {
                            f.listed = false;
                            break;
                        }
                        const uint32_t s = ORD.parts.refs[f.ref_next++];
                        if (s != f.self_sym && !visit_idle(s) && order_visit(s, 0)) return;
                        if (new_error() || signalled()) break;
                    }
                    continue;
                }
                if (f.scan.empty()) {
                    if (f.part < f.n_parts && !f.slot) {
                        ORD.parts.find(ORD.st, f.sym, f.parts[f.part], &f.ref_next, &f.ref_end);
                        f.listed = true;
                        f.part++;
                    } else if (f.part < f.n_parts) {
                        f.scan.push_back({Order_scan_item::CHAIN, f.parts[f.part], CTX_FRAME});
                        f.part++;
                    } else {
                        f.stage = ST_AFTER_SCAN;
                    }
                    continue;
                }
                if (scan_step()) return;
                continue;
            }
            case ST_AFTER_SCAN: {
                if (new_error()) {
                    v_error(1, CHAIN_LINE, display(f.sym, f.slot));
                    if (visiting(f.sym, f.slot)) {
                        release(f);
                    } else if (!(smark(f.sym) & ORDER_VISITING)) {
                        GV.err_mark = level5_count();
                        set_mark(f.sym, ORDER_DONE | ORDER_DONE_OTHER);
                    }
                    finish();
                    return;
                }
                if (ORD.simul_depth <= f.d0) {
                    if (signalled()) {
                        f.stage = ST_RETRY;
                        continue;
                    }
                    if (f.slot && !SS.constraint_mode) {
                        f.stage = ST_COMPLETE;
                        continue;
                    }
                }
                f.eq = eq_record_at(ORD.st, f.eq)->next;
                f.stage = ST_NEXT_EQ;
                continue;
            }
            case ST_AFTER_EQS:
                if (signalled()) {
                    f.stage = ST_RETRY;
                } else if (new_error()) {
                    release(f);
                    finish();
                    return;
                } else {
                    f.stage = ST_COMPLETE;
                }
                continue;
            case ST_RETRY: {
                if (f.slot || !(smark(f.sym) & ORDER_DONE)) {
                    release(f);
                    finish();
                    return;
                }
                // The first symbol of a loop found at symbol level: its
                // elements one by one.
                clear_mark(f.sym, ORDER_DONE);
                f.saved_deferred = ORD.deferred;
                ORD.deferred.clear();
                ORD.deferred_set.clear();
                GV.msg_count[3] = GV.simul_mark;
                f.retry_slot = symbol_at(ORD.st, f.sym)->value_off;
                f.retry_end = f.retry_slot + symbol_total(ORD.st, f.sym);
                f.stage = ST_RETRY_LOOP;
                continue;
            }
            case ST_RETRY_LOOP: {
                if (new_error() || (smark(f.sym) & ORDER_DONE) || f.retry_slot >= f.retry_end) {
                    f.stage = ST_RETRY_END;
                    continue;
                }
                uint32_t s = f.sym, slot = f.retry_slot++;
                if (order_visit(s, slot)) return;
                continue;
            }
            case ST_RETRY_END:
                if (!new_error()) {
                    set_mark(f.sym, ORDER_DONE);
                    f.def_index = 0;
                    f.def_started = false;
                    f.stage = ST_DEFERRED;
                } else {
                    f.stage = ST_RETRY_FINISH;
                }
                continue;
            case ST_DEFERRED: {
                uint16_t done = done_bit();
                while (!new_error() && f.def_index < ORD.deferred.size()) {
                    uint32_t d = ORD.deferred[f.def_index];
                    if (!f.def_started) {
                        if ((smark(d) & ORDER_DONE) || stype(d) > SYM_LAST_VALUE_TYPE) {
                            f.def_index++;
                            continue;
                        }
                        f.def_started = true;
                        f.def_slot = symbol_at(ORD.st, d)->value_off;
                        f.def_end = f.def_slot + symbol_total(ORD.st, d);
                    }
                    while (f.def_slot < f.def_end) {
                        uint32_t slot = f.def_slot++;
                        if (slot < ORD.n_slots && !(GV.elem_marks[slot] & done)) {
                            // Back here whether or not it pushed a frame: the
                            // error test comes first again.
                            order_visit(d, slot);
                            return;
                        }
                    }
                    set_mark(d, ORDER_DONE);
                    f.def_index++;
                    f.def_started = false;
                }
                f.stage = ST_RETRY_FINISH;
                continue;
            }
            case ST_RETRY_FINISH:
                ORD.deferred = f.saved_deferred;
                ORD.deferred_set.clear();
                ORD.deferred_set.insert(ORD.deferred.begin(), ORD.deferred.end());
                clear_visiting(f.sym, 0);
                finish();
                return;
            case ST_COMPLETE:
                complete(f);
                return;
        }
        return;
    }
}

// The walk would not end: its path is longer than the model has symbols
// and elements, or it runs far longer than any model needs; only a cycle
// that the visiting marks did not catch (a damaged table) does that. The
// symbols on the path from the first repeated one are reported as a loop,
// every mark is released and the walk stops.
void endless_walk() {
    size_t top = ORD.frames.depth() - 1, from = 0;
    uint32_t repeated = ORD.frames.at(top).sym;
    for (size_t i = top; i-- > 0;)
        if (ORD.frames.at(i).sym == repeated) {
            from = i;
            break;
        }
    const char *first = display(ORD.frames.at(from).sym, ORD.frames.at(from).slot);
    if (phase() == 2)
        AMSG(5, 546, first);
    else
        phase_message(first);
    uint32_t last = 0;
    for (size_t i = from; i <= top; i++) {
        Order_frame &f = ORD.frames.at(i);
        if (f.sym != last) v_error(1, CHAIN_LINE, display(f.sym, f.slot));
        last = f.sym;
    }
    for (size_t i = 0; i <= top; i++) release(ORD.frames.at(i));
    ORD.frames.clear();
    ORD.simul_depth = 0;
    ORD.simul_solver = 0;
}

}  // namespace

void forget_part_references() {
    ORD.parts.clear();
    for (Order_record &r : ORD.records) r = Order_record();
}

void clear_order_state() {
    ORD.frames.clear();
    ORD.frames.shrink_to_fit();
    ORD.simul_list.clear();
    ORD.deferred.clear();
    ORD.deferred_set.clear();
    ORD.simul_depth = 0;
    ORD.simul_solver = 0;
}

namespace {

// What the walk from a root starts from.
void begin_root(Block_slot st) {
    if (!GV.loop_vars) GV.loop_vars = &ORD.loop_vars;
    ORD.st = st;
    ORD.n_slots = value_slots(st);
    if (!GV.elem_marks) {
        AS.elem_marks.assign(ORD.n_slots ? ORD.n_slots : 1, 0);
        GV.elem_marks = AS.elem_marks.data();
    }
    GV.err_mark = level5_count();
    GV.simul_mark = level3_count();
    ORD.simul_depth = 0;
    ORD.simul_solver = 0;
    ORD.frames.clear();
}

// The walk from one root (first_chk_comp without loading the marks).
void walk_from(Block_slot st, uint32_t symbol, uint32_t slot) {
    if (!st || !*st) return;
    begin_root(st);
    // Most roots are done already (reached from an earlier root) and push
    // no frame.
    if (!sym_ok(st, symbol) || !order_visit(symbol, slot)) return;
    // A path holds each symbol and each element at most once, and each is
    // visited a bounded number of times: a walk beyond these bounds is a
    // cycle the marks did not catch.
    const size_t depth_limit = (size_t)model_header(st)->n_symbols + ORD.n_slots + 2;
    const uint64_t step_limit = 256 * (uint64_t)depth_limit + 1000000;
    uint64_t steps = 0;
    while (!ORD.frames.empty()) {
        if (ORD.frames.depth() > depth_limit || ++steps > step_limit) {
            endless_walk();
            break;
        }
        step();
    }
}

}  // namespace

namespace {

// The end of the records sym_ok accepts.
uint32_t records_end(Block_slot st) { return (uint32_t)Symbol_bounds(st).limit; }

// Calls visit(p) for each record p that sym_ok accepts below end, in
// their order: those symbol_walk_next passes, a page at a time.
template <class Visit>
void each_record(uint32_t end, Visit visit) {
    for (uint64_t page = 0; page < end; page += NAME_PAGE_WORDS) {
        // A record ends before its page does.
        const uint64_t limit = std::min<uint64_t>(page + NAME_PAGE_WORDS - 1, end);
        for (uint64_t p = page ? page : FIRST_SYMBOL_WORD; p + SYMBOL_WORDS <= limit; p += SYMBOL_WORDS) visit((uint32_t)p);
    }
}

}  // namespace

void load_marks(Block_slot st) {
    uint8_t by_type[256];
    for (int t = 0; t < 256; t++)
        by_type[t] = (uint8_t)((takes_part((uint8_t)t) ? ORDER_TAKES_PART : 0) | (t == SYM_AUX ? ORDER_AUX : 0));
    const uint32_t end = records_end(st);
    const uint16_t done = done_bit();
    ORD.marks.assign(end / SYMBOL_WORDS + 1, 0);
    ORD.first_eqs.assign(end / SYMBOL_WORDS + 1, 0);
    uint8_t *m = ORD.marks.data();
    uint32_t *first = ORD.first_eqs.data();
    each_record(end, [&](uint32_t p) {
        const Symbol_record *r = symbol_at(st, p);
        m[p / SYMBOL_WORDS] = (uint8_t)(by_type[r->type] | ((r->flags & done) ? ORDER_DONE : 0) |
                                        ((r->flags & 0x0010) ? ORDER_VISITING : 0));
        first[p / SYMBOL_WORDS] = r->first_eq;
    });
    ORD.loaded = ORD.marks;
}

void store_marks(Block_slot st) {
    const uint32_t end = std::min(records_end(st), (uint32_t)ORD.marks.size() * SYMBOL_WORDS);
    const uint16_t done = done_bit(), other = (uint16_t)(0x000C & ~done);
    const uint8_t *m = ORD.marks.data(), *loaded = ORD.loaded.data();
    // Only the records whose marks the walk changed are read again.
    each_record(end, [&](uint32_t p) {
        const uint8_t k = m[p / SYMBOL_WORDS];
        if (k == loaded[p / SYMBOL_WORDS]) return;
        Symbol_record *r = symbol_at(st, p);
        const uint16_t flags = (uint16_t)((r->flags & ~(done | 0x0010)) | ((k & ORDER_DONE) ? done : 0) |
                                          ((k & ORDER_VISITING) ? 0x0010 : 0) | ((k & ORDER_DONE_OTHER) ? other : 0));
        if (flags != r->flags) r->flags = flags;
    });
}

constexpr size_t EMIT_AHEAD = 6;

void order_roots(Block_slot st, std::vector<uint32_t> roots) {
    if (!st || !*st || roots.empty()) return;
    load_marks(st);
    const int ph = phase();
    if (ph < -1 || ph > 2) {
        for (uint32_t s : roots) walk_from(st, s, 0);
        store_marks(st);
        return;
    }
    Order_record &kept = ORD.records[ph + 1];
    if (kept.st == st && kept.constraint_mode == SS.constraint_mode && kept.time_base == GV.time_base &&
        kept.roots == roots && kept.start == ORD.marks) {
        // The walk would go as the kept one went: each symbol it completed
        // is marked done and handed to the code generator, in its order.
        begin_root(st);
        const std::vector<uint32_t> &completed = kept.completed;
        // The emission reads each symbol's record and its first equation,
        // spread over megabytes: both are fetched a few symbols ahead (a
        // block moved meanwhile would only make a fetch useless).
        const uint32_t *symbols = *st;
        const Block_slot eqs = st_block(model_header(st)->equations);
        const uint32_t *equations = eqs ? *eqs : nullptr;
        for (size_t i = 0; i < completed.size(); i++) {
            if (i + EMIT_AHEAD < completed.size()) {
                const uint32_t ahead = completed[i + EMIT_AHEAD];
                __builtin_prefetch(symbols + ahead);
                const uint32_t e = ORD.first_eqs[ahead / SYMBOL_WORDS];
                if (equations && e) __builtin_prefetch(equations + e);
            }
            set_completed(completed[i]);
            emit(completed[i], 0, nullptr, nullptr);
        }
        store_marks(st);
        return;
    }
    constexpr size_t LEVELS = sizeof GV.msg_count / sizeof GV.msg_count[0];
    int counts[LEVELS];
    for (size_t i = 0; i < LEVELS; i++) counts[i] = GV.msg_count[i];
    ORD.completed.clear();
    ORD.completed.reserve(model_header(st)->n_symbols);  // each symbol completes at most once
    ORD.recording = true;
    ORD.plain = true;
    // A root that takes no part or is done already is passed over: its walk
    // would do no more than set up what begin_root sets up, which the next
    // root's walk sets up again, and after the last root the call below.
    bool last_idle = false;
    for (uint32_t s : roots) {
        last_idle = !sym_ok(st, s) || !(smark(s) & ORDER_TAKES_PART) || (smark(s) & ORDER_DONE);
        if (!last_idle) walk_from(st, s, 0);
    }
    if (last_idle) begin_root(st);
    store_marks(st);
    ORD.recording = false;
    for (size_t i = 0; i < LEVELS; i++)
        if (counts[i] != GV.msg_count[i]) ORD.plain = false;
    if (!ORD.plain) return;
    kept.st = st;
    kept.constraint_mode = SS.constraint_mode;
    kept.time_base = GV.time_base;
    kept.roots.swap(roots);
    kept.start.swap(ORD.loaded);
    kept.completed.swap(ORD.completed);
}

void first_chk_comp(Block_slot st, uint32_t symbol, uint32_t slot) {
    if (!st || !*st) return;
    load_marks(st);
    walk_from(st, symbol, slot);
    store_marks(st);
}
