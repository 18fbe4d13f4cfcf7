// Loop finding: the feedback loops through a variable, found over the
// model's lists of using variables and checked against the equations. The
// search marks symbols (flag bits 0x10 on the current path, 0x08 leads to
// no loop, 0x04 cut at the depth kept in loop_depth) so that no variable is
// searched twice to no purpose. Found loops are checked edge by edge for
// active causes, sorted shortest first, cut to the listing limits and
// cleaned of duplicates.
#include <string.h>

#include <vector>

#include "analysis/checked_text.h"
#include "analysis/model_structure.h"
#include "analysis/tree_walk.h"
#include "model/analysis/analysis.h"
#include "runtime/errors.h"
#include "model/text/doc_output.h"

namespace {

enum : uint16_t {
    LOOP_CUT_FLAG = 0x0004,
    LOOP_DEAD_FLAG = 0x0008,
    LOOP_PATH_FLAG = 0x0010,
    LOOP_MARKS = LOOP_CUT_FLAG | LOOP_DEAD_FLAG | LOOP_PATH_FLAG,
    LOOP_UNLISTED_FLAG = 0x2000,
};

// A search answer: none, a sentinel, or loops, each path held in reverse
// (the variable nearest the end first) so that the callers can put their
// own variable in front by appending.
struct Found {
    Loop_sentinel kind = LOOPS_NONE;
    std::vector<std::vector<uint32_t>> cells;
};

struct Search {
    Block_slot model;
    uint32_t target;
    size_t cells = 0;        // loops found so far
    bool truncated = false;  // more were found than are kept
};

// The using variables of a symbol, or null with *count 0.
const uint32_t *users_of(Block_slot model, uint32_t s, uint32_t *count) {
    *count = 0;
    Block_slot lists = st_block(model_header(model)->user_lists);
    uint32_t w = symbol_at(model, s)->store_index;
    if (!lists || !*lists || !w) return nullptr;
    uint32_t capacity = block_header(lists)->capacity;
    if (w >= capacity) return nullptr;
    uint32_t n = (*lists)[w];
    if ((uint64_t)w + 1 + n > capacity) return nullptr;
    *count = n;
    return *lists + w + 1;
}

// Folds a later answer into r: a list replaces r, with r's cells behind
// its own.
void combine(Found &r, Found &&next) {
    if (next.kind == LOOPS_NONE) return;
    if (r.kind == LOOPS_NONE) {
        r = std::move(next);
        return;
    }
    if (next.kind != LOOPS_FOUND) return;
    if (r.kind == LOOPS_FOUND)
        for (auto &c : r.cells) next.cells.push_back(std::move(c));
    r = std::move(next);
}

Found find_loops(Search &S, uint32_t v, int depth) {
    Found r;
    if (!v || !sym_ok(S.model, v)) return r;
    if (v == S.target) {
        // A model whose loops are counted in millions is listed in part.
        if (S.cells >= LOOP_SEARCH_LIMIT) {
            S.truncated = true;
            return r;
        }
        S.cells++;
        r.kind = LOOPS_FOUND;
        r.cells.emplace_back();
        return r;
    }
    Symbol_record *rec = symbol_at(S.model, v);
    uint32_t n_users;
    const uint32_t *users = users_of(S.model, v, &n_users);
    if (rec->type == SYM_INITIAL || (rec->flags & LOOP_DEAD_FLAG) || !users) return r;
    if (rec->flags & LOOP_PATH_FLAG) {
        r.kind = LOOPS_ON_PATH;
        return r;
    }
    if (depth > LOOP_DEPTH_LIMIT || ((rec->flags & LOOP_CUT_FLAG) && depth >= rec->loop_depth)) {
        r.kind = LOOPS_CUT;
        return r;
    }
    if (!n_users) return r;
    rec->flags |= LOOP_PATH_FLAG;
    // The list stays in place: the search allocates nothing in the table.
    std::vector<uint32_t> list(users, users + n_users);
    for (uint32_t w : list) {
        Found sub = find_loops(S, w, depth + 1);
        if (r.kind == LOOPS_NONE && sub.kind == LOOPS_CUT) {
            symbol_at(S.model, v)->loop_depth = (uint16_t)depth;
            symbol_at(S.model, v)->flags |= LOOP_CUT_FLAG;
        }
        combine(r, std::move(sub));
    }
    rec = symbol_at(S.model, v);
    if (r.kind == LOOPS_NONE) rec->flags |= LOOP_DEAD_FLAG;
    rec->flags &= ~LOOP_PATH_FLAG;
    if (r.kind == LOOPS_FOUND)
        for (auto &c : r.cells) c.push_back(v);
    return r;
}

// next_sibling of the active-cause test: 1 when the chain from n refers
// to the cause other than through an operand that is not active.
int active_in(Block_slot model, const Eq_node *n, uint32_t cause, int depth) {
    if (depth > (int)TREE_DEPTH_LIMIT) return 0;
    while (n) {
        uint16_t k = n->kind;
        if (k > NODE_LAST_OPERAND_KIND) {
            n = next_node(n);
        } else if (k == SYM_INITIAL) {
            return 0;
        } else if (k == NK_INTEG || k == NK_ACTIVE_INITIAL || k == NK_DELAY_MATERIAL || k == NK_DELAY_INFORMATION ||
                   k == NK_DELAY_FIXED || k == NK_SAMPLE_IF_TRUE || k == NK_SINTEG || k == NK_SIMULTANEOUS) {
            n = first_child(n);
        } else if (k == NK_IGNORE) {
            if (const Eq_node *c = first_child(n))
                if (active_in(model, c, cause, depth + 1)) return 1;
            n = next_node(n);
        } else if (k < NODE_VALUE_KINDS) {
            if (active_in(model, first_child(n), cause, depth + 1)) return 1;
            n = next_node(n);
        } else if (k == NK_NAME || k == NK_SUBSCRIPTED || k == NK_VSUB || k == NK_MACRO_CALL || k == NK_OWN_LOOPS) {
            if (node_symbol(model, n) == cause) return 1;
            if (k != NK_NAME && k != NK_VSUB) return 0;
            n = next_node(n);
        } else if (k == NK_DCALL_LEVEL || k == NK_DCALL_AUX) {
            n = first_child(next_node(n));
        } else {
            n = next_node(n);
        }
    }
    return 0;
}

// The paths of the accepted loops, in chain order, each in the order of
// influence.
std::vector<std::vector<uint32_t>> accepted_paths(Block_slot model, uint32_t x, std::vector<std::vector<uint32_t>> &cells) {
    std::vector<std::vector<uint32_t>> out;
    for (auto &reversed : cells) {
        std::vector<uint32_t> path(reversed.rbegin(), reversed.rend());
        if (path.empty()) continue;
        bool ok = verify_active_cause(model, path[0], x) != 0;
        for (size_t i = 0; ok && i + 1 < path.size(); i++) ok = verify_active_cause(model, path[i + 1], path[i]) != 0;
        // The closing edge too: a loop that returns to x only through x's
        // initial value is no feedback loop.
        ok = ok && verify_active_cause(model, x, path.back()) != 0;
        if (!ok) continue;
        if (out.size() > (size_t)LOOP_MAX_ACCEPTED - 1) break;
        out.push_back(std::move(path));
    }
    return out;
}

// Shell sort by length, shortest first, in the listing's own order.
void sort_by_length(std::vector<std::vector<uint32_t>> &paths) {
    int n = (int)paths.size();
    for (int g = n / 2; g >= 1; g /= 2)
        for (int i = 0; i + g < n; i++)
            for (int j = i; j >= 0; j -= g) {
                if (paths[j].size() <= paths[j + g].size()) break;
                std::swap(paths[j], paths[j + g]);
            }
}

}  // namespace

int verify_active_cause(Block_slot model, uint32_t user, uint32_t cause) {
    if (!sym_ok(model, user)) return 0;
    GV.cur_var = cause;
    uint32_t guard = block_header(st_block(model_header(model)->equations))->capacity;
    for (uint32_t e = symbol_at(model, user)->first_eq; e && guard--; e = eq_record_at(model, e)->next)
        if (active_in(model, equation_root(model, e), cause, 0)) return 1;
    return 0;
}

bool find_all_loops(Block_slot model, uint32_t x, Loop_listing *out) {
    out->variable = x;
    out->paths.clear();
    uint8_t type = sym_ok(model, x) ? symbol_at(model, x)->type : 0;
    if (type != SYM_AUX && type != SYM_LEVEL) {
        checked_message(8, MSG_LOOPS_NOT_A_VARIABLE, "loops pass only through levels and auxiliaries");
        return false;
    }
    uint32_t n_users;
    const uint32_t *users = users_of(model, x, &n_users);
    if (!users) {
        checked_message(8, MSG_LOOPS_NOT_USED, "nothing uses %s", _varformat(model, x, 0));
        return false;
    }
    _clear_st_flag(model, LOOP_MARKS);
    Search S{model, x};
    Found r;
    std::vector<uint32_t> list(users, users + n_users);
    for (uint32_t u : list) combine(r, find_loops(S, u, 0));
    _clear_st_flag(model, LOOP_MARKS);
    if (S.truncated) checked_message(8, MSG_LOOPS_TOO_MANY, "%d loops: only the first 8000 are listed", (int)S.cells);
    if (r.kind != LOOPS_FOUND) {
        checked_message(7, MSG_LOOPS_NONE, "no loop passes through %s", _varformat(model, x, 0));
        return false;
    }
    std::vector<std::vector<uint32_t>> paths = accepted_paths(model, x, r.cells);
    if (!include_unlisted())
        for (auto &p : paths) {
            size_t keep = p.empty() ? 0 : 1;
            for (size_t i = 1; i < p.size(); i++)
                if (!(symbol_at(model, p[i])->flags & LOOP_UNLISTED_FLAG)) p[keep++] = p[i];
            p.resize(keep);
        }
    sort_by_length(paths);
    if (paths.size() > (size_t)LOOP_MAX_LISTED) {
        checked_message(8, MSG_LOOPS_TOO_MANY, "%d loops: only the first 8000 are listed", (int)paths.size());
        paths.resize(LOOP_MAX_LISTED);
    }
    if (!include_unlisted())
        for (size_t i = 0; i < paths.size(); i++)
            for (size_t j = i + 1; j < paths.size();) {
                if (paths[j] == paths[i])
                    paths.erase(paths.begin() + (long)j);
                else
                    j++;
            }
    if (paths.empty()) {
        checked_message(7, MSG_LOOPS_NONE, "no loop passes through %s", _varformat(model, x, 0));
        return false;
    }
    out->paths = std::move(paths);
    return true;
}

void write_loop_listing(Block_slot model, const Loop_listing *listing) {
    size_t n = listing->paths.size();
    if (n > (size_t)LOOP_ASK_ABOVE && model_hooks.ask_yes_or_no) {
        char question[256];
        std::string text = checked_text(MSG_LOOPS_ASK_ALL, "%d", "List all %d loops?");
        snprintf(question, sizeof question, text.c_str(), (int)n);
        if (!model_hooks.ask_yes_or_no(question)) n = LOOP_ASK_ABOVE;
    }
    std::string heading = checked_text(MSG_LOOPS_NUMBER, "%d", "Loop Number %d");
    char *name = _varformat(model, listing->variable, 0);
    for (size_t k = 0; k < n; k++) {
        docprintf(heading.c_str(), (int)(k + 1));
        docprintf("\n");
        docprintf("  %s\n", name);
        for (uint32_t s : listing->paths[k]) docprintf("       %s\n", _varformat(model, s, 0));
    }
}
