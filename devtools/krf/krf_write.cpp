// Writing a compiled language resource file from an image. The layout is
// fixed by the image alone (texts and records in number order), so the
// same image always gives the same bytes.
#include <string.h>

#include "devtools/krf/krf_image.h"
#include "runtime/globals.h"
#include "runtime/utf8.h"
#include "shell/resource_format.h"

namespace {

// Lays out a whole resource file in memory and returns its bytes. krf_write settles the text and
// record counts, builds the signature list and stops if there are errors. It then reserves zeroed
// room for header, offset tables and case tables, appends texts and records while noting where
// each begins, and finally fills in the reserved front part. All offsets count from the start of
// the file. put32 overwrites existing bytes, so its target must already be allocated.
void put32(std::vector<uint8_t> &d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) d[at + i] = (uint8_t)(v >> (8 * i));
}

// Offsets noted right after this call are multiples of 4, which keeps each record head aligned.
void pad4(std::vector<uint8_t> &d) {
    while (d.size() % 4) d.push_back(0);
}

std::vector<uint8_t> builtin_case_tables() {
    const Char_tables *t = char_tables_defaults();
    std::vector<uint8_t> out(RES_CASE_TABLES_SIZE);
    // lower, upper and order take two bytes per code and classes one, laid end to end in that
    // order. They are copied in the host's byte order.
    const size_t half = 2 * RES_CASE_TABLE_CODES;
    memcpy(&out[0], t->lower, half);
    memcpy(&out[half], t->upper, half);
    memcpy(&out[2 * half], t->order, half);
    memcpy(&out[3 * half], t->classes, RES_CASE_TABLE_CODES);
    return out;
}

}  // namespace

std::vector<uint8_t> krf_write(const Krf_image &image, std::vector<std::string> *errors) {
    // Counts are one above the highest number, because number 0 has a slot too: a highest text of
    // 40 gives 41. A count set in the image may enlarge the table but not shrink it.
    uint32_t n = image.texts.empty() ? 1 : image.texts.rbegin()->first + 1;
    uint32_t m = image.records.empty() ? 1 : image.records.rbegin()->first + 1;
    if (image.text_count) {
        if (image.text_count < n) errors->push_back("the text count is smaller than the highest text number");
        n = image.text_count;
    }
    if (image.record_count) {
        if (image.record_count < m) errors->push_back("the record count is smaller than the highest record number");
        m = image.record_count;
    }
    std::string signatures;
    for (uint32_t i = 1; i < n; i++) {
        auto it = image.texts.find(i);
        std::string sig;
        if (it != image.texts.end() && !printf_signature(it->second.c_str(), &sig))
            errors->push_back("text " + std::to_string(i) + " has a conversion no text may hold");
        // Each number from 1 to n - 1 adds one zero-terminated string, empty for a missing text,
        // so the position in the list gives the text number.
        signatures += sig;
        signatures += '\0';
    }
    // Must come before the layout: with a count that is too small, the offset tables below would
    // be indexed past their end. Errors already in the list when the call is made stop it as well.
    if (!errors->empty()) return {};

    const uint32_t string_area = (uint32_t)sizeof(ResFileHeader) + 4 * (n + m) + RES_CASE_TABLES_SIZE;
    std::vector<uint8_t> out(string_area, 0);
    out.push_back(0);  // the empty text
    // Every slot starts at the single zero byte just appended, so missing and empty texts share
    // it.
    std::vector<uint32_t> text_offsets(n, string_area);
    for (auto &t : image.texts) {
        if (t.second.empty()) continue;
        text_offsets[t.first] = (uint32_t)out.size();
        out.insert(out.end(), t.second.begin(), t.second.end());
        out.push_back(0);
    }
    pad4(out);
    const uint32_t block_size = (uint32_t)out.size();

    std::vector<uint32_t> record_offsets(m, 0);
    auto add_record = [&](uint32_t number, uint32_t type, const uint8_t *data, size_t length) {
        // The offset is that of the head, not of the data. The head holds the length without
        // padding.
        record_offsets[number] = (uint32_t)out.size();
        ResRecordHead head{type, (uint32_t)length, RES_GUARD};
        const uint8_t *h = (const uint8_t *)&head;
        out.insert(out.end(), h, h + sizeof head);
        out.insert(out.end(), data, data + length);
        pad4(out);
    };
    add_record(RES_SIGNATURE_RECORD, RES_SIGNATURES, (const uint8_t *)signatures.data(), signatures.size());
    for (auto &r : image.records) add_record(r.first, r.second.type, r.second.data.data(), r.second.data.size());

    ResFileHeader h{};
    memcpy(h.version, RES_VERSION, 4);
    h.guard = RES_GUARD;
    h.kind = RES_KIND;
    h.string_size = block_size - string_area;
    h.text_count = n;
    h.record_count = m;
    // h was zeroed and the last byte is left out of the copy, so the name always ends in a zero.
    strncpy(h.language, image.language.c_str(), sizeof h.language - 1);
    memcpy(&out[0], &h, sizeof h);
    // Slot 0 gets offset 0 rather than the empty text. In the record table below, 0 marks a number
    // without a record.
    for (uint32_t i = 0; i < n; i++) put32(out, sizeof h + 4 * i, i == 0 ? 0 : text_offsets[i]);
    for (uint32_t i = 0; i < m; i++) put32(out, sizeof h + 4 * (n + i), record_offsets[i]);
    std::vector<uint8_t> tables = image.case_tables.empty() ? builtin_case_tables() : image.case_tables;
    memcpy(&out[sizeof h + 4 * (n + m)], tables.data(), RES_CASE_TABLES_SIZE);
    return out;
}
