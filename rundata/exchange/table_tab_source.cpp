// The tab-separated text source of a table conversion, and the grid it
// fills. A tab table's cells are pieces of the file's text, kept whole.
#include <string.h>

#include "rundata/exchange/table_grid.h"

void Table_grid::put(size_t r, size_t c, std::string_view t, bool keep_first) {
    if (r >= rows.size()) rows.resize(r + 1);
    Table_row &row = rows[r];
    if (c >= row.size()) row.resize(c + 1);
    if (keep_first && row[c].len > 0) return;
    row[c] = Table_cell((uint32_t)text.size(), (uint32_t)t.size());
    text.append(t.data(), t.size());
    if (c + 1 > n_cols) n_cols = c + 1;
}

void read_tab_grid(std::string bytes, Table_grid *grid) {
    grid->clear();
    // A NUL or Ctrl-Z ends the text.
    size_t end = bytes.size();
    for (char stop : {'\0', '\x1A'})
        if (const void *p = memchr(bytes.data(), stop, end)) end = (size_t)((const char *)p - bytes.data());
    grid->text = std::move(bytes);
    const char *base = grid->text.data();
    size_t pos = 0;
    while (pos < end) {
        const char *nl = (const char *)memchr(base + pos, '\n', end - pos);
        size_t stop = nl ? (size_t)(nl - base) : end;
        if (const char *cr = (const char *)memchr(base + pos, '\r', stop - pos)) stop = (size_t)(cr - base);
        Table_row row;
        row.reserve(grid->n_cols ? grid->n_cols : 8);
        size_t cell = pos;
        while (true) {
            const char *tab = (const char *)memchr(base + cell, '\t', stop - cell);
            if (!tab) {
                row.push_back(Table_cell((uint32_t)cell, (uint32_t)(stop - cell)));
                break;
            }
            // A cell followed by a tab loses the blanks around its text.
            size_t a = cell, b = (size_t)(tab - base);
            while (a < b && base[a] == ' ') a++;
            while (b > a && base[b - 1] == ' ') b--;
            row.push_back(Table_cell((uint32_t)a, (uint32_t)(b - a)));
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
