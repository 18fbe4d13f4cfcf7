// Direct data files (see direct_data.h): every file is read once and kept,
// with the sheet tables made from it, until all data-link connections are
// closed. A table is kept in the form (numbers or texts) in which it was
// read; a request in the other form reads the sheet again.
#include "rundata/exchange/direct_data.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <list>
#include <map>
#include <memory>
#include <mutex>

#include "rundata/exchange/dataset.h"
#include "rundata/exchange/table_grid.h"
#include "rundata/exchange/workbook.h"
#include "runtime/errors.h"
#include "runtime/globals.h"

namespace {

// Reads tables of numbers or texts from delimited text files and workbooks, and hands out
// rectangular parts of them. direct_open_data_file finds or loads the file, then finds or builds
// the table in the requested form; direct_get_matrix cuts a range out of that table.
// direct_named_range turns a workbook name into the sheet and range text those two accept. The
// cache is shared and guarded by files_mutex, and the tables handed out belong to it, so their
// pointers end with direct_close_open_data_files.
struct Open_file {
    std::string name;
    int kind = 2;  // 2 text table, 1 plain workbook, 0 compound workbook
    std::unique_ptr<Workbook> workbook;
    std::string text;  // a text table's bytes
    // A list, so that adding a table does not move those whose pointers were already handed out.
    std::list<Sheet_table> tables;
};

// Guards open_files and reads; the public functions that touch either take it, and the helpers
// expect it to be held.
std::mutex files_mutex;
std::list<Open_file> open_files;
std::map<std::string, int> reads;

// The ending must follow a dot, and case does not matter: "a.CSV" ends with "csv", "acsv" does
// not.
bool ends_with(const std::string &name, const char *ending) {
    size_t n = strlen(ending);
    return name.size() > n && name[name.size() - n - 1] == '.' && strcasecmp(name.c_str() + name.size() - n, ending) == 0;
}

void put_cell(Sheet_table &t, const Workbook_cell &c) {
    // Cells outside the measured size are dropped, among them those beyond SHEET_MAX_COLS, which
    // the measuring pass leaves out.
    if (c.row >= t.n_rows || c.col >= t.n_cols) return;
    if (t.text_mode) {
        if (!c.has_sheet_text) return;
        // Rows are made only when a cell needs them, so texts and numbers can be shorter than
        // n_rows and hold empty rows; direct_get_matrix allows for that.
        if (t.texts.size() <= c.row) t.texts.resize(c.row + 1);
        auto &row = t.texts[c.row];
        if (row.empty()) row.assign(t.n_cols, std::string());
        if (row[c.col].empty() || c.always_write) row[c.col] = c.sheet_text;
    } else {
        if (t.numbers.size() <= c.row) t.numbers.resize(c.row + 1);
        auto &row = t.numbers[c.row];
        if (row.empty()) row.assign(t.n_cols, NA);
        // The first value in a cell stays, unless a later one is marked always_write.
        if (__builtin_bit_cast(uint32_t, row[c.col]) == NA_BITS || c.always_write) row[c.col] = c.value;
    }
}

Sheet_table *read_workbook_sheet(Open_file &f, const Workbook_sheet *sheet, bool text_mode) {
    Sheet_table t;
    t.name = sheet ? sheet->name : std::string();
    t.text_mode = text_mode;
    // Measure, then fill.
    uint32_t rows = 0, cols = 0;
    // Two passes are needed because put_cell gives each row its full width at once, and the width
    // is known only after all cells were seen.
    read_sheet_cells(*f.workbook, sheet, [&](const Workbook_cell &c) {
        if (c.col >= SHEET_MAX_COLS) return;
        rows = std::max(rows, c.row + 1);
        cols = std::max(cols, c.col + 1);
    });
    t.n_rows = rows;
    t.n_cols = cols;
    read_sheet_cells(*f.workbook, sheet, [&](const Workbook_cell &c) { put_cell(t, c); });
    f.tables.push_back(std::move(t));
    return &f.tables.back();
}

Sheet_table *read_text_table(Open_file &f, const char *sheet, bool text_mode) {
    char delimiter = ends_with(f.name, "csv") ? ',' : '\t';
    // For a text table the sheet argument can name the delimiter: ";" splits at semicolons, while
    // a letter or digit in front leaves the default.
    if (sheet && *sheet && !isalnum((unsigned char)*sheet)) delimiter = *sheet;
    Sheet_table t;
    t.text_mode = text_mode;
    std::vector<std::string> lines;
    size_t pos = 0;
    const std::string &s = f.text;
    while (pos < s.size()) {
        size_t nl = s.find_first_of("\r\n", pos);
        if (nl == std::string::npos) nl = s.size();
        lines.push_back(s.substr(pos, nl - pos));
        pos = nl + 1;
        // A CR LF pair ends one line, not two. Blank lines are kept so that row numbers match the
        // file: "a", CR LF, CR LF, "b" gives three lines.
        if (nl < s.size() && s[nl] == '\r' && pos < s.size() && s[pos] == '\n') pos++;
    }
    uint32_t cols = 0;
    // A counting pass without a values vector; the widest line sets the width of the table.
    for (const std::string &l : lines) cols = std::max(cols, (uint32_t)get_number_cols(l, delimiter, nullptr));
    if (lines.empty() || cols == 0) return nullptr;
    t.n_rows = (uint32_t)lines.size();
    t.n_cols = cols;
    for (uint32_t r = 0; r < lines.size(); r++) {
        const std::string &l = lines[r];
        if (text_mode) {
            // Cells between delimiters, quotes removed (a quoted cell keeps its delimiters).
            std::vector<std::string> row;
            std::string cell;
            bool quoted = false;
            for (char c : l) {
                // Quotes only switch the state and are not copied: a,"b,c",d gives the cells a,
                // then b,c and then d.
                if (c == '"') quoted = !quoted;
                else if (c == delimiter && !quoted) {
                    row.push_back(cell);
                    cell.clear();
                } else cell += c;
            }
            row.push_back(cell);
            // Short lines are padded with empty cells to the table's width.
            row.resize(cols);
            if (t.texts.size() <= r) t.texts.resize(r + 1);
            t.texts[r] = std::move(row);
        } else {
            // Lines without a digit, such as headings, stay empty rows and read as NA, yet they
            // keep their row number.
            if (l.find_first_of("0123456789") == std::string::npos) continue;
            std::vector<float> row((size_t)cols, NA);
            get_number_cols(l, delimiter, &row);
            if (t.numbers.size() <= r) t.numbers.resize(r + 1);
            t.numbers[r] = std::move(row);
        }
    }
    f.tables.push_back(std::move(t));
    return &f.tables.back();
}

}  // namespace

// Returns the number of cells in the line and, when values is given, stores a number or NA for
// each. The line is taken by value because quoted parts are blanked in it. For 3,x,"4,5" the
// result is 3 cells: 3, NA and 4, since the quoted text becomes "4 5" and conversion stops at the
// space.
int get_number_cols(std::string line, char delimiter, std::vector<float> *values) {
    int cell = 0;
    long start = -1;
    auto finish = [&](size_t end) {
        // Cells without a possible number start, or beyond the size of values, are counted but not
        // stored.
        if (start >= 0 && values && (size_t)cell < values->size()) {
            std::string text = line.substr((size_t)start, end - (size_t)start);
            char *stop;
            double d = strtod(text.c_str(), &stop);
            (*values)[(size_t)cell] = stop == text.c_str() ? NA : (float)d;
        }
        start = -1;
        cell++;
    };
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        if (c == '"') {
            // Delimiters up to the closing quote are no delimiters.
            line[i] = ' ';
            size_t j = i + 1;
            for (; j < line.size() && line[j] != '"'; j++)
                if (line[j] == delimiter) line[j] = ' ';
            // The closing quote is blanked too, or the outer loop would take it for the start of
            // another quoted part. Blanking keeps the length, so start and end positions stay
            // right.
            if (j < line.size()) line[j] = ' ';
            continue;
        }
        // Text before the first digit, minus or point of a cell is skipped: "$12" reads as 12.
        if (c == delimiter) finish(i);
        else if (start < 0 && (c == '-' || c == '.' || isdigit((unsigned char)c))) start = (long)i;
    }
    // The last cell has no delimiter after it, so an empty line counts as one cell and "a," as
    // two.
    finish(line.size());
    return cell;
}

namespace {

// The open file of that name, read from the disk on first use; null when
// it cannot be read (files_mutex held).
Open_file *open_file_locked(const std::string &name) {
    for (Open_file &f : open_files)
        if (f.name == name) return &f;
    if (ends_with(name, "xlsx")) {
        v_error(5, "xlsx not supported for direct opening (%s)", name.c_str());
        return nullptr;
    }
    std::string bytes;
    if (!read_whole_file(name.c_str(), &bytes)) return nullptr;
    // Counted before the workbook is parsed. A file that fails to parse is not kept, so the next
    // request reads and counts it again.
    reads[name]++;
    Open_file f;
    f.name = name;
    if (!ends_with(name, "xls")) {
        f.kind = 2;
        f.text = std::move(bytes);
    } else {
        f.workbook = open_workbook(bytes, name.c_str());
        if (!f.workbook) return nullptr;
        f.kind = f.workbook->plain ? 1 : 0;
    }
    open_files.push_front(std::move(f));
    return &open_files.front();
}

}  // namespace

// The lock covers the search and the reading, not the use of the result: the caller must be done
// with the pointer before the files are closed.
Sheet_table *direct_open_data_file(const char *file_name, const char *sheet, bool text_mode) {
    std::lock_guard<std::mutex> hold(files_mutex);
    const char *sel = sheet ? sheet : "";
    Open_file *f = open_file_locked(file_name ? file_name : "");
    if (!f) return nullptr;
    // Only a compound workbook is searched by sheet name, ignoring case; the other kinds keep one
    // table per form.
    for (Sheet_table &t : f->tables)
        if (t.text_mode == text_mode && (f->kind != 0 || strcasecmp(t.name.c_str(), sel) == 0)) return &t;
    if (f->kind == 2) return read_text_table(*f, sel, text_mode);
    if (f->kind == 1) return read_workbook_sheet(*f, nullptr, text_mode);
    for (const Workbook_sheet &s : f->workbook->sheets)
        if (strcasecmp(s.name.c_str(), sel) == 0) return read_workbook_sheet(*f, &s, text_mode);
    return nullptr;
}

bool direct_named_range(const char *file_name, const char *sheet, const char *name, std::string *sheet_out,
                        std::string *range_out) {
    std::lock_guard<std::mutex> hold(files_mutex);
    Open_file *f = open_file_locked(file_name ? file_name : "");
    // Only compound workbooks are searched for names.
    if (!f || f->kind != 0) return false;
    const Workbook_name *n = workbook_name(*f->workbook, name, sheet);
    if (!n) return false;
    *sheet_out = !n->sheet.empty() ? n->sheet : !n->scope.empty() ? n->scope : std::string(sheet ? sheet : "");
    char buf[80];
    // Name bounds count from 0, range text from 1, in the order direct_get_matrix parses: rows 1
    // to 4 and columns 0 to 2 become "2,1,5,3".
    snprintf(buf, sizeof buf, "%u,%u,%u,%u", n->r0 + 1, n->c0 + 1, n->r1 + 1, n->c1 + 1);
    *range_out = buf;
    return true;
}

// The range text is first row, first column, last row, last column, counted from 1. The last two
// may be missing or empty and then mean the end of the table: "2,1" takes everything from row 2
// on.
bool direct_get_matrix(const Sheet_table *t, const char *range, bool transpose, Data_matrix *out) {
    if (!t) return false;
    long n[4] = {-1, -1, -1, -1};
    const char *p = range;
    for (int k = 0; k < 4 && p && *p; k++) {
        char *end;
        long v = strtol(p, &end, 10);
        // An empty field keeps its -1, and the search for the next comma still moves on to the
        // following field.
        if (end != p) n[k] = v;
        p = strchr(end, ',');
        if (p) p++;
    }
    long r0 = n[0], c0 = n[1], r1 = n[2], c1 = n[3];
    if (r0 < 1 || c0 < 1) return false;
    if (c1 < 0 || c1 >= (long)t->n_cols) c1 = t->n_cols;
    if (r1 < 0 || r1 >= (long)t->n_rows) r1 = t->n_rows;
    long rows = r1 - r0 + 1, cols = c1 - c0 + 1;
    // A start beyond the table or an end before the start gives fewer than one row or column and
    // is refused, as is a part above the cell limit.
    if (rows < 1 || cols < 1 || (uint64_t)rows * (uint64_t)cols > GRID_MAX_CELLS) return false;
    // Only numbers are transposed; a text matrix keeps its orientation even when transpose is set.
    out->rows = (uint32_t)(transpose && !t->text_mode ? cols : rows);
    out->cols = (uint32_t)(transpose && !t->text_mode ? rows : cols);
    out->values.clear();
    out->texts.clear();
    if (t->text_mode) {
        out->texts.assign((size_t)(rows * cols), std::string());
        for (long r = 0; r < rows; r++)
            for (long c = 0; c < cols; c++) {
                size_t tr = (size_t)(r0 - 1 + r), tc = (size_t)(c0 - 1 + c);
                // Rows or cells the table never stored come out as empty texts.
                if (tr < t->texts.size() && tc < t->texts[tr].size()) out->texts[(size_t)(r * cols + c)] = t->texts[tr][tc];
            }
        return true;
    }
    out->values.assign((size_t)(rows * cols), NA);
    for (long r = 0; r < rows; r++)
        for (long c = 0; c < cols; c++) {
            size_t tr = (size_t)(r0 - 1 + r), tc = (size_t)(c0 - 1 + c);
            float v = NA;
            if (tr < t->numbers.size() && tc < t->numbers[tr].size()) v = t->numbers[tr][tc];
            // Transposed, the column picks the row: with 2 rows and 3 columns, cell (0, 2) goes to
            // 2 * 2 + 0 = 4 in a matrix of 3 rows by 2.
            size_t at = transpose ? (size_t)(c * rows + r) : (size_t)(r * cols + c);
            out->values[at] = v;
        }
    return true;
}

// Frees every file and its tables and returns how many tables there were. The read counts stay, so
// direct_data_reads still counts reads made before a close.
int direct_close_open_data_files() {
    std::lock_guard<std::mutex> hold(files_mutex);
    int n = 0;
    for (Open_file &f : open_files) n += (int)f.tables.size();
    open_files.clear();
    return n;
}

int direct_data_reads(const char *file_name) {
    std::lock_guard<std::mutex> hold(files_mutex);
    auto it = reads.find(file_name ? file_name : "");
    return it == reads.end() ? 0 : it->second;
}
