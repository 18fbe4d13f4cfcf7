// The validation pass of a symbol table read from a file. Nothing in a
// model or run file is trusted: before a table is handed out, every count,
// word index and symbol index it holds is checked against the block it
// indexes, every chain (equations, shapes, units, attributes, lookup users)
// is walked with a bound, and every equation tree is walked node by node so
// that no distance leaves its record and no node is reached twice (a loop).
// The first damage found is reported at level 5 with the file name and the
// index where it was found, and the table is refused.
//
// Word indexes into a compact block must name an allocated piece: inside
// the block, clear of the free pieces, with its size field in range. Texts
// (names, comments, notices) must end inside their piece.
//
// Two kinds of word only mean something in the process that wrote them and
// are cleared here: the compiled code of equation records and the warning
// flags of lookup users (both are rebuilt for every run).
#include <string.h>

#include <algorithm>
#include <vector>

#include "model/store/container.h"
#include "model/store/container_internal.h"
#include "model/store/store.h"
#include "runtime/errors.h"
#include "runtime/pools.h"
#include "model/store/sketch_records.h"

bool Compact_map::init(Block_slot b) {
    w = nullptr;
    free.clear();
    hint = 0;
    if (!b || !*b) return true;
    const Word_block_header *h = block_header(b);
    if (!is_compact_mark(h->compact_mark) || h->capacity < 8) return false;
    if (!compact_free_list_ok(*b, h->capacity, &free)) return false;
    w = *b;
    cap = h->capacity;
    return true;
}

bool Compact_map::piece(uint32_t idx, uint32_t *size) const {
    if (!w || idx < 7 || idx >= cap - 1) return false;
    uint32_t s = w[idx - 1] >> 16;
    uint64_t end = (uint64_t)idx * 4 + s;
    if (end > (uint64_t)(cap - 1) * 4 - 2) return false;
    // The first free piece after idx: at the hint, one further on, or
    // searched for.
    const Free_span *f = free.data();
    const size_t count = free.size();
    size_t at = hint;
    auto after = [&](size_t k) { return (k == count || idx < f[k].index) && (k == 0 || f[k - 1].index <= idx); };
    if (!(at <= count && after(at)) && !(at < count && after(++at))) at = free_after(idx);
    hint = at;
    if (at != count && end > (uint64_t)f[at].index * 4 - 2) return false;
    if (at != 0) {
        const Free_span &prev = f[at - 1];
        if (prev.index == idx || (uint64_t)prev.index * 4 + prev.size > (uint64_t)idx * 4 - 2) return false;
    }
    if (size) *size = s;
    return true;
}

size_t Compact_map::free_after(uint32_t idx) const {
    return (size_t)(std::upper_bound(free.begin(), free.end(), idx,
                                     [](uint32_t i, const Free_span &f) { return i < f.index; }) -
                    free.begin());
}

bool Compact_map::text(uint32_t idx) const {
    uint32_t s;
    return piece(idx, &s) && memchr((const char *)(w + idx), 0, s) != nullptr;
}

bool view_offsets_ok(const Compact_map &objects, const uint32_t *offsets, uint32_t count) {
    std::vector<uint32_t> used;
    for (uint32_t i = 1; i < count; i++) {
        uint32_t size;
        if (!offsets[i]) continue;
        if (!objects.piece(offsets[i], &size) || size < sizeof(Sketch_object_head)) return false;
        used.push_back(offsets[i]);
    }
    std::sort(used.begin(), used.end());
    return std::adjacent_find(used.begin(), used.end()) == used.end();
}

namespace {


// Function symbols keep descriptor fields in bytes 20 to 60 of their
// record: no comment, use list, group or attribute chain is reached through
// them.

// Node kinds whose value is a symbol index (0 allowed for "none").
bool value_is_symbol(uint16_t kind) {
    return kind == NK_ELEMENT || kind == NK_RANGE || kind == NK_LEX_SYMBOL || (kind >= NK_CALL && kind <= NK_VSUB) ||
           kind == NK_ELMCOUNT || (kind >= NK_DCALL_LEVEL && kind <= NK_SUBDEF_CALL) || kind == NK_MACRO;
}

// A plain word block: pieces lie between word 5 and the first free index.
struct Word_map {
    const uint32_t *w = nullptr;
    uint32_t end = 0;

    bool present() const { return w != nullptr; }
    bool init(Block_slot b) {
        w = nullptr;
        if (!b || !*b) return true;
        const Word_block_header *h = block_header(b);
        if (h->compact_mark != 0 || h->next_free > h->capacity || h->next_free < BLOCK_HEADER_WORDS) return false;
        w = *b;
        end = h->next_free;
        return true;
    }
    bool range(uint64_t idx, uint64_t words) const { return w && idx >= BLOCK_HEADER_WORDS && idx + words <= end; }
};

struct Check {
    Block_slot st;
    const char *name;
    // Marks per word of a block, one bit each: a large model's blocks
    // run to millions of words.
    std::vector<bool> is_symbol;  // per word of the Model_block
    std::vector<uint32_t> walk;      // record positions in walk order
    Compact_map names, comments, lex, equations, strings;
    Word_map shapes, units, ranges, users, lookup_data;
    std::vector<bool> shape_start, units_start, range_ok, eq_seen, macro_symbol;
    // Node i of the tree being walked has been reached when node_mark[i]
    // is tree_mark: each tree takes a new mark instead of clearing them all.
    std::vector<uint32_t> node_mark;
    uint32_t tree_mark = 0;
    std::vector<uint32_t> stack;

    bool fail(int message, uint32_t where) {
        v_error(5, fsid2str(message), name, where);
        return false;
    }
    Model_header *hd() { return model_header(st); }
    bool sym(uint32_t i) const { return i < is_symbol.size() && is_symbol[i]; }
    bool sym_or_0(uint32_t i) const { return i == 0 || sym(i); }

    bool model_block();
    bool sorted_index();
    bool maps();
    bool shape_chain();
    bool units_chain();
    bool range_list(uint32_t idx);
    bool use_list(uint32_t idx);
    bool attributes(uint32_t first);
    bool symbols();
    bool tree(const Eq_node *nodes, uint32_t n);
    bool eq_record(uint32_t idx, uint32_t *root_kind, uint32_t *root_value);
    bool equations_of(uint32_t s);
    bool macro(uint32_t s);
    bool lookups();
    bool string_values();
    bool views();
    bool settings_record();
    bool protection();
};

// The Model_block header, the record walk and the counts that size
// allocations later (hash buckets).
bool Check::model_block() {
    const Word_block_header *b = block_header(st);
    if (b->compact_mark != 0 || b->paged != 1 || b->next_free > b->capacity || b->next_free < FIRST_SYMBOL_WORD)
        return fail(MSG_MODEL_BLOCK_DAMAGED, 0);
    Model_header *h = hd();
    uint32_t n = h->n_symbols;
    uint32_t end = b->next_free;
    if (n > (end - FIRST_SYMBOL_WORD) / SYMBOL_WORDS + 1) return fail(MSG_MODEL_BLOCK_DAMAGED, n);
    is_symbol.assign(end, 0);
    walk.reserve(n);
    uint32_t p = symbol_walk_first();
    uint32_t after = FIRST_SYMBOL_WORD;
    for (uint32_t k = 0; k < n; k++) {
        if ((uint64_t)p + SYMBOL_WORDS > end) return fail(MSG_MODEL_BLOCK_DAMAGED, n);
        is_symbol[p] = 1;
        walk.push_back(p);
        after = p + SYMBOL_WORDS;
        p = symbol_walk_next(p);
    }
    // Nothing but the records follows the header: the next record the
    // allocator places must be where the walk expects it.
    if (after != end) return fail(MSG_MODEL_BLOCK_DAMAGED, end);
    // The hash is rebuilt from hash_size buckets; a table never has many
    // more than one and a half per symbol.
    if ((uint64_t)h->hash_size > (uint64_t)n * 4 + 1024) return fail(MSG_MODEL_BLOCK_DAMAGED, h->hash_size);
    if (!sym_or_0(h->default_group)) return fail(MSG_MODEL_BLOCK_DAMAGED, h->default_group);
    return true;
}

// The sorted index holds every record exactly once.
bool Check::sorted_index() {
    uint32_t n = hd()->n_symbols;
    const uint32_t *sorted = st_sorted(st);
    if (n && (!sorted || _handle_size(sorted) < (uint64_t)n * 4)) return fail(MSG_MODEL_BLOCK_DAMAGED, n);
    std::vector<bool> seen(is_symbol.size(), false);
    for (uint32_t k = 0; k < n; k++) {
        uint32_t s = sorted[k];
        if (!sym(s) || seen[s]) return fail(MSG_MODEL_BLOCK_DAMAGED, s);
        seen[s] = 1;
    }
    return true;
}

bool Check::maps() {
    Model_header *h = hd();
    struct {
        Compact_map *map;
        uint32_t id;
        uint32_t word;
    } compact[] = {{&names, h->names, 13},
                   {&comments, h->comments, 12},
                   {&lex, h->lex_forms, 11},
                   {&equations, h->equations, 10},
                   {&strings, h->string_values, 26}};
    for (auto &c : compact)
        if (!c.map->init(st_block(c.id))) return fail(MSG_MODEL_BLOCK_DAMAGED, c.word);
    struct {
        Word_map *map;
        uint32_t id;
        uint32_t word;
    } plain[] = {{&shapes, h->shapes, 14},
                 {&units, h->units_recs, 15},
                 {&ranges, h->ranges, 16},
                 {&users, h->user_lists, 17},
                 {&lookup_data, h->lookup_data, 25}};
    for (auto &p : plain)
        if (!p.map->init(st_block(p.id))) return fail(MSG_MODEL_BLOCK_DAMAGED, p.word);
    if (h->n_symbols && !names.present()) return fail(MSG_MODEL_BLOCK_DAMAGED, 13);
    return true;
}

// Shape records form one chain from index 5.
bool Check::shape_chain() {
    if (!shapes.present()) return true;
    shape_start.assign(shapes.end, 0);
    if (!shapes.range(SCALAR_SHAPE, SHAPE_WORDS)) return true;  // no shapes yet
    for (uint32_t idx = SCALAR_SHAPE; idx != 0;) {
        if (!shapes.range(idx, SHAPE_WORDS) || shape_start[idx]) return fail(MSG_RECORD_CHAIN_DAMAGED, idx);
        shape_start[idx] = 1;
        const Shape_record *s = (const Shape_record *)(shapes.w + idx);
        if (s->n_dims > 8) return fail(MSG_RECORD_CHAIN_DAMAGED, idx);
        // The first record is the scalar shape: one element, no dimensions.
        // Every scalar takes its count of values, so a damaged count there
        // would make each of them millions of values long.
        if (idx == SCALAR_SHAPE && (s->count != 1 || s->n_dims != 0 || s->n_included != 0))
            return fail(MSG_RECORD_CHAIN_DAMAGED, idx);
        if (s->n_included == 0)
            for (uint32_t d = 0; d < s->n_dims; d++)
                if (!sym_or_0(s->ranges[d])) return fail(MSG_RECORD_CHAIN_DAMAGED, idx);
        idx = s->next;
    }
    return true;
}

// Units records form one chain from index 5; their unit ids are symbols.
bool Check::units_chain() {
    if (!units.present()) return true;
    units_start.assign(units.end, 0);
    if (!units.range(EMPTY_UNITS, 2)) return true;
    for (uint32_t idx = EMPTY_UNITS; idx != 0;) {
        if (!units.range(idx, 2) || units_start[idx]) return fail(MSG_RECORD_CHAIN_DAMAGED, idx);
        units_start[idx] = 1;
        const Units_record *u = (const Units_record *)(units.w + idx);
        uint32_t ids = (uint32_t)u->n_num + u->n_den;
        if (!units.range(idx, 2 + (uint64_t)ids)) return fail(MSG_RECORD_CHAIN_DAMAGED, idx);
        for (uint32_t i = 0; i < ids; i++)
            if (!sym_or_0(units.w[idx + 2 + i])) return fail(MSG_RECORD_CHAIN_DAMAGED, idx);
        idx = u->next;
    }
    return true;
}

// A range list: family, element count n, mapping count m, then n elements
// and m mapping targets, all symbols.
bool Check::range_list(uint32_t idx) {
    if (idx < range_ok.size() && range_ok[idx]) return true;
    if (!ranges.range(idx, 3)) return fail(MSG_RECORD_CHAIN_DAMAGED, idx);
    const uint32_t *r = ranges.w + idx;
    uint64_t words = 3 + (uint64_t)r[1] + r[2];
    if (!ranges.range(idx, words)) return fail(MSG_RECORD_CHAIN_DAMAGED, idx);
    if (!sym_or_0(r[0])) return fail(MSG_RECORD_CHAIN_DAMAGED, idx);
    for (uint64_t i = 3; i < words; i++)
        if (!sym_or_0(r[i])) return fail(MSG_RECORD_CHAIN_DAMAGED, idx);
    if (range_ok.empty()) range_ok.assign(ranges.end, 0);
    range_ok[idx] = 1;
    return true;
}

// A use list: a count, then that many symbols.
bool Check::use_list(uint32_t idx) {
    if (!users.range(idx, 1)) return fail(MSG_RECORD_CHAIN_DAMAGED, idx);
    uint32_t count = users.w[idx];
    if (!users.range(idx, 1 + (uint64_t)count)) return fail(MSG_RECORD_CHAIN_DAMAGED, idx);
    for (uint32_t i = 1; i <= count; i++)
        if (!sym_or_0(users.w[idx + i])) return fail(MSG_RECORD_CHAIN_DAMAGED, idx);
    return true;
}

// A chain of 12-byte attribute records in the shapes block: name symbol,
// comment index, next record.
bool Check::attributes(uint32_t first) {
    uint64_t steps = shapes.end / 3 + 1;
    for (uint32_t idx = first; idx != 0; idx = shapes.w[idx + 2]) {
        if (!shapes.range(idx, 3) || steps-- == 0) return fail(MSG_RECORD_CHAIN_DAMAGED, idx);
        const uint32_t *a = shapes.w + idx;
        if (!sym_or_0(a[0])) return fail(MSG_RECORD_CHAIN_DAMAGED, idx);
        if (a[1] && comments.present() && !comments.text(a[1])) return fail(MSG_RECORD_CHAIN_DAMAGED, idx);
    }
    return true;
}

// Every record of the walk: its indexes into the other blocks.
bool Check::symbols() {
    for (uint32_t s : walk) {
        Symbol_record *r = symbol_at(st, s);
        bool func = symbol_is_function(r->type);
        if (r->name && !names.text(r->name)) return fail(MSG_SYMBOL_DAMAGED, s);
        if (r->lex && lex.present() && !lex.piece(r->lex, nullptr)) return fail(MSG_SYMBOL_DAMAGED, s);
        if (r->shape && !(r->shape < shape_start.size() && shape_start[r->shape])) return fail(MSG_SYMBOL_DAMAGED, s);
        if ((r->type == SYM_ELEMENT || r->type == SYM_RANGE) && r->value_a && ranges.present() &&
            !range_list(r->value_a))
            return false;
        if (func) continue;
        if (r->store_index && users.present() && !use_list(r->store_index)) return false;
        if (r->comment && comments.present()) {
            // A comment index beyond the comment block loses only itself.
            if (r->comment >= comments.cap)
                r->comment = 0;
            else if (!comments.text(r->comment))
                return fail(MSG_SYMBOL_DAMAGED, s);
        }
        if (!sym_or_0(r->group)) return fail(MSG_SYMBOL_DAMAGED, s);
        if (r->attr_list) {
            if (!shapes.present()) return fail(MSG_SYMBOL_DAMAGED, s);
            if (!attributes(r->attr_list)) return false;
        }
    }
    return true;
}

// Units words: a units name's representative is a symbol; any other
// symbol's is a units record (macros keep their macro record there; a
// table without equations, as a run file keeps it, has no macro records
// to check, and nothing reads a macro's units word there).
bool units_word_ok(Check &c, uint32_t s) {
    const Symbol_record *r = symbol_at(c.st, s);
    if (!r->units || (s < c.macro_symbol.size() && c.macro_symbol[s])) return true;
    if (r->type == SYM_MACRO && !c.equations.present()) return true;
    if (r->type == SYM_UNITS_NAME) return c.sym(r->units);
    return r->units < c.units_start.size() && c.units_start[r->units];
}

// An equation tree of n nodes from node 0: children and siblings stay
// inside the record and every node is reached once.
bool Check::tree(const Eq_node *nodes, uint32_t n) {
    if (n == 0) return true;
    if (node_mark.size() < n) node_mark.resize(n, 0);
    if (++tree_mark == 0) {
        std::fill(node_mark.begin(), node_mark.end(), 0);
        tree_mark = 1;
    }
    uint32_t *mark = node_mark.data();
    const uint32_t now = tree_mark;
    // Nodes whose children are still to be walked. Each node is marked once
    // and adds at most one entry, so n + 1 entries always suffice.
    if (stack.size() < (size_t)n + 1) stack.resize((size_t)n + 1);
    uint32_t *todo = stack.data();
    size_t depth = 0;
    todo[depth++] = 0;
    const size_t symbols = is_symbol.size();
    while (depth) {
        uint32_t i = todo[--depth];
        for (;;) {
            // i < n: node 0 of a tree with nodes, or a child or sibling
            // checked against n before it was taken.
            if (mark[i] == now) return false;
            mark[i] = now;
            const Eq_node &node = nodes[i];
            if (node.kind < NODE_VALUE_KINDS) {
                if (node.child) {
                    uint64_t c = (uint64_t)i + node.child;
                    if (c >= n) return false;
                    todo[depth++] = (uint32_t)c;
                }
            } else if (node.kind == NK_NAME) {
                if (node.child >= symbols || !is_symbol[node.child]) return false;
            } else if (value_is_symbol(node.kind) && !sym_or_0(node.child)) {
                return false;
            }
            if (node.next == 0) break;
            int64_t j = (int64_t)i + node.next;
            if (j < 0 || j >= (int64_t)n) return false;
            i = (uint32_t)j;
        }
    }
    return true;
}

// One Eq_record: a piece of the equations block holding the 16-byte head
// and at least the root node; its lexical form; its tree. The first node
// that is not a comment gives root_kind and root_value.
bool Check::eq_record(uint32_t idx, uint32_t *root_kind, uint32_t *root_value) {
    uint32_t size;
    if (!equations.piece(idx, &size) || size < sizeof(Eq_record)) return false;
    Eq_record *e = (Eq_record *)(equations.w + idx);
    uint32_t n = (size - sizeof(Eq_record)) / sizeof(Eq_node);
    if (e->lex && lex.present() && !lex.piece(e->lex, nullptr)) return false;
    e->code = 0;  // compiled code belongs to the process that made it
    if (!tree(eq_nodes(e), n)) return false;
    *root_kind = 0;
    *root_value = 0;
    const Eq_node *nodes = eq_nodes(e);
    // The root chain is sound now: step over comments and ":IGNORE:".
    for (uint32_t i = 0; i < n;) {
        if (nodes[i].kind != NK_COMMENT && nodes[i].kind != NK_IGNORE) {
            *root_kind = nodes[i].kind;
            *root_value = nodes[i].child;
            break;
        }
        if (nodes[i].next == 0) break;
        i = (uint32_t)((int64_t)i + nodes[i].next);
    }
    if (n == 0) *root_kind = 0xFFFF;
    return true;
}

// The equation chain of symbol s.
bool Check::equations_of(uint32_t s) {
    uint32_t idx = symbol_at(st, s)->first_eq;
    uint8_t type = symbol_at(st, s)->type;
    while (idx) {
        if (idx >= eq_seen.size() || eq_seen[idx]) return fail(MSG_EQUATION_DAMAGED, s);
        eq_seen[idx] = 1;
        uint32_t kind, value;
        if (!eq_record(idx, &kind, &value)) return fail(MSG_EQUATION_DAMAGED, s);
        // Only comment blocks keep records without a tree.
        if (kind == 0xFFFF && type != SYM_COMMENT_BLOCK) return fail(MSG_EQUATION_DAMAGED, s);
        if (kind == NK_MACRO) {
            if (!sym(value)) return fail(MSG_EQUATION_DAMAGED, s);
            macro_symbol[value] = 1;
        }
        idx = ((Eq_record *)(equations.w + idx))->next;
    }
    return true;
}

// The macro record of macro symbol s, kept in the equations block at the
// symbol's units word: six words (the first three counting its entries),
// then 8-word entries naming an equation record (word 2), a node tree
// (word 3) and a lexical form (word 4).
bool Check::macro(uint32_t s) {
    uint32_t idx = symbol_at(st, s)->units;
    uint32_t size;
    if (!equations.piece(idx, &size) || size < 24) return fail(MSG_EQUATION_DAMAGED, s);
    const uint32_t *m = equations.w + idx;
    uint64_t entries = (uint64_t)m[0] + m[1] + m[2] + 1;
    if (24 + entries * 32 > size) return fail(MSG_EQUATION_DAMAGED, s);
    for (uint64_t i = 0; i < entries; i++) {
        const uint32_t *entry = m + 6 + 8 * i;
        uint32_t kind, value, tsize;
        if (entry[2] && !eq_record(entry[2], &kind, &value)) return fail(MSG_EQUATION_DAMAGED, s);
        if (entry[3]) {
            if (!equations.piece(entry[3], &tsize)) return fail(MSG_EQUATION_DAMAGED, s);
            if (!tree((const Eq_node *)(equations.w + entry[3]), tsize / sizeof(Eq_node)))
                return fail(MSG_EQUATION_DAMAGED, s);
        }
        if (entry[4] && lex.present() && !lex.piece(entry[4], nullptr)) return fail(MSG_EQUATION_DAMAGED, s);
    }
    return true;
}

// Lookup records: their points inside the point block, their cached
// segment inside their points, their chain of user nodes in the use lists.
bool Check::lookups() {
    Model_header *h = hd();
    uint32_t *recs = st_words(h->lookups);
    if (!recs) return true;
    if (_handle_size(recs) < (uint64_t)h->n_lookups * LOOKUP_RECORD_BYTES)
        return fail(MSG_RECORD_CHAIN_DAMAGED, h->n_lookups);
    for (uint32_t i = 0; i < h->n_lookups; i++) {
        uint32_t *r = recs + (size_t)i * LOOKUP_WORDS;
        int32_t x = (int32_t)r[5], y = (int32_t)r[6], seg = (int32_t)r[7], n = (int32_t)r[8];
        if (n < 0) return fail(MSG_RECORD_CHAIN_DAMAGED, i);
        if (n > 0 && (x < 0 || y < 0 || !lookup_data.range((uint32_t)x, (uint32_t)n) ||
                      !lookup_data.range((uint32_t)y, (uint32_t)n)))
            return fail(MSG_RECORD_CHAIN_DAMAGED, i);
        if (seg < -1 || seg > (n > 0 ? n - 1 : 0)) return fail(MSG_RECORD_CHAIN_DAMAGED, i);
        r[9] = 0;  // warning flags are allocated per run
        uint64_t steps = users.present() ? users.end / 4 + 1 : 0;
        for (uint32_t node = r[12]; node != 0;) {
            if (!users.range(node, 4) || steps-- == 0) return fail(MSG_RECORD_CHAIN_DAMAGED, i);
            uint32_t *u = (uint32_t *)users.w + node;
            u[0] = 0;
            node = u[3];
        }
    }
    return true;
}

// The string values block starts with n_string_slots word indexes of texts.
bool Check::string_values() {
    uint32_t n = hd()->n_string_slots;
    if (!strings.present() || n == 0) return true;
    if (7 + (uint64_t)n > strings.cap) return fail(MSG_VIEW_DAMAGED, 26);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t t = strings.w[7 + i];
        if (t && !strings.text(t)) return fail(MSG_VIEW_DAMAGED, 7 + i);
    }
    return true;
}

// Sketch views: their offset arrays and object blocks, every object inside
// its block, picture data where the objects say.
bool Check::views() {
    Model_header *h = hd();
    Sketch_view_header *views = (Sketch_view_header *)st_words(h->views);
    if (h->view_count < 0) return fail(MSG_VIEW_DAMAGED, 0);
    if (!views) return h->view_count == 0 ? true : fail(MSG_VIEW_DAMAGED, 0);
    if (_handle_size(views) < (uint64_t)h->view_count * SKETCH_VIEW_BYTES) return fail(MSG_VIEW_DAMAGED, 0);
    for (int k = 0; k < h->view_count; k++) {
        Sketch_view_header *v = &views[k];
        const uint32_t *offsets = st_words(v->offsets);
        if (!offsets) continue;
        Compact_map objects;
        Block_slot ob = st_block(v->objects);
        if (!ob || !objects.init(ob) || v->n_objects > v->capacity ||
            _handle_size(offsets) < (uint64_t)v->n_objects * 4)
            return fail(MSG_VIEW_DAMAGED, (uint32_t)k);
        if (!view_offsets_ok(objects, offsets, v->n_objects)) return fail(MSG_VIEW_DAMAGED, (uint32_t)k);
        for (uint32_t i = 1; i < v->n_objects; i++) {
            if (!offsets[i]) continue;
            const Sketch_object_head *o = (const Sketch_object_head *)(objects.w + offsets[i]);
            uint32_t size = 0;
            if (!objects.piece(offsets[i], &size) || !sketch_object_sound((const uint8_t *)o, size))
                return fail(MSG_VIEW_DAMAGED, (uint32_t)k);
            if (v->has_pictures && o->type >= 30 && o->type <= 39 && !st_words(o->reference))
                return fail(MSG_VIEW_DAMAGED, (uint32_t)k);
            if (v->has_pictures && o->type >= 40 && o->type <= 47 && !st_block(o->reference))
                return fail(MSG_VIEW_DAMAGED, (uint32_t)k);
        }
    }
    return true;
}

// The model settings record: its entries name pieces of its own blocks.
bool Check::settings_record() {
    const uint8_t *rec = (const uint8_t *)st_words(hd()->settings_rec);
    if (!rec) return true;
    uint32_t have = _handle_size(rec);
    uint32_t in_use, n;
    if (have < MODEL_SETTINGS_FIXED) return fail(MSG_VIEW_DAMAGED, 0);
    memcpy(&in_use, rec + 96, 4);
    memcpy(&n, rec + 100, 4);
    if (112 + (uint64_t)n * 12 > have || in_use > n) return fail(MSG_VIEW_DAMAGED, n);
    Compact_map blocks[SETTINGS_BLOCKS];
    for (int i = 0; i < SETTINGS_BLOCKS; i++) {
        uint32_t id;
        memcpy(&id, rec + 4 * i, 4);
        if (!blocks[i].init(st_block(id))) return fail(MSG_VIEW_DAMAGED, (uint32_t)i);
    }
    for (uint32_t e = 0; e < in_use; e++) {
        const uint8_t *entry = rec + 112 + 12 * (size_t)e;
        uint32_t piece;
        memcpy(&piece, entry, 4);
        if (!piece) continue;
        uint8_t which = entry[10];
        if (which >= SETTINGS_BLOCKS || !blocks[which].piece(piece, nullptr)) return fail(MSG_VIEW_DAMAGED, e);
    }
    return true;
}

// The notice of a protected model is a text inside the protection block.
bool Check::protection() {
    Model_header *h = hd();
    Block_slot p = st_block(h->protection);
    if (!p || !*p || h->notice == 0) return true;
    const Word_block_header *b = block_header(p);
    uint32_t end = b->next_free < b->capacity ? b->next_free : b->capacity;
    if (h->notice < BLOCK_HEADER_WORDS || h->notice >= end) return fail(MSG_VIEW_DAMAGED, h->notice);
    const char *text = (const char *)(*p + h->notice);
    if (!memchr(text, 0, (size_t)(end - h->notice) * 4)) return fail(MSG_VIEW_DAMAGED, h->notice);
    return true;
}

}  // namespace

int _validate_st(Block_slot st, const char *name) {
    if (!st || !*st) return 0;
    Check c;
    c.st = st;
    c.name = name ? name : "";
    if (!c.model_block() || !c.sorted_index() || !c.maps()) return 0;
    if (!c.shape_chain() || !c.units_chain() || !c.symbols()) return 0;
    c.macro_symbol.assign(c.is_symbol.size(), 0);
    if (c.equations.present()) {
        c.eq_seen.assign(c.equations.cap, 0);
        for (uint32_t s : c.walk)
            if (symbol_at(st, s)->first_eq && !c.equations_of(s)) return 0;
        for (uint32_t s : c.walk)
            if (c.macro_symbol[s] && !c.macro(s)) return 0;
    }
    for (uint32_t s : c.walk)
        if (!units_word_ok(c, s)) return c.fail(MSG_SYMBOL_DAMAGED, s), 0;
    if (!c.lookups() || !c.string_values() || !c.views() || !c.settings_record() || !c.protection()) return 0;
    return 1;
}
