// The language resource file as the compiler and the dumper see it: texts by
// number and records by number, read from our source form or from a
// compiled file, and written back to either.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

struct Krf_record {
    uint32_t type;
    std::vector<uint8_t> data;
    int line = 0;  // where the source defined it (0: from a file)
};

struct Krf_image {
    std::string language;
    std::map<uint32_t, std::string> texts;
    std::map<uint32_t, Krf_record> records;   // record 0 (the signatures) is made by the writer
    std::vector<uint8_t> case_tables;         // empty: the built-in tables
    uint32_t text_count = 0;                  // N; 0: the highest number + 1
    uint32_t record_count = 0;                // M; 0: the highest number + 1
};

constexpr uint32_t KRF_MAX_TEXT = 65535;      // dialog templates hold text numbers in 16 bits
constexpr uint32_t KRF_MAX_RECORD = 4095;

// Reads source text (one file's contents) into image; every problem is
// appended to errors as "name:line: message". Texts referenced by menus and
// dialogs are checked once all files are read (krf_check_references).
void krf_parse_source(const std::string &name, const std::string &source, Krf_image *image,
                      std::vector<std::string> *errors);
void krf_check_references(const Krf_image &image, std::vector<std::string> *errors);

// The compiled file. Problems (a text with a conversion no text may hold,
// counts too small) go to errors and the result is then empty.
std::vector<uint8_t> krf_write(const Krf_image &image, std::vector<std::string> *errors);

// A compiled file back into an image; false with the reason when damaged.
bool krf_read(const std::vector<uint8_t> &file, Krf_image *image, std::string *why);

// The image as source text that compiles to the same bytes.
std::string krf_dump(const Krf_image &image);

// True when text is valid UTF-8.
bool krf_utf8_valid(const std::string &text);
