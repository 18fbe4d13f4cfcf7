// Subscript ranges: the range lists rebuilt from the range definitions on
// every analysis, the elements each range holds and in which order, the
// families (the range whose list orders a set of elements) and the checks
// of mappings between ranges.
//
// A definition's right side is an element list (names, numbered sequences
// of kind 75, a data-defined subscript of kind 163 that ends the list), or
// a mapping node of kind 50 whose first operand is the element list and
// whose following chain holds the mapping targets (a range name, or an
// explicit mapping of kind 76: the target range followed by the items
// that correspond to this range's elements in order).
#include <string.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "model/analysis/analysis_internal.h"
#include "runtime/pools.h"

namespace {

// The key is the address of the node. A definition is walked once to count and once to list, and
// again in later passes; the cache makes a generator run once per rebuild, so those walks see the
// same elements.
struct Generated {
    const Eq_node *node;
    std::vector<uint32_t> elements;
};

// State of one rebuild.
struct Rebuild {
    Block_slot st;
    std::vector<Generated> cache;           // what each generator produced
    // Filled during a walk and emptied by range_items when the walk is over.
    std::vector<uint32_t> records_to_free;  // definitions of ranges turned into elements
    // Remembers the space a list was given, so that a later pass can write into the same list
    // instead of taking a new one.
    std::vector<uint32_t> list_room;        // by symbol index / 16: words of its list (n + m)
    bool generated = false;                 // a generator ran: it may have named new symbols
};

// One walk of an item list, counting or listing.
struct Walk {
    // Errors are reported in the counting walk and kept quiet in the listing walk, otherwise each
    // would appear twice.
    bool counting;
    bool first = true;
    // Stays 0 once items disagree or one of them is not yet an element; process_range takes that
    // as the sign that the range has to claim its elements.
    uint32_t common = 0;                    // the common list of the items so far
    uint32_t count = 0;
    std::vector<uint32_t> *out = nullptr;
};

// The reference leads into the symbol's record, so it is used at once and fetched again for the
// next access.
uint16_t &flags_of(Block_slot st, uint32_t s) { return symbol_at(st, s)->flags; }

void items_and_targets(Block_slot st, uint32_t range, Eq_node **items, Eq_node **targets) {
    *items = *targets = nullptr;
    Eq_node *root = eq_root(st, symbol_at(st, range)->first_eq);
    if (!root) return;
    Eq_node *rhs = root_rhs(root);
    // Only a mapping node separates the two chains: its child starts the elements and its sibling
    // starts the targets. Without it the right side is the element list and targets stays null.
    if (rhs && rhs->kind == NK_MAP) {
        *items = skip_comments(node_child(rhs));
        *targets = skip_comments(node_next(rhs));
    } else {
        *items = rhs;
    }
}

void join(Block_slot st, Walk &w, uint32_t s) {
    const Symbol_record *r = symbol_at(st, s);
    uint32_t list = r->type == SYM_ELEMENT ? r->value_a : 0;
    if (w.first) {
        w.common = list;
        w.first = false;
    } else if (list != w.common) {
        // Items from the lists 40, 40 and 52 leave common at 40, 40 and then 0. It cannot recover,
        // because a later list other than 0 differs from 0 again.
        w.common = 0;
    }
    w.count++;
    if (w.out) w.out->push_back(s);
}

// The result is a reference into rb.cache, which a later call can grow and move, so the caller
// takes a copy before it goes on.
const std::vector<uint32_t> &generate(Rebuild &rb, uint32_t range, const Eq_node *node) {
    for (Generated &g : rb.cache)
        if (g.node == node) return g.elements;
    Block_slot st = rb.st;
    Generated g{node, {}};
    rb.generated = true;
    if (node->kind == NK_ELEMENT_SEQUENCE) {
        Eq_node *a = skip_comments(node_child(node));
        uint32_t first = node_symbol(st, a), last = node_symbol(st, skip_comments(node_next(a)));
        uint32_t *out = nullptr;
        // A sequence with an unknown first or last name yields no elements.
        int n = first && last ? _range_names(st, first, last, &out) : 0;
        for (int i = 0; i < n && out; i++) g.elements.push_back(out[i]);
    } else {
        uint32_t *out = nullptr;
        int n = analysis_hooks.execute_subdef_func ? analysis_hooks.execute_subdef_func(st, node, &out) : 0;
        for (int i = 0; i < n && out; i++)
            if (sym_ok(st, out[i])) g.elements.push_back(out[i]);
        // Shows the definition when the data-defined subscript produced nothing. The empty result
        // is cached as well, so this happens once per rebuild.
        if (n <= 0) _dump_eq(st, symbol_at(st, range)->first_eq);
    }
    rb.cache.push_back(std::move(g));
    return rb.cache.back().elements;
}

// Flattens nested ranges into w: with A defined as B, c and B as a, b, the walk of A joins a, b
// and c. SF_EXPANDING marks the ranges on the path from the start to here. It is cleared on
// leaving, so a range named twice side by side is expanded twice, and only one found inside itself
// counts as a circle.
void walk_items(Rebuild &rb, uint32_t range, const Eq_node *items, Walk &w, uint32_t depth) {
    Block_slot st = rb.st;
    flags_of(st, range) |= SF_EXPANDING;
    for (const Eq_node *n = skip_comments(items); n; n = skip_comments(node_next(n))) {
        if (n->kind == NK_ELEMENT_SEQUENCE || n->kind == NK_SUBDEF_CALL) {
            std::vector<uint32_t> produced = generate(rb, range, n);
            for (uint32_t p : produced) {
                Symbol_record *r = symbol_at(st, p);
                // A generated name that was a replaceable range loses that role before it joins,
                // so that process_range can make an element of it.
                if (r->type == SYM_RANGE && (r->flags & SF_REPLACEABLE_RANGE)) {
                    r->flags &= ~SF_REPLACEABLE_RANGE;
                    r->type = 0;
                }
                join(st, w, p);
            }
            if (n->kind == NK_SUBDEF_CALL) break;
            continue;
        }
        uint32_t s = node_symbol(st, n);
        if (!s) continue;
        // Whatever is not a range joins as an item here, even a symbol of an unsuitable type;
        // process_range reports those when it claims the elements.
        if (symbol_at(st, s)->type != SYM_RANGE) {
            join(st, w, s);
            continue;
        }
        uint16_t f = flags_of(st, s);
        // Taken from the range being walked and not from s, so the equation shown with a message
        // is the one that contains the doubtful name.
        uint32_t own_record = symbol_at(st, range)->first_eq;
        if (f & SF_REPLACEABLE_RANGE) {
            if (s == range) {
                if (w.counting) {
                    AMSG(5, 493, sym_name(st, s));
                    _dump_eq(st, own_record);
                    flags_of(st, s) |= SF_RANGE_REPORTED;
                }
                continue;
            }
            // A range supplied again becomes an element of this one.
            Symbol_record *r = symbol_at(st, s);
            r->flags &= ~SF_REPLACEABLE_RANGE;
            r->type = 0;
            // The record is queued because the walk is still moving through equation trees. This
            // happens in the counting walk; in the listing walk s no longer has the type of a
            // range and joins by the short way above, so both walks arrive at the same count.
            if (r->first_eq) rb.records_to_free.push_back(r->first_eq);
            r->first_eq = 0;
            join(st, w, s);
            continue;
        }
        // If A names B and B names A, the walk of A enters B, meets A with its mark still set and
        // reports A. The name is then skipped, which ends the recursion.
        if (f & SF_EXPANDING) {
            if (w.counting && !(f & SF_RANGE_REPORTED)) {
                AMSG(5, 494, sym_name(st, s));
                _dump_eq(st, own_record);
                flags_of(st, s) |= SF_RANGE_REPORTED;
            }
            continue;
        }
        if (first_root_kind(st, s) == 153) {
            if (w.counting && !(f & SF_RANGE_REPORTED)) {
                AMSG(5, 495, sym_name(st, s));
                _dump_eq(st, own_record);
                flags_of(st, s) |= SF_RANGE_REPORTED;
            }
            continue;
        }
        // A definition that already drew an error is not expanded again,
        // so that one circle is reported once.
        if (f & SF_RANGE_REPORTED) continue;
        // The depth starts at 0, so nesting of exactly RANGE_DEPTH_LIMIT levels is still expanded.
        // The message names the outer range, but the mark goes on the inner one, which keeps later
        // walks from entering it again.
        if (depth + 1 > RANGE_DEPTH_LIMIT) {
            if (w.counting) {
                AMSG(5, MSG_RANGE_TOO_DEEP, sym_name(st, range));
                _dump_eq(st, own_record);
                flags_of(st, s) |= SF_RANGE_REPORTED;
            }
            continue;
        }
        Eq_node *sub_items, *sub_targets;
        items_and_targets(st, s, &sub_items, &sub_targets);
        walk_items(rb, s, sub_items, w, depth + 1);
    }
    flags_of(st, range) &= ~SF_EXPANDING;
}

// Counts (out null) or lists the items of range's definition; the
// definitions of ranges turned into elements are freed afterwards.
Walk range_items(Rebuild &rb, uint32_t range, const Eq_node *items, std::vector<uint32_t> *out) {
    // The same function serves both walks: without out it counts, with out it lists. The count
    // comes first because the list's space must be known before it is allocated.
    Walk w;
    w.counting = out == nullptr;
    w.out = out;
    walk_items(rb, range, items, w, 0);
    for (uint32_t r : rb.records_to_free) free_equation_records(rb.st, r);
    rb.records_to_free.clear();
    return w;
}

uint32_t count_targets(const Eq_node *targets) {
    uint32_t m = 0;
    // Steps through the chain exactly as process_range does when it stores the targets; the two
    // must agree, since this count sets the room in the list.
    for (const Eq_node *t = skip_comments(targets); t; t = skip_comments(node_next(t))) m++;
    return m;
}

uint32_t target_range(Block_slot st, const Eq_node *t) {
    // An explicit mapping names its target range as the first child, and the corresponding items
    // follow it.
    if (t->kind == NK_ELEMENT_MAPPING) return node_symbol(st, skip_comments(node_child(t)));
    return node_symbol(st, t);
}

// One range in one pass. Returns true when an element was found already in
// this range's list (so one more pass is needed).
bool process_range(Rebuild &rb, uint32_t R, bool last, bool extra_added) {
    Block_slot st = rb.st;
    Eq_node *root = eq_root(st, symbol_at(st, R)->first_eq);
    if (!root) return false;
    if (root->kind == NK_EQUIV) {
        // A range defined as equal to another gets no list here. The first stage of families_stage
        // gives it the list of the other one.
        uint32_t other = node_symbol(st, root_rhs(root));
        if (!other || symbol_at(st, other)->type != SYM_RANGE) {
            AMSG(5, 496, sym_name(st, R));
            _dump_eq(st, symbol_at(st, R)->first_eq);
        }
        return false;
    }
    Eq_node *items, *targets;
    items_and_targets(st, R, &items, &targets);
    Walk counted = range_items(rb, R, items, nullptr);
    uint32_t f = counted.common;
    uint32_t m = count_targets(targets);
    uint32_t need = counted.count + m;

    // Symbol indexes advance by SYMBOL_WORDS, so the division gives a dense key for list_room.
    uint32_t room_key = R / SYMBOL_WORDS;
    if (rb.list_room.size() <= room_key) rb.list_room.resize(room_key + 1, 0);
    Range_view v;
    // Reusing the list keeps its index the same between passes. The elements store that index, and
    // the check for duplicates at the end compares with it, so a new list in the extra pass would
    // hide them.
    bool have = (symbol_at(st, R)->flags & SF_RANGE_LIST) && range_view(st, symbol_at(st, R)->value_a, &v) &&
                rb.list_room[room_key] >= need;
    if (!have) {
        Block_slot b = st_block(model_header(st)->ranges);
        // The size is in bytes: three leading words for family, element count and target count,
        // then one word per element and target. Three elements and one target take 4 * (3 + 4) =
        // 28 bytes.
        uint32_t list = _hblk_alloc_raw(b, 4 * (3 + need), 0);
        symbol_at(st, R)->value_a = list;
        symbol_at(st, R)->flags |= SF_RANGE_LIST;
        rb.list_room[room_key] = need;
    }
    uint32_t list = symbol_at(st, R)->value_a;
    std::vector<uint32_t> elements;
    range_items(rb, R, items, &elements);
    // The room was measured by the counting walk, so a longer listing is cut to keep the writes
    // inside the list.
    if (elements.size() > counted.count) elements.resize(counted.count);
    std::vector<uint32_t> target_list;
    for (const Eq_node *t = skip_comments(targets); t; t = skip_comments(node_next(t)))
        target_list.push_back(target_range(st, t));
    // The address is worked out from the block's slot after the allocation and the listing walk,
    // not carried across them.
    uint32_t *w = *st_block(model_header(st)->ranges) + list;
    w[0] = R;
    w[1] = (uint32_t)elements.size();
    w[2] = (uint32_t)target_list.size();
    for (size_t i = 0; i < elements.size(); i++) w[3 + i] = elements[i];
    for (size_t i = 0; i < target_list.size(); i++) w[3 + elements.size() + i] = target_list[i];

    bool again = false;
    bool replaceable = symbol_at(st, R)->flags & SF_REPLACEABLE_RANGE;
    for (uint32_t i = 0; i < elements.size(); i++) {
        uint32_t e = elements[i];
        Symbol_record *er = symbol_at(st, e);
        // With f at 0 the items do not yet share a list, so this range claims them. If part (b, c)
        // is processed before whole (a, b, c), whole finds a without a list and takes all three;
        // part's elements then point to the list of whole, which becomes its family.
        if (f == 0) {
            // An item that already points to this list may stand in it twice. For a, b, a the
            // third item gets here and asks for one more pass; its first position, 0, is kept.
            if (er->type == SYM_ELEMENT && er->value_a == list) {
                if (!extra_added) again = true;
                continue;
            }
            // The message does not stop the change: the symbol still becomes an element below.
            if (er->type != SYM_UNTYPED && er->type != SYM_ELEMENT) {
                AMSG(5, 497, sym_name(st, e));
                _dump_all_eq(st, e);
            }
        }
        er = symbol_at(st, e);
        // An element has no equation of its own, so a definition left on the symbol is freed. A
        // replaceable range leaves the definitions of its items alone.
        if (er->first_eq && !replaceable) {
            free_equation_records(st, er->first_eq);
            symbol_at(st, e)->first_eq = 0;
        }
        er = symbol_at(st, e);
        // When f is not 0 the elements keep the list and position they have. In a range b, c taken
        // from a, b, c, the element b keeps position 1, its place in the larger list.
        if (f == 0 || (last && er->type == SYM_UNTYPED)) {
            er->type = SYM_ELEMENT;
            er->value_a = list;
            er->value_off = i;
        }
    }
    // By the extra pass the elements of a range like a, b, a all point to its own list, so f
    // equals list and the second a is found here. A range whose elements belong to another list is
    // not checked.
    if (last && extra_added && f == list) {
        std::unordered_set<uint32_t> seen;
        for (uint32_t e : elements)
            if (!seen.insert(e).second) {
                AMSG(5, 498, sym_name(st, e));
                _dump_eq(st, symbol_at(st, R)->first_eq);
            }
    }
    return again;
}

// The list of each element of a range (0 for an item that is no element).
std::vector<uint32_t> element_lists(Block_slot st, const Range_view &v) {
    // The result runs parallel to v.elements, and families_stage relies on this when it turns a
    // position back into an element.
    std::vector<uint32_t> lists;
    for (uint32_t i = 0; i < v.n; i++) {
        uint32_t e = v.elements[i];
        const Symbol_record *r = symbol_at(st, e);
        lists.push_back(r->type == SYM_ELEMENT ? r->value_a : 0);
    }
    return lists;
}

// Among the element lists and the range's own, the one with most elements
// (the first of equal ones).
uint32_t largest_list(Block_slot st, const std::vector<uint32_t> &lists, uint32_t own) {
    uint32_t best = 0, best_n = 0;
    std::vector<uint32_t> candidates = lists;
    // The range's own list comes last, so it wins only when it is strictly longer than the lists
    // of its elements.
    candidates.push_back(own);
    for (uint32_t l : candidates) {
        Range_view v;
        if (!l || !range_view(st, l, &v)) continue;
        if (!best || v.n > best_n) {
            best = l;
            best_n = v.n;
        }
    }
    return best;
}

// Word 0 (the family) of a list.
void set_family(Block_slot st, uint32_t list, uint32_t family) {
    Range_view v;
    // The word is written only if the index passes range_view, so a bad index changes nothing.
    if (range_view(st, list, &v)) (*st_block(model_header(st)->ranges))[list] = family;
}

const char *family_name(Block_slot st, uint32_t list) {
    Range_view v;
    if (list && range_view(st, list, &v) && sym_ok(st, v.family)) return sym_name(st, v.family);
    return "?";
}

// One stage of settling families; true when a range's elements came from
// different lists.
bool families_stage(Block_slot st, const std::vector<uint32_t> &ranges, int stage) {
    // Take X as a, b, c and then Y as b, d. Y claims b and d, so both ranges look mixed. Stage 1
    // picks X, the longest, gives b back to it at position 1, and makes X the family of Y. Stage 2
    // finds X in order and reports d in Y.
    bool mixed_any = false;
    for (uint32_t R : ranges) {
        if (symbol_at(st, R)->type != SYM_RANGE) continue;
        Eq_node *root = eq_root(st, symbol_at(st, R)->first_eq);
        if (root && root->kind == NK_EQUIV) {
            if (stage != 1) continue;
            uint32_t other = node_symbol(st, root_rhs(root));
            Range_view ov;
            if (other && symbol_at(st, other)->type == SYM_RANGE && range_view(st, symbol_at(st, other)->value_a, &ov)) {
                // Both ranges then share one list index, so size, order and family are the same
                // for both.
                symbol_at(st, R)->value_a = symbol_at(st, other)->value_a;
            } else {
                // Without a usable partner the range still gets a list index of its own, with
                // itself as the family, since value_a is read as such an index later.
                Block_slot b = st_block(model_header(st)->ranges);
                uint32_t list = _hblk_alloc_raw(b, 16, 0);
                (*b)[list] = R;
                symbol_at(st, R)->value_a = list;
            }
            continue;
        }
        Range_view v;
        uint32_t own = symbol_at(st, R)->value_a;
        if (!(symbol_at(st, R)->flags & SF_RANGE_LIST) || !range_view(st, own, &v)) continue;
        std::vector<uint32_t> lists = element_lists(st, v);
        // An empty range keeps all_own true and so becomes its own family; all_same starts false
        // there, because lists[0] would not exist.
        bool all_own = true, all_same = !lists.empty();
        for (uint32_t l : lists) {
            if (l != own) all_own = false;
            if (l != lists[0]) all_same = false;
        }
        Range_view lv;
        if (all_own) {
            set_family(st, own, R);
            continue;
        }
        if (all_same && lists[0] && range_view(st, lists[0], &lv)) {
            // The elements come from one other list, so this range is a part of it and takes its
            // family; positions are then counted in that list.
            set_family(st, own, lv.family);
            continue;
        }
        mixed_any = true;
        uint32_t best = largest_list(st, lists, own);
        if (stage == 1) {
            Range_view bv;
            if (!best || !range_view(st, best, &bv)) continue;
            std::vector<uint32_t> members(bv.elements, bv.elements + bv.n);
            for (uint32_t j = 0; j < members.size(); j++) {
                Symbol_record *er = symbol_at(st, members[j]);
                if (er->type != SYM_ELEMENT) continue;
                // Another range may have claimed members of the best list after it was built.
                // Pointing them back, with their position in that list, makes value_a and
                // value_off agree with it again.
                er->value_a = best;
                er->value_off = j;
            }
            range_view(st, best, &bv);
            set_family(st, own, bv.family);
            continue;
        }
        // Second stage: report the first element of another list.
        for (uint32_t i = 0; i < lists.size(); i++) {
            if (lists[i] == best) continue;
            range_view(st, own, &v);
            uint32_t e = v.elements[i];
            // A 0 means that the item did not become an element, so there is no other family to
            // name in the message.
            if (!lists[i]) {
                AMSG(5, 502, sym_name(st, e), sym_name(st, R));
            } else {
                AMSG(5, 499, sym_name(st, e), sym_name(st, R), family_name(st, lists[i]));
                AMSG(1, 500, sym_name(st, e), family_name(st, best));
                AMSG(1, 501);
            }
            _dump_all_eq(st, R);
            // One message per range is enough; the other foreign elements usually share its cause.
            break;
        }
    }
    return mixed_any;
}

}  // namespace

// Rebuilds the range lists from nothing, in this order: reset the types and flags, build lists in
// passes, settle families, check mappings. The families need the finished lists, and the mapping
// checks need the families and the final positions.
void _for_vars(Block_slot st, const std::vector<uint32_t> &order) {
    Rebuild rb{st, {}, {}, {}};
    st_free_block(&model_header(st)->ranges);
    Block_slot b = _hblk_start_raw(16, 0, 0);
    // range_view refuses indexes below BLOCK_HEADER_WORDS + 1, so one word is used up before the
    // first real list is allocated.
    uint32_t reserved = _hblk_alloc_raw(b, 4, 0);
    (*b)[reserved] = 1;
    model_header(st)->ranges = handle_id_put(b);
    uint32_t symbols_before = model_header(st)->n_symbols;

    bool any_replaceable = false;
    for (uint32_t s : order) {
        Symbol_record *r = symbol_at(st, s);
        // The lists these elements point to were freed above, so each one has to be claimed again
        // by a range.
        if (r->type == SYM_ELEMENT) r->type = 0;
        if (r->type == SYM_RANGE) {
            r->flags &= ~(SF_RANGE_LIST | SF_RANGE_REPORTED | SF_EXPANDING);
            if (r->flags & SF_REPLACEABLE_RANGE) any_replaceable = true;
        }
    }
    // Ordinary ranges go first when replaceable ones exist. They can then take a replaceable name
    // as an element, and the second pass handles the replaceable ranges that are still ranges.
    int base_passes = any_replaceable ? 2 : 1;
    int passes = base_passes;
    bool extra_added = false;
    for (int pass = 0; pass < passes; pass++) {
        for (uint32_t R : order) {
            if (symbol_at(st, R)->type != SYM_RANGE) continue;
            uint16_t f = symbol_at(st, R)->flags;
            if (pass < base_passes && base_passes == 2) {
                if (pass == 0 && (f & SF_REPLACEABLE_RANGE)) continue;
                if (pass == 1 && !(f & SF_REPLACEABLE_RANGE)) continue;
            }
            // The extra pass looks again at ranges that have a list of their own; those defined as
            // equal to another have none yet.
            if (pass >= base_passes && !(f & SF_RANGE_LIST)) continue;
            bool last = pass == passes - 1;
            // At most one pass is added. It is added while the current one runs, so the ranges
            // that follow in this pass are no longer treated as being in the last one.
            if (process_range(rb, R, last, extra_added) && !extra_added) {
                extra_added = true;
                passes++;
            }
        }
    }
    // The second stage reports and the first repairs, so reports come only for mixtures that are
    // left after every range has been settled.
    if (families_stage(st, order, 1)) families_stage(st, order, 2);
    // The order holds unless a generator named new symbols.
    if (rb.generated)
        mappings_check(st, sorted_symbols(st));
    else
        mappings_check(st, order);
    // Compared with the count at the start, so this is set when a generator added symbols and not
    // on an ordinary rebuild.
    if (model_header(st)->n_symbols != symbols_before) GV.subscripts_changed = 2;
}

void mappings_check(Block_slot st, const std::vector<uint32_t> &order) {
    for (uint32_t R : order) {
        if (symbol_at(st, R)->type != SYM_RANGE) continue;
        Eq_node *root = eq_root(st, symbol_at(st, R)->first_eq);
        if (!root || root->kind == NK_EQUIV) continue;
        Eq_node *items, *targets;
        items_and_targets(st, R, &items, &targets);
        uint32_t r_count = range_size(st, R);
        // The level 5 count is compared again after the targets, so the definition is shown once
        // per range, however many messages it drew.
        int before = level5_count();
        for (const Eq_node *t = skip_comments(targets); t; t = skip_comments(node_next(t))) {
            uint32_t T = target_range(st, t);
            if (!T || symbol_at(st, T)->type != SYM_RANGE) {
                AMSG(5, 503, sym_name(st, R));
                continue;
            }
            uint32_t t_count = range_size(st, T);
            if (t->kind != NK_ELEMENT_MAPPING) {
                // A plain range as target pairs elements by position, so both ranges need the same
                // size; there are no items to check.
                if (t_count != r_count) AMSG(5, 509, sym_name(st, R), (int)r_count, sym_name(st, T));
                continue;
            }
            uint32_t fam = symbol_family_range(st, T);
            // One counter per position in the family of T, not in T itself, because value_off
            // counts positions in the family's list.
            std::vector<uint32_t> cover(range_size(st, fam), 0);
            uint32_t n_items = 0;
            std::vector<uint32_t> pos;
            for (const Eq_node *it = skip_comments(node_next(skip_comments(node_child(t)))); it;
                 it = skip_comments(node_next(it))) {
                // Counted before the checks, so an item that drew an error does not also cause a
                // message about the number of items.
                n_items++;
                uint32_t s = node_symbol(st, it);
                uint8_t type = s ? symbol_at(st, s)->type : 0;
                if (type != SYM_ELEMENT && type != SYM_RANGE) {
                    AMSG(5, 504, s ? sym_name(st, s) : "?");
                    continue;
                }
                if (symbol_family_range(st, s) != fam) {
                    AMSG(5, 505, sym_name(st, T), sym_name(st, s));
                    continue;
                }
                // An item may be a range and then covers several positions while counting as one
                // item. With two elements in R and a target t1, t2, t3, the items t1 and U (t2,
                // t3) match the count and cover each position once.
                subscript_positions(st, s, &pos);
                for (uint32_t p : pos)
                    if (p < cover.size()) cover[p]++;
            }
            if (n_items != r_count) {
                AMSG(5, 506, sym_name(st, R), (int)r_count, (int)n_items);
                // With the wrong number of items the cover counts would only repeat the same
                // mistake for single elements, so they are not examined.
                continue;
            }
            Range_view tv;
            if (!range_view(st, symbol_at(st, T)->value_a, &tv)) continue;
            std::vector<uint32_t> t_elements(tv.elements, tv.elements + tv.n);
            for (uint32_t e : t_elements) {
                // Looks up each element of T by its family position, so members of the family
                // outside T need no cover. For the items t1, t1 the counters are 2, 0, 0: t1 is
                // reported as covered twice, t2 and t3 as not covered.
                uint32_t p = symbol_at(st, e)->value_off;
                uint32_t c = p < cover.size() ? cover[p] : 0;
                if (c == 0) AMSG(5, 507, sym_name(st, e), sym_name(st, T));
                if (c > 1) AMSG(5, 508, sym_name(st, e), sym_name(st, T), (int)c);
            }
        }
        if (level5_count() > before) _dump_eq(st, symbol_at(st, R)->first_eq);
    }
}
