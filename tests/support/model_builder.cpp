// The fluent model builder of the tests: every record is made through the
// system's own allocators and symbol-table calls, so what it builds is what
// the model store itself would hold.
#include "tests/support/model_builder.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "model/store/container.h"
#include "runtime/handle_ids.h"
#include "runtime/pools.h"
#include "runtime/vfile.h"

namespace {

// Header fields and sketch objects refer to blocks by id rather than by address, so each new block
// is registered here and the id is what gets stored.
uint32_t put_block(Block_slot b) { return handle_id_put(b); }

// Grows a heap handle named by *id to bytes, keeping its id.
void *grow_handle(uint32_t *id, uint32_t bytes) {
    // An id of 0 means the field has no handle yet; the memory is then registered and the new id
    // written back through id, so a header field can be passed directly.
    void *old = handle_id_get(*id);
    void *h = _handle_realloc(old, bytes);
    // Resizing may move the memory, so a known id is pointed at the new address and other holders
    // of that id still reach the data.
    if (*id)
        handle_id_set(*id, h);
    else
        *id = handle_id_put(h);
    return h;
}

}  // namespace

Model_builder::Model_builder(const char *file_name, bool time_controls) {
    st_ = _new_st(file_name, time_controls ? 1 : 0);
}

// Frees the model only while the builder still owns it; after take() st_ is null and nothing is
// freed.
Model_builder::~Model_builder() {
    if (st_) _free_st(st_);
}

// Hands the model over: the caller owns it from here, and the building methods must not be called
// afterwards, since they work through st_.
Block_slot Model_builder::take() {
    Block_slot st = st_;
    st_ = nullptr;
    return st;
}

// Copies the name because the symbol-table call is given a writable buffer. Other methods rely on
// the same name giving the same symbol: subscripts() finds a range's list this way.
uint32_t Model_builder::sym(const char *name) {
    std::string text(name);
    return _hinsert(st_, &text[0]);
}

// Makes the symbol current, and the describing calls that follow (comment, range, equation and so
// on) act on it until symbol() or select() names another.
Model_builder &Model_builder::symbol(const char *name, uint8_t type) {
    cur_ = sym(name);
    Symbol_record *r = symbol_at(st_, cur_);
    r->type = type;
    // A shape already set is kept, so naming a subscripted symbol again changes its type but does
    // not turn it back into a scalar.
    if (!r->shape) r->shape = SCALAR_SHAPE;
    return *this;
}

Model_builder &Model_builder::select(const char *name) {
    cur_ = sym(name);
    return *this;
}

// Replaces the whole flag word; flags from an earlier call are not kept unless passed again.
Model_builder &Model_builder::flags(uint16_t flags) {
    symbol_at(st_, cur_)->flags = flags;
    return *this;
}

Model_builder &Model_builder::comment(const char *text) {
    uint32_t piece = _cblk_alloc_strcpy(st_block(model_header(st_)->comments), text, 0);
    symbol_at(st_, cur_)->comment = piece;
    return *this;
}

// The group is itself a symbol, given the group type here. The current symbol stays current and
// only gets the group's id.
Model_builder &Model_builder::group(const char *group_name) {
    uint32_t g = sym(group_name);
    Symbol_record *gr = symbol_at(st_, g);
    gr->type = SYM_GROUP;
    if (!gr->shape) gr->shape = SCALAR_SHAPE;
    symbol_at(st_, cur_)->group = g;
    return *this;
}

// The limits are stored as float bits in value_a and value_b. subscript_range() keeps a list index
// in value_a, so calling this on a range or element would overwrite that index.
Model_builder &Model_builder::range(float min, float max, float step) {
    Symbol_record *r = symbol_at(st_, cur_);
    r->value_a = f32_bits(min);
    r->value_b = f32_bits(max);
    r->range_step = f32_bits(step);
    return *this;
}

Model_builder &Model_builder::value_off(uint32_t slot) {
    symbol_at(st_, cur_)->value_off = slot;
    return *this;
}

// Ids are gathered with the numerators first and the denominators after them; only the two counts
// in the record tell them apart.
Model_builder &Model_builder::units(std::initializer_list<const char *> num, std::initializer_list<const char *> den) {
    std::vector<uint32_t> ids;
    for (auto list : {num, den})
        for (const char *name : list) {
            // The "-" keeps unit names apart from variables: the unit "Month" becomes the symbol
            // "-Month".
            uint32_t u = sym((std::string("-") + name).c_str());
            symbol_at(st_, u)->type = SYM_UNITS_NAME;
            symbol_at(st_, u)->shape = SCALAR_SHAPE;
            ids.push_back(u);
        }
    Block_slot units = st_block(model_header(st_)->units_recs);
    uint32_t rec = _hblk_alloc_raw(units, (uint32_t)(sizeof(Units_record) + 4 * ids.size()), 0);
    // The address is worked out after the allocation, so it holds even if the block moved to make
    // room.
    Units_record *u = (Units_record *)(*units + rec);
    u->n_num = (uint16_t)num.size();
    u->n_den = (uint16_t)den.size();
    // The ids start at the record's third word. With one numerator and one denominator, word 2
    // holds the first id and word 3 the second.
    memcpy(*units + rec + 2, ids.data(), 4 * ids.size());
    // Records form one chain starting at EMPTY_UNITS; the new one goes at its end, even if an
    // equal record is already there.
    uint32_t last = EMPTY_UNITS;
    while (((Units_record *)(*units + last))->next) last = ((Units_record *)(*units + last))->next;
    ((Units_record *)(*units + last))->next = rec;
    symbol_at(st_, cur_)->units = rec;
    return *this;
}

// Gives the current symbol a new shape over the ranges. Call subscript_range() for each of them
// first, because the sizes are read from their lists.
Model_builder &Model_builder::subscripts(std::initializer_list<const char *> ranges) {
    Block_slot shapes = st_block(model_header(st_)->shapes);
    uint32_t idx = _hblk_alloc_raw(shapes, sizeof(Shape_record), 0);
    Shape_record *s = (Shape_record *)(*shapes + idx);
    Block_slot lists = st_block(model_header(st_)->ranges);
    uint32_t d = 0;
    for (const char *name : ranges) {
        uint32_t r = sym(name);
        uint32_t list = symbol_at(st_, r)->value_a;
        s->ranges[d] = r;
        // Word 1 of a range's list is its element count; a range with no list yet counts as 1.
        s->dim_counts[d] = lists && list ? (*lists)[list + 1] : 1;
        d++;
    }
    s->n_dims = (uint16_t)d;
    s->count = 1;
    // Works from the last dimension back, so the last subscript varies fastest. For sizes 2 and 3,
    // strides[1] = 1, then strides[0] = 3, and count ends at 6.
    for (uint32_t i = d; i-- > 0;) {
        s->strides[i] = s->count;
        s->count *= s->dim_counts[i];
    }
    uint32_t last = SCALAR_SHAPE;
    while (((Shape_record *)(*shapes + last))->next) last = ((Shape_record *)(*shapes + last))->next;
    ((Shape_record *)(*shapes + last))->next = idx;
    symbol_at(st_, cur_)->shape = idx;
    return *this;
}

Model_builder &Model_builder::attribute(const char *name, const char *comment) {
    uint32_t a = sym(name);
    uint32_t c = _cblk_alloc_strcpy(st_block(model_header(st_)->comments), comment, 0);
    Block_slot shapes = st_block(model_header(st_)->shapes);
    // Three words: the attribute's name, its comment and the index of the next attribute.
    uint32_t idx = _hblk_alloc_raw(shapes, 12, 0);
    (*shapes)[idx] = a;
    (*shapes)[idx + 1] = c;
    // Follows the links to the zero that ends the list, so attributes keep the order of the calls.
    // Nothing is allocated while link points into the block.
    uint32_t *link = &symbol_at(st_, cur_)->attr_list;
    while (*link) link = &(*shapes)[*link + 2];
    *link = idx;
    return *this;
}

// Stores the bytes on the symbol itself; equation() keeps its own lex bytes on the equation record
// instead.
Model_builder &Model_builder::lex(const std::vector<uint8_t> &bytes) {
    Block_slot lex = st_block(model_header(st_)->lex_forms);
    uint32_t piece = _cblk_alloc_raw(lex, (uint32_t)bytes.size(), 1, 0);
    memcpy(*lex + piece, bytes.data(), bytes.size());
    symbol_at(st_, cur_)->lex = piece;
    return *this;
}

// Adds at the end of the current symbol's chain, so several equations stay in the order they were
// given.
uint32_t Model_builder::eq_append(uint32_t piece) {
    Block_slot eqs = st_block(model_header(st_)->equations);
    uint32_t *link = &symbol_at(st_, cur_)->first_eq;
    while (*link) link = &((Eq_record *)(*eqs + *link))->next;
    *link = piece;
    return piece;
}

// In the trees built below, an operator's child and next are steps forward from its own position
// in the array; a name or number node carries its symbol id or float bits in child. Without lex
// bytes the record's lex stays 0.
Model_builder &Model_builder::equation(const std::vector<Node_spec> &nodes, const std::vector<uint8_t> &lex) {
    uint32_t lex_piece = 0;
    if (!lex.empty()) {
        Block_slot lb = st_block(model_header(st_)->lex_forms);
        lex_piece = _cblk_alloc_raw(lb, (uint32_t)lex.size(), 1, 0);
        memcpy(*lb + lex_piece, lex.data(), lex.size());
    }
    Block_slot eqs = st_block(model_header(st_)->equations);
    uint32_t piece = _cblk_alloc_raw(eqs, (uint32_t)(sizeof(Eq_record) + sizeof(Eq_node) * nodes.size()), 1, 0);
    Eq_record *e = (Eq_record *)(*eqs + piece);
    e->lex = lex_piece;
    Eq_node *n = eq_nodes(e);
    for (size_t i = 0; i < nodes.size(); i++) n[i] = Eq_node{nodes[i].kind, nodes[i].next, nodes[i].child};
    eq_append(piece);
    return *this;
}

// The root's child, one step on, is the name being defined; its next, two steps on, is the number.
Model_builder &Model_builder::constant(float value) {
    return equation({{NK_CONSTANT, 2, 1}, {NK_NAME, 0, cur_}, {NK_NUMBER, 0, f32_bits(value)}});
}

// Nests the additions to the right. For a, b, c the nodes after the first two are ADD, a, ADD, b,
// c, which reads a + (b + c). At least one term is needed, since the root points to node 2.
Model_builder &Model_builder::sum_of(std::initializer_list<const char *> terms) {
    std::vector<Node_spec> nodes = {{NK_AUX, 2, 1}, {NK_NAME, 0, cur_}};
    size_t left = terms.size();
    for (const char *t : terms) {
        uint32_t s = sym(t);
        if (--left > 0) nodes.push_back({NK_ADD, 2, 1});
        nodes.push_back({NK_NAME, 0, s});
    }
    return equation(nodes);
}

// The INTEG node at position 2 reaches the rate at 3 and the initial value at 4 by the same
// relative steps.
Model_builder &Model_builder::level(const char *rate, float initial) {
    uint32_t r = sym(rate);
    return equation({{NK_LEVEL, 2, 1},
                     {NK_NAME, 0, cur_},
                     {NK_INTEG, 2, 1},
                     {NK_NAME, 0, r},
                     {NK_NUMBER, 0, f32_bits(initial)}});
}

// Makes the block on first use and records its id in the given header field; later calls return
// that id, so lists from several calls share one block.
uint32_t Model_builder::ensure_block(uint32_t Model_header::*field, bool compact, bool paged) {
    uint32_t id = model_header(st_)->*field;
    if (id) return id;
    Block_slot b = compact ? _cblk_start_raw(0, 0, paged) : _hblk_start_raw(0, 0, paged);
    id = put_block(b);
    model_header(st_)->*field = id;
    return id;
}

Model_builder &Model_builder::subscript_range(const char *range, std::initializer_list<const char *> elements) {
    uint32_t r = sym(range);
    // All names are entered before any record address is taken, so adding a symbol cannot leave rr
    // pointing at an old place.
    std::vector<uint32_t> elems;
    for (const char *e : elements) elems.push_back(sym(e));
    Symbol_record *rr = symbol_at(st_, r);
    rr->type = SYM_RANGE;
    rr->shape = SCALAR_SHAPE;

    // Must be read before ensure_block(), which fills the field in.
    bool fresh = model_header(st_)->ranges == 0;
    Block_slot lists = st_block(ensure_block(&Model_header::ranges, false, false));
    // The block's first word is reserved: no list has index 0.
    if (fresh) (*lists)[_hblk_alloc_raw(lists, 4, 0)] = 1;
    // Layout: range id, element count, a zero word, then the element ids. Three elements take 6
    // words, 24 bytes.
    uint32_t list = _hblk_alloc_raw(lists, (uint32_t)(4 * (3 + elems.size())), 0);
    (*lists)[list] = r;
    (*lists)[list + 1] = (uint32_t)elems.size();
    (*lists)[list + 2] = 0;
    for (size_t i = 0; i < elems.size(); i++) (*lists)[list + 3 + i] = elems[i];
    symbol_at(st_, r)->value_a = list;
    for (size_t i = 0; i < elems.size(); i++) {
        Symbol_record *er = symbol_at(st_, elems[i]);
        er->type = SYM_ELEMENT;
        er->shape = SCALAR_SHAPE;
        // Each element points back to the list and keeps its position from 0 in value_off. An
        // element named in two ranges keeps the data of the later call.
        er->value_a = list;
        er->value_off = (uint32_t)i;
    }
    // equation() works on the current symbol, so the range stands in for it briefly and the
    // caller's selection is restored.
    uint32_t saved = cur_;
    cur_ = r;
    std::vector<Node_spec> nodes = {{NK_RANGE, 1, r}};
    for (size_t i = 0; i < elems.size(); i++)
        nodes.push_back({SYM_ELEMENT, (int16_t)(i + 1 < elems.size() ? 1 : 0), elems[i]});
    // The elements are chained by steps of 1, the last having 0; an empty range has no chain at
    // all.
    nodes[0].next = elems.empty() ? 0 : 1;
    equation(nodes);
    cur_ = saved;
    return *this;
}

Model_builder &Model_builder::uses(std::initializer_list<const char *> users) {
    std::vector<uint32_t> ids;
    for (const char *u : users) ids.push_back(sym(u));
    Block_slot lists = st_block(ensure_block(&Model_header::user_lists, false, false));
    uint32_t idx = _hblk_alloc_raw(lists, (uint32_t)(4 * (1 + ids.size())), 0);
    (*lists)[idx] = (uint32_t)ids.size();
    for (size_t i = 0; i < ids.size(); i++) (*lists)[idx + 1 + i] = ids[i];
    symbol_at(st_, cur_)->store_index = idx;
    return *this;
}

// Sets the slot totals and sizes both arrays to match. Surplus values or kinds are ignored, and
// slots beyond the given ones are not written here.
Model_builder &Model_builder::slots(uint32_t n_level, uint32_t n_other, const std::vector<float> &values,
                                    const std::vector<uint8_t> &kinds) {
    Model_header *hd = model_header(st_);
    uint32_t n = n_level + n_other;
    hd->n_level_slots = n_level;
    hd->n_other_slots = n_other;
    float *v = (float *)grow_handle(&hd->values, n * 4);
    for (uint32_t i = 0; i < n && i < values.size(); i++) v[i] = values[i];
    uint8_t *k = (uint8_t *)grow_handle(&model_header(st_)->slot_kinds, n);
    for (uint32_t i = 0; i < n && i < kinds.size(); i++) k[i] = kinds[i];
    return *this;
}

Model_builder &Model_builder::lookup(const std::vector<float> &x, const std::vector<float> &y) {
    uint32_t n = (uint32_t)x.size();
    Block_slot data = st_block(ensure_block(&Model_header::lookup_data, false, false));
    // One allocation holds all x values, then all y values: with 3 points and xi = 10, y starts at
    // 13. A missing y becomes 0.
    uint32_t xi = _hblk_alloc_raw(data, 8 * n, 0);
    uint32_t yi = xi + n;
    for (uint32_t i = 0; i < n; i++) {
        (*data)[xi + i] = f32_bits(x[i]);
        (*data)[yi + i] = f32_bits(i < y.size() ? y[i] : 0.0f);
    }
    Model_header *hd = model_header(st_);
    uint32_t number = hd->n_lookups;
    uint32_t *recs = (uint32_t *)grow_handle(&hd->lookups, (number + 1) * LOOKUP_RECORD_BYTES);
    uint32_t *r = recs + number * (LOOKUP_RECORD_BYTES / 4);
    memset(r, 0, LOOKUP_RECORD_BYTES);
    // Words 5, 6 and 8 hold the start of x, the start of y and the number of points; the rest stay
    // zero.
    r[5] = xi;
    r[6] = yi;
    r[8] = n;
    model_header(st_)->n_lookups = number + 1;
    // For a lookup, value_off holds its number in the record array, counted from 0, and not a
    // value slot.
    symbol_at(st_, cur_)->value_off = number;
    return *this;
}

// Meant for one call per model, because the index array has to be the block's first piece; it is
// therefore allocated before the texts.
Model_builder &Model_builder::strings(std::initializer_list<const char *> texts) {
    Block_slot b = st_block(ensure_block(&Model_header::string_values, true, false));
    uint32_t n = (uint32_t)texts.size();
    uint32_t array = _cblk_alloc_raw(b, n * 4, 1, 0);  // the first piece: word 7
    uint32_t i = 0;
    for (const char *t : texts) {
        uint32_t piece = _cblk_alloc_strcpy(b, t, 0);
        (*b)[array + i++] = piece;
    }
    model_header(st_)->n_string_slots = (uint16_t)n;
    return *this;
}

// Adds a view at the end, which object() then fills. Since slot 0 is not used, a capacity of 10
// leaves room for 9 objects; object() relies on the capacity being large enough.
Model_builder &Model_builder::view(uint16_t capacity, bool pictures) {
    Model_header *hd = model_header(st_);
    int16_t count = hd->view_count;
    Sketch_view_header *views =
        (Sketch_view_header *)grow_handle(&hd->views, (uint32_t)(count + 1) * sizeof(Sketch_view_header));
    Sketch_view_header *v = &views[count];
    memset(v, 0, sizeof *v);
    v->offsets = handle_id_put(_handle_alloc(capacity * 4u));
    v->objects = put_block(_cblk_start_raw(0, 0, 0));
    v->n_objects = 1;  // slot 0 is not used
    v->capacity = capacity;
    v->has_pictures = pictures ? 1 : 0;
    model_header(st_)->view_count = (int16_t)(count + 1);
    return *this;
}

// Adds to the last view, so view() must come first.
Model_builder &Model_builder::object(uint8_t type, uint32_t reference, uint16_t length) {
    Model_header *hd = model_header(st_);
    Sketch_view_header *v = &((Sketch_view_header *)st_words(hd->views))[hd->view_count - 1];
    Block_slot objects = st_block(v->objects);
    // At least 8 bytes are taken so that the head fits, while o->length keeps the length asked
    // for, even a shorter one.
    uint32_t piece = _cblk_alloc_raw(objects, length < 8 ? 8 : length, 1, 0);
    Sketch_object_head *o = (Sketch_object_head *)(*objects + piece);
    o->length = length;
    o->type = type;
    o->reference = reference;
    st_words(v->offsets)[v->n_objects++] = piece;
    return *this;
}

Model_builder &Model_builder::picture_handle(uint8_t type, const std::vector<uint8_t> &data) {
    // The size word counts itself: 5 data bytes give a size of 9.
    uint32_t size = (uint32_t)(4 + data.size());
    uint8_t *h = (uint8_t *)_handle_alloc(size);
    memcpy(h, &size, 4);
    memcpy(h + 4, data.data(), data.size());
    return object(type, handle_id_put(h));
}

Model_builder &Model_builder::picture_block(uint8_t type, const std::vector<uint32_t> &words) {
    Block_slot b = _hblk_start_raw(0, 0, 0);
    uint32_t idx = _hblk_alloc_raw(b, (uint32_t)(4 * words.size()), 0);
    memcpy(*b + idx, words.data(), 4 * words.size());
    return object(type, put_block(b));
}

Model_builder &Model_builder::settings_record(std::initializer_list<const char *> texts) {
    Block_slot b = _cblk_start_raw(0, 0, 0);
    uint32_t n = (uint32_t)texts.size();
    uint8_t *rec = (uint8_t *)_handle_alloc(MODEL_SETTINGS_FIXED + 12 * n);
    uint32_t id = put_block(b);
    memcpy(rec, &id, 4);
    memcpy(rec + 96, &n, 4);
    memcpy(rec + 100, &n, 4);
    uint32_t i = 0;
    for (const char *t : texts) {
        uint32_t piece = _cblk_alloc_strcpy(b, t, 0);
        // Entries are 12 bytes each from offset 112, so the second text has its piece index at 124
        // and its block number at 134.
        memcpy(rec + 112 + 12 * i, &piece, 4);
        rec[112 + 12 * i + 10] = 0;  // in block 0
        i++;
    }
    model_header(st_)->settings_rec = handle_id_put(rec);
    return *this;
}

// The flag and the notice are stored before the check value is worked out, because for an
// unprotected model that value covers everything in the block after its header.
Model_builder &Model_builder::protection(bool is_protected, const char *password, const char *notice) {
    Block_slot p = _hblk_start_raw(0, 0, 0);
    uint32_t flag = _hblk_alloc_raw(p, 4, 0);
    (*p)[flag] = is_protected ? 1 : 0;
    uint32_t note = notice ? _hblk_alloc_strcpy(p, notice) : 0;
    Word_block_header *h = block_header(p);
    uint32_t check;
    if (is_protected)
        check = password ? protection_check_value(password, (uint32_t)strlen(password)) : PROTECTION_SEED;
    else
        check = protection_check_value(*p + BLOCK_HEADER_WORDS, (h->next_free - BLOCK_HEADER_WORDS) * 4);
    h->guard = check;  // the check value stands where a block keeps its guard
    Model_header *hd = model_header(st_);
    hd->protection = put_block(p);
    hd->notice = note;
    return *this;
}

Model_builder &Model_builder::stamp(const char *text) {
    Model_extension *ext = st_extension(st_);
    // Clearing the whole field first leaves nothing of a longer earlier stamp, and the last byte
    // stays zero, so an overlong text is cut but still terminated.
    memset(ext->header.stamp, 0, sizeof ext->header.stamp);
    strncpy(ext->header.stamp, text, sizeof ext->header.stamp - 1);
    return *this;
}

Model_builder &Model_builder::finish() {
    _rehash(st_);
    return *this;
}

bool Model_builder::write(const std::string &path, int mode, char kind) {
    // The kind is stored only in mode 0; in other modes the argument has no effect. The model
    // stays with the builder and can be written again.
    if (mode == 0) st_extension(st_)->header.kind = (uint8_t)kind;
    int fd = _write_st(st_, -1, path.c_str(), mode);
    if (fd < 0) return false;
    _v_close(fd);
    return true;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool write_file_bytes(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    return (bool)out;
}

namespace {

// The folders test_directory made in this process, removed with what is left
// in them when the process ends. A forked child that exits leaves them to
// the process that made them.
struct Made_folders {
    std::vector<std::string> paths;
    // Taken when the first folder is recorded, so a child forked before that keeps and removes its
    // own list.
    pid_t owner = getpid();
    ~Made_folders() {
        if (getpid() != owner) return;
        namespace fs = std::filesystem;
        for (const std::string &path : paths) {
            // Errors go into ec instead of being thrown, since this runs in a destructor at
            // process end. A folder the test already removed counts as done.
            std::error_code ec;
            if (fs::remove_all(path, ec) != static_cast<std::uintmax_t>(-1) && !ec) continue;
            // A test may have left a folder without write rights: give them
            // back to the owner and try once more.
            for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                if (it->is_directory(ec) && !it->is_symlink(ec))
                    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
            // The walk yields only what lies below path, so the folder itself gets its rights back
            // here.
            fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(path, ec);
        }
    }
};

// Built at first use and destroyed on a normal exit; a process ended by _exit or a signal leaves
// its folders behind.
Made_folders &made_folders() {
    static Made_folders made;
    return made;
}

}  // namespace

std::string test_directory(const char *tag) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string("kestro-") + tag + "-XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so it needs a writable, zero-terminated
    // copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    const char *dir = mkdtemp(buf.data());
    if (!dir) return std::string();
    made_folders().paths.push_back(dir);
    return dir;
}
