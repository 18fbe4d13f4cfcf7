// A compiled language resource file back into an image, and an image as
// source text: menus and dialogs as their statements (each text defined
// where it is first used), images as hex.
#include <stdio.h>
#include <string.h>

#include <set>

#include "devtools/krf/krf_image.h"
#include "shell/resource_check.h"

// Converts between a compiled language resource file, an image in memory and source text. krf_read
// checks the file and splits it into texts, records and case tables; krf_dump passes an image to a
// Dumper, which writes the records first and then the texts none of them showed. The set of texts
// already written is shared by the whole dump, so the order of output decides where a text is
// defined. krf_check_references looks through the menus and dialogs of an image for text numbers
// without a definition.
bool krf_read(const std::vector<uint8_t> &file, Krf_image *image, std::string *why) {
    // The check fills the layout, and the offsets read from the file below are used without
    // further tests, so nothing may be read before it has passed. On failure the caller's image is
    // left as it was.
    Krf_layout l;
    *why = krf_check_image(file.data(), file.size(), &l);
    if (!why->empty()) return false;
    *image = Krf_image();
    image->language = l.header.language;
    image->text_count = l.header.text_count;
    image->record_count = l.header.record_count;
    // Starts at 1 because text 0 means no text. The table holds a 4-byte file offset per number,
    // so the entry of text 3 is at text_table + 12. Empty texts are not stored and so look the
    // same as undefined ones.
    for (uint32_t n = 1; n < l.header.text_count; n++) {
        const char *t = (const char *)file.data() + krf_word(&file[l.text_table + 4 * n]);
        if (*t) image->texts[n] = t;
    }
    for (uint32_t n = 0; n < l.header.record_count; n++) {
        uint32_t off = krf_word(&file[l.record_table + 4 * n]);
        // An offset of 0 marks a number without a record.
        if (!off) continue;
        ResRecordHead head;
        memcpy(&head, &file[off], sizeof head);
        // Left out because the writer makes this record itself.
        if (n == RES_SIGNATURE_RECORD && head.type == RES_SIGNATURES) continue;
        const uint8_t *data = &file[off + sizeof head];
        image->records[n] = Krf_record{head.type, std::vector<uint8_t>(data, data + head.length)};
    }
    image->case_tables.assign(&file[l.case_tables], &file[l.case_tables] + RES_CASE_TABLES_SIZE);
    // An empty image is written just to get the built-in case tables. If the file has the same
    // ones the field is cleared, as empty means built-in, and the dump then has no case_tables
    // block.
    Krf_image defaults;
    std::vector<std::string> ignored;
    std::vector<uint8_t> plain = krf_write(defaults, &ignored);
    Krf_layout dl;
    krf_check_image(plain.data(), plain.size(), &dl);
    if (memcmp(&plain[dl.case_tables], image->case_tables.data(), RES_CASE_TABLES_SIZE) == 0)
        image->case_tables.clear();
    return true;
}

namespace {

std::string quoted(const std::string &s) {
    std::string out = "\"";
    // The characters must be unsigned: as negative values the bytes of UTF-8 text would pass the
    // test for c < 0x20 and be escaped.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

std::string hex(uint32_t v) {
    char buf[16];
    snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// Holds the image by reference, so the image has to outlive it.
struct Dumper {
    const Krf_image &image;
    std::set<uint32_t> written;
    std::string out;

    explicit Dumper(const Krf_image &i) : image(i) {}

    // A text number, with its text the first time it is used.
    std::string text_ref(uint32_t n) {
        std::string s = std::to_string(n);
        auto it = image.texts.find(n);
        // insert only runs when the text exists, and its result is true just the first time. Text
        // 120 thus appears first as 120 "Open" and later as 120 alone.
        if (it != image.texts.end() && written.insert(n).second) s += " " + quoted(it->second);
        return s;
    }

    std::string menu_flags(uint32_t flags) {
        static const struct {
            const char *word;
            uint32_t bit;
        } words[] = {{"grayed", MENU_GRAYED}, {"disabled", MENU_DISABLED}, {"checked", MENU_CHECKED},
                     {"leave_out", MENU_LEAVE_OUT}, {"off", MENU_SHOW_OFF}};
        std::string s;
        for (auto &w : words)
            if (flags & w.bit) {
                s += std::string(" ") + w.word;
                // Each named bit is cleared once written, so what is left are bits without a word,
                // and these go out as hex instead of being lost.
                flags &= ~w.bit;
            }
        if (flags) s += " " + hex(flags);
        return s;
    }

    // Entries lie in depth-first order, 12 bytes each, with the children directly after their
    // popup. The index is shared by all levels for that reason: a popup at 1 with two children
    // uses 2 and 3, and its next sibling is 4.
    void menu_level(const uint8_t *entries, uint32_t count, uint32_t *index, int depth) {
        std::string indent(2 * depth, ' ');
        for (uint32_t k = 0; k < count; k++) {
            const uint8_t *e = entries + 12 * (*index)++;
            // The second word is the number of direct children for a popup and the item's own
            // number otherwise.
            uint32_t text = krf_word(e), second = krf_word(e + 4), flags = krf_word(e + 8);
            if (flags & MENU_POPUP) {
                out += indent + "popup " + text_ref(text) + menu_flags(flags & ~MENU_POPUP) + "\n";
                menu_level(entries, second, index, depth + 1);
                // Only entries with both words 0 become separators; with either set the entry is
                // written as an item, so that the values are kept and the separator bit shows in
                // the hex.
                out += indent + "end\n";
            } else if (text == 0 && second == 0 && (flags & MENU_SEPARATOR)) {
                out += indent + "separator" + menu_flags(flags & ~MENU_SEPARATOR) + "\n";
            } else {
                out += indent + "item " + text_ref(text) + " " + std::to_string(second) + menu_flags(flags) + "\n";
            }
        }
    }

    void dialog(uint32_t number, const std::vector<uint8_t> &d) {
        DlgTemplateHeader h;
        memcpy(&h, d.data(), sizeof h);
        out += "dialog " + std::to_string(number) + " caption " + text_ref(h.caption) + " at " + std::to_string(h.x) +
               " " + std::to_string(h.y) + " " + std::to_string(h.width) + " " + std::to_string(h.height);
        if (h.style) out += " style " + hex(h.style);
        out += "\n";
        for (int i = 0; i < h.item_count; i++) {
            DlgTemplateItem it;
            // The items follow the header back to back; memcpy avoids relying on the alignment of
            // the byte vector.
            memcpy(&it, d.data() + sizeof h + sizeof it * i, sizeof it);
            std::string cls = Dct_strings[it.control_class];
            for (auto &c : cls) c = (char)tolower((unsigned char)c);
            // Tested after lowering the case, so the prefix is taken off however it is
            // capitalised.
            if (cls.rfind("kestro_", 0) == 0) cls = cls.substr(7);
            if (it.control_class == 0) cls = "none";
            out += "  control " + std::to_string(it.id) + " " + cls + " " + text_ref(it.text) + " at " +
                   std::to_string(it.x) + " " + std::to_string(it.y) + " " + std::to_string(it.width) + " " +
                   std::to_string(it.height);
            if (it.style) out += " style " + hex(it.style);
            out += "\n";
        }
        out += "end\n\n";
    }

    // Writes 32 bytes a line in groups of four and the closing end, so callers write only the
    // opening line. 40 bytes give a line of 32 and one of 8.
    void hex_block(const std::vector<uint8_t> &d) {
        for (size_t i = 0; i < d.size(); i++) {
            char buf[4];
            snprintf(buf, sizeof buf, "%02x", d[i]);
            if (i % 32 == 0) out += "  ";
            out += buf;
            if (i % 32 == 31 || i + 1 == d.size()) out += "\n";
            else if (i % 4 == 3) out += " ";
        }
        out += "end\n\n";
    }

    std::string run() {
        out += "language " + quoted(image.language) + "\n";
        // The counts are written out because they can be larger than the highest number in use
        // plus one.
        out += "counts " + std::to_string(image.text_count) + " " + std::to_string(image.record_count) + "\n\n";
        for (auto &r : image.records) {
            const Krf_record &rec = r.second;
            if (rec.type == RES_MENU) {
                out += "menu " + std::to_string(r.first) + "\n";
                // Entry 0 is the root, whose second word holds the number of top-level entries, so
                // the walk begins at 1.
                uint32_t index = 1;
                const uint8_t *entries = rec.data.data() + MENU_PREFIX_BYTES;
                menu_level(entries, krf_word(entries + 4), &index, 1);
                out += "end\n\n";
            } else if (rec.type == RES_DIALOG) {
                dialog(r.first, rec.data);
            } else {
                // Any type other than those tested before is written as a cursor, so a new type
                // needs a branch of its own.
                const char *kind = rec.type == RES_BITMAP ? "bitmap" : rec.type == RES_ICON ? "icon" : "cursor";
                out += std::string(kind) + " " + std::to_string(r.first) + "\n";
                hex_block(rec.data);
            }
        }
        // Must follow the records, since written is complete only then.
        for (auto &t : image.texts)
            if (!written.count(t.first)) out += "text " + std::to_string(t.first) + " " + quoted(t.second) + "\n";
        if (!image.case_tables.empty()) {
            out += "\ncase_tables\n";
            hex_block(image.case_tables);
        }
        return out;
    }
};

}  // namespace

std::string krf_dump(const Krf_image &image) { return Dumper(image).run(); }

void krf_check_references(const Krf_image &image, std::vector<std::string> *errors) {
    // Number 0 is no text and passes. The line is the one where the record was defined, 0 for a
    // record read from a compiled file.
    auto need = [&](uint32_t text, uint32_t record, int line) {
        if (text != 0 && !image.texts.count(text))
            errors->push_back("line " + std::to_string(line) + ": record " + std::to_string(record) + " uses text " +
                              std::to_string(text) + ", which has no definition");
    };
    for (auto &r : image.records) {
        const std::vector<uint8_t> &d = r.second.data;
        if (r.second.type == RES_MENU) {
            // The extra 12 skips the root entry, and the first word of each later entry is its
            // text.
            for (size_t at = MENU_PREFIX_BYTES + 12; at + 12 <= d.size(); at += 12) need(krf_word(&d[at]), r.first, r.second.line);
        } else if (r.second.type == RES_DIALOG) {
            // The caption is the 16-bit value at byte 12 of the header, and an item's text the one
            // at byte 16 of its 20 bytes. These offsets have to be kept in step with the template
            // structs.
            need(krf_half(&d[12]), r.first, r.second.line);
            for (size_t at = sizeof(DlgTemplateHeader); at + 20 <= d.size(); at += 20)
                need(krf_half(&d[at + 16]), r.first, r.second.line);
        }
    }
}
