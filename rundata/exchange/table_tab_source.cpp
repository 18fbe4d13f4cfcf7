// The tab-separated text source of a table conversion, and the grid it
// fills.
#include <string.h>

#include "rundata/exchange/table_grid.h"

void Table_grid::put(size_t r, size_t c, const std::string &text, bool keep_first) {
    if (r >= rows.size()) rows.resize(r + 1);
    Table_row &row = rows[r];
    if (c >= row.size()) row.resize(c + 1);
    if (keep_first && !row[c].text.empty()) return;
    row[c].text = row[c].name = text;
    if (c + 1 > n_cols) n_cols = c + 1;
}

void read_tab_grid(const std::string &text, Table_grid *grid) {
    grid->rows.clear();
    grid->n_cols = 0;
    size_t end = text.size();
    for (size_t i = 0; i < end; i++)
        if (text[i] == 0 || text[i] == 0x1A) {
            end = i;
            break;
        }
    const char *base = text.data();
    size_t pos = 0;
    while (pos < end) {
        size_t stop = pos;
        while (stop < end && base[stop] != '\n' && base[stop] != '\r') stop++;
        Table_row row;
        size_t cell = pos;
        while (true) {
            const char *tab = (const char *)memchr(base + cell, '\t', stop - cell);
            if (!tab) {
                std::string t(base + cell, stop - cell);
                row.push_back({t, t});
                break;
            }
            size_t a = cell, b = (size_t)(tab - base);
            while (a < b && base[a] == ' ') a++;
            while (b > a && base[b - 1] == ' ') b--;
            std::string t(base + a, b - a);
            row.push_back({t, t});
            cell = (size_t)(tab - base) + 1;
        }
        if (row.size() > grid->n_cols) grid->n_cols = row.size();
        grid->rows.push_back(std::move(row));
        pos = stop;
        if (pos < end) {
            char first = base[pos++];
            if (pos < end && (base[pos] == '\r' || base[pos] == '\n') && base[pos] != first) pos++;
        }
    }
}
