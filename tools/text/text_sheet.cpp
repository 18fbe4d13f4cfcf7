// Rows of cells as the spreadsheet window shows them, as their tab text
// for files and the clipboard, and as they are laid out for printing.
#include "tools/text/text_sheet.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "runtime/globals.h"
#include "runtime/numtext.h"

namespace {

// Turns rows of labels and values into cell text, then into tab-separated text, a grid of strings
// or printed lines. Numbers that are NaN, equal to NA as floats, or at least 1e37 in magnitude
// count as blank and show as "--". The tab text and the grid both build on the label splitter and
// the cell formatter, so they agree on how a cell reads. For printing, the value columns are first
// cut into strips, and the grid is then written out strip by strip with the labels repeated.
bool is_blank_value(double v) { return !(v == v) || (float)v == NA || fabs(v) >= 1e37; }

}  // namespace

void Sheet::line(const std::string &text, int colour) {
    Sheet_row r;
    r.label = text;
    r.colour = colour;
    rows.push_back(std::move(r));
}

void Sheet::numbers(const std::string &label, std::vector<double> values, bool pretty, const std::string &format,
                    int colour) {
    Sheet_row r;
    r.label = label;
    r.values = std::move(values);
    // A non-empty format wins over pretty; with neither, the cells use %g.
    r.kind = !format.empty() ? CELL_FORMAT : pretty ? CELL_PRETTY : CELL_G;
    r.format = format;
    r.colour = colour;
    rows.push_back(std::move(r));
}

std::string sheet_cell_text(const Sheet_row &row, int i) {
    // An index outside the row gives an empty string, which lets callers walk rows of different
    // lengths with one index.
    if (row.kind == CELL_TEXT) return i >= 0 && i < (int)row.texts.size() ? row.texts[(size_t)i] : std::string();
    if (i < 0 || i >= (int)row.values.size()) return std::string();
    double v = row.values[(size_t)i];
    if (is_blank_value(v)) return "--";
    char buf[64];
    switch (row.kind) {
    case CELL_PRETTY: return _pretty_num(v, 1, nullptr);
    // The cast drops the fraction, so 2.9 shows as 2.
    case CELL_INT: snprintf(buf, sizeof buf, "%d", (int)v); return buf;
    case CELL_FORMAT: return _formatted_num(row.format.c_str(), 2, v);
    default: snprintf(buf, sizeof buf, "%g", v); return buf;
    }
}

// Splits at tabs and returns at least one field, even for an empty label, so callers may take
// element 0 unchecked.
std::vector<std::string> label_fields(const std::string &label) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t tab = label.find('\t', start);
        std::string field = label.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
        // Fields after the first lose a three-character prefix of a backslash, one character from
        // '0' to ';' and a backslash: "\3\abc" becomes "abc".
        if (!out.empty() && field.size() >= 3 && field[0] == '\\' && field[2] == '\\' && field[1] >= '0' &&
            field[1] <= ';')
            field.erase(0, 3);
        out.push_back(field);
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return out;
}

std::string sheet_tab_text(const Sheet &sheet, bool transposed) {
    std::string out;
    if (sheet.rows.empty()) return out;
    if (!transposed) {
        for (const Sheet_row &r : sheet.rows) {
            // Every field and cell is followed by a tab, the last one included.
            for (const std::string &f : label_fields(r.label)) out += f + "\t";
            for (int i = 0; i < r.cell_count(); i++) out += sheet_cell_text(r, i) + "\t";
            out += "\n";
        }
        return out;
    }
    // Transposed, each row becomes a column headed by its first label field. Rows "x" with 1, 2
    // and "y" with 3 give the lines "x y", "1 3" and "2" followed by an empty cell.
    for (const Sheet_row &r : sheet.rows) out += label_fields(r.label)[0] + "\t";
    out += "\n";
    for (int l = 0;; l++) {
        std::string line;
        bool any = false;
        for (const Sheet_row &r : sheet.rows) {
            std::string f;
            if (r.cell_count() == 0) {
                std::vector<std::string> fields = label_fields(r.label);
                // A row without cells supplies its remaining label fields instead; the + 1 skips
                // the one already used as the heading.
                if ((size_t)l + 1 < fields.size()) f = fields[(size_t)l + 1];
            } else if (l < r.cell_count()) {
                f = sheet_cell_text(r, l);
            }
            if (!f.empty()) any = true;
            line += f + "\t";
        }
        // This is the loop's only exit: the first line with nothing in any column ends the text.
        // Blank numbers don't end it, since their "--" isn't empty.
        if (!any) break;
        out += line + "\n";
    }
    return out;
}

// colours must not be null; it is refilled to match the outer vector returned, with one entry per
// row, or zeros per column when transposed.
std::vector<std::vector<std::string>> sheet_grid(const Sheet &sheet, bool transposed, std::vector<int> *colours) {
    std::vector<std::vector<std::string>> rows;
    colours->clear();
    for (const Sheet_row &r : sheet.rows) {
        std::vector<std::string> cells = label_fields(r.label);
        for (int i = 0; i < r.cell_count(); i++) cells.push_back(sheet_cell_text(r, i));
        rows.push_back(std::move(cells));
        colours->push_back(r.colour);
    }
    if (!transposed) return rows;
    size_t width = 0;
    for (const auto &r : rows) width = std::max(width, r.size());
    std::vector<std::vector<std::string>> columns(width);
    // Short rows are padded with empty strings, so each column has one entry per row; the
    // untransposed grid stays ragged.
    for (size_t c = 0; c < width; c++)
        for (const auto &r : rows) columns[c].push_back(c < r.size() ? r[c] : std::string());
    colours->assign(width, 0);
    return columns;
}

bool sheet_text_right_aligned(const std::string &text) {
    // "NA" is the one text starting with a letter that aligns with the numbers.
    return text.empty() || !isalpha((unsigned char)text[0]) || text == "NA";
}

std::vector<Sheet_strip> sheet_print_strips(int columns, int printable, int label_width, int value_width) {
    // At least one column per strip keeps the loop below advancing even when the labels fill the
    // page. With 700 printable, labels 100 and values 150, a strip holds 4, so 10 columns give
    // strips of 4, 4 and 2.
    const int per_strip = value_width > 0 ? std::max(1, (printable - label_width) / value_width) : 1;
    std::vector<Sheet_strip> strips;
    for (int first = 0; first < columns; first += per_strip)
        strips.push_back({first, std::min(per_strip, columns - first)});
    if (strips.empty()) strips.push_back({0, 0});  // the labels alone
    return strips;
}

std::vector<std::string> sheet_strip_lines(const std::vector<std::vector<std::string>> &grid,
                                           const std::vector<Sheet_strip> &strips, int per_page, int used) {
    std::vector<std::string> lines;
    per_page = std::max(1, per_page);
    int on_page = used;  // lines on the page being filled
    auto add = [&](std::string line) {
        // Running over a full page only restarts the count; no form feed is written here.
        if (on_page >= per_page) on_page = 0;  // a full page: the line opens the next
        lines.push_back(std::move(line));
        on_page++;
    };
    const int rows = (int)grid.size();
    for (size_t s = 0; s < strips.size(); s++) {
        bool feed = false;
        if (s > 0) {
            // A later strip stays on the page only if its rows plus two lines fit. With 60 per
            // page, 2 used and 20 rows, the second strip follows after a blank line at 22, while
            // the third, at 43, has 17 left and starts a new page.
            feed = per_page - on_page < rows + 2;
            if (feed) on_page = 0;
            else add("");
        }
        for (const std::vector<std::string> &row : grid) {
            std::string line = feed ? "\f" : "";
            // Only the first line of the strip carries the form feed.
            feed = false;
            if (!row.empty()) line += row[0];
            // Strip columns count values only, and grid column 0 is the label, hence the shift by
            // one.
            const size_t from = (size_t)strips[s].first + 1, to = from + (size_t)strips[s].count;
            for (size_t c = from; c < to && c < row.size(); c++) line += "\t" + row[c];
            add(line);
        }
    }
    return lines;
}

std::wstring fit_cell_text(const std::wstring &text, int room, const std::function<int(const std::wstring &)> &width_of) {
    if (width_of(text) <= room) return text;
    const std::wstring ellipsis = L"\u2026";
    // The longest start that fits with the ellipsis (widths grow with the
    // length, so a binary search finds it).
    size_t low = 0, high = text.size();
    while (low < high) {
        // Rounding up makes low = mid always progress; rounded down, low 3 and high 4 would repeat
        // forever.
        const size_t mid = (low + high + 1) / 2;
        if (width_of(text.substr(0, mid) + ellipsis) <= room) low = mid;
        else high = mid - 1;
    }
    // The search never measures the ellipsis alone, so a low of 0 needs this check. At 10 per
    // character and room 45, "abcdef" keeps 3 letters plus the ellipsis.
    if (low == 0 && width_of(ellipsis) > room) return std::wstring();
    return text.substr(0, low) + ellipsis;
}
