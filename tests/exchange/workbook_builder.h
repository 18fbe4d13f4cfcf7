// Test fixtures: BIFF8 workbook streams and the compound document around
// them, written after the published formats, so that damaged variants can
// be made byte by byte.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

inline void le16(std::string &b, uint32_t v) {
    b += (char)(v & 0xFF);
    b += (char)((v >> 8) & 0xFF);
}
inline void le32(std::string &b, uint32_t v) {
    le16(b, v & 0xFFFF);
    le16(b, v >> 16);
}
inline void set32(std::string &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + (size_t)i] = (char)((v >> (8 * i)) & 0xFF);
}
inline std::string record(uint16_t id, const std::string &body) {
    std::string r;
    le16(r, id);
    le16(r, (uint32_t)body.size());
    return r + body;
}
// A BIFF8 string: count, options (8-bit characters), characters.
inline std::string biff8_string(const std::string &text, bool wide_count) {
    std::string s;
    if (wide_count) le16(s, (uint32_t)text.size());
    else s += (char)text.size();
    s += '\0';
    return s + text;
}
inline std::string cell_head(uint32_t row, uint32_t col) {
    std::string b;
    le16(b, row);
    le16(b, col);
    le16(b, 15);  // XF index
    return b;
}
inline std::string number_cell(uint32_t row, uint32_t col, double v) {
    std::string b = cell_head(row, col);
    b.append((const char *)&v, 8);
    return record(0x0203, b);
}
inline std::string rk_cell(uint32_t row, uint32_t col, uint32_t rk) {
    std::string b = cell_head(row, col);
    le32(b, rk);
    return record(0x027E, b);
}
inline std::string sst_cell(uint32_t row, uint32_t col, uint32_t index) {
    std::string b = cell_head(row, col);
    le32(b, index);
    return record(0x00FD, b);
}

// A BIFF8 workbook: globals (with the shared strings) and sheets of cell
// records.
struct Biff8_book {
    std::vector<std::string> strings;
    std::vector<std::pair<std::string, std::string>> sheets;  // name, cell records
    std::string extra_globals;                               // records before the sheets' entries

    std::string stream() const {
        std::string bof;
        le16(bof, 0x0600);
        le16(bof, 5);
        le32(bof, 0);
        std::string g = record(0x0809, bof);
        g += extra_globals;
        if (!strings.empty()) {
            std::string sst;
            le32(sst, (uint32_t)strings.size());
            le32(sst, (uint32_t)strings.size());
            for (auto &s : strings) sst += biff8_string(s, true);
            g += record(0x00FC, sst);
        }
        std::vector<size_t> pos_at;
        for (auto &sh : sheets) {
            std::string b;
            le32(b, 0);
            b += '\0';
            b += '\0';
            b += biff8_string(sh.first, false);
            pos_at.push_back(g.size() + 4);
            g += record(0x0085, b);
        }
        g += record(0x000A, "");
        for (size_t i = 0; i < sheets.size(); i++) {
            set32(g, pos_at[i], (uint32_t)g.size());
            std::string sb;
            le16(sb, 0x0600);
            le16(sb, 0x10);
            le32(sb, 0);
            g += record(0x0809, sb) + sheets[i].second + record(0x000A, "");
        }
        return g;
    }
};

// A small sheet: Time 0 1 2 and Sales 5 6.5 7, names as shared strings.
inline std::string sales_cells() {
    return sst_cell(0, 0, 0) + rk_cell(0, 1, 0x00000002u) + number_cell(0, 2, 1) + rk_cell(0, 3, (2u << 2) | 2u) +
           sst_cell(1, 0, 1) + number_cell(1, 1, 5) + rk_cell(1, 2, 0x401A0000u) + number_cell(1, 3, 7);
}

// Two sheets: Data (the sheet above) and Other (Time 9, Sales 4).
inline Biff8_book sales_book() {
    Biff8_book b;
    b.strings = {"Time", "Sales"};
    b.sheets = {{"Data", sales_cells()}, {"Other", sst_cell(0, 0, 0) + number_cell(0, 1, 9) + sst_cell(1, 0, 1) +
                                                        number_cell(1, 1, 4)}};
    return b;
}

// A compound document of 512-byte sectors: sector 0 the sector table,
// sector 1 the directory (root and Workbook), then the stream, padded to
// 4,096 bytes so that it lives in ordinary sectors.
inline std::string compound_document(std::string stream) {
    if (stream.size() < 4096) stream.resize(4096, '\0');
    uint32_t n = (uint32_t)((stream.size() + 511) / 512);
    std::string h(512, '\0');
    const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    memcpy(&h[0], sig, 8);
    h[24] = 0x3E;
    h[26] = 3;
    h[28] = (char)0xFE;
    h[29] = (char)0xFF;
    h[30] = 9;  // 512-byte sectors
    h[32] = 6;
    set32(h, 44, 1);                 // one sector-table sector
    set32(h, 48, 1);                 // directory at sector 1
    set32(h, 56, 4096);              // short-stream cutoff
    set32(h, 60, 0xFFFFFFFEu);       // no short-sector table
    set32(h, 68, 0xFFFFFFFEu);       // no master table
    set32(h, 76, 0);                 // the sector table is sector 0
    for (int i = 1; i < 109; i++) set32(h, 76 + 4 * (size_t)i, 0xFFFFFFFFu);
    std::string sat(512, '\xFF');
    set32(sat, 0, 0xFFFFFFFDu);
    set32(sat, 4, 0xFFFFFFFEu);
    for (uint32_t i = 0; i < n; i++) set32(sat, 4 * (size_t)(2 + i), i + 1 < n ? 3 + i : 0xFFFFFFFEu);
    std::string dir(512, '\0');
    auto entry = [&](size_t at, const char *name, uint8_t type, uint32_t first, uint32_t size) {
        size_t k = 0;
        for (; name[k]; k++) dir[at + 2 * k] = name[k];
        dir[at + 64] = (char)(2 * (k + 1));
        dir[at + 66] = (char)type;
        set32(dir, at + 68, 0xFFFFFFFFu);
        set32(dir, at + 72, 0xFFFFFFFFu);
        set32(dir, at + 76, type == 5 ? 1 : 0xFFFFFFFFu);
        set32(dir, at + 116, first);
        set32(dir, at + 120, size);
    };
    entry(0, "Root Entry", 5, 0xFFFFFFFEu, 0);
    entry(128, "Workbook", 2, 2, (uint32_t)stream.size());
    stream.resize((size_t)n * 512, '\0');
    return h + sat + dir + stream;
}

// The same with a stream below the 4,096-byte cutoff kept in 64-byte short
// sectors of the root's stream: sector 0 the sector table, 1 the
// directory, 2 the short-sector table, then the root's stream.
inline std::string compound_document_short(const std::string &stream) {
    std::string big = compound_document(std::string(4096, '\0'));
    std::string h = big.substr(0, 512);
    uint32_t m = (uint32_t)((stream.size() + 63) / 64);  // short sectors
    uint32_t k = (m * 64 + 511) / 512;                  // sectors of the root's stream
    set32(h, 60, 2);
    set32(h, 64, 1);
    std::string sat(512, '\xFF');
    set32(sat, 0, 0xFFFFFFFDu);
    set32(sat, 4, 0xFFFFFFFEu);
    set32(sat, 8, 0xFFFFFFFEu);
    for (uint32_t i = 0; i < k; i++) set32(sat, 4 * (size_t)(3 + i), i + 1 < k ? 4 + i : 0xFFFFFFFEu);
    std::string dir = big.substr(1024, 512);
    set32(dir, 116, 3);
    set32(dir, 120, m * 64);
    set32(dir, 128 + 116, 0);
    set32(dir, 128 + 120, (uint32_t)stream.size());
    std::string ssat(512, '\xFF');
    for (uint32_t i = 0; i < m; i++) set32(ssat, 4 * (size_t)i, i + 1 < m ? i + 1 : 0xFFFFFFFEu);
    std::string root = stream;
    root.resize((size_t)k * 512, '\0');
    return h + sat + dir + ssat + root;
}
