// Checks of a language resource file image before anything in it is used:
// every count, offset and length against the file's size and the block it
// indexes. A file that fails is refused whole, with the reason.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "shell/resource_format.h"

struct Krf_layout {
    ResFileHeader header;
    uint32_t block_size;        // 60 + 4(N + M) + 9912 + S
    uint32_t text_table;        // offset of the text offsets (60)
    uint32_t record_table;      // offset of the record offsets
    uint32_t case_tables;       // offset of the case tables
    uint32_t string_area;       // offset of the string area
};

inline uint32_t krf_word(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline uint16_t krf_half(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

// The header alone: guard, version bytes and kind (N and M not compared).
bool krf_header_ok(const uint8_t *data, size_t size);

// The whole image: header, tables, every text and every record. Empty on
// success, else what is wrong (English, for the log).
std::string krf_check_image(const uint8_t *data, size_t size, Krf_layout *layout);

// One record's data by its type. text_count bounds the signature record.
std::string krf_check_record(uint32_t type, const uint8_t *data, uint32_t length, uint32_t text_count);

// A device-independent bitmap at data: its header, colour table and pixel
// rows fit in length. For icon and cursor images (stacked = true) the
// stored height counts the image and its 1-bit mask together.
std::string krf_check_dib(const uint8_t *data, uint32_t length, bool stacked);

// Colour-table entries of a bitmap header: colours used, or 2^bpp below 16.
uint32_t dib_colour_count(const uint8_t *header);
// Bytes in front of the colour table: 40, plus 12 for bit-field masks.
uint32_t dib_table_offset(const uint8_t *header);
