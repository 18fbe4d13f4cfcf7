// Decoding and encoding of stored diagram objects, and access to the views
// of a table. A stored record is trusted for nothing: every field that
// says how long the record is (format, text, point count, style, label) is
// checked against the size of the piece that holds it.
#include <string.h>

#include "model/model.h"
#include "runtime/pools.h"
#include "model/store/sketch_records.h"

namespace {

// The fields are copied out with memcpy, so a record can be read at any byte offset without
// alignment trouble. The caller must already have checked that the bytes lie inside the record.
uint16_t u16(const uint8_t *p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
int16_t i16(const uint8_t *p) { return (int16_t)u16(p); }
uint32_t u32(const uint8_t *p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
// Both writers overwrite bytes the buffer already has and never grow it, so the encoder sizes the
// buffer before the first call.
void put16(std::vector<uint8_t> &b, size_t at, uint16_t v) { memcpy(&b[at], &v, 2); }
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }

// A text that starts at `at` and must end inside the record.
bool text_at(const uint8_t *r, uint32_t size, uint32_t at, std::string *out) {
    // A text that would start exactly at the record's end is refused too, as there is no room even
    // for its terminator.
    if (at >= size) return false;
    const void *end = memchr(r + at, 0, size - at);
    if (!end) return false;
    if (out) out->assign((const char *)r + at, (const char *)end);
    return true;
}

std::string face_at(const uint8_t *p) {
    // A name that fills the whole field has no terminator and is taken at the full SK_FACE_BYTES.
    const void *end = memchr(p, 0, SK_FACE_BYTES);
    return std::string((const char *)p, end ? (const char *)end : (const char *)p + SK_FACE_BYTES);
}

void put_face(std::vector<uint8_t> &b, size_t at, const std::string &face) {
    // At most SK_FACE_BYTES - 1 bytes are copied and no terminator is written: the zero after the
    // name is the one the encoder filled the buffer with.
    memcpy(&b[at], face.data(), face.size() < SK_FACE_BYTES - 1 ? face.size() : SK_FACE_BYTES - 1);
}

bool decode_word(const uint8_t *r, uint32_t size, Sketch_item *o) {
    // The format byte says how long the fixed part is: a piece too short
    // for the shortest form holds no word.
    if (size < SK_WORD_SHORT) return false;
    uint8_t format = r[19];
    uint32_t fixed = sketch_word_fixed(format);
    // This check covers the reads from byte 24 and byte 40 further down, which are guarded only by
    // the value of fixed.
    if (size < fixed) return false;
    uint8_t type = r[2], word_flags = r[17];
    bool with_text = type < SKO_PICTURE_SIZED_FIRST && (type == SKO_COMMENT || (word_flags & SKW_OWN_TEXT));
    // The text follows the fixed part directly. It is checked even when nothing is to be filled
    // in, so a check and a real decode give the same verdict.
    if (with_text && !text_at(r, size, fixed, o ? &o->text : nullptr)) return false;
    // Nothing can fail after this point; a null o asks for the checks alone.
    if (!o) return true;
    o->x = i16(r + 8);
    o->y = i16(r + 10);
    o->half_width = i16(r + 12);
    o->half_height = i16(r + 14);
    o->shape = r[16];
    o->word_flags = word_flags;
    o->level = r[18];
    o->format = format;
    o->text_position = (int8_t)r[20];
    o->line_width = (int8_t)r[21];
    o->link = u16(r + 22);
    if (fixed >= SK_WORD_MEDIUM) {
        o->outline_colour = u32(r + 24);
        o->fill_colour = u32(r + 28);
        o->text_colour = u32(r + 32);
        o->point_size = r[36];
        o->style_bits = r[37];
    }
    if (fixed == SK_WORD_LONG) o->face = face_at(r + 40);
    return true;
}

bool decode_arrow(const uint8_t *r, uint32_t size, Sketch_item *o) {
    if (size < SK_ARROW_FIXED) return false;
    // The count is a signed byte, and zero or a negative one is read as a single point: a stored
    // 200 is -56 and so gives 1.
    int n = (int8_t)r[13];
    if (n < 1) n = 1;
    uint8_t style = r[12];
    // The variable parts follow one another: points at four bytes each, then the attributes the
    // style asks for, then the label text. With three points the attributes start 12 bytes after
    // the fixed part.
    uint64_t attr_at = SK_ARROW_FIXED + 4ull * n;
    uint64_t label_at = attr_at + sketch_arrow_attributes(style);
    // One comparison covers the points and the attributes, so the loop and the style block below
    // read without checks of their own. The label text is not covered and is checked by text_at.
    if (label_at > size) return false;
    uint8_t label = r[10];
    // Only label value 1 has a text behind it; other values are kept as they are.
    if (label == 1 && !text_at(r, size, (uint32_t)label_at, o ? &o->label_text : nullptr)) return false;
    if (!o) return true;
    o->from = u16(r + 4);
    o->to = u16(r + 6);
    o->form = r[8];
    o->level = r[9];
    o->label = label;
    o->thickness = (int8_t)r[11];
    o->style = style;
    o->mark = r[14];
    o->link_flags = r[15];
    o->points.resize((size_t)n);
    for (int i = 0; i < n; i++) o->points[i] = {i16(r + 16 + 4 * i), i16(r + 18 + 4 * i)};
    // Any nonzero style brings the colours and text style; the face name, 12 bytes into the
    // attributes, is there only with bit 0x20.
    if (style) {
        const uint8_t *a = r + attr_at;
        o->outline_colour = u32(a);
        o->text_colour = u32(a + 4);
        o->point_size = a[8];
        o->style_bits = a[9];
        if (style & 0x20) o->face = face_at(a + 12);
    }
    return true;
}

}  // namespace

// With a null out the record is only checked. When the result is false, out may already be reset
// and partly filled, so its content must not be used.
bool sketch_decode(const uint8_t *record, uint32_t size, Sketch_item *out) {
    if (!record || size < sizeof(Sketch_object_head)) return false;
    uint8_t type = record[2];
    if (out) {
        *out = Sketch_item();
        out->type = type;
        out->flags = record[3];
        // For an arrow these four bytes are also its two ends, so ref then holds both: from 5 and
        // to 7 read as 458757 on a little-endian machine.
        out->ref = u32(record + 4);
    }
    if (type == SKO_ARROW) return decode_arrow(record, size, out);
    if (type >= SKO_VARIABLE && type < SKO_PICTURE_SIZED_FIRST) return decode_word(record, size, out);
    // Pictures keep their data elsewhere; a place and size are read when
    // the record has room for them.
    if (type >= SKO_PICTURE_SIZED_FIRST && type < 48 && size >= SK_WORD_SHORT && size >= sketch_word_fixed(record[19]))
        return decode_word(record, size, out);
    return true;  // deleted and unknown kinds carry nothing more
}

bool sketch_object_sound(const uint8_t *record, uint32_t size) { return sketch_decode(record, size, nullptr); }

std::vector<uint8_t> sketch_encode(const Sketch_item &o) {
    // Each branch first sizes the buffer with zeros and then fills it in, so bytes not written,
    // such as those after a short face name, are zero.
    std::vector<uint8_t> b;
    if (o.is_arrow()) {
        // An arrow without points still gets room for one, which stays at 0, 0, because the
        // decoder reads at least one.
        size_t n = o.points.empty() ? 1 : o.points.size();
        size_t attr_at = SK_ARROW_FIXED + 4 * n;
        size_t label_at = attr_at + sketch_arrow_attributes(o.style);
        // The extra byte is the terminator, without which text_at would refuse the record.
        b.assign(label_at + (o.label == 1 ? o.label_text.size() + 1 : 0), 0);
        put16(b, 4, o.from);
        put16(b, 6, o.to);
        b[8] = o.form;
        b[9] = o.level;
        b[10] = o.label;
        b[11] = (uint8_t)o.thickness;
        b[12] = o.style;
        b[13] = (uint8_t)n;
        b[14] = o.mark;
        b[15] = o.link_flags;
        for (size_t i = 0; i < o.points.size(); i++) {
            put16(b, 16 + 4 * i, (uint16_t)o.points[i].x);
            put16(b, 18 + 4 * i, (uint16_t)o.points[i].y);
        }
        if (o.style) {
            put32(b, attr_at, o.outline_colour);
            put32(b, attr_at + 4, o.text_colour);
            b[attr_at + 8] = o.point_size;
            b[attr_at + 9] = o.style_bits;
            if (o.style & 0x20) put_face(b, attr_at + 12, o.face);
        }
        if (o.label == 1) memcpy(&b[label_at], o.label_text.c_str(), o.label_text.size() + 1);
    } else if (o.is_word()) {
        uint32_t fixed = sketch_word_fixed(o.format);
        b.assign(fixed + (o.has_text() ? o.text.size() + 1 : 0), 0);
        put16(b, 8, (uint16_t)o.x);
        put16(b, 10, (uint16_t)o.y);
        put16(b, 12, (uint16_t)o.half_width);
        put16(b, 14, (uint16_t)o.half_height);
        b[16] = o.shape;
        b[17] = o.word_flags;
        b[18] = o.level;
        b[19] = o.format;
        b[20] = (uint8_t)o.text_position;
        b[21] = (uint8_t)o.line_width;
        put16(b, 22, o.link);
        if (fixed >= SK_WORD_MEDIUM) {
            put32(b, 24, o.outline_colour);
            put32(b, 28, o.fill_colour);
            put32(b, 32, o.text_colour);
            b[36] = o.point_size;
            b[37] = o.style_bits;
        }
        if (fixed == SK_WORD_LONG) put_face(b, 40, o.face);
        if (o.has_text()) memcpy(&b[fixed], o.text.c_str(), o.text.size() + 1);
    } else {
        b.assign(8, 0);
    }
    // The length is rounded up to a multiple of four, 45 bytes becoming 48, and is stored only
    // afterwards so that it includes the padding. The decoder goes by the size of the piece, not
    // by this field.
    b.resize((b.size() + 3) & ~(size_t)3, 0);
    put16(b, 0, (uint16_t)b.size());
    b[2] = o.type;
    b[3] = o.flags;
    // An arrow has its ends in these bytes, and writing ref would overwrite them.
    if (!o.is_arrow()) put32(b, 4, o.ref);
    return b;
}

namespace {

// The data of a picture object, from the handle or block its reference
// names (reference and data checked when the table was read).
void load_picture(Sketch_item &o) {
    // Sized pictures lie in a plain handle whose first four bytes give the length, those four
    // included: a length of 12 means 8 bytes of data. If a check fails, the picture is left as it
    // was.
    if (o.type <= SKO_PICTURE_SIZED_LAST) {
        const uint8_t *h = (const uint8_t *)handle_id_get(o.ref);
        uint32_t size;
        if (!h || _handle_size(h) < 4) return;
        memcpy(&size, h, 4);
        if (size < 4 || size > _handle_size(h)) return;
        o.picture.assign(h + 4, h + size);
    } else {
        Block_slot b = (Block_slot)handle_id_get(o.ref);
        if (!b || !*b) return;
        uint32_t end = block_header(b)->next_free;
        if (end < BLOCK_HEADER_WORDS || end > block_header(b)->capacity) return;
        const uint8_t *w = (const uint8_t *)(*b + BLOCK_HEADER_WORDS);
        // A block is measured in words, so data stored with 10 bytes comes back as 12, the last
        // two being padding.
        o.picture.assign(w, w + 4 * (end - BLOCK_HEADER_WORDS));
    }
}

// A new handle or block holding a picture's data; its id.
uint32_t store_picture(const Sketch_item &o) {
    if (o.type <= SKO_PICTURE_SIZED_LAST) {
        uint32_t size = (uint32_t)o.picture.size() + 4;
        uint8_t *h = (uint8_t *)_handle_alloc(size);
        memcpy(h, &size, 4);
        if (!o.picture.empty()) memcpy(h + 4, o.picture.data(), o.picture.size());
        return handle_id_put(h);
    }
    Block_slot b = _hblk_start_raw(0, 0, 0);
    // Rounded up to whole words: 10 bytes take 3 words.
    uint32_t words = (uint32_t)(o.picture.size() + 3) / 4;
    if (words) {
        uint32_t idx = _hblk_alloc_raw(b, 4 * words, 0);
        memcpy(*b + idx, o.picture.data(), o.picture.size());
    }
    return handle_id_put(b);
}

}  // namespace

// The pointer leads into the table of views, which sketch_store_view reallocates; fetch it again
// after storing a view.
Sketch_view_header *sketch_view_header(Block_slot st, int view) {
    if (!st || !*st || view < 0) return nullptr;
    Model_header *hd = model_header(st);
    Sketch_view_header *views = (Sketch_view_header *)st_words(hd->views);
    if (!views || view >= hd->view_count) return nullptr;
    // The table must really hold view + 1 headers, whatever the stored count says.
    if (_handle_size(views) < (uint64_t)(view + 1) * SKETCH_VIEW_BYTES) return nullptr;
    return &views[view];
}

// Fills items so that an index is the object's slot number. Slot 0 is never read and stays a
// default item. On false the list may be partly filled.
bool sketch_view_items(Block_slot st, int view, std::vector<Sketch_item> *items) {
    items->clear();
    Sketch_view_header *v = sketch_view_header(st, view);
    if (!v) return false;
    const uint32_t *offsets = st_words(v->offsets);
    Block_slot objects = st_block(v->objects);
    items->resize(1);
    // A view without offsets or objects counts as an empty one, not as an error.
    if (!offsets || !objects || !*objects) return true;
    uint32_t n = v->n_objects;
    if (n > v->capacity || _handle_size(offsets) < (uint64_t)n * 4) return false;
    uint32_t cap = block_header(objects)->capacity;
    items->resize(n ? n : 1);
    for (uint32_t i = 1; i < n; i++) {
        uint32_t off = offsets[i];
        // A zero offset marks an empty slot; its default item stays, so later slots keep their
        // numbers.
        if (!off) continue;
        if (off < BLOCK_HEADER_WORDS + 2 || off >= cap) return false;
        uint32_t size = _cblk_piece_size(objects, off);
        // Offsets count words and sizes count bytes, so both sides are compared in bytes, in 64
        // bits to rule out overflow. In a block of 100 words, a piece at word 90 may have 40 bytes
        // but not 44.
        if ((uint64_t)off * 4 + size > (uint64_t)cap * 4) return false;
        Sketch_item &o = (*items)[i];
        if (!sketch_decode((const uint8_t *)(*objects + off), size, &o)) return false;
        if (v->has_pictures && o.is_picture()) load_picture(o);
    }
    return true;
}

// Appends a view after the existing ones and returns its index.
int sketch_store_view(Block_slot st, const Sketch_view_header &header, const std::vector<Sketch_item> &items) {
    Model_header *hd = model_header(st);
    int k = hd->view_count < 0 ? 0 : hd->view_count;
    uint32_t bytes = (uint32_t)(k + 1) * SKETCH_VIEW_BYTES;
    void *old = st_words(hd->views);
    void *grown = old ? _handle_realloc(old, bytes) : _handle_alloc(bytes);
    if (old)
        handle_id_set(hd->views, grown);
    else
        hd->views = handle_id_put(grown);
    Sketch_view_header *v = &((Sketch_view_header *)grown)[k];
    *v = header;
    uint32_t n = items.empty() ? 1 : (uint32_t)items.size();
    v->n_objects = (uint16_t)n;
    // Twenty spare slots are added, 30 becoming 50, unless that would pass SK_MAX_SLOTS; then
    // there are none.
    v->capacity = (uint16_t)(n + 20 > SK_MAX_SLOTS ? n : n + 20);
    // The copied header's flag is cleared and set again only if a picture is stored below, since
    // sketch_view_items loads picture data only when it is set.
    v->has_pictures = 0;
    uint32_t *offsets = (uint32_t *)_handle_alloc(v->capacity * 4u);
    Block_slot objects = _cblk_start_raw(0, 0, 0);
    for (uint32_t i = 1; i < n; i++) {
        if (items[i].type == SKO_DELETED) continue;
        // A copy is changed because a picture gets the id of its newly stored data; the caller's
        // item keeps its own reference.
        Sketch_item o = items[i];
        if (o.is_picture()) {
            o.ref = store_picture(o);
            v->has_pictures = 1;
        }
        std::vector<uint8_t> bytes_i = sketch_encode(o);
        uint32_t piece = _cblk_alloc_raw(objects, (uint32_t)bytes_i.size(), 1, 0);
        // The block's address is read again after the allocation, so a block that moved while
        // growing is still written in the right place.
        memcpy(*objects + piece, bytes_i.data(), bytes_i.size());
        offsets[i] = piece;
    }
    v->offsets = handle_id_put(offsets);
    v->objects = handle_id_put(objects);
    // The count goes up last: until then sketch_view_header does not give out the new view, whose
    // offsets and objects have only now received their ids.
    model_header(st)->view_count = (int16_t)(k + 1);
    return k;
}
