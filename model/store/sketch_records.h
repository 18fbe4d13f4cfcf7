// Diagram objects of a model's views: the stored byte layouts of words,
// arrows and pictures (inside a view's object block, Model_header.views),
// and their decoded form, Sketch_item, that the rest of the sketch layer
// works on. Decoding checks every length against the piece that holds the
// record; encoding gives back the stored bytes.
//
// Stored word (types 10-29; pictures 30-47 share its fixed part):
//   0 head (length u16, type, flags, ref u32)   8 x  10 y  12 half width
//   14 half height (all i16)  16 shape  17 word flags  18 level  19 format
//   20 text position (i8)  21 line width (i8)  22 link (u16)
//   24 outline colour  28 fill colour  32 text colour  36 point size
//   37 style bits  38 spare  40 face (32 bytes)
// The fixed part is 24 bytes when format is 0, 72 with format bit 5, else
// 40; a comment, and a word with word flag bit 2, has its own text after
// it, ended by a 0 byte.
//
// Stored arrow (type 1):
//   0 length u16  2 type  3 flags  4 from (u16)  6 to (u16)  8 form
//   9 level  10 label  11 thickness (i8)  12 style  13 point count (i8)
//   14 mark  15 link flags  16 points (x, y as i16 each; a count below 1
//   counts as 1), then the attribute block (none when style is 0, 44 bytes
//   with style bit 5, else 12: line colour u32, text colour u32, point size,
//   style bits, 2 spare, the 44-byte form a 32-byte face), then the label
//   text (label 1) ended by a 0 byte.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "model/store/model_records.h"

// Object types.
enum : uint8_t {
    SKO_DELETED = 0,
    SKO_ARROW = 1,
    SKO_VARIABLE = 10,
    SKO_VALVE = 11,
    SKO_COMMENT = 12,
    SKO_PICTURE_SIZED_FIRST = 30,
    SKO_PICTURE_SIZED_LAST = 39,
    SKO_PICTURE_BLOCK_FIRST = 40,
    SKO_PICTURE_BLOCK_LAST = 47,
};

// The picture number of a comment that stands for a cloud, the open end
// of a pipe.
constexpr uint32_t SK_CLOUD_PICTURE = 48;

// Word flag bits.
enum : uint8_t {
    SKW_DEFINING = 0x01,    // clear: a shadow copy, shown in angle brackets
    SKW_MAY_LINK = 0x02,    // may start a link into a valve or comment
    SKW_OWN_TEXT = 0x04,
    SKW_WINDOW = 0x08,      // window control (comments)
    SKW_UNTRACED = 0x40,    // links through it are not traced
    SKW_SHOWS_NAME = 0x40,  // a windowed word writes its variable's name below it
};

// Object flag bits (in memory only).
enum : uint8_t {
    SKF_SELECTED = 0x01,
    SKF_COMMON = 0x02,      // came from the common view
};

// Level byte: detail level, "only this level", hidden (in memory).
constexpr uint8_t SK_LEVEL_MASK = 0x1F;
constexpr uint8_t SK_LEVEL_EXACT = 0x20;
constexpr uint8_t SK_LEVEL_HIDDEN = 0xC0;
constexpr uint8_t SK_LEVEL_MAX = 17;

// Shape code bits of a word.
constexpr uint8_t SK_SHAPE_MASK = 0x1F;
constexpr uint8_t SK_SHAPE_ATTACHED = 0x20;
constexpr uint8_t SK_SHAPE_LEVEL_BOX = 3;

// Arrow form bits.
constexpr uint8_t SK_FORM_NO_HEAD = 0x20;
constexpr uint8_t SK_FORM_BITS = 0x9F;  // bits 5 and 6 are not part of the form
enum : uint8_t { SK_FORM_STRAIGHT = 0, SK_FORM_POLYLINE = 3, SK_FORM_RIGHT_ANGLE = 4 };

// Arrow mark bits.
constexpr uint8_t SK_MARK_DELAY = 0x01;
constexpr uint8_t SK_MARK_ADDED = 0x40;  // sign at the head end; arrows added for missing causes

constexpr uint32_t SK_NO_COLOUR = 0xFFFFFFFFu;
// A stored colour, or the fallback where the record leaves it unset.
inline uint32_t sk_colour_or(uint32_t colour, uint32_t fallback) { return colour == SK_NO_COLOUR ? fallback : colour; }
constexpr uint32_t SK_WORD_SHORT = 24, SK_WORD_MEDIUM = 40, SK_WORD_LONG = 72;
constexpr uint32_t SK_ARROW_FIXED = 16;
constexpr uint32_t SK_FACE_BYTES = 32;
constexpr uint32_t SK_MAX_SLOTS = 60000;
// The longest text of one object: its record (fields, text and label) is
// one piece of the view's block, which holds at most 65,000 bytes.
constexpr uint32_t SK_OBJECT_TEXT_MAX = 60000;

struct Sketch_point {
    int16_t x, y;
};

// Computed arrow geometry (diagram units).
struct Arrow_geometry {
    float start_x = 0, start_y = 0;   // where the line leaves the source outline
    float end_x = 0, end_y = 0;       // the head's base (the end itself without head)
    float tip_x = 0, tip_y = 0;       // the head's tip
    bool arc = false;
    float cx = 0, cy = 0, radius = 0; // the arc's circle
    int travel = 0;                   // arc direction: 1, 0, or -1 the long way
    bool head = true;
};

// One decoded object.
struct Sketch_item {
    uint8_t type = SKO_DELETED;
    uint8_t flags = 0;
    uint32_t ref = 0;              // variable: symbol index; comment: picture number
    // words (and pictures)
    int16_t x = 0, y = 0, half_width = 0, half_height = 0;
    uint8_t shape = 0, word_flags = 0, level = 0, format = 0;
    int8_t text_position = 0, line_width = 0;
    uint16_t link = 0;
    uint32_t outline_colour = SK_NO_COLOUR, fill_colour = SK_NO_COLOUR, text_colour = SK_NO_COLOUR;
    uint8_t point_size = 0, style_bits = 0;
    std::string face;              // own face (words: format bit 5; arrows: style bit 5)
    std::string text;              // own text (comments; words with SKW_OWN_TEXT)
    // arrows
    uint16_t from = 0, to = 0;
    uint8_t form = 0, label = 0, style = 0, mark = 0, link_flags = 0;
    int8_t thickness = 0;
    std::vector<Sketch_point> points;
    std::string label_text;        // label 1
    // pictures: the data of a sized block without its size word (types
    // 30-39), or the body words of a stored block (40-47)
    std::vector<uint8_t> picture;
    Arrow_geometry geo;            // computed in the working copy
    // Words drawn as a name without an outline: the half sizes of the name
    // as drawn, where arrows end (0: at the box). Working copy only.
    int16_t name_half_width = 0, name_half_height = 0;

    bool is_word() const { return type >= SKO_VARIABLE && type < 48; }
    bool is_arrow() const { return type == SKO_ARROW; }
    bool has_text() const {
        return (type >= SKO_VARIABLE && type < SKO_PICTURE_SIZED_FIRST) &&
               (type == SKO_COMMENT || (word_flags & SKW_OWN_TEXT));
    }
    bool hidden() const { return (level & SK_LEVEL_HIDDEN) != 0; }
    bool is_picture() const { return type >= SKO_PICTURE_SIZED_FIRST && type <= SKO_PICTURE_BLOCK_LAST; }
};

// Bytes of a word's fixed part for its format byte.
inline uint32_t sketch_word_fixed(uint8_t format) {
    return format == 0 ? SK_WORD_SHORT : (format & 0x20) ? SK_WORD_LONG : SK_WORD_MEDIUM;
}
// Bytes of an arrow's attribute block for its style byte.
inline uint32_t sketch_arrow_attributes(uint8_t style) { return style == 0 ? 0 : (style & 0x20) ? 44 : 12; }
// The level byte as read from a file: hidden bits dropped, level capped.
inline uint8_t sketch_level_normal(uint8_t level) {
    uint8_t l = level & SK_LEVEL_MASK;
    if (level & SK_LEVEL_HIDDEN) return l > SK_LEVEL_MAX ? SK_LEVEL_MAX : l;
    if (l > SK_LEVEL_MAX) l = SK_LEVEL_MAX;
    return (uint8_t)(l | (level & SK_LEVEL_EXACT));
}

// Decodes the record of size bytes (the size of the piece that holds it).
// False when the record does not fit its piece: a fixed part, points or
// attribute block past its end, or a text without its terminating 0.
bool sketch_decode(const uint8_t *record, uint32_t size, Sketch_item *out);
// True when the record fits its piece (sketch_decode without keeping it).
bool sketch_object_sound(const uint8_t *record, uint32_t size);
// The stored bytes of an object (a whole number of 4-byte words).
std::vector<uint8_t> sketch_encode(const Sketch_item &item);

// The decoded objects of view k of a table (slot 0 and empty slots are
// deleted items), pictures with their data; false when the view is missing
// or one of its objects is damaged (the table's validation refuses such
// views when it is read).
bool sketch_view_items(Block_slot st, int view, std::vector<Sketch_item> *items);
// The stored header of view k, or null.
Sketch_view_header *sketch_view_header(Block_slot st, int view);
// Appends a view to the table: header fields as given (handle words are
// ignored), objects stored in slot order (items[0] stands for slot 0),
// pictures with their data. Returns the view's index.
int sketch_store_view(Block_slot st, const Sketch_view_header &header, const std::vector<Sketch_item> &items);
