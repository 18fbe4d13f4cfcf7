// The symbol table of a model: creating an empty table, normalising and
// hashing names, finding and inserting names, rebuilding the hash.
//
// Name identity. The sorted index orders names with str_ics_cmp (case,
// blank and '_' alike, enclosing quotes ignored), and cannot hold two names
// that compare equal under it. So find and insert both compare with
// str_ics_cmp, and the hash is computed over the same key: one leading
// quotation mark and the trailing ones are left out, and an escaped '_'
// hashes like a blank. A quoted and an unquoted spelling of a name are then
// the same symbol, never a duplicate.
#include <string.h>

#include "model/store/store.h"
#include "model/store/symtab_internal.h"
#include "runtime/char_tables.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/utf8.h"

// ------------------------------------------------------------ ids

uint32_t st_put_block(Block_slot slot) { return slot ? handle_id_put(slot) : 0; }
uint32_t st_put_handle(void *data) { return data ? handle_id_put(data) : 0; }

void st_free_block(uint32_t *id) {
    if (!*id) return;
    Block_slot slot = st_block(*id);
    if (slot) _hblk_clear(slot);
    handle_id_drop(*id);
    *id = 0;
}

void st_free_handle(uint32_t *id) {
    if (!*id) return;
    void *data = handle_id_get(*id);
    if (data) _handle_free(data);
    handle_id_drop(*id);
    *id = 0;
}

uint32_t st_copy_block(uint32_t id) {
    Block_slot slot = st_block(id);
    return slot && *slot ? st_put_block(_hblk_copy(slot)) : 0;
}

// A new handle of bytes, holding as much of the source as it has.
uint32_t st_copy_handle(uint32_t id, uint32_t bytes) {
    void *src = handle_id_get(id);
    if (!src) return 0;
    void *copy = _handle_alloc(bytes);
    uint32_t have = _handle_size(src);
    memcpy(copy, src, have < bytes ? have : bytes);
    return st_put_handle(copy);
}

// ------------------------------------------------------------ access

bool st_name_ok(Block_slot st, uint32_t name_word) {
    Block_slot names = st_block(model_header(st)->names);
    return names && *names && name_word >= 5 && name_word < block_header(names)->capacity;
}

const char *st_name_text(Block_slot st, uint32_t name_word) {
    if (!st || !*st || !st_name_ok(st, name_word)) return "";
    return (const char *)(*st_block(model_header(st)->names) + name_word);
}

const char *symbol_name(Block_slot st, uint32_t index) {
    if (!st_valid_symbol(st, index)) return "";
    return st_name_text(st, symbol_at(st, index)->name);
}

uint32_t *st_sorted(Block_slot st) { return st_words(model_header(st)->sorted); }

int _isafunction(const char *) { return 0; }

// ------------------------------------------------------------ hashing

namespace {

bool is_run_char(char c) { return c == ' ' || c == '\t' || c == '_'; }
bool is_quote(char c) { return c == '"' || c == '\''; }

// Normalises a name in place: leading dots (two or more), blanks, tabs and
// underscores go; tabs and unescaped underscores become blanks; runs of
// blanks shrink to one; trailing blanks go.
void normalise_name(char *name) {
    char *r = name;
    if (r[0] == '.' && r[1] == '.')
        while (*r == '.') r++;
    while (is_run_char(*r)) r++;
    char *w = name;
    while (*r) {
        char c = *r;
        if (c == '\t' || (c == '_' && !(w > name && w[-1] == '\\'))) c = ' ';
        if (c == ' ') {
            r++;
            while (is_run_char(*r)) r++;
            if (!*r) break;
            *w++ = ' ';
            continue;
        }
        *w++ = *r++;
    }
    *w = 0;
}

uint32_t hash_add(uint32_t h, uint32_t entry) {
    h = (h << 4) + entry;
    uint32_t g = h & 0xF0000000u;
    if (g) {
        h ^= g >> 24;
        h ^= g;
    }
    return h;
}

// Hash of a normalised name over its comparison key.
uint32_t name_key_hash(const char *name) {
    const char *p = name;
    if (is_quote(*p)) p++;
    const char *end = p + strlen(p);
    while (end > p && is_quote(end[-1])) end--;
    static_assert(CHAR_TABLE_SIZE >= 0x80, "the tables hold every ASCII character");
    const uint16_t *upper = char_upper_table();
    uint32_t h = 0;
    while (p < end) {
        unsigned char c = (unsigned char)*p;
        if (c < 0x80) {
            h = hash_add(h, upper[c == '_' ? ' ' : c]);
            p++;
            continue;
        }
        int len = 0;
        utf8_to_unicode(p, 0, &len);
        char up[4];
        int n = utf8_toupper(p, up);
        for (int i = 0; i < n; i++) h = hash_add(h, (unsigned char)up[i]);
        p += len > 0 ? len : 1;
    }
    return h;
}

uint32_t *hash_buckets(Block_slot st) { return st_words(model_header(st)->hash); }
uint32_t *overflow_area(Block_slot st) { return st_words(model_header(st)->hash_overflow); }

// A new overflow group linked from area word link_word; returns its index.
uint32_t new_overflow_group(Block_slot st, uint32_t link_word) {
    Model_header *hd = model_header(st);
    uint32_t *area = overflow_area(st);
    if (hd->overflow_next + 5 >= hd->overflow_cap) {
        area = (uint32_t *)_handle_realloc(area, (hd->overflow_cap + 25) * 4);
        handle_id_set(hd->hash_overflow, area);
        hd->overflow_cap += 25;
    }
    uint32_t g = hd->overflow_next;
    hd->overflow_next += 5;
    area[link_word] = g;
    return g;
}

// True when a chain group and its link word lie inside the area.
bool group_ok(Block_slot st, uint32_t g) {
    return g != 0 && (uint64_t)g + 5 <= model_header(st)->overflow_cap;
}

bool name_matches(Block_slot st, uint32_t index, const char *name) {
    if (!st_valid_symbol(st, index)) return false;
    uint32_t w = symbol_at(st, index)->name;
    return w && st_name_ok(st, w) && str_ics_cmp(st_name_text(st, w), name) == 0;
}

// Where a new symbol goes in the hash structure.
struct Hash_place {
    bool in_area;          // false: the bucket
    uint32_t bucket;
    uint32_t word;         // word of the overflow area (0: no place)
};

// Searches for name in its bucket and chain. Returns the match, or 0 with
// the first free place in *place (a group is added when the chain is full).
uint32_t hash_search(Block_slot st, uint32_t bucket, const char *name, Hash_place *place) {
    Model_header *hd = model_header(st);
    uint32_t *buckets = hash_buckets(st);
    place->bucket = bucket;
    place->in_area = false;
    place->word = 0;
    uint32_t s = buckets[bucket];
    if (!s) return 0;  // the bucket fills before its chain does
    if (name_matches(st, s, name)) return s;

    uint32_t link = bucket / 3;
    uint32_t *area = overflow_area(st);
    place->in_area = true;
    uint32_t g = area[link];
    uint32_t guard = hd->overflow_cap / 5 + 1;
    while (g && guard--) {
        if (!group_ok(st, g)) return 0;  // damaged chain: no place
        for (uint32_t k = 0; k < 4; k++) {
            uint32_t e = area[g + k];
            if (!e) {
                place->word = g + k;
                return 0;
            }
            if (name_matches(st, e, name)) return e;
        }
        link = g + 4;
        g = area[link];
    }
    if (g) return 0;  // a cycle: no place
    place->word = new_overflow_group(st, link);
    return 0;
}

void hash_fill(Block_slot st, const Hash_place &place, uint32_t index) {
    if (!place.in_area) {
        hash_buckets(st)[place.bucket] = index;
        return;
    }
    if (place.word) overflow_area(st)[place.word] = index;
}

}  // namespace

uint32_t _hash(char *name, uint32_t size) {
    normalise_name(name);
    uint32_t h = name_key_hash(name);
    return size ? h % size : 0;
}

void hash_enter(Block_slot st, uint32_t bucket, uint32_t index) {
    uint32_t *buckets = hash_buckets(st);
    if (!buckets[bucket]) {
        buckets[bucket] = index;
        return;
    }
    Model_header *hd = model_header(st);
    uint32_t link = bucket / 3;
    uint32_t *area = overflow_area(st);
    uint32_t g = area[link];
    uint32_t guard = hd->overflow_cap / 5 + 1;
    while (g && guard--) {
        if (!group_ok(st, g)) return;
        for (uint32_t k = 0; k < 4; k++)
            if (!area[g + k]) {
                area[g + k] = index;
                return;
            }
        link = g + 4;
        g = area[link];
    }
    if (g) return;  // a cycle: leave it out
    uint32_t fresh = new_overflow_group(st, link);
    overflow_area(st)[fresh] = index;
}

uint32_t _hfind(Block_slot st, char *name) {
    if (!name) return 0;
    if (!st || !*st) {
        normalise_name(name);
        return 0;
    }
    Model_header *hd = model_header(st);
    if (!hash_buckets(st) || !overflow_area(st) || !hd->hash_size) {
        normalise_name(name);
        return 0;
    }
    uint32_t bucket = _hash(name, hd->hash_size);
    uint32_t *buckets = hash_buckets(st);
    uint32_t s = buckets[bucket];
    if (!s) return 0;
    if (name_matches(st, s, name)) return s;
    uint32_t *area = overflow_area(st);
    uint32_t g = area[bucket / 3];
    uint32_t guard = hd->overflow_cap / 5 + 1;
    while (g && guard-- && group_ok(st, g)) {
        for (uint32_t k = 0; k < 4; k++) {
            uint32_t e = area[g + k];
            if (!e) return 0;
            if (name_matches(st, e, name)) return e;
        }
        g = area[g + 4];
    }
    return 0;
}

namespace {

// Room in the sorted index for the current symbol count.
void sorted_make_room(Block_slot st) {
    Model_header *hd = model_header(st);
    uint32_t *sorted = st_sorted(st);
    uint32_t need = sorted_room(hd->n_symbols) * 4;
    if (sorted && _handle_size(sorted) >= need) return;
    uint32_t *grown = (uint32_t *)_handle_realloc(sorted, need);
    if (hd->sorted)
        handle_id_set(hd->sorted, grown);
    else
        hd->sorted = st_put_handle(grown);
}

// A free record (type 255) found from the end of the sorted index, zeroed;
// its position goes to *position. 0 when there is none.
uint32_t reuse_free_record(Block_slot st, uint32_t *position) {
    Model_header *hd = model_header(st);
    uint32_t *sorted = st_sorted(st);
    for (uint32_t i = hd->n_symbols; sorted && i-- > 0;) {
        uint32_t idx = sorted[i];
        if (!st_valid_symbol(st, idx)) continue;
        Symbol_record *r = symbol_at(st, idx);
        if (r->type != SYM_FREE) continue;
        if (r->name && st_name_ok(st, r->name)) _cblk_free(st_block(hd->names), r->name);
        memset(r, 0, sizeof *r);
        *position = i;
        return idx;
    }
    hd->flags &= ~1u;
    return 0;
}

}  // namespace

uint32_t _hinsert(Block_slot st, char *name) {
    if (!st || !*st || !name) return 0;
    if (!hash_buckets(st) || !overflow_area(st) || !model_header(st)->hash_size) _rehash(st);
    Model_header *hd = model_header(st);
    uint32_t bucket = _hash(name, hd->hash_size);

    Hash_place place;
    uint32_t found = hash_search(st, bucket, name, &place);
    if (found) {
        Symbol_record *r = symbol_at(st, found);
        if (r->type == SYM_FREE) r->flags &= ~SF_ANALYSED;
        return found;
    }

    uint32_t position = 0, index = 0;
    hd = model_header(st);
    if (hd->flags & 1) index = reuse_free_record(st, &position);
    if (!index) {
        hd = model_header(st);
        position = hd->n_symbols;
        hd->n_symbols++;
        sorted_make_room(st);
        index = _hblk_alloc_raw(st, sizeof(Symbol_record), 1);
        hd = model_header(st);  // the block may have moved
        st_sorted(st)[position] = index;
    }
    hash_fill(st, place, index);

    if (model_hooks.names_changed) model_hooks.names_changed();
    if (model_hooks.constraints_changed) model_hooks.constraints_changed();

    // The name: an empty name still gets a piece, so that name 0 keeps
    // meaning a free record.
    Block_slot names = st_block(hd->names);
    uint32_t w = *name ? _cblk_alloc_strcpy(names, name, 0) : _cblk_alloc_raw(names, 1, 1, 0);
    Symbol_record *r = symbol_at(st, index);
    r->value_a = NA_BITS;
    r->value_b = NA_BITS;
    r->group = hd->default_group;
    r->name = w;

    _onesort(st, position);
    hd = model_header(st);
    if (hd->n_symbols + 5 > hd->hash_size) _rehash(st);
    return index;
}

void _rehash(Block_slot st) {
    if (!st || !*st) return;
    Model_header *hd = model_header(st);
    if (hd->hash_size < hd->n_symbols + 10) hd->hash_size = hd->n_symbols * 3 / 2 + 53;
    st_free_handle(&hd->hash);
    st_free_handle(&hd->hash_overflow);
    uint32_t size = hd->hash_size;
    hd->hash = st_put_handle(_handle_alloc(size * 4));
    hd->hash_overflow = st_put_handle(_handle_alloc(size * 4));
    hd->overflow_cap = size;
    hd->overflow_next = size / 3 + 1;

    // The names block does not move while the names are hashed.
    Block_slot names = st_block(hd->names);
    if (!names || !*names) return;
    const uint32_t names_end = block_header(names)->capacity;
    const uint32_t n = hd->n_symbols;
    uint32_t p = symbol_walk_first();
    for (uint32_t k = 0; k < n; k++, p = symbol_walk_next(p)) {
        if (!st_valid_symbol(st, p)) break;
        uint32_t w = symbol_at(st, p)->name;
        if (w < 5 || w >= names_end) continue;
        hash_enter(st, _hash((char *)(*names + w), size), p);
    }
}

// ------------------------------------------------------------ new table

namespace {

uint32_t insert_text(Block_slot st, const char *text) {
    size_t n = strlen(text);
    char *buf = (char *)_scr_alloc((uint32_t)n + 1);
    memcpy(buf, text, n + 1);
    return _hinsert(st, buf);
}

void give_time_equation(Block_slot st, uint32_t time_sym) {
    Model_header *hd = model_header(st);
    uint32_t e = _cblk_alloc_raw(st_block(hd->equations), 16 + 5 * sizeof(Eq_node), 1, 0);
    Eq_node *n = eq_nodes(eq_record_at(st, e));
    const float one = 1.0f;
    n[0] = {SYM_LEVEL, 2, 1};
    n[1] = {NK_NAME, 0, time_sym};
    n[2] = {NK_INTEG, 2, 1};
    n[3] = {NK_NUMBER, 0, __builtin_bit_cast(uint32_t, one)};
    n[4] = {NK_NAME, 0, 0};
    symbol_at(st, time_sym)->first_eq = e;

    uint32_t initial = insert_text(st, GGV.initial_time_name);
    eq_nodes(eq_record_at(st, e))[4].child = initial;
    symbol_at(st, initial)->shape = SCALAR_SHAPE;
    const char *others[] = {GGV.final_time_name, GGV.time_step_name, GGV.saveper_name};
    for (const char *name : others) symbol_at(st, insert_text(st, name))->shape = SCALAR_SHAPE;
}

// "." and the file name without directory and ending, lower case.
char *group_name(const char *file_name) {
    const char *base = "";
    if (file_name && *file_name) base = _set_name_ending(_file_from_full(file_name), FILE_TYPE_NO_ENDING, 1);
    size_t n = strlen(base);
    char *text = (char *)_scr_alloc((uint32_t)n + 2);
    text[0] = '.';
    memcpy(text + 1, base, n + 1);
    wordlow(text);
    return text;
}

}  // namespace

Block_slot _new_st(const char *file_name, int time_controls) {
    model_strings_ready();
    Block_slot st = _hblk_start_raw(0, 0, 1);
    _hblk_alloc_raw(st, sizeof(Model_header), 1);

    Model_extension *ext = (Model_extension *)_handle_alloc(sizeof(Model_extension));
    ext->header.version = CONTAINER_VERSION;
    ext->owner = st;
    Model_header *hd = model_header(st);
    hd->extension = st_put_handle(ext);

    hd->shapes = st_put_block(_hblk_start_raw(sizeof(Shape_record), 540, 0));
    hd->units_recs = st_put_block(_hblk_start_raw(0, 0, 0));
    hd->comments = st_put_block(_cblk_start_raw(0, 0, 1));
    hd->lex_forms = st_put_block(_cblk_start_raw(0, 0, 1));
    hd->equations = st_put_block(_cblk_start_raw(0, 0, 1));
    hd->names = st_put_block(_cblk_start_raw(0, 0, 0));

    hd->hash_size = 100;
    hd->hash = st_put_handle(_handle_alloc(100 * 4));
    hd->sorted = st_put_handle(_handle_alloc(40));
    hd->hash_overflow = st_put_handle(_handle_alloc(100 * 4));
    hd->overflow_cap = 100;
    hd->overflow_next = 34;
    hd->check_options = 2;
    hd->write_options = 0;

    Block_slot shapes = st_block(hd->shapes);
    uint32_t scalar = _hblk_alloc_raw(shapes, sizeof(Shape_record), 0);
    ((Shape_record *)(*shapes + scalar))->count = 1;
    _hblk_alloc_raw(st_block(hd->units_recs), 12, 0);

    uint32_t time_sym = insert_text(st, GGV.time_name);
    GV.time_base = time_sym;
    hd = model_header(st);
    uint32_t comment = _cblk_alloc_strcpy(st_block(hd->comments), "Internally defined simulation time.", 0);
    Symbol_record *r = symbol_at(st, time_sym);
    r->comment = comment;
    r->type = SYM_TIME_BASE;
    r->flags |= SF_ANALYSED;
    r->value_a = __builtin_bit_cast(uint32_t, 0.0f);
    r->value_b = __builtin_bit_cast(uint32_t, 1.0f);
    r->shape = SCALAR_SHAPE;

    if (time_controls) give_time_equation(st, time_sym);

    uint32_t group = _hinsert(st, group_name(file_name));
    r = symbol_at(st, group);
    r->type = SYM_GROUP;
    r->group = group;
    model_header(st)->default_group = group;
    return st;
}
