// The workbench variable. See workbench.h.
#include "shell/workbench.h"

#include <string.h>

#include <map>
#include <memory>

#include "model/analysis/analysis.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/utf8.h"
#include "shell/selection_window.h"
#include "tools/text/var_names.h"

namespace {

// Keeps one workbench per model: the chosen variable, a subscript or range for each of its
// dimensions, and the name as text. _set_wb_item resolves typed text into that state, and
// _benchvar builds the text back from it. The stored text lets _reset_workbench_vars find the
// variable again by name instead of relying on the old symbol number. _type_select and _var_match
// leave the workbench alone and list symbols of a given model in name order.
std::map<Block_slot, std::unique_ptr<Workbench>> g_benches;

constexpr uint16_t FLAG_HIDDEN = 0x2000;

bool workbench_type(const Symbol_record *s) {
    switch (s->type) {
    case SYM_DATA:
    case SYM_LEVEL:
    case SYM_SERIES:
    case SYM_TIME_BASE:
    case SYM_AUX:
    case SYM_INITIAL:
    case SYM_CONSTANT:
    case SYM_CONSTANT_EQ:
    case SYM_LOOKUP:
    case SYM_STRING:
    case SYM_TEST_INPUT:
    case SYM_CONSTRAINT: return true;
    case SYM_UNTYPED: return s->name != 0;
    default: return false;
    }
}

Block_slot current_model() { return (Block_slot)GV.model; }

// The lookup gets a writable copy, so the caller's string stays as it is; an empty name gives 0
// without a lookup.
uint32_t find(Block_slot st, const std::string &name) {
    std::string copy = name;
    return copy.empty() ? 0 : _hfind(st, &copy[0]);
}

// Gives the variable its shape's ranges, every dimension unchosen as a whole.
void take_variable(Workbench *wb, Block_slot st, uint32_t sym) {
    wb->var = sym;
    wb->dims = 0;
    for (uint32_t &s : wb->subs) s = 0;
    Shape_record *shape = shape_at(st, symbol_at(st, sym)->shape);
    if (!shape) return;
    // Dimensions beyond WORKBENCH_DIMS are dropped, which keeps the writes to subs within the
    // array.
    wb->dims = std::min<int>(shape->n_dims, WORKBENCH_DIMS);
    for (int d = 0; d < wb->dims; d++) wb->subs[d] = shape->ranges[d];
}

// The range family of a subscript name (element or range), 0 when none.
uint32_t family_of(Block_slot st, uint32_t sym) { return symbol_family_range(st, sym); }

// Peels matching outer pairs one layer at a time: "(<Sales>)" becomes "<Sales>" and then "Sales".
std::string trim_brackets(std::string s) {
    while (s.size() >= 2 && ((s.front() == '(' && s.back() == ')') || (s.front() == '<' && s.back() == '>')))
        s = s.substr(1, s.size() - 2);
    return s;
}

// "Sales [east, q1]" gives the base "Sales" and the subscripts "east" and "q1". Blank pieces are
// left out, and without a closing bracket the rest of the text is taken.
void split_subscripts(const std::string &name, std::string *base, std::vector<std::string> *subs) {
    size_t open = name.find('[');
    *base = name.substr(0, open);
    while (!base->empty() && base->back() == ' ') base->pop_back();
    if (open == std::string::npos) return;
    size_t close = name.find(']', open);
    std::string inside = name.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    size_t at = 0;
    while (at <= inside.size()) {
        size_t comma = inside.find(',', at);
        std::string piece = inside.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        size_t a = piece.find_first_not_of(' '), b = piece.find_last_not_of(' ');
        if (a != std::string::npos) subs->push_back(piece.substr(a, b - a + 1));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
}

int list_group(Block_slot st, uint32_t group, std::vector<std::string> *listed) {
    int n = 0;
    uint32_t end = block_header(st)->next_free;
    // The walk stops once a whole symbol record no longer fits before next_free, so no record is
    // read past the used part of the block.
    for (uint32_t p = symbol_walk_first(); p + SYMBOL_WORDS <= end; p = symbol_walk_next(p)) {
        if (!sym_ok(st, p)) continue;
        Symbol_record *s = symbol_at(st, p);
        if (!s->name || !workbench_type(s) || s->group != group) continue;
        if (listed) listed->push_back(symbol_name(st, p));
        n++;
    }
    return n;
}

}  // namespace

// The workbench is made at the first request. The pointer stays good while other models are added,
// but ends with forget_workbench for this model.
Workbench *model_workbench(Block_slot model) {
    std::unique_ptr<Workbench> &w = g_benches[model];
    if (!w) w.reset(new Workbench());
    return w.get();
}

void forget_workbench(Block_slot model) { g_benches.erase(model); }

std::string _benchvar() {
    Block_slot st = current_model();
    if (!st) return std::string();
    Workbench *wb = model_workbench(st);
    if (!wb->var) return std::string();
    std::string out = symbol_name(st, wb->var);
    if (wb->dims > 0) {
        out += "[";
        for (int d = 0; d < wb->dims; d++) {
            if (d) out += ",";
            // A dimension with no range or element shows as "?", as in "Sales[east,?]".
            out += wb->subs[d] ? symbol_name(st, wb->subs[d]) : "?";
        }
        out += "]";
    }
    return out;
}

// Takes text from start up to but not including end. The base is tried as a variable, then in mode
// 1 as a range, then as a group; ranges and groups only list their variables and return the count,
// leaving the workbench unchanged. Otherwise subscripts are applied, and the result is 1 after a
// change or 0 when nothing was recognised. listed may be null when only the count is wanted.
int _set_wb_item(const char *text, int start, int end, int mode, std::vector<std::string> *listed) {
    Block_slot st = current_model();
    if (!st || !text || end <= start) return 0;
    std::string name = trim_brackets(std::string(text + start, (size_t)(end - start)));
    if (name.empty()) return 0;
    std::string base;
    std::vector<std::string> subs;
    split_subscripts(name, &base, &subs);
    Workbench *wb = model_workbench(st);
    bool changed = false;
    uint32_t sym = find(st, base);
    if (sym && workbench_type(symbol_at(st, sym))) {
        take_variable(wb, st, sym);
        changed = true;
    } else if (sym && mode == 1 && symbol_at(st, sym)->type == SYM_RANGE) {
        int n = 0;
        uint32_t stop = block_header(st)->next_free;
        for (uint32_t p = symbol_walk_first(); p + SYMBOL_WORDS <= stop; p = symbol_walk_next(p)) {
            if (!sym_ok(st, p) || !workbench_type(symbol_at(st, p))) continue;
            Shape_record *shape = shape_at(st, symbol_at(st, p)->shape);
            // The break after a match counts a variable once even if the same range stands in two
            // of its dimensions.
            for (int d = 0; shape && d < shape->n_dims && d < WORKBENCH_DIMS; d++)
                if (shape->ranges[d] == sym) {
                    if (listed) listed->push_back(symbol_name(st, p));
                    n++;
                    break;
                }
        }
        if (!n) v_error(8, fsid2str(2090), base.c_str());
        return n;
    } else if (!sym || symbol_at(st, sym)->type != SYM_GROUP) {
        // Groups are looked up with a leading dot, so "sales" is tried as ".sales", while a dot
        // already typed is not doubled.
        std::string group = base[0] == '.' ? base : "." + base;
        sym = find(st, group);
        if (!sym || symbol_at(st, sym)->type != SYM_GROUP) sym = 0;
    }
    if (sym && symbol_at(st, sym)->type == SYM_GROUP) {
        int n = list_group(st, sym, listed);
        if (!n) v_error(8, fsid2str(2091), base.c_str());
        return n;
    }
    // The subscripts go to the variable just taken or, when the base named none, to the one
    // already on the workbench; "[east]" alone therefore changes only a subscript.
    if (wb->var && !subs.empty()) {
        bool given[WORKBENCH_DIMS] = {};
        for (const std::string &sub : subs) {
            uint32_t s = find(st, sub);
            if (!s || (symbol_at(st, s)->type != SYM_ELEMENT && symbol_at(st, s)->type != SYM_RANGE)) continue;
            for (int d = 0; d < wb->dims; d++)
                if (!given[d] && wb->subs[d] && family_of(st, wb->subs[d]) == family_of(st, s)) {
                    wb->subs[d] = s;
                    given[d] = true;
                    changed = true;
                    break;
                }
        }
    }
    if (!changed) return sym ? 1 : 0;
    // The name is rebuilt from what was really set, not copied from the typed text, so it can be
    // resolved again later.
    wb->name = _benchvar();
    selection_window_note(wb->name);
    return 1;
}

void _reset_workbench_vars() {
    Block_slot st = current_model();
    if (!st) return;
    Workbench *wb = model_workbench(st);
    std::string stored = wb->name;
    // Clearing var first makes it the test of success below: it is nonzero again only if the
    // stored name still leads to a variable.
    wb->var = 0;
    wb->dims = 0;
    if (!stored.empty()) _set_wb_item(stored.c_str(), 0, (int)stored.size(), -2, nullptr);
    if (wb->var) return;
    // Levels first, then auxiliaries and the other kinds, each in sorted order.
    const uint32_t *sorted = st_sorted(st);
    uint32_t n = model_header(st)->n_symbols;
    // The types are the outer loop, so an earlier type wins over an earlier name; the test of
    // wb->var ends the search at the first fit.
    for (uint8_t type : {8, 17, 11, 5, 23, 24, 22})
        for (uint32_t i = 0; sorted && i < n && !wb->var; i++) {
            uint32_t p = sorted[i];
            if (!sym_ok(st, p)) continue;
            Symbol_record *s = symbol_at(st, p);
            if (!(s->flags & FLAG_HIDDEN) && s->type == type && !symbol_name_internal(symbol_name(st, p)))
                take_variable(wb, st, p);
        }
    // On this path wb->name keeps its former text, so a later reset can try it again.
    if (!wb->var) {
        v_error(5, "%s", fsid2str(2088));
        return;
    }
    wb->name = _benchvar();
}

// The types listed when no type is chosen: the variables that hold values.
static bool value_holding_type(uint8_t type) {
    switch (type) {
    case SYM_DATA:
    case SYM_LEVEL:
    case SYM_SERIES:
    case SYM_AUX:
    case SYM_INITIAL:
    case SYM_CONSTANT:
    case SYM_CONSTANT_EQ:
    case SYM_LOOKUP: return true;
    default: return false;
    }
}

// The model's symbols in name order (the sorted index), so that the lists
// they fill can be searched by what the user types.
static std::vector<uint32_t> symbols_by_name(Block_slot model) {
    std::vector<uint32_t> out;
    const uint32_t *sorted = st_sorted(model);
    const uint32_t n = model_header(model)->n_symbols;
    for (uint32_t i = 0; sorted && i < n; i++)
        if (sym_ok(model, sorted[i])) out.push_back(sorted[i]);
    return out;
}

int _type_select(Block_slot model, int type, bool type_chosen, std::vector<std::string> *out) {
    if (!model) return 0;
    int n = 0;
    for (uint32_t p : symbols_by_name(model)) {
        Symbol_record *s = symbol_at(model, p);
        // Type -1 takes the value-holding types and named untyped symbols. SYM_CONSTANT also
        // brings in SYM_CONSTANT_EQ, unless type_chosen asks for exactly that type.
        bool take;
        if (type == -1)
            take = value_holding_type(s->type) || (s->type == SYM_UNTYPED && s->name);
        else
            take = s->type == type || (type == SYM_CONSTANT && !type_chosen && s->type == SYM_CONSTANT_EQ);
        if (!take || !s->name) continue;
        if (out) out->push_back(symbol_name(model, p));
        n++;
    }
    return n;
}

int _var_match(Block_slot model, const char *pattern, bool with_ranges, bool quiet, std::vector<std::string> *out) {
    if (!model || !pattern || !*pattern) return 0;
    int n = 0;
    std::string pat = pattern;
    bool pat_quoted = pat[0] == '"';
    for (uint32_t p : symbols_by_name(model)) {
        Symbol_record *s = symbol_at(model, p);
        // The string serves as a set of type codes. strchr also finds the terminating zero, so
        // type 0 has to be ruled out separately.
        bool listed_type = strchr("\x05\x08\x0b\x0f\x11\x16\x17\x18\x1a\x1c\x1d", s->type) && s->type;
        if (!(listed_type || (s->type == SYM_UNTYPED && s->name) || (with_ranges && s->type == SYM_RANGE))) continue;
        std::string name = symbol_name(model, p);
        // A quoted name is matched without its quotes unless the pattern has them.
        std::string compared = name;
        if (!pat_quoted && compared.size() >= 2 && compared.front() == '"' && compared.back() == '"')
            compared = compared.substr(1, compared.size() - 2);
        if (!substrmatch(compared.c_str(), pat.c_str())) continue;
        // The full name goes out, quotes included, even when the match was made without them.
        if (out) out->push_back(name);
        n++;
    }
    // quiet holds back only the message; the count is the same either way.
    if (!n && !quiet) v_error(8, fsid2str(2089), pattern);
    return n;
}
