// Stored records of a model's symbol table and of the binary container
// shared by model files and run data files. Every stored record keeps its
// exact byte layout; handle words inside the Model_block hold 32-bit handle
// ids (runtime/handle_ids.h), never addresses.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "model/store/node_kinds.h"
#include "model/store/symbol_types.h"
#include "runtime/blocks.h"

// ------------------------------------------------------------ container
constexpr uint8_t CONTAINER_MAGIC[3] = {0x7F, 0xF7, 0x17};
constexpr uint16_t CONTAINER_BYTE_ORDER = 101;
constexpr uint16_t CONTAINER_VERSION = 300;
constexpr uint16_t CONTAINER_VERSION_WIDE = 400;

struct Container_header {
    uint8_t magic[3];        // 7F F7 17
    uint8_t kind;            // 'H' model, 'A' dataset, 'R' 'S' 'P' runs (lower case: streamed)
    char stamp[76];          // "(%s) From %s", NUL-terminated
    uint16_t byte_order;     // 101 in the writer's order
    uint16_t version;        // 300, or 400 with wide counts
    uint32_t open_fd;        // in memory: file id of the open container
    uint32_t sect1_pos;      // value array (models); run data start (datasets)
    uint32_t sect2_pos;      // lookup records and points
    uint32_t sect3_pos;      // string values block
    uint32_t data_pos;       // end of the symbol-table region
    uint32_t extra_pos;      // 'P'/'p': save bytes; models: settings section
    uint32_t graphs_or_delay_pos;  // models: custom graph text; runs: delay section
    uint32_t lookup_max;     // largest point count of any lookup record
    uint32_t n_data_times;   // runs: points of the data time axis (0: none)
    uint32_t n_save_times;   // runs: saved times (game files: time slots)
    uint32_t n_times;        // runs: the larger of the two
    uint32_t save_types_pos; // runs written under a save list: the per-slot save kinds (0: none)
    uint32_t reserved_132;
    uint32_t reserved_136;
    float payoff;            // runs: payoff of the run
    uint32_t reserved_144;
    uint32_t reserved_148;
    uint32_t has_text_block; // a text block follows the header
    uint32_t reserved_156;
    uint8_t game_file;       // runs: 1 for a game file
    uint8_t wide_counts;     // runs: 1 when stored counts are 32 bits
    uint8_t reserved_162;
    uint8_t reserved_163;
};
static_assert(sizeof(Container_header) == 164, "container header is 164 bytes");
static_assert(offsetof(Container_header, byte_order) == 80, "");
static_assert(offsetof(Container_header, version) == 82, "");
static_assert(offsetof(Container_header, sect1_pos) == 88, "");
static_assert(offsetof(Container_header, data_pos) == 100, "");
static_assert(offsetof(Container_header, extra_pos) == 104, "");
static_assert(offsetof(Container_header, graphs_or_delay_pos) == 108, "");
static_assert(offsetof(Container_header, lookup_max) == 112, "");
static_assert(offsetof(Container_header, n_data_times) == 116, "");
static_assert(offsetof(Container_header, n_times) == 124, "");
static_assert(offsetof(Container_header, save_types_pos) == 128, "");
static_assert(offsetof(Container_header, payoff) == 140, "");
static_assert(offsetof(Container_header, has_text_block) == 152, "");
static_assert(offsetof(Container_header, game_file) == 160, "");
static_assert(offsetof(Container_header, wide_counts) == 161, "");

// ------------------------------------------------------------ model block
// Word indexes inside the Model_block.
constexpr uint32_t MODEL_HEADER_WORD = 5;
constexpr uint32_t FIRST_SYMBOL_WORD = 44;
constexpr uint32_t SYMBOL_WORDS = 16;
constexpr uint32_t SCALAR_SHAPE = 5;
constexpr uint32_t EMPTY_UNITS = 5;

// Words 5..43 of the Model_block (bytes 20..175 of the block). Handle words
// hold handle ids; in a stored block a non-zero handle word only says that
// the section follows in the file.
struct Model_header {
    uint32_t n_level_slots;     // byte 20
    uint32_t n_delay_records;   // 24
    uint32_t default_group;     // 28
    uint32_t n_other_slots;     // 32
    uint32_t n_lookups;         // 36
    uint32_t equations;         // 40 paged compact block of Eq_records
    uint32_t lex_forms;         // 44 paged compact block
    uint32_t comments;          // 48 paged compact block
    uint32_t names;             // 52 compact block
    uint32_t shapes;            // 56 word block of Shape_records
    uint32_t units_recs;        // 60 word block of Units_records
    uint32_t ranges;            // 64 word block of range lists
    uint32_t user_lists;        // 68 word block of use lists
    uint32_t views;             // 72 handle of Sketch_view_headers
    uint32_t sorted;            // 76 handle of the sorted index
    uint32_t hash;              // 80 handle of the buckets
    uint32_t hash_overflow;     // 84 handle of the overflow area
    uint32_t overflow_next;     // 88
    uint32_t overflow_cap;      // 92
    uint32_t lookups;           // 96 handle of 52-byte lookup records
    uint32_t lookup_data;       // 100 word block of lookup points
    uint32_t string_values;     // 104 compact block
    uint32_t values;            // 108 handle of the f32 value array
    uint32_t slot_kinds;        // 112 handle of one byte per value slot
    uint32_t settings_rec;      // 116 handle of the model settings record
    uint32_t protection;        // 120 word block
    uint32_t notice;            // 124 word index in the protection block
    uint32_t extension;         // 128 handle of the Model_extension
    uint32_t n_symbols;         // 132
    uint32_t hash_size;         // 136
    uint32_t word_140;          // 140 stored and repaired, unused here
    int16_t view_count;         // 144
    uint16_t screen_dpi_x;      // 146
    uint16_t screen_dpi_y;      // 148
    uint16_t n_string_slots;    // 150
    uint16_t funcversion;       // 152
    uint16_t half_154;
    uint16_t half_156;
    uint16_t half_158;
    uint8_t byte_160;
    uint8_t flags;              // 161 bit 0: free records exist; MODEL_SPARSE and bits 2-4 set by the analysis
    uint8_t analysis_state;     // 162
    uint8_t ordered;            // 163
    uint8_t byte_164;
    uint8_t byte_165;
    uint8_t stored_mark;        // 166
    uint8_t model_kind;         // 167
    uint8_t byte_168;
    uint8_t byte_169;
    uint8_t init_all_aux;       // 170
    uint8_t tool_set_index;     // 171
    uint8_t check_options;      // 172
    uint8_t write_options;      // 173
    uint8_t format_mark;        // 174
    uint8_t byte_175;
};
static_assert(sizeof(Model_header) == 156, "model header is 156 bytes");
static_assert(offsetof(Model_header, equations) == 40 - 20, "");
static_assert(offsetof(Model_header, extension) == 128 - 20, "");
static_assert(offsetof(Model_header, n_symbols) == 132 - 20, "");
static_assert(offsetof(Model_header, view_count) == 144 - 20, "");
static_assert(offsetof(Model_header, n_string_slots) == 150 - 20, "");
static_assert(offsetof(Model_header, flags) == 161 - 20, "");
static_assert(offsetof(Model_header, stored_mark) == 166 - 20, "");
static_assert(offsetof(Model_header, check_options) == 172 - 20, "");

// Model_header.flags: some element of a subscripted variable has no
// equation (an :EXCEPT: clause left it out), so its value slot holds none.
constexpr uint8_t MODEL_SPARSE = 0x02;

// Symbol_record.flags bits
enum : uint16_t {
    SF_ELEMENTS_DIFFER = 0x0002,
    SF_RANGE_LIST = 0x0004,
    SF_RANGE_REPORTED = 0x0008,
    SF_EXPANDING = 0x0010,
    SF_ANALYSED = 0x0020,
    SF_CHANGED = 0x0040,
    SF_USED_BY_CHANGED = 0x0100,
    SF_NO_UNUSED_WARNING = 0x0200,
    SF_REPLACEABLE_RANGE = 0x0400,
    SF_DROP_EQUATIONS = 0x1000,
    SF_DELETE = 0x2000,
    SF_ORDER_MARK = 0x8000,
};

struct Symbol_record {
    uint32_t name;          // word index in names; 0 = free record
    uint32_t first_eq;      // first Eq_record
    uint32_t lex;           // own lexical form
    uint32_t units;         // Units_record (units names: representative)
    uint32_t shape;         // Shape_record (5 = scalar)
    uint32_t comment;       // comment index, or a function descriptor
    uint32_t value_a;       // f32 bits or index, by type
    uint32_t value_b;       // f32 bits, by type
    uint32_t store_index;   // use list after analysis
    uint32_t value_off;     // first value slot (by type)
    uint32_t group;         // group symbol
    uint32_t attr_list;     // attribute chain, or func_vector_dims
    uint32_t range_step;    // f32 bits
    uint8_t bytes_52[4];    // by type: 16+8+8 bits, 16+16 bits, or 32 bits
    uint16_t flags;
    uint16_t loop_depth;
    uint8_t type;
    uint8_t saved_type;
    uint8_t bytes_62[2];
};
static_assert(sizeof(Symbol_record) == 64, "symbol record is 64 bytes");
static_assert(offsetof(Symbol_record, flags) == 56, "");
static_assert(offsetof(Symbol_record, type) == 60, "");

struct Eq_record {
    uint32_t next;          // next Eq_record of the same symbol
    uint32_t lex;           // lexical form
    uint32_t spare;
    uint32_t code;          // compiled code id (run time only)
    // Eq_nodes follow, root first
};
static_assert(sizeof(Eq_record) == 16, "equation record head is 16 bytes");

struct Eq_node {
    uint16_t kind;          // token number (Node_kind)
    int16_t next;           // distance in nodes to the next sibling; 0 = last
    uint32_t child;         // kinds < 130: distance to the first child; else the value
};
static_assert(sizeof(Eq_node) == 8, "equation node is 8 bytes");

struct Shape_record {
    uint32_t next;
    uint32_t count;
    uint32_t dim_counts[8];
    uint32_t strides[8];
    uint32_t ranges[8];
    uint16_t n_dims;
    uint16_t n_included;
};
static_assert(sizeof(Shape_record) == 108, "shape record is 108 bytes");

struct Units_record {
    uint32_t next;
    uint16_t n_num;
    uint16_t n_den;
    // n_num + n_den unit ids follow
};
static_assert(sizeof(Units_record) == 8, "units record head is 8 bytes");

constexpr uint32_t SHAPE_WORDS = sizeof(Shape_record) / 4;
constexpr uint32_t LOOKUP_RECORD_BYTES = 52;
constexpr uint32_t LOOKUP_WORDS = LOOKUP_RECORD_BYTES / 4;
constexpr uint32_t SKETCH_VIEW_BYTES = 128;

// A stored sketch view header (Model_header.views holds view_count of them).
// Handle words hold handle ids.
// Colours are 0x00BBGGRR words, -1 for none.
struct Sketch_view_header {
    uint32_t offsets;       // 0 heap handle: u32 word index of each object
    uint32_t objects;       // 4 compact block of Sketch_objects
    uint32_t background_colour;  // 8
    uint32_t line_colour;   // 12
    uint32_t arrow_colour;  // 16
    uint32_t fill_colour;   // 20
    // 24..63: the view's font (text colour, point size, style bits, face);
    // an empty face means the view takes the option colours and font.
    uint32_t text_colour;   // 24
    uint8_t point_size;     // 28
    uint8_t style_bits;     // 29
    char face[32];          // 30
    uint8_t font_spare[2];  // 62
    uint16_t n_objects;     // 64 slots 1 .. n_objects - 1 are used
    uint16_t capacity;      // 66
    uint32_t initial_link_colour;  // 68
    char name[52];          // 72
    uint8_t flags;          // 124 bit 0 common view, bit 1 no common view under it
    uint8_t has_pictures;   // 125
    uint16_t zoom;          // 126 5 fit, 10..500 percent
};
static_assert(sizeof(Sketch_view_header) == 128, "sketch view header is 128 bytes");
static_assert(offsetof(Sketch_view_header, n_objects) == 64, "");
static_assert(offsetof(Sketch_view_header, has_pictures) == 125, "");
static_assert(offsetof(Sketch_view_header, text_colour) == 24, "");
static_assert(offsetof(Sketch_view_header, initial_link_colour) == 68, "");
static_assert(offsetof(Sketch_view_header, name) == 72, "");
static_assert(offsetof(Sketch_view_header, zoom) == 126, "");

// The head of a sketch object; types 30-39 keep picture data in a sized
// heap handle, 40-47 in a word block, named by the reference (a handle id).
struct Sketch_object_head {
    uint16_t length;
    uint8_t type;
    uint8_t flags;
    uint32_t reference;
};
static_assert(sizeof(Sketch_object_head) == 8, "");
inline bool picture_in_handle(uint8_t type) { return type >= 30 && type <= 39; }
inline bool picture_in_block(uint8_t type) { return type >= 40 && type <= 47; }
constexpr uint32_t MODEL_SETTINGS_FIXED = 124;
// The settings part of a model file: its blocks, the offsets of the entry
// count and the first entry, and the size of an entry.
constexpr int SETTINGS_BLOCKS = 24;
constexpr uint32_t SETTINGS_COUNT_AT = 100;
constexpr uint32_t SETTINGS_ENTRIES_AT = 112;
constexpr uint32_t SETTINGS_ENTRY_BYTES = 12;

// In memory only: the extension of a table.
// The line that starts custom graph text inside a model file (behind its
// binary part, at Container_header.graphs_or_delay_pos).
inline constexpr char CUSTOM_TEXT_MARKER[10] = "///---\\\\\\";

struct Model_extension {
    Container_header header;    // as read, or as it will be written
    Block_slot owner;           // the Model_block that owns this extension
    Block_slot run_texts;       // a run's texts (run files only)
    Block_slot strings;         // strings referenced by word index
    uint32_t hdr_extra_pos;     // copy of header.extra_pos when read
    uint32_t n_settings_blocks;
    void *settings_blocks[16];
    uint32_t n_loaded_runs;
    uint8_t from_package;
    uint8_t package_level;
    uint8_t settings_loaded;
    uint8_t time_label_set;     // the model settings gave a time-axis label
    char time_label[128];       // that label
    uint32_t units_equivs;      // units equivalence list: word index in strings (0 = none)
    uint8_t unsaved;            // changed since read (its custom graphs put in a new order)
    uint32_t custom_graph_text; // custom graph definitions read with model text: word index in strings (0 = none)
};

// Access to a table through its slot. Reload after every allocation in the
// Model_block: the block may move.
inline Model_header *model_header(Block_slot st) {
    return (Model_header *)(*st + MODEL_HEADER_WORD);
}
inline Symbol_record *symbol_at(Block_slot st, uint32_t index) {
    return (Symbol_record *)(*st + index);
}
