// The model store's public interface: the symbol table of a model (create,
// find and insert names, sorted index, clean, copy, free), name display and
// reference resolution, the program-wide token and name tables, and the
// empty model. Folders outside model/ include it as model/model.h.
//
// Other folders may include, besides this header:
//   model/store/model_records.h      the stored layouts of tables and files
//   model/store/node_kinds.h         the node kinds of equation trees
//   model/store/symbol_types.h       the symbol types
//   model/store/node_span.h          where an equation record's nodes lie
//   model/store/container.h          model files: header, read, write,
//                                    validation
//   model/store/byte_order.h         files written in the other byte order
//   model/store/function_table.h     the built-in functions
//   model/store/datadef_functions.h  the data-definition functions
// The folder's other headers are its own: symtab_internal.h (handle ids
// and the hash) and container_internal.h (file reads and writes, stored
// blocks).
//
// Calls out of the stage: the analysis of the empty model through the
// hook table (neighbours.cpp), and the sketch record layout of sketch/ for
// the validation of stored views.
//
// Rules for callers:
// - _hash, _hfind and _hinsert normalise the name in place: pass writable
//   text (a local buffer or scratch copy), never a literal.
// - Never keep a Symbol_record* across _hinsert or any allocation in the
//   Model_block: reload it with symbol_at(st, index).
#pragma once

#include <stdint.h>

#include <string>

#include "model/store/model_records.h"
#include "runtime/blocks.h"
#include "runtime/handle_ids.h"

// ------------------------------------------------------------ access
// A block handle word of the header (a handle id) as its slot.
inline Block_slot st_block(uint32_t id) { return (Block_slot)handle_id_get(id); }
// A heap-handle word of the header (a handle id) as its data.
inline uint32_t *st_words(uint32_t id) { return (uint32_t *)handle_id_get(id); }
inline Model_extension *st_extension(Block_slot st) {
    return (Model_extension *)handle_id_get(model_header(st)->extension);
}
// Texts the extension keeps in its strings block under one of its
// word-index fields (0 none): set frees the old text and keeps the new one
// (none when it is empty); get gives it, or null.
void set_extension_text(Model_extension *ext, uint32_t Model_extension::*field, const std::string &text);
const char *extension_text(const Model_extension *ext, uint32_t Model_extension::*field);
// Text of a name piece (word index in Model_header.names); "" for 0.
const char *st_name_text(Block_slot st, uint32_t name_word);
// Name of a symbol; "" for a free record.
const char *symbol_name(Block_slot st, uint32_t index);
// Piece of a compact or word block named by a header handle word.
inline void *st_piece(uint32_t block_id, uint32_t word) {
    Block_slot b = st_block(block_id);
    return (b && word) ? (void *)(*b + word) : nullptr;
}
// The record walk: the first record and the one after the record at p.
// Records never cross a 16384-word page: when the next 16 words would reach
// the next page boundary, the record starts at that boundary.
constexpr uint32_t NAME_PAGE_WORDS = 16384;
inline uint32_t symbol_walk_first() { return FIRST_SYMBOL_WORD; }
inline uint32_t symbol_walk_next(uint32_t p) {
    uint32_t q = p + SYMBOL_WORDS;
    uint32_t page_end = (p / NAME_PAGE_WORDS + 1) * NAME_PAGE_WORDS;
    return q + SYMBOL_WORDS >= page_end ? page_end : q;
}

// True when index is the start of a symbol record of the table: records
// lie at 44 + 16k in the first page and at 16k from the start of every later
// page, never ending on a page boundary. Inline, like node_symbol: the
// ordering and the code generation ask it for every reference they meet.
// The same test for an index already known to lie inside the block.
inline bool sym_placed(uint32_t index) {
    uint32_t in_page = index % NAME_PAGE_WORDS;
    if (index < NAME_PAGE_WORDS)
        return (index - FIRST_SYMBOL_WORD) % SYMBOL_WORDS == 0 && in_page + SYMBOL_WORDS < NAME_PAGE_WORDS;
    return in_page % SYMBOL_WORDS == 0 && in_page + SYMBOL_WORDS < NAME_PAGE_WORDS;
}
// The symbol table's bounds, read once: a walk that checks many indices
// asks these rather than the block's header each time.
struct Symbol_bounds {
    uint64_t limit = 0;  // the words a record may reach
    explicit Symbol_bounds(Block_slot st) {
        if (st && *st) {
            const Word_block_header *h = block_header(st);
            limit = h->next_free < h->capacity ? h->next_free : h->capacity;
        }
    }
    // True when index can be a symbol record of the table (inside the block).
    bool inside(uint32_t s) const { return s >= FIRST_SYMBOL_WORD && (uint64_t)s + SYMBOL_WORDS <= limit; }
    bool ok(uint32_t s) const { return inside(s) && sym_placed(s); }
    // node_symbol for a node whose kind holds a value.
    uint32_t of_value_node(const Eq_node *n) const { return ok(n->child) ? n->child : 0; }
};
// Inline: code generation asks it for every symbol it touches.
inline bool st_valid_symbol(Block_slot st, uint32_t index) { return Symbol_bounds(st).inside(index); }
inline bool sym_ok(Block_slot st, uint32_t index) { return Symbol_bounds(st).ok(index); }
// The symbol a node names (its value), or 0 when that is not a symbol.
inline uint32_t node_symbol(Block_slot st, const Eq_node *n) {
    if (!n || n->kind < NODE_VALUE_KINDS) return 0;
    return sym_ok(st, n->child) ? n->child : 0;
}

// Equation nodes of an Eq_record (root first).
inline Eq_node *eq_nodes(Eq_record *r) { return (Eq_node *)(r + 1); }
inline Eq_record *eq_record_at(Block_slot st, uint32_t index) {
    return (Eq_record *)st_piece(model_header(st)->equations, index);
}

// ------------------------------------------------------------ symbol table
// A new empty table (Time, and with time_controls the four control names);
// its group is "." followed by the file name without directory and ending,
// lower case, or "." alone.
Block_slot _new_st(const char *file_name, int time_controls);
// Normalises name in place and returns its bucket (0 .. size - 1).
uint32_t _hash(char *name, uint32_t size);
// Symbol index of the name, or 0. Normalises name in place.
uint32_t _hfind(Block_slot st, char *name);
// Symbol index of the name, adding a symbol when absent. Normalises name.
uint32_t _hinsert(Block_slot st, char *name);
// Rebuilds buckets and overflow area from the records.
void _rehash(Block_slot st);
// Moves the sorted-index entry at position to its place in name order.
void _onesort(Block_slot st, uint32_t position);
// Sorts the whole index (nameless entries last).
void _sort_sym(Block_slot st);
// Removes the equations and symbols marked for removal (flags 0x1000,
// 0x2000, type 255); records stay in place and are reused.
void _sym_clean(Block_slot st);
// Frees the table and everything it owns (null is ignored).
void _free_st(Block_slot st);
// Frees the block or heap handle a header word names and clears the word (0
// is ignored); the analysis drops the arrays it rebuilds with these.
void st_free_block(uint32_t *id);
void st_free_handle(uint32_t *id);
// Clears the interpreter's pointers (GV.values, GV.lookups, the lookup
// points) where they point at the table's own arrays, before those go.
void st_forget_arrays(Block_slot st);
// A deep copy; with_extension asks for a new extension with the source's
// container header.
Block_slot _copy_st(Block_slot st, int with_extension);
// Members of the numbered range from symbol first to symbol last ("x1",
// "x4"): creates the names between them and returns the member count, with
// a scratch array of their indexes in *out when out is given; 0 when the
// two names do not form such a range.
int _range_names(Block_slot st, uint32_t first, uint32_t last, uint32_t **out);
// Clears the given flag bits in every symbol.
void _clear_st_flag(Block_slot st, uint16_t bits);
// Caches the indexes of SUM, PROD, VMIN, VMAX, Time and the control names.
void _ready_sym(Block_slot st);
// Always 0: no name is taken for a built-in function.
int _isafunction(const char *name);

// Sorted index entries (n_symbols symbol indexes) and their room.
uint32_t *st_sorted(Block_slot st);
inline uint32_t sorted_room(uint32_t n_symbols) { return n_symbols / 10 * 10 + 10; }

// ------------------------------------------------------------ names and tokens
constexpr int TOKEN_COUNT = 255;
constexpr int TYPE_NAME_COUNT = 14;

// Fills the token table (start-up).
void assign_toklist();
// Fills the control names, type names, comments and markers of GGV (each
// time the language resource file is loaded).
void setup_model_strings();
// Loads the external-function library (null unloads it).
void _setup_functions(const char *path);

// Display name of symbol index (scratch copy; "error" for a bad index).
char *_varformat(Block_slot st, uint32_t index, int quote_mode);
// Whether a name is one the model text reader made for a call it writes
// out as levels ("#...#", also in quotes): never shown to users as a
// variable of their own.
bool symbol_name_internal(const char *name);
// Display form of a name for a symbol type (scratch copy).
char *_vnameformat(const char *name, int type, int angle, int quote_mode);
// Display name with the subscript list. selection (null or 0-terminated)
// lists chosen element or range symbols; with to_document the text goes to
// the document lines and the result is "".
char *_subname_format(Block_slot st, uint32_t index, const char *suffix, int to_document, const uint32_t *selection);
// Label of a time axis for symbol index.
char *_time_base_label(Block_slot st, const char *prefix, uint32_t index, int mode);
// The text made usable as a variable name (maybe text itself), or null.
char *_get_quoted_varname(char *text, int spare, int allow_subscripts);

struct Vname_parts {
    char *base;           // null when the text starts with a subscript list
    char *subs[8];
    char *scan;           // where scanning stopped
    signed char n_subs;
    unsigned char delimiter;
    unsigned char syntax_error;
    unsigned char trailing_text;
};
// Splits name[sub1,sub2]; null when the text does not start with a name.
Vname_parts *_splitup_vname(char *text, Vname_parts *parts, int keep_text, int leading_list);
// Name scanning shared by the model's and the control files' readers:
// the length of the character at p when it may start (continue) a name, else
// 0; the end of a plain name (blanks inside, trailing blanks not included)
// or of a quoted name (behind its closing quote), null when none starts at p.
int name_start_len(const char *p);
int name_char_len(const char *p);
const char *plain_name_end(const char *p);
const char *quoted_name_end(const char *p);
// Kind code of the element and its value slot in *offset, or 0.
int var_type_off(Block_slot st, const char *name, Vname_parts *parts, uint32_t *offset_out, int allow_ranges,
                 int mode);

// The model file name of a stamp ("" when it has none); points into stamp.
const char *_model_name(const char *stamp);
// Writes a new model stamp "(date) From file" into the container header.
void _time_stamp(Block_slot st, const char *file_name);

// Comment-skipping walkers over sibling chains (null gives null): they step
// over comment nodes and, except scom_keep_ignore, ":IGNORE:" nodes; scom1
// goes on to the first operand, scom2 to the next sibling. Inline: every
// tree walk of the ordering and of the code generation takes them per node.
inline Eq_node *scom_next_sibling(Eq_node *node) { return node->next ? node + node->next : nullptr; }
inline Eq_node *scom_keep_ignore(Eq_node *node) {
    while (node && node->kind == NK_COMMENT) node = scom_next_sibling(node);
    return node;
}
inline Eq_node *scom(Eq_node *node) {
    while (node && (node->kind == NK_COMMENT || node->kind == NK_IGNORE)) node = scom_next_sibling(node);
    return node;
}
inline Eq_node *scom1(Eq_node *node) {
    node = scom(node);
    // Kinds from 130 on hold a value, not a child distance.
    if (!node || node->kind >= NODE_VALUE_KINDS || !node->child) return nullptr;
    return scom(node + node->child);
}
inline Eq_node *scom2(Eq_node *node) {
    node = scom(node);
    if (!node) return nullptr;
    return scom(scom_next_sibling(node));
}

// ------------------------------------------------------------ empty model
// An empty model: Time, the control constants, their groups, analysed and
// stamped. settings: read the model settings with empty texts.
Block_slot _create_empty_model(const char *file_name, int settings);
// Gives the existing symbol name a constant (or "= other") equation in the
// ".Control" group with the shared time unit.
void _add_const_node(Block_slot st, const char *name, const char *unit_name, const char *comment, uint32_t other,
                     int set_value_a, double value);
// Releases the model settings record hung on EV.model_settings.
void release_model_settings();
// Starts a fresh temporary pool GV.temp_pool.
void _restart_temp_blk();

// The in-memory model settings record of EV: handles at bytes 40 and 48.
struct Model_settings_state {
    uint8_t bytes_0[40];
    void *handle_40;
    void *handle_48;
};

// ------------------------------------------------------------ neighbours
// What the model store calls in subsystems that register themselves when
// they start (dialogs, analysis, runs, shell, text tools, units, engine). A
// null entry does nothing; the comments say what the store then does.
struct Model_hooks {
    void (*names_changed)();        // _set_var_list(0, 0, 0): refill the variable list
    void (*constraints_changed)();  // set_con_list(): drop the cached constraint list
    void (*delete_subscript_control)(Model_extension *ext);  // _delete_subscript_control
    void (*close_all_runs)(int flag);                        // close_all_kdf
    void (*close_open_package)();                            // _close_open_package
    void (*free_user_graphs)(int entry);                     // _free_user_cntrl
    int (*allocate_user_graphs)(Block_slot st);              // _allocate_user_cntrl(0, 0, st); null: none
    // _read_model_settings(st, dir, name, 0, flag) with empty names
    int (*read_model_settings)(Block_slot st, const char *dir, const char *name, int zero, int flag);
    int (*analyze)(Block_slot st, int a, int b);              // _analyze_eq; null: not analysed
    void (*doc_text)(const char *text);                       // docprintf("%s", text)
    // ask_yes_or_no; null: the automatic answer yes
    int (*ask_yes_or_no)(const char *question);
    void (*setup_external_functions)(const char *path);      // _setup_external_functions
    // Units text of a symbol (_output_units); null or a null result: none
    const char *(*units_text)(Block_slot st, uint32_t index);
};
extern Model_hooks model_hooks;
