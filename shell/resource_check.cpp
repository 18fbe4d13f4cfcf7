// Validation of language resource file images. Nothing is read from a
// file image before the checks here have passed.
#include "shell/resource_check.h"

#include <string.h>

namespace {

// Decides whether a language file image can be used, working from the outside in. krf_check_image
// proves the header, then the tables, then each text, and passes each record to krf_check_record,
// which picks the check for its type. The checks return an empty string on success and otherwise
// the first reason found. Their order matters: each length or count is tested before the bytes it
// covers are read, and the loader later follows the offsets without testing them again.
constexpr uint32_t DIB_HEADER = 40;
constexpr int32_t DIB_MAX_SIDE = 4096;

// The entries are a flat array of 12 bytes each in depth-first order, with the child count at byte
// 4 and the flags at byte 8; entry 0 is the root. With a root of two children, the first a popup
// of three, the stack goes from 2 to 1, gains a 3, works that down to 0 and returns to the 1.
std::string check_menu(const uint8_t *data, uint32_t length) {
    // At least one whole entry is required, since the root's count is read without a further test.
    // The first condition also keeps the subtraction from wrapping below zero.
    if (length < MENU_PREFIX_BYTES + 12 || (length - MENU_PREFIX_BYTES) % 12 != 0)
        return "menu record length is not a whole number of entries";
    const uint8_t *entries = data + MENU_PREFIX_BYTES;
    const uint32_t n = (length - MENU_PREFIX_BYTES) / 12;
    // Walk the tree depth first with an explicit stack of remaining counts.
    uint32_t remaining[MENU_DEPTH_LIMIT + 1];
    int depth = 0;
    remaining[0] = krf_word(entries + 4);
    uint32_t index = 1;
    while (depth >= 0) {
        if (remaining[depth] == 0) {
            depth--;
            continue;
        }
        remaining[depth]--;
        if (index >= n) return "menu child count runs past the record";
        const uint8_t *e = entries + 12 * index;
        index++;
        if (krf_word(e + 8) & MENU_POPUP) {
            // The stack has MENU_DEPTH_LIMIT + 1 places, so this test must come before the ++depth
            // below.
            if (depth == MENU_DEPTH_LIMIT) return "menu nests too deep";
            uint32_t children = krf_word(e + 4);
            // The index has already passed this popup, so n - index is the number of entries left
            // for its children and cannot go below zero.
            if (children > n - index) return "menu child count runs past the record";
            remaining[++depth] = children;
        }
    }
    return "";
}

std::string check_dialog(const uint8_t *data, uint32_t length) {
    if (length < sizeof(DlgTemplateHeader)) return "dialog record shorter than its header";
    DlgTemplateHeader h;
    memcpy(&h, data, sizeof h);
    // Must precede the size test, where a negative count would turn into a huge unsigned one and
    // the sum could wrap round.
    if (h.item_count < 0) return "dialog item count is negative";
    if (sizeof h + (uint64_t)h.item_count * sizeof(DlgTemplateItem) > length)
        return "dialog item count runs past the record";
    for (int i = 0; i < h.item_count; i++) {
        const uint8_t *item = data + sizeof h + sizeof(DlgTemplateItem) * i;
        if (item[offsetof(DlgTemplateItem, control_class)] >= DCT_COUNT) return "dialog control class out of range";
    }
    return "";
}

// A 6-byte head is followed by 16 bytes per image, with the image's offset in the last four. Two
// images thus put the first allowed offset at 6 + 32 = 38. Each image is checked against all the
// bytes from its offset to the record's end.
std::string check_image_directory(const uint8_t *data, uint32_t length, uint16_t kind) {
    if (length < 6) return "image record shorter than its directory";
    if (krf_half(data) != 0 || krf_half(data + 2) != kind) return "image record has the wrong kind";
    uint32_t count = krf_half(data + 4);
    if (count == 0 || 6 + 16ull * count > length) return "image count runs past the record";
    for (uint32_t i = 0; i < count; i++) {
        uint32_t offset = krf_word(data + 6 + 16 * i + 12);
        if (offset < 6 + 16 * count || offset >= length) return "image offset out of range";
        std::string why = krf_check_dib(data + offset, length - offset, true);
        if (!why.empty()) return why;
    }
    return "";
}

// Expects one zero-terminated signature for each text from 1 to text_count - 1, filling the record
// exactly. For a text_count of 3, the four bytes of "%d", zero, zero pass: the first signature
// ends at 2, the second is empty, and pos reaches 4.
std::string check_signatures(const uint8_t *data, uint32_t length, uint32_t text_count) {
    uint32_t pos = 0;
    for (uint32_t n = 1; n < text_count; n++) {
        const void *end = pos < length ? memchr(data + pos, 0, length - pos) : nullptr;
        if (!end) return "signature record is cut short";
        pos = (uint32_t)((const uint8_t *)end - data) + 1;
    }
    return pos == length ? "" : "signature record has bytes left over";
}

}  // namespace

uint32_t dib_table_offset(const uint8_t *header) {
    return DIB_HEADER + (krf_word(header + 16) == 3 ? 12 : 0);
}

// The caller must have made sure of the 40-byte header. A stored count is returned as it is;
// krf_check_dib sets its limits.
uint32_t dib_colour_count(const uint8_t *header) {
    uint32_t used = krf_word(header + 32);
    uint16_t bpp = krf_half(header + 14);
    if (used == 0 && bpp < 16) return 1u << bpp;
    return used;
}

// A stacked 16 by 32 image of 4 bits has 16 rows of 8 bytes, a 64-byte colour table and a mask of
// 16 rows of 4 bytes, so it needs 40 + 64 + 128 + 64 = 296 bytes.
std::string krf_check_dib(const uint8_t *data, uint32_t length, bool stacked) {
    if (length < DIB_HEADER || krf_word(data) != DIB_HEADER) return "bitmap header damaged";
    int32_t width = (int32_t)krf_word(data + 4);
    int32_t height = (int32_t)krf_word(data + 8);
    uint16_t bpp = krf_half(data + 14);
    uint32_t compression = krf_word(data + 16);
    // The height is read as signed, so a negative one is refused here, before it is converted to
    // an unsigned row count.
    if (width < 1 || width > DIB_MAX_SIDE || height < 1 || height > DIB_MAX_SIDE) return "bitmap size out of range";
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return "bitmap depth not supported";
    if (compression != 0 && !(compression == 3 && (bpp == 16 || bpp == 32))) return "bitmap compression not supported";
    uint32_t colours = dib_colour_count(data);
    if (colours > 256 || (bpp < 16 && colours > (1u << bpp))) return "bitmap colour count out of range";
    if (stacked && height % 2 != 0) return "icon image height is odd";
    uint32_t rows = stacked ? (uint32_t)height / 2 : (uint32_t)height;
    // Rows are padded to whole 4-byte words: 10 pixels of 24 bits are 240 bits, which take 8 words
    // or 32 bytes.
    uint64_t row_bytes = ((uint64_t)width * bpp + 31) / 32 * 4;
    uint64_t need = dib_table_offset(data) + 4ull * colours + row_bytes * rows;
    if (stacked) need += ((uint64_t)width + 31) / 32 * 4 * rows;  // the 1-bit mask
    if (need > length) return "bitmap pixels run past the record";
    return "";
}

// An unknown type is an error, and through krf_check_image it refuses the whole file.
std::string krf_check_record(uint32_t type, const uint8_t *data, uint32_t length, uint32_t text_count) {
    switch (type) {
    case RES_MENU: return check_menu(data, length);
    case RES_DIALOG: return check_dialog(data, length);
    case RES_BITMAP: return krf_check_dib(data, length, false);
    case RES_ICON: return check_image_directory(data, length, 1);
    case RES_CURSOR: return check_image_directory(data, length, 2);
    case RES_SIGNATURES: return check_signatures(data, length, text_count);
    default: return "unknown record type";
    }
}

bool krf_header_ok(const uint8_t *data, size_t size) {
    // The size test comes first so that the comparisons after it stay within the buffer.
    return size >= sizeof(ResFileHeader) && memcmp(data, RES_VERSION, 4) == 0 && krf_word(data + 4) == RES_GUARD &&
           krf_word(data + 8) == RES_KIND;
}

std::string krf_check_image(const uint8_t *data, size_t size, Krf_layout *layout) {
    if (size < sizeof(ResFileHeader)) return "file shorter than its header";
    // Tested before the version, so that a foreign file is not reported as one made for another
    // version.
    if (krf_word(data + 4) != RES_GUARD) return "not a language resource file";
    if (memcmp(data, RES_VERSION, 4) != 0) return "made for another version of the program";
    if (krf_word(data + 8) != RES_KIND) return "not a language resource file";
    if (size > 0x7FFFFFFF) return "file too large";
    Krf_layout l;
    memcpy(&l.header, data, sizeof l.header);
    if (!memchr(l.header.language, 0, sizeof l.header.language)) return "language name not terminated";
    const uint64_t n = l.header.text_count, m = l.header.record_count, s = l.header.string_size;
    // Summed in 64 bits because the counts are still unproven and could wrap a 32-bit sum. Once
    // the block is known to fit in the file, the casts below lose nothing.
    const uint64_t block = sizeof(ResFileHeader) + 4 * (n + m) + RES_CASE_TABLES_SIZE + s;
    if (n == 0 || block > size) return "counts run past the end of the file";
    l.block_size = (uint32_t)block;
    l.text_table = sizeof(ResFileHeader);
    l.record_table = l.text_table + 4 * (uint32_t)n;
    l.case_tables = l.record_table + 4 * (uint32_t)m;
    l.string_area = l.case_tables + RES_CASE_TABLES_SIZE;

    // Text 0 is skipped, its offset left unchecked. The others count from the start of the file
    // and must begin and end within the string area.
    for (uint32_t i = 1; i < n; i++) {
        uint32_t off = krf_word(data + l.text_table + 4 * i);
        if (off < l.string_area || off >= l.block_size) return "text offset out of range";
        if (!memchr(data + off, 0, l.block_size - off)) return "text runs past the string area";
    }
    for (uint32_t i = 0; i < m; i++) {
        uint32_t off = krf_word(data + l.record_table + 4 * i);
        // A zero offset marks a number without a record; vr_read_resource returns null for it.
        if (off == 0) continue;
        // Records lie behind the block. The test against size comes before size - off, which would
        // otherwise wrap, and it also makes the subtraction in the length test below valid.
        if (off < l.block_size || off > size || size - off < sizeof(ResRecordHead)) return "record offset out of range";
        ResRecordHead head;
        memcpy(&head, data + off, sizeof head);
        if (head.guard != RES_GUARD) return "record head damaged";
        if (head.length > size - off - sizeof head) return "record length runs past the end of the file";
        std::string why = krf_check_record(head.type, data + off + sizeof head, head.length, (uint32_t)n);
        if (!why.empty()) return "record " + std::to_string(i) + ": " + why;
    }
    // Written only after everything has passed, so a refused file leaves the caller's layout
    // unchanged.
    if (layout) *layout = l;
    return "";
}
