// The spreadsheet file reader (see workbook.h).
//
// Compound document (little-endian): signature D0 CF 11 E0 A1 B1 1A E1;
// byte-order mark 0xFFFE at 28; sector shift at 30, short-sector shift at
// 32; number of sector-table sectors at 44; first directory sector at 48;
// short-stream cutoff at 56; first short-sector-table sector at 60; first
// master-table sector at 68; the first 109 sector-table sectors at 76.
// Sector n lies at 512 + n x sector size. Directory entries are 128 bytes:
// UTF-16LE name at 0, first sector at 116, size at 120; entry 0 (the root)
// holds the short stream.
//
// BIFF records: uint16 id, uint16 length, body. Cell records are compared
// with the bits 0x0600 cleared, so that BIFF2 and later ids meet.
#include "rundata/exchange/workbook.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <array>

#include "rundata/exchange/exchange.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/text_stream.h"

namespace {

const uint8_t SIGNATURE[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// The uint8_t casts keep a byte of 0x80 or more from spreading its sign into the upper bits. There
// is no range check, so the caller must know that at + 1 lies inside b. The bytes 34 12 give
// 0x1234.
uint16_t workbook_u16(const std::string &b, size_t at) { return (uint16_t)((uint8_t)b[at] | ((uint8_t)b[at + 1] << 8)); }
uint32_t u32(const std::string &b, size_t at) { return (uint32_t)workbook_u16(b, at) | ((uint32_t)workbook_u16(b, at + 2) << 16); }

// Thrown while the container or the globals are read and caught in open_workbook, which puts
// reason into the error message and returns null.
struct Damaged {
    const char *reason;
};

// ------------------------------------------------------------ container
struct Compound {
    // Held by reference, so the file's bytes must outlive the Compound. The stream it returns is a
    // copy and does not depend on them.
    const std::string &b;
    uint32_t sector_size = 512, short_size = 64, cutoff = 4096;
    // Sector tables: the index is a sector number and the value the sector that follows it in its
    // chain. Entries stay signed so that the end and free marks, which have the top bit set, come
    // out negative and stop follow().
    std::vector<int32_t> sat, ssat;
    std::string short_stream;

    explicit Compound(const std::string &bytes) : b(bytes) {}

    // The bytes of sector s, or null when it lies outside the file.
    const char *sector(int64_t s) const {
        if (s < 0) return nullptr;
        // Reckoned in 64 bits so that a large sector number cannot wrap round to a place inside
        // the file. Sector 3 of 512 bytes lies at 512 + 3 x 512 = 2048.
        uint64_t at = 512 + (uint64_t)s * sector_size;
        if (at + sector_size > b.size()) return nullptr;
        return b.data() + at;
    }
    // A chain of sectors through a table, at most size bytes (-1: to its
    // end); a sector outside the table or met twice ends it.
    static std::string follow(const std::vector<int32_t> &table, int32_t first, int64_t size, uint32_t unit,
                              const std::function<const char *(int32_t)> &at) {
        std::string out;
        // Marking visited sectors bounds the loop by the size of the table, even when a damaged
        // chain leads back into itself. With the table {1, 2, -2} and first 0, sectors 0, 1 and 2
        // are joined and -2 ends the chain.
        std::vector<uint8_t> seen(table.size(), 0);
        for (int32_t s = first; s >= 0 && (size_t)s < table.size() && !seen[(size_t)s]; s = table[(size_t)s]) {
            seen[(size_t)s] = 1;
            const char *p = at(s);
            if (!p) break;
            out.append(p, unit);
            if (size >= 0 && (int64_t)out.size() >= size) break;
        }
        // Whole units were appended, so the tail is cut: 700 bytes from 512-byte sectors are
        // gathered as 1024 and trimmed. A chain that ends early gives a shorter result and no
        // error.
        if (size >= 0 && (int64_t)out.size() > size) out.resize((size_t)size);
        return out;
    }
    std::string chain(int32_t first, int64_t size) const {
        return follow(sat, first, size, sector_size, [this](int32_t s) { return sector(s); });
    }
    std::string short_chain(int32_t first, int64_t size) const {
        // Needs ssat and short_stream, which workbook_stream fills just before the call. Short
        // sectors count from the start of the root's stream with no header in front: number 3 of
        // 64 bytes lies at 192.
        return follow(ssat, first, size, short_size, [this](int32_t s) -> const char * {
            uint64_t at = (uint64_t)s * short_size;
            return at + short_size <= short_stream.size() ? short_stream.data() + at : nullptr;
        });
    }
    // Appends a sector of sector numbers to the table.
    void load_sat_sector(int32_t s, uint32_t sat_size, const char *overflow) {
        uint32_t per = sector_size / 4;
        // The table may not outgrow the size the header states. workbook_stream has already
        // checked that size against the file, so a sector list that repeats itself cannot make the
        // table swell.
        if (sat.size() + per > sat_size) throw Damaged{overflow};
        const char *p = sector(s);
        if (!p) throw Damaged{"satr2"};
        for (uint32_t i = 0; i < per; i++) {
            int32_t v;
            memcpy(&v, p + 4 * i, 4);
            sat.push_back(v);
        }
    }

    std::string workbook_stream() {
        // The 512 bytes cover the whole header, since the last of the 109 sector-table numbers
        // ends at 76 + 4 x 109 = 512. The header fields below are therefore read without further
        // checks.
        if (b.size() < 512 || workbook_u16(b, 28) != 0xFFFE) throw Damaged{"endian"};
        uint16_t shift = workbook_u16(b, 30), short_shift = workbook_u16(b, 32);
        // These limits keep the shifts defined and a sector no smaller than a 128-byte directory
        // entry. A shift of 9 gives 512-byte sectors with 128 table entries, and a short shift of
        // 6 gives 64-byte short sectors.
        if (shift < 7 || shift > 20 || short_shift > shift) throw Damaged{"msat"};
        sector_size = 1u << shift;
        short_size = 1u << short_shift;
        uint32_t per = sector_size / 4;
        uint64_t n_sat = u32(b, 44);
        // Each sector-table sector must be in the file.
        if (n_sat * sector_size > b.size()) throw Damaged{"msat"};
        uint32_t sat_size = (uint32_t)(n_sat * per);
        sat.reserve(sat_size);
        int used = 0;
        for (; used < 109; used++) {
            int32_t s = (int32_t)u32(b, 76 + 4 * (size_t)used);
            // A negative number marks an unused place and ends the list. When that happens before
            // the 109th, used stays below 109 and no master-table sector is expected.
            if (s < 0) break;
            load_sat_sector(s, sat_size, "msat");
        }
        int32_t master = (int32_t)u32(b, 68);
        if (used == 109 && master >= 0) {
            // No chain can have more master sectors than the file has sectors, so the guard ends
            // one that runs in a circle.
            uint64_t guard = b.size() / sector_size + 1;
            while (master >= 0 && guard-- > 0) {
                const char *m = sector(master);
                if (!m) throw Damaged{"msatr2"};
                std::string copy(m, sector_size);
                bool done = false;
                // The last number of a master sector is the link to the next one, not a
                // sector-table sector. With 512-byte sectors, entries 0 to 126 are used here and
                // entry 127 is the link read after the loop.
                for (uint32_t i = 0; i + 1 < per && !done; i++) {
                    int32_t s = (int32_t)u32(copy, 4 * (size_t)i);
                    if (s < 0) done = true;
                    else load_sat_sector(s, sat_size, "msat2");
                }
                master = done ? -1 : (int32_t)u32(copy, 4 * (size_t)(per - 1));
            }
        } else if (used < 109 && master >= 0) {
            throw Damaged{"msat109"};
        }
        cutoff = u32(b, 56);
        // The sector table must be complete by now, because the directory and the streams are all
        // followed through it. The header fields read here give no directory length, so its chain
        // is taken to the end.
        std::string dir = chain((int32_t)u32(b, 48), -1);
        if (dir.size() < 128) throw Damaged{"dir"};
        // The closing zero character is part of the comparison, so a longer name that merely
        // begins with these letters does not match. The first entry that matches either name is
        // the one taken.
        static const char WORKBOOK[18] = {'W', 0, 'o', 0, 'r', 0, 'k', 0, 'b', 0, 'o', 0, 'o', 0, 'k', 0, 0, 0};
        static const char BOOK[10] = {'B', 0, 'o', 0, 'o', 0, 'k', 0, 0, 0};
        for (size_t e = 0; e + 128 <= dir.size(); e += 128) {
            const char *entry = dir.data() + e;
            if (memcmp(entry, WORKBOOK, 18) != 0 && memcmp(entry, BOOK, 10) != 0) continue;
            int32_t first = (int32_t)u32(dir, e + 116);
            uint32_t size = u32(dir, e + 120);
            // The cutoff itself counts as large: with 4096, a stream of 4096 bytes is read from
            // ordinary sectors and one of 4095 from short ones.
            if (size >= cutoff) return chain(first, size);
            // A small stream lives in short sectors of the root's stream.
            ssat.clear();
            std::string table = chain((int32_t)u32(b, 60), -1);
            for (size_t i = 0; i + 4 <= table.size(); i += 4) ssat.push_back((int32_t)u32(table, i));
            short_stream = chain((int32_t)u32(dir, 116), u32(dir, 120));
            return short_chain(first, size);
        }
        // With no matching entry the stream is empty, read_globals finds no sheets and
        // open_workbook reports that.
        return std::string();
    }
};

// ------------------------------------------------------------ records
// A record at a stream position; the body lies inside the stream.
struct Record {
    uint16_t id = 0;
    size_t body = 0, length = 0;
};
bool record_at(const std::string &s, size_t pos, Record *r) {
    // False at the end of the stream and also when a body would run past it, so loops over records
    // stop quietly at a truncated one. The contents of *r count only when the result is true.
    if (pos + 4 > s.size()) return false;
    r->id = workbook_u16(s, pos);
    r->length = workbook_u16(s, pos + 2);
    r->body = pos + 4;
    return r->body + r->length <= s.size();
}

// Reading inside a record and on into its CONTINUE records.
struct Cursor {
    const std::string &s;
    Record rec;
    size_t at;  // position inside the stream
    size_t end() const { return rec.body + rec.length; }
    size_t left() const { return end() - at; }
    // Moves on only if the very next record is a CONTINUE; otherwise the cursor stays where it
    // was. Both rec and at must change together, since left() is reckoned from the two.
    bool next_continue() {
        Record r;
        if (!record_at(s, end(), &r) || r.id != 0x003C) return false;
        rec = r;
        at = r.body;
        return true;
    }
    // Appends to *out without clearing it, and a null out skips the bytes. It crosses into
    // CONTINUE records without looking for an options byte, so character data that may cross is
    // handled in read_string instead. On failure the bytes already taken stay in *out.
    bool take(size_t n, std::string *out) {
        while (n > 0) {
            if (left() == 0 && !next_continue()) return false;
            size_t k = std::min(n, left());
            if (out) out->append(s.data() + at, k);
            at += k;
            n -= k;
        }
        return true;
    }
    bool byte(uint8_t *v) {
        std::string t;
        if (!take(1, &t)) return false;
        *v = (uint8_t)t[0];
        return true;
    }
};

// Handles characters up to 0xFFFF, for which three bytes are enough; read_string writes larger
// ones itself. For example, 0xE9 becomes C3 A9.
void put_utf8(std::string *out, uint32_t c) {
    if (c < 0x80) {
        *out += (char)c;
    } else if (c < 0x800) {
        *out += (char)(0xC0 | (c >> 6));
        *out += (char)(0x80 | (c & 0x3F));
    } else {
        *out += (char)(0xE0 | (c >> 12));
        *out += (char)(0x80 | ((c >> 6) & 0x3F));
        *out += (char)(0x80 | (c & 0x3F));
    }
}

std::string from_code_page(const std::string &raw, int code_page) {
    if (code_page == 65001 || code_page == 0) return raw;
    bool plain = std::all_of(raw.begin(), raw.end(), [](char c) { return (unsigned char)c < 0x80; });
    if (plain) return raw;
    if (code_page == 1200 || code_page == 1252 || code_page == 367) {
        // Latin-1 covers what most old workbooks hold.
        std::string out;
        // Each byte value is used directly as the character number, so byte 0xE9 becomes U+00E9.
        for (unsigned char c : raw) put_utf8(&out, c);
        return out;
    }
    char *u = codepage_to_utf8(code_page, raw.data(), (int)raw.size());
    // When no conversion is to be had, the raw bytes are kept rather than losing the text.
    return u ? std::string(u) : raw;
}

// A string at the cursor: a 1- or 2-byte count, then (BIFF8) an options
// byte and UTF-16 characters that may run on into CONTINUE records.
bool read_string(Cursor &c, int wide_count, uint32_t biff_version, int code_page, std::string *out) {
    out->clear();
    if (c.left() == 0 && !c.next_continue()) return false;
    std::string t;
    if (!c.take(wide_count ? 2 : 1, &t)) return false;
    // The count is in characters, not bytes; in BIFF8 the options byte decides how many bytes each
    // one takes.
    uint32_t count = wide_count ? workbook_u16(t, 0) : (uint8_t)t[0];
    if (biff_version < 6) {
        std::string raw;
        // Before BIFF8 a string does not run on into another record, so a count that is too large
        // is cut to what is left: 10 characters announced with 4 bytes remaining give 4.
        if (!c.take(std::min<size_t>(count, c.left()), &raw)) return false;
        *out = from_code_page(raw, code_page);
        return true;
    }
    uint8_t options;
    if (!c.byte(&options)) return false;
    uint32_t runs = 0, phonetic = 0;
    // The sizes of the formatting runs and of the phonetic data stand before the characters, in
    // this order, while the data itself comes after them. Both are remembered here and skipped at
    // the end.
    if (options & 0x08) {
        std::string r;
        if (!c.take(2, &r)) return false;
        runs = workbook_u16(r, 0);
    }
    if (options & 0x04) {
        std::string p;
        if (!c.take(4, &p)) return false;
        phonetic = u32(p, 0);
    }
    bool sixteen = options & 1;
    uint32_t high = 0;
    while (count > 0) {
        if (c.left() == 0) {
            // Characters carried on into a CONTINUE record begin with a fresh options byte, so one
            // string may change between 8-bit and 16-bit characters midway. Just the width is
            // taken from it; the run and phonetic sizes were settled at the start.
            if (!c.next_continue() || !c.byte(&options)) return false;
            sixteen = options & 1;
        }
        size_t width = sixteen ? 2 : 1;
        size_t k = std::min<size_t>(count, c.left() / width);
        // Zero here means a single byte is left where a 16-bit character is due. A character split
        // between records is refused, which also keeps the loop from standing still.
        if (k == 0) return false;
        std::string chars;
        c.take(k * width, &chars);
        for (size_t i = 0; i < k; i++) {
            uint32_t u = sixteen ? workbook_u16(chars, 2 * i) : (uint8_t)chars[i];
            if (u >= 0xD800 && u < 0xDC00) {
                // Held outside the loop over records, because the second half of a surrogate pair
                // may come in the next CONTINUE record. D83D followed by DE00 gives 0x10000 +
                // (0x3D << 10) + 0x200 = 0x1F600.
                high = u;
                continue;
            }
            if (u >= 0xDC00 && u < 0xE000 && high) {
                uint32_t cp = 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00);
                *out += (char)(0xF0 | (cp >> 18));
                *out += (char)(0x80 | ((cp >> 12) & 0x3F));
                *out += (char)(0x80 | ((cp >> 6) & 0x3F));
                *out += (char)(0x80 | (cp & 0x3F));
                high = 0;
                continue;
            }
            high = 0;
            put_utf8(out, u);
        }
        count -= (uint32_t)k;
    }
    // Skips 4 bytes for each run and then the phonetic data: 2 runs and 10 phonetic bytes make 18.
    // Without this, read_sst would start the next string in the middle of this one's trailing
    // data.
    return c.take((size_t)runs * 4 + phonetic, nullptr);
}

bool read_sst(Workbook &wb, const Record &r, int code_page) {
    Cursor c{wb.stream, r, r.body};
    std::string head;
    if (!c.take(8, &head)) return false;
    // The second number of the head is how many strings are stored. Cells refer to them by
    // position, so the order in wb.sst must be kept, duplicates and empty strings included.
    uint32_t unique = u32(head, 4);
    // Every string takes three bytes at least.
    if ((uint64_t)unique * 3 > wb.stream.size()) return false;
    wb.sst.clear();
    wb.sst.reserve(unique);
    std::string s;
    for (uint32_t i = 0; i < unique; i++) {
        if (!read_string(c, 1, wb.biff_version, code_page, &s)) return false;
        wb.sst.push_back(s);
    }
    // Set only after the last string was read. After a failure it stays false, and
    // read_sheet_cells then ignores whatever part of the table was stored.
    wb.sst_read = true;
    return true;
}

// ------------------------------------------------------------ defined names
// What the globals say about sheets, for the defined names: every sheet in
// the order of its BOUNDSHEET record (worksheets or not), the sheets that
// BIFF8 references go through (EXTERNSHEET entries of the workbook's own
// SUPBOOK), and the NAME records to read once all are known.
struct Name_sources {
    std::vector<std::string> all_sheets;      // "" for sheets that are no worksheets
    std::vector<int> supbook_internal;        // per SUPBOOK: 1 for the workbook itself
    std::vector<std::array<uint16_t, 3>> xti; // per EXTERNSHEET entry: SUPBOOK, first and last sheet
    std::vector<Record> names;
};

// The sheet a reference names: a BIFF8 EXTERNSHEET index or a BIFF5 pair
// of sheet numbers; "" when it is not one worksheet of this workbook.
std::string referenced_sheet(const Name_sources &src, bool biff8, int ixals, uint16_t first, uint16_t last) {
    if (biff8) {
        // The index leads to an EXTERNSHEET entry, and that to a SUPBOOK which must be the
        // workbook itself. With entry {0, 2, 2} and SUPBOOK 0 internal, the result is
        // all_sheets[2].
        if (ixals < 0 || (size_t)ixals >= src.xti.size()) return std::string();
        const auto &x = src.xti[(size_t)ixals];
        if (x[0] >= src.supbook_internal.size() || !src.supbook_internal[x[0]]) return std::string();
        first = x[1];
        last = x[2];
    } else if (ixals >= 0) {
        return std::string();  // a reference into another workbook
    }
    // A span of several sheets is refused, and so is a number beyond the list. A sheet that is no
    // worksheet has "" in the list and so gives the same answer as a failure.
    if (first != last || first >= src.all_sheets.size()) return std::string();
    return src.all_sheets[first];
}

// A NAME record whose formula is one cell or one rectangle; false for
// built-in names and names of anything else.
bool read_name(const Workbook &wb, const Name_sources &src, const Record &r, Workbook_name *out) {
    const std::string &s = wb.stream;
    // The fixed part takes 14 bytes and the name follows it, so the fields read below lie inside
    // the record.
    if (r.length < 14) return false;
    uint16_t options = workbook_u16(s, r.body);
    uint32_t chars = (uint8_t)s[r.body + 3], cce = workbook_u16(s, r.body + 4), itab = workbook_u16(s, r.body + 8);
    if (options & 0x0020) return false;  // built-in: print area and the like
    bool biff8 = wb.biff_version >= 6;
    size_t at = r.body + 14;
    std::string name;
    if (biff8) {
        if (at + 1 > r.body + r.length) return false;
        bool wide = s[at++] & 1;
        if (at + chars * (wide ? 2 : 1) > r.body + r.length) return false;
        for (uint32_t i = 0; i < chars; i++) put_utf8(&name, wide ? workbook_u16(s, at + 2 * i) : (uint8_t)s[at + i]);
        at += chars * (wide ? 2 : 1);
    } else {
        if (at + chars > r.body + r.length) return false;
        name = from_code_page(s.substr(at, chars), wb.code_page);
        at += chars;
    }
    if (at + cce > r.body + r.length || cce < 1) return false;
    const std::string f = s.substr(at, cce);
    // The mask brings the variants of a token together: 0x3A, 0x5A and 0x7A all become 0x1A.
    const uint8_t ptg = (uint8_t)f[0] & 0x1F;  // the token without its class bits
    const bool three_d = ptg == 0x1A || ptg == 0x1B, area = ptg == 0x05 || ptg == 0x1B;
    if (!(ptg == 0x04 || ptg == 0x05 || three_d)) return false;
    // Token sizes: BIFF8 rows and columns 16 bits; BIFF5 rows 16 bits (with
    // flags in the top two) and columns 8 bits, 3-D references 14 bytes more.
    size_t head = three_d ? (biff8 ? 2 : 14) : 0;
    size_t cells = biff8 ? (area ? 8 : 4) : (area ? 6 : 3);
    // The length must fit exactly, so a formula that goes on after its first reference is refused.
    // A BIFF8 3-D area takes 1 + 2 + 8 = 11 bytes, a BIFF5 3-D cell 1 + 14 + 3 = 18.
    if (f.size() != 1 + head + cells) return false;
    std::string sheet;
    if (three_d) {
        int16_t ixals = (int16_t)workbook_u16(f, 1);
        sheet = biff8 ? referenced_sheet(src, true, ixals, 0, 0)
                      : referenced_sheet(src, false, ixals, workbook_u16(f, 11), workbook_u16(f, 13));
        if (sheet.empty()) return false;
    }
    size_t c = 1 + head;
    uint32_t r0, r1, c0, c1;
    // An area stores both rows before both columns. The top two bits flag relative references and
    // must go: BIFF8 keeps them in the column words, BIFF5 in the row words, so 0xC002 means 2.
    if (biff8) {
        r0 = workbook_u16(f, c);
        r1 = area ? workbook_u16(f, c + 2) : r0;
        c0 = workbook_u16(f, c + (area ? 4 : 2)) & 0x3FFF;
        c1 = area ? workbook_u16(f, c + 6) & 0x3FFF : c0;
    } else {
        r0 = workbook_u16(f, c) & 0x3FFF;
        r1 = area ? workbook_u16(f, c + 2) & 0x3FFF : r0;
        c0 = (uint8_t)f[c + (area ? 4 : 2)];
        c1 = area ? (uint8_t)f[c + 5] : c0;
    }
    out->name = name;
    // Sheet numbers count from 1 here, so 2 means all_sheets[1]. Zero leaves the scope empty,
    // which workbook_name takes as valid for the whole workbook.
    out->scope = itab >= 1 && itab <= src.all_sheets.size() ? src.all_sheets[itab - 1] : std::string();
    out->sheet = sheet;
    out->r0 = std::min(r0, r1);
    out->r1 = std::max(r0, r1);
    out->c0 = std::min(c0, c1);
    out->c1 = std::max(c0, c1);
    return true;
}

void read_globals(Workbook &wb) {
    size_t pos = 0;
    Record r;
    bool in_globals = false;
    int code_page = 0;
    Name_sources src;
    while (record_at(wb.stream, pos, &r)) {
        uint16_t id = r.id;
        if ((id & 0xFF) == 0x09 && r.length >= 4) {
            uint16_t version = workbook_u16(wb.stream, r.body), type = workbook_u16(wb.stream, r.body + 2);
            if (wb.biff_version == 0) {
                wb.biff_version = id >> 8;
                // Up to BIFF4 the version is the high byte of the record id; later ids are alike
                // and the body tells. Id 0x0409 gives 4, while 0x0809 with version 0x0600 gives 8
                // at first and then 6.
                if (wb.biff_version > 4) wb.biff_version = version >> 8;
            }
            // The globals come first in the stream, so the start of any other kind of section ends
            // the search.
            if (type != 5) break;
            in_globals = true;
        } else if (id == 0x000A) {
            if (in_globals) break;
        } else if (id == 0x0042 && r.length >= 2) {
            code_page = workbook_u16(wb.stream, r.body);
        } else if (id == 0x0085 && in_globals && r.length >= 6) {
            // The body holds the sheet's stream position in 4 bytes, then 2 option bytes of which
            // the second is the sheet type, then the name with a 1-byte count.
            Cursor c{wb.stream, r, r.body + 6};
            std::string name;
            if (!read_string(c, 0, wb.biff_version, code_page, &name)) throw Damaged{"ws names"};
            bool worksheet = (uint8_t)wb.stream[r.body + 5] == 0;
            if (worksheet) wb.sheets.push_back({name, u32(wb.stream, r.body)});
            // Sheets of other kinds are entered too, as "", because references and scopes count
            // through all of them; leaving one out would shift the sheets after it.
            src.all_sheets.push_back(worksheet ? name : std::string());
        } else if (id == 0x00FC && !wb.sst_read) {
            if (!read_sst(wb, r, code_page)) throw Damaged{"stringst"};
        } else if (id == 0x01AE && in_globals) {
            src.supbook_internal.push_back(r.length == 4 && workbook_u16(wb.stream, r.body + 2) == 0x0401);
        } else if (id == 0x0017 && in_globals && wb.biff_version >= 6 && r.length >= 2) {
            uint32_t n = workbook_u16(wb.stream, r.body);
            // The entry count is also limited by the record's length: 14 bytes hold 2 + 6 x 2, so
            // no more than two entries are read.
            for (uint32_t i = 0; i < n && 2 + 6 * (size_t)(i + 1) <= r.length; i++) {
                size_t e = r.body + 2 + 6 * (size_t)i;
                src.xti.push_back({workbook_u16(wb.stream, e), workbook_u16(wb.stream, e + 2), workbook_u16(wb.stream, e + 4)});
            }
        } else if (id == 0x0018 && in_globals) {
            src.names.push_back(r);
        }
        pos = r.body + r.length;
    }
    // Must be stored before the loop below, since read_name converts BIFF5 names with it.
    wb.code_page = code_page;
    Workbook_name n;
    for (const Record &name : src.names)
        if (read_name(wb, src, name, &n)) wb.names.push_back(n);
}

std::string num_text(double v) {
    char buf[40];
    // Six significant digits, so 1234567 becomes 1.23457e+06.
    snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

double rk2num(uint32_t rk, std::string *text) {
    double v;
    if (rk & 2) {
        // Bit 1 marks a 30-bit signed integer; otherwise the upper 30 bits are those of a double
        // whose remaining bits are zero. Bit 0 means hundredths. 495 is 123 x 4 + 3 and gives
        // 1.23; 0x3FF00000 gives 1.
        v = (double)((int32_t)rk >> 2);
    } else {
        uint64_t bits = (uint64_t)(rk & 0xFFFFFFFCu) << 32;
        memcpy(&v, &bits, 8);
    }
    if (rk & 1) v /= 100;
    if (text) *text = num_text(v);
    return v;
}

std::unique_ptr<Workbook> open_workbook(const std::string &bytes, const char *file_name) {
    auto wb = std::make_unique<Workbook>();
    wb->file_name = file_name;
    if (bytes.size() >= 8 && memcmp(bytes.data(), SIGNATURE, 8) == 0) {
        try {
            Compound cd(bytes);
            wb->stream = cd.workbook_stream();
            read_globals(*wb);
        } catch (const Damaged &d) {
            v_error(8, fsid2str(162), file_name, d.reason);
            return nullptr;
        }
        if (wb->sheets.empty()) {
            v_error(8, fsid2str(162), file_name, fsid2str(163));
            return nullptr;
        }
        // The number of attribute bytes between a cell's column and its value, which
        // read_sheet_cells steps over.
        wb->cell_attr = 2;
        return wb;
    }
    if (bytes.size() >= 4 && (uint8_t)bytes[0] == 0x09 &&
        ((uint8_t)bytes[1] == 0 || (uint8_t)bytes[1] == 2 || (uint8_t)bytes[1] == 4)) {
        // A bare BIFF2 to BIFF4 stream has no container and gets no sheet list. BIFF2 is kept as
        // version 0, which elsewhere selects 1-byte string counts, and its cells have 3 attribute
        // bytes.
        wb->plain = true;
        wb->biff_version = (uint8_t)bytes[1];
        wb->cell_attr = bytes[1] == 0 ? 3 : 2;
        wb->stream = bytes;
        return wb;
    }
    v_error(8, fsid2str(167), file_name);
    return nullptr;
}

const Workbook_sheet *choose_sheet(const Workbook &wb, const char *selector) {
    if (selector && *selector) {
        for (const Workbook_sheet &s : wb.sheets)
            if (strcasecmp(s.name.c_str(), selector) == 0) return &s;
        char *end;
        long n = strtol(selector, &end, 10);
        // Names were tried first, so a sheet called "2" wins over the second sheet. A number must
        // fill the whole selector and counts from 1: "2" gives sheets[1], "2a" is refused.
        if (end != selector && *end == 0 && n >= 1 && (size_t)n <= wb.sheets.size()) return &wb.sheets[(size_t)n - 1];
        v_error(5, fsid2str(164), selector, wb.file_name.c_str());
        return nullptr;
    }
    // Null without a message when there is no sheet list, as in a plain file; read_sheet_cells
    // given null starts at the beginning of the stream.
    if (wb.sheets.size() < 2) return wb.sheets.empty() ? nullptr : &wb.sheets[0];
    // Several sheets and none named: the user picks one.
    if (!exchange_ui_hooks.choose_from_list) {
        v_error(4, fsid2str(MSG_FIRST_SHEET_TAKEN), wb.file_name.c_str(), (int)wb.sheets.size(), wb.sheets[0].name.c_str());
        return &wb.sheets[0];
    }
    std::vector<std::string> names;
    for (const Workbook_sheet &s : wb.sheets) names.push_back(s.name);
    char prompt[600];
    snprintf(prompt, sizeof prompt, fsid2str(MSG_CHOOSE_SHEET), wb.file_name.c_str());
    int k = exchange_ui_hooks.choose_from_list(prompt, names);
    // An answer outside the list, such as -1, gives null without a message. The pointer returned
    // goes into wb.sheets and holds as long as that vector is unchanged.
    return k >= 0 && (size_t)k < wb.sheets.size() ? &wb.sheets[(size_t)k] : nullptr;
}

const Workbook_name *workbook_name(const Workbook &wb, const char *name, const char *sheet) {
    const Workbook_name *global = nullptr, *local = nullptr;
    for (const Workbook_name &n : wb.names) {
        if (strcasecmp(n.name.c_str(), name ? name : "") != 0) continue;
        // A name belonging to the given sheet wins at once. Failing that, the first workbook-wide
        // one is returned, and last the first that belongs to some other sheet.
        if (!n.scope.empty() && sheet && strcasecmp(n.scope.c_str(), sheet) == 0) return &n;
        if (n.scope.empty() && !global) global = &n;
        if (!n.scope.empty() && !local) local = &n;
    }
    return global ? global : local;
}

int read_sheet_cells(Workbook &wb, const Workbook_sheet *sheet, const std::function<void(const Workbook_cell &)> &cell) {
    const std::string &s = wb.stream;
    size_t pos = sheet ? sheet->bof_pos : 0;
    // 8-bit texts of a sheet follow the globals' code page unless the sheet
    // names its own.
    int code_page = wb.code_page ? wb.code_page : 65001;
    bool first = true;
    Record r;
    Workbook_cell c;
    while (record_at(s, pos, &r)) {
        size_t next = r.body + r.length;
        // Clears the bits 0x0600, so that NUMBER is 0x03 whether stored as 0x0003 or 0x0203.
        uint16_t id = r.id & 0x09FF;
        if ((r.id & 0xFF) == 0x09) {
            // The first record is normally this sheet's own BOF and is let through; a later one
            // belongs to another sheet.
            if (!first) break;  // the next sheet begins
        } else if (r.id == 0x000A) {
            break;
        } else if (r.id == 0x0042 && r.length >= 2) {
            code_page = workbook_u16(s, r.body);
            if (code_page == 1200) code_page = 65001;  // BIFF8 strings are UTF-16
        } else if (r.id == 0x00FC && !wb.sst_read) {
            read_sst(wb, r, code_page);
        }
        first = false;
        size_t a = wb.cell_attr;
        bool cell_record = id == 0x02 || id == 0x03 || id == 0x04 || id == 0x05 || id == 0x06 || id == 0x7E ||
                           id == 0xBD || id == 0xFD;
        if (cell_record && r.length >= 4) {
            // The cell starts as NA with no texts, so a record whose value cannot be used still
            // reports its position. The callback gets a reference to this reused object and must
            // copy what it wants to keep.
            c = Workbook_cell{workbook_u16(s, r.body), workbook_u16(s, r.body + 2), NA, std::string(), std::string(), false, false};
            const size_t v = r.body + 4 + a;
            const size_t end = r.body + r.length;
            bool ok = true;
            switch (id) {
            case 0x02:  // INTEGER
                // When the body is too short for its value, ok becomes false and the cell is not
                // reported.
                if ((ok = v + 2 <= end)) {
                    uint16_t n = workbook_u16(s, v);
                    c.value = n;
                    c.table_text = c.sheet_text = std::to_string(n);
                    c.has_sheet_text = true;
                }
                break;
            case 0x03:  // NUMBER
            case 0x06:  // FORMULA
                if ((ok = v + 8 <= end)) {
                    double d;
                    memcpy(&d, s.data() + v, 8);
                    // All ones in the top two bytes mark a formula result that is not a number;
                    // the first byte then tells its kind. Such cells keep the value NA and
                    // has_sheet_text false.
                    if (id == 0x06 && workbook_u16(s, v + 6) == 0xFFFF) {
                        uint8_t kind = (uint8_t)s[v];
                        if (kind == 1) {
                            c.table_text = std::to_string((uint8_t)s[v + 2]);
                        } else if (kind == 0) {
                            // The STRING record that follows, after at most one SHRFMLA.
                            Record sr;
                            // Looks ahead with its own position, leaving next alone. The main loop
                            // then passes the STRING record again and ignores it, as its id is no
                            // cell.
                            size_t p = next;
                            if (record_at(s, p, &sr) && sr.id == 0x04BC) p = sr.body + sr.length;
                            if (record_at(s, p, &sr) && (sr.id & 0x09FF) == 0x07) {
                                Cursor cur{s, sr, sr.body};
                                std::string text;
                                if (read_string(cur, wb.biff_version == 0 ? 0 : 1, wb.biff_version, code_page, &text))
                                    c.table_text = text.substr(0, 511);
                            }
                        }
                    } else if (isfinite(d)) {
                        c.value = (float)d;
                        // The texts are made from the double, not from the value already narrowed
                        // to float.
                        c.table_text = c.sheet_text = num_text(d);
                        c.has_sheet_text = true;
                    }
                }
                break;
            case 0x04:  // LABEL
                if ((ok = v + (wb.biff_version == 0 ? 1 : 2) <= end)) {
                    Cursor cur{s, r, v};
                    std::string text;
                    if (read_string(cur, wb.biff_version == 0 ? 0 : 1, wb.biff_version, code_page, &text)) {
                        c.table_text = c.sheet_text = text;
                        c.has_sheet_text = true;
                    }
                }
                break;
            case 0x05:  // BOOLERR
                if ((ok = v + 1 <= end)) {
                    uint8_t b = (uint8_t)s[v];
                    c.value = b;
                    c.table_text = c.sheet_text = std::to_string(b);
                    c.has_sheet_text = true;
                }
                break;
            case 0x7E:  // RK
                if ((ok = v + 4 <= end)) {
                    c.value = (float)rk2num(u32(s, v), &c.table_text);
                    c.sheet_text = c.table_text;
                    c.has_sheet_text = true;
                }
                break;
            case 0xFD:  // LABELSST
                if ((ok = v + 4 <= end)) {
                    uint32_t k = u32(s, v);
                    if (wb.sst_read && k < wb.sst.size()) {
                        c.table_text = c.sheet_text = wb.sst[k].substr(0, 510);
                        c.has_sheet_text = true;
                    } else {
                        // Reached when the string table was not read or the index lies beyond it;
                        // has_sheet_text stays false.
                        c.table_text = "error";
                    }
                }
                break;
            case 0xBD: {  // MULRK: pairs of attributes and RK, then the last column
                ok = false;
                uint32_t col = c.col;
                // The 2 extra bytes keep the closing column number from being read as part of
                // another pair. Three cells make a body of 4 + 3 x 6 + 2 = 24 bytes, and the loop
                // stops after the third.
                for (size_t p = r.body + 4; p + 6 + 2 <= end; p += 6) {
                    Workbook_cell m{c.row, col++, NA, std::string(), std::string(), true, true};
                    m.value = (float)rk2num(u32(s, p + 2), &m.table_text);
                    m.sheet_text = m.table_text;
                    cell(m);
                }
                break;
            }
            }
            // MULRK has handed over its cells itself and left ok false, so c is not reported as
            // well.
            if (ok) cell(c);
        }
        pos = next;
    }
    // The code page in force at the end, which is the sheet's own if it named one.
    return code_page;
}
