// The analysis passes between the equation checks and the values: the use
// lists (which symbols use which, and the symbols nothing uses), the
// numbering of value slots, lookup records, string slots, mapping slots and
// delay records, and the string values of ":IS:" symbols.
//
// Value slots: slot 0 is Time, the elements of the levels follow from slot
// 1, then the elements of auxiliaries, initials, data, constants and time
// bases other than Time; each group in sorted-index order.
#include <string.h>

#include <vector>

#include "model/analysis/analysis_internal.h"
#include "runtime/pools.h"

namespace {

bool uses_type(uint8_t t) {
    return t == SYM_CONSTANT || t == SYM_CONSTANT_EQ || t == SYM_AUX || t == SYM_LEVEL || t == SYM_LOOKUP ||
           t == SYM_DATA || t == SYM_INITIAL || t == SYM_CONSTRAINT || t == SYM_TEST_INPUT || t == SYM_TIME_BASE;
}

bool other_slot_type(uint8_t t) {
    return t == SYM_AUX || t == SYM_INITIAL || t == SYM_DATA || t == SYM_CONSTANT || t == SYM_CONSTANT_EQ ||
           t == SYM_UNTYPED;
}

// Above this many value slots (or string slots beyond their 16-bit count)
// the model is refused: its arrays could not be allocated.
constexpr uint64_t SLOT_LIMIT = 1u << 27;

// The use lists: one piece of Model_header.user_lists per used symbol, in
// sorted order, holding the number of its users and the users in sorted
// order. The block is made at its full size at once.
void make_use_lists(Block_slot st, const std::vector<uint32_t> &order) {
    auto listed = [&](uint32_t s) {
        uint8_t t = symbol_at(st, s)->type;
        return t != SYM_UNITS_NAME && t != SYM_ALL_VARIABLES && t != SYM_GROUP && t != SYM_COMMENT_BLOCK &&
               AS.user_count[s / SYMBOL_WORDS] != 0;
    };
    uint64_t words = 0;
    for (uint32_t s : order)
        if (listed(s)) words += AS.user_count[s / SYMBOL_WORDS] + 1;
    uint32_t bytes = words < 100 ? 400 : words * 4 > 0xFFFF0000u ? 0xFFFF0000u : (uint32_t)(words * 4);
    st_free_block(&model_header(st)->user_lists);
    model_header(st)->user_lists = handle_id_put(_hblk_start_raw(bytes, 400, 0));
    Block_slot b = st_block(model_header(st)->user_lists);
    // Where the next user of each listed symbol goes (last_user is done with).
    std::vector<uint32_t> &fill = AS.last_user;
    std::fill(fill.begin(), fill.end(), 0);
    std::vector<std::pair<uint32_t, uint32_t>> again;  // a symbol met twice: {its first list, this list}
    for (uint32_t s : order) {
        if (!listed(s)) continue;
        uint32_t key = s / SYMBOL_WORDS, count = AS.user_count[key];
        uint32_t list = _hblk_alloc_raw(b, 4 * (count + 1), 0);
        (*b)[list] = count;
        if (fill[key])
            again.push_back({symbol_at(st, s)->store_index, list});
        else
            fill[key] = list + 1;
        symbol_at(st, s)->store_index = list;
    }
    uint32_t user = 0;
    for (uint32_t u : AS.uses) {
        if (u & USE_USER) {
            user = order[u & ~USE_USER];
        } else if (fill[u]) {
            (*b)[fill[u]++] = user;
        }
    }
    for (auto &copy : again)
        memcpy(*b + copy.second + 1, *b + copy.first + 1, 4 * (size_t)(*b)[copy.first]);
}

}  // namespace

// Step 9: the uses of each symbol's equations, in sorted order.
void start_uses(Block_slot st, size_t users) {
    size_t keys = block_header(st)->capacity / SYMBOL_WORDS + 1;
    AS.last_user.assign(keys, 0);
    AS.user_count.assign(keys, 0);
    AS.uses.clear();
    AS.uses.reserve(AS.named_nodes + users);
}

bool begin_user(Block_slot st, uint32_t position, uint32_t s) {
    AS.cur_sym = s;
    AS.use_flag = (symbol_at(st, s)->flags & SF_CHANGED) ? SF_USED_BY_CHANGED : 0;
    if (!uses_type(symbol_at(st, s)->type)) return false;
    symbol_at(st, s)->flags &= ~SF_ORDER_MARK;
    AS.uses.push_back(USE_USER | position);
    return true;
}

void record_uses(Block_slot st, const Eq_node *root, uint32_t record) {
    int before = level5_count();
    next_name(st, root);
    if (level5_count() > before) _dump_eq(st, record);
}

void end_user() {
    if (!AS.uses.empty() && (AS.uses.back() & USE_USER)) AS.uses.pop_back();
}

void free_equation_records(Block_slot st, uint32_t first) {
    Block_slot eqs = st_block(model_header(st)->equations);
    uint32_t guard = block_header(eqs)->capacity;
    for (uint32_t r = first; r && guard--;) {
        uint32_t next = eq_record_at(st, r)->next;
        _cblk_free(eqs, r);
        r = next;
    }
}

namespace {
struct Unused_symbol {
    Block_slot st;
    uint32_t s;
};
const char *unused_symbol_name(const void *subject) {
    const Unused_symbol *u = (const Unused_symbol *)subject;
    return sym_name(u->st, u->s);
}
}  // namespace

// Step 10: use lists and unused symbols, from the uses recorded.
bool uses_pass(Block_slot st, const std::vector<uint32_t> &order) {
    AS.cur_sym = 0;
    GV.err_mark = 0;
    GV.msg_count[3] = 0;
    GV.simul_mark = 0;
    for (uint32_t s : order) symbol_at(st, s)->store_index = 0;
    make_use_lists(st, order);
    // The game reads GAME INTERVAL, the length of a turn, by its name: no
    // equation uses it, yet it is not unused.
    char game_interval_name[] = "GAME INTERVAL";
    const uint32_t game_interval = _hfind(st, game_interval_name);

    bool deleted = false;
    for (uint32_t s : order) {
        uint8_t t = symbol_at(st, s)->type;
        if (t == SYM_UNITS_NAME || t == SYM_ALL_VARIABLES || t == SYM_GROUP || t == SYM_COMMENT_BLOCK) continue;
        if (AS.user_count[s / SYMBOL_WORDS]) {
            if ((symbol_at(st, s)->flags & SF_NO_UNUSED_WARNING) && level5_count() == 0)
                AMSG(2, 510, sym_name(st, s));
            continue;
        }
        if (is_control_symbol(st, s) || s == game_interval) continue;
        Symbol_record *r = symbol_at(st, s);
        if (t == SYM_DATA && !r->first_eq) {
            r->type = SYM_FREE;
            deleted = true;
            continue;
        }
        if (t == SYM_RANGE && (r->flags & SF_REPLACEABLE_RANGE)) {
            free_equation_records(st, r->first_eq);
            symbol_at(st, s)->first_eq = 0;
            symbol_at(st, s)->type = SYM_FREE;
            deleted = true;
            continue;
        }
        bool reportable = t == SYM_AUX || t == SYM_LEVEL || t == SYM_INITIAL || t == SYM_CONSTANT ||
                          t == SYM_CONSTANT_EQ || t == SYM_DATA || t == SYM_LOOKUP ||
                          (t == SYM_RANGE && symbol_family_range(st, s) == s);
        if ((r->flags & SF_CHANGED) && !(r->flags & SF_NO_UNUSED_WARNING) && reportable && level5_count() == 0) {
            // The name is made only if the message is worded (kesrun only
            // counts these without --verbose).
            const Unused_symbol unused = {st, s};
            v_error_late(2, fsid2str(511), unused_symbol_name, &unused);
        }
    }
    // The use collection's memory goes back for the passes that follow.
    std::vector<uint32_t>().swap(AS.last_user);
    std::vector<uint32_t>().swap(AS.user_count);
    std::vector<uint32_t>().swap(AS.uses);
    if (deleted) _sym_clean(st);
    return deleted;
}

// Step 11. False when the model has more elements than its arrays can
// hold (reported).
bool number_slots(Block_slot st, const std::vector<uint32_t> &order, bool *sampled) {
    uint64_t level = 1, other = 0, lookups = 0, strings = 0, maps = 0, delays = 0;
    uint32_t time = GV.time_base;
    if (sym_ok(st, time)) symbol_at(st, time)->value_off = 0;
    *sampled = false;
    // The numbering makes no shape: the shapes block is found once.
    const Block_slot shapes = st_block(model_header(st)->shapes);
    for (uint32_t s : order) {
        uint8_t t = symbol_at(st, s)->type;
        uint32_t count = symbol_total_in(shapes, symbol_at(st, s));
        if (t == SYM_LEVEL) {
            symbol_at(st, s)->value_off = (uint32_t)level;
            level += count;
            for (uint32_t e = symbol_at(st, s)->first_eq; e; e = eq_record_at(st, e)->next) {
                Eq_node *root = eq_root(st, e);
                if (!root) continue;
                if (root->kind == NK_SAMPLED) {
                    *sampled = true;
                    break;
                }
                Eq_node *rhs = root_rhs(root);
                if (root->kind == NK_LEVEL && (!rhs || rhs->kind != NK_INTEG)) {
                    delays += count;
                    break;
                }
            }
        } else if (other_slot_type(t) || (t == SYM_TIME_BASE && s != time)) {
            symbol_at(st, s)->value_off = (uint32_t)other;
            other += count;
            for (uint32_t e = symbol_at(st, s)->first_eq; e; e = eq_record_at(st, e)->next) {
                Eq_node *root = eq_root(st, e);
                Eq_node *rhs = root ? root_rhs(root) : nullptr;
                if (root && root->kind == NK_AUX && rhs && rhs->kind == NK_DCALL_AUX) delays += count;
            }
        } else if (t == SYM_LOOKUP) {
            symbol_at(st, s)->value_off = (uint32_t)lookups;
            lookups += count;
        } else if (t == SYM_STRING) {
            symbol_at(st, s)->value_off = (uint32_t)strings;
            strings += count;
        } else if (t == SYM_RANGE) {
            Range_view v;
            uint32_t m = range_view(st, symbol_at(st, s)->value_a, &v) ? v.m : 0;
            symbol_at(st, s)->value_off = (uint32_t)maps;
            maps += m + 1;
        }
        if (level + other > SLOT_LIMIT || lookups > SLOT_LIMIT || strings > 0xFFFF) {
            AMSG(5, MSG_TOO_MANY_ELEMENTS, sym_name(st, s));
            return false;
        }
    }
    // Type 0 symbols hold other slots too, so they move behind the levels
    // with the rest.
    for (uint32_t s : order) {
        uint8_t t = symbol_at(st, s)->type;
        if (other_slot_type(t) || (t == SYM_TIME_BASE && s != time)) symbol_at(st, s)->value_off += (uint32_t)level;
    }
    if (*sampled)
        for (uint32_t s : order) {
            if (symbol_at(st, s)->type != SYM_LEVEL) continue;
            for (uint32_t e = symbol_at(st, s)->first_eq; e; e = eq_record_at(st, e)->next) {
                Eq_node *root = eq_root(st, e);
                if (root && root->kind == NK_SAMPLED) {
                    symbol_at(st, s)->type = SYM_AUX;
                    break;
                }
            }
        }
    Model_header *hd = model_header(st);
    hd->n_level_slots = (uint32_t)level;
    hd->n_other_slots = (uint32_t)other;
    hd->n_lookups = (uint32_t)lookups;
    hd->n_delay_records = (uint32_t)delays;
    hd->n_string_slots = (uint16_t)strings;
    return true;
}

// Step 13.3: the texts of ":IS:" symbols, one per string slot.
void string_values(Block_slot st, const std::vector<uint32_t> &order) {
    uint32_t n = model_header(st)->n_string_slots;
    if (!n) return;
    Block_slot b = _cblk_start_raw(0, 0, 0);
    uint32_t table = _cblk_alloc_raw(b, 4 * n, 1, 0);
    model_header(st)->string_values = handle_id_put(b);
    std::vector<uint32_t> offsets;
    for (uint32_t s : order) {
        if (symbol_at(st, s)->type != SYM_STRING) continue;
        for (uint32_t e = symbol_at(st, s)->first_eq; e; e = eq_record_at(st, e)->next) {
            Eq_node *root = eq_root(st, e);
            if (!root) continue;
            Eq_node *lhs = root_lhs(root), *rhs = root_rhs(root);
            uint32_t subs[8];
            int count = find_subs_quiet(st, lhs, subs, 0);
            const Shape_record *sh = shape_at(st, symbol_at(st, s)->shape);
            int dims = sh ? sh->n_dims : 0;
            if (count > dims) {
                AMSG(5, 536, sym_name(st, s));
                _dump_eq(st, e);
                continue;
            }
            if (!rhs || rhs->kind != NK_TEXT) {
                AMSG(5, 535, sym_name(st, s));
                _dump_eq(st, e);
                continue;
            }
            if (count < 0 || !lhs_offsets(st, subs, count, symbol_at(st, s)->shape, lhs_exceptions(lhs), &offsets))
                continue;
            const char *text = (const char *)rhs + rhs->child;
            for (uint32_t off : offsets) {
                uint64_t slot = (uint64_t)symbol_at(st, s)->value_off + off;
                if (slot >= n) continue;
                uint32_t piece = _cblk_alloc_strcpy(b, text, 0);
                (*b)[table + slot] = piece;
            }
        }
    }
}
