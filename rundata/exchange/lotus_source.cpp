// The Lotus worksheet source of a table conversion: records of opcode,
// length and body; integer, number, label and formula cells fill the grid
// (a later record for a cell replaces an earlier one).
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "rundata/exchange/table_grid.h"
#include "runtime/errors.h"

namespace {

uint16_t u16(const std::string &b, size_t at) { return (uint16_t)((uint8_t)b[at] | ((uint8_t)b[at + 1] << 8)); }

// Labels longer than this are cut.
constexpr size_t LABEL_MAX = 510;

}  // namespace

bool read_lotus_grid(const std::string &bytes, const char *name, Table_grid *grid) {
    grid->clear();
    if (bytes.size() < 6 || u16(bytes, 0) != 0 || u16(bytes, 2) != 2 || (uint8_t)bytes[5] != 4) {
        v_error(8, fsid2str(168), name);
        return false;
    }
    // First pass: the largest row and column of the cell records.
    size_t max_row = 0, max_col = 0;
    bool any = false;
    for (size_t at = 0; at + 4 <= bytes.size();) {
        uint16_t op = u16(bytes, at), len = u16(bytes, at + 2);
        if (op == 1 || at + 4 + len > bytes.size()) break;
        if (op >= 13 && op <= 16 && len >= 5 && u16(bytes, at + 5) < SHEET_MAX_COLS) {
            max_col = std::max<size_t>(max_col, u16(bytes, at + 5));
            max_row = std::max<size_t>(max_row, u16(bytes, at + 7));
            any = true;
        }
        at += 4 + (size_t)len;
    }
    if (!any) return true;
    grid->rows.resize(max_row + 1);
    grid->n_cols = max_col + 1;
    grid->rectangular = true;
    for (size_t at = 6; at + 4 <= bytes.size();) {
        uint16_t op = u16(bytes, at), len = u16(bytes, at + 2);
        if (op == 1 || at + 4 + len > bytes.size()) break;
        const size_t body = at + 4;
        if (op >= 13 && op <= 16 && len >= 5) {
            size_t col = u16(bytes, body + 1), row = u16(bytes, body + 3);
            char text[64];
            std::string cell;
            bool have = false;
            if (op == 13 && len >= 7) {
                snprintf(text, sizeof text, "%d", (int)(int16_t)u16(bytes, body + 5));
                cell = text;
                have = true;
            } else if ((op == 14 || op == 16) && len >= 13) {
                double v;
                memcpy(&v, bytes.data() + body + 5, 8);
                snprintf(text, sizeof text, "%g", v);
                cell = text;
                have = true;
            } else if (op == 15 && len >= 6) {
                const char *p = bytes.data() + body + 6;
                size_t n = strnlen(p, len - 6);
                cell.assign(p, std::min(n, LABEL_MAX));
                have = true;
            }
            if (have && row < grid->rows.size() && col < SHEET_MAX_COLS) grid->put(row, col, cell, false);
        }
        at += 4 + (size_t)len;
    }
    return true;
}
