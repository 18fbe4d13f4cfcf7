// The export's line writer and file formats: DAT text, tab-separated table
// (time across, or time down collected in memory and written at the end),
// Lotus worksheet, BIFF2 workbook and data list. Worksheet and workbook
// records are little-endian with 8-byte doubles.
//
// Lotus worksheet: BOF 00 00 02 00 04 04; LABEL opcode 15 (format 0x7F,
// column, row, prefix "'", text, NUL); NUMBER opcode 14 (format, column,
// row, double); EOF 01 00 00 00. BIFF2 workbook: BOF at 0, CODEPAGE at 8,
// DIMENSIONS at 14 (written when finished), a FONT and a cell format (XF),
// then LABEL (id 4) and NUMBER (id 3) cells with 3 attribute bytes, EOF
// 0A 00 00 00.
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>

#include "model/analysis/analysis.h"
#include "rundata/exchange/export_internal.h"
#include "rundata/exchange/number_text.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/text_stream.h"
#include "runtime/vfile.h"

namespace {


// BIFF2 workbook limits: line index and position.
constexpr uint32_t XLS_LAST_ROW = 65534;
constexpr uint32_t XLS_LAST_COL = 254;
// Lotus worksheet limits (256 columns, 8,192 rows).
constexpr uint32_t WK1_LAST_ROW = 8191;
constexpr uint32_t WK1_LAST_COL = 255;

// A value as "%g" writes it, appended to out; with comma "." becomes ",".
void append_num(std::string &out, float v, bool comma) {
    char buf[40];
    size_t n = format_g((double)v, buf);
    // The change to a comma is made in the buffer, before the append, so points already in out,
    // such as those in a name, stay as they are.
    if (comma)
        for (size_t i = 0; i < n; i++)
            if (buf[i] == '.') buf[i] = ',';
    out.append(buf, n);
}

// Appends the low 16 bits, low byte first: 258 becomes the bytes 02 01. Higher bits are dropped,
// so callers keep rows, columns and lengths within 65535.
void put16(std::string &b, uint32_t v) {
    b += (char)(v & 0xFF);
    b += (char)((v >> 8) & 0xFF);
}

// Writes bytes at an absolute offset and leaves ex.file_pos alone, which lets export_finish go
// back and fill in an early record. A failed seek or a short write sets ex.failed, and from then
// on nothing more is written, so one failure decides the result of the whole export.
bool write_at(Export_state &ex, uint64_t at, const std::string &bytes) {
    if (ex.failed) return false;
    if (_v_lseek(ex.fd, (long)at, 0) != (long)at || _v_write(ex.fd, bytes.data(), (int)bytes.size()) != (int)bytes.size())
        ex.failed = true;
    return !ex.failed;
}
void append_records(Export_state &ex, const std::string &bytes) {
    // The position moves on after a complete write and not otherwise, so file_pos marks the end of
    // the records known to be in the file.
    if (write_at(ex, ex.file_pos, bytes)) ex.file_pos += bytes.size();
}

// Row and column of position p of line L.
void place(const Export_state &ex, uint32_t L, uint32_t p, uint32_t *row, uint32_t *col) {
    *row = ex.time_down ? p : L;
    *col = ex.time_down ? L : p;
}

// Builds one label record. The length field counts the format byte, column, row, alignment prefix
// and closing NUL (1 + 2 + 2 + 1 + 1 = 7) besides the text, so a text of 5 bytes gives a length of
// 12. The column comes before the row here; the workbook records have them the other way round.
std::string wk1_label(uint32_t row, uint32_t col, const std::string &text) {
    std::string t = text.substr(0, 240), r;
    put16(r, 15);
    put16(r, (uint32_t)t.size() + 7);
    r += (char)0x7F;
    put16(r, col);
    put16(r, row);
    r += '\'';
    r += t;
    r += '\0';
    return r;
}
std::string wk1_number(uint32_t row, uint32_t col, double v) {
    std::string r;
    put16(r, 14);
    // The body is 1 format byte, 2 for the column, 2 for the row and 8 for the double: 13. A wrong
    // length would throw off every reader that steps from record to record, scan_wk1 among them.
    put16(r, 13);
    r += (char)0x7F;
    put16(r, col);
    put16(r, row);
    r.append((const char *)&v, 8);
    return r;
}
// A workbook label: the name in the export's code page, at most 255 bytes.
std::string xls_label(uint32_t row, uint32_t col, const std::string &text, int code_page) {
    // The cut comes after the conversion because the limit counts bytes of the code page: the
    // text's length is stored in a single byte below.
    std::string t = utf8_to_codepage(code_page, text).substr(0, 255), r;
    put16(r, 4);
    // The 8 covers row, column, 3 attribute bytes and the length byte; a name of 5 bytes gives 13.
    put16(r, (uint32_t)t.size() + 8);
    put16(r, row);
    put16(r, col);
    r.append(3, '\0');
    r += (char)t.size();
    r += t;
    return r;
}
std::string xls_number(uint32_t row, uint32_t col, double v) {
    std::string r;
    put16(r, 3);
    // Row, column, 3 attribute bytes and the 8-byte double: 2 + 2 + 3 + 8 = 15.
    put16(r, 15);
    put16(r, row);
    put16(r, col);
    r.append(3, '\0');
    // The bytes of the double are copied as they lie in memory, which matches the file format on a
    // little-endian machine.
    r.append((const char *)&v, 8);
    return r;
}

// The name split for subscript fields: base name and element names (m > 0).
void split_name(const char *name, std::string *base, std::vector<std::string> *elements) {
    // Splits at the first bracket and then at each comma: "Stock[north, old]" gives the base
    // "Stock" and the elements "north" and "old". Spaces in front of an element are dropped, those
    // behind it are kept. A name without a bracket is all base and has no elements.
    elements->clear();
    const char *open = strchr(name, '[');
    if (!open) {
        *base = name;
        return;
    }
    base->assign(name, open);
    const char *p = open + 1;
    while (*p) {
        const char *end = p;
        while (*end && *end != ',' && *end != ']') end++;
        std::string e(p, end);
        while (!e.empty() && e.front() == ' ') e.erase(e.begin());
        elements->push_back(e);
        // Anything but a comma ends the list, be it the closing bracket or the end of a name whose
        // bracket is never closed; text after the bracket is ignored.
        if (*end != ',') break;
        p = end + 1;
    }
}

void report_cut(Export_state &ex) {
    // The message is given for the first cut of an export; later cuts are merely counted in
    // ex.cuts, so a large run does not repeat it for each line.
    if (ex.cuts++ == 0) v_error(5, fsid2str(1993), ex.output.c_str());
}

// Writes one line as cell records: position 0 holds the name, positions 1 to max_dim the element
// names, and the values follow. Which limit applies to lines and which to positions depends on
// time_down, because place() swaps rows and columns.
void write_sheet_line(Export_state &ex, const char *name, const float *values, int count) {
    bool xls = ex.format == 3;
    uint32_t L = ex.line;
    uint32_t last_line = xls ? (ex.time_down ? XLS_LAST_COL : XLS_LAST_ROW) : (ex.time_down ? WK1_LAST_COL : WK1_LAST_ROW);
    uint32_t last_pos = xls ? (ex.time_down ? XLS_LAST_ROW : XLS_LAST_COL) : (ex.time_down ? WK1_LAST_ROW : WK1_LAST_COL);
    // A line past the limit is dropped whole. ex.line is not advanced, so the lines after it end
    // here too.
    if (L > last_line) {
        report_cut(ex);
        return;
    }
    std::string out;
    uint32_t row, col;
    std::vector<std::string> labels;
    if (ex.max_dim > 0) {
        std::string base;
        std::vector<std::string> el;
        split_name(name, &base, &el);
        labels.push_back(base);
        for (auto &e : el) labels.push_back(e);
    } else {
        labels.push_back(name);
    }
    // Labels beyond position max_dim are left out, as they would land on the cells of the first
    // values. A name with fewer elements leaves its remaining label cells empty.
    for (size_t p = 0; p < labels.size() && p <= (size_t)ex.max_dim; p++) {
        place(ex, L, (uint32_t)p, &row, &col);
        out += xls ? xls_label(row, col, labels[p], ex.code_page) : wk1_label(row, col, labels[p]);
    }
    // The value bound covers the line's last value position: with subscript
    // fields the values start after the m element labels.
    if (xls) ex.value_bound = std::max(ex.value_bound, std::min((uint32_t)ex.max_dim + (uint32_t)count + 1, last_pos + 1));
    for (int i = 0; i < count; i++) {
        uint32_t p = (uint32_t)ex.max_dim + 1 + (uint32_t)i;
        // Positions rise with i, so the first value that does not fit ends the line; the values
        // before it are still written.
        if (p > last_pos) {
            report_cut(ex);
            break;
        }
        // A missing value gets no record, but its position stays reserved, so the values after it
        // keep the row or column of their time.
        if (value_is_na(values[i])) continue;
        place(ex, L, p, &row, &col);
        out += xls ? xls_number(row, col, values[i]) : wk1_number(row, col, values[i]);
    }
    // The cells of a line are gathered and written in one go at file_pos, and the next line index
    // is taken afterwards.
    append_records(ex, out);
    ex.line++;
}

void write_tab_across(Export_state &ex, const char *name, const float *values, int count) {
    std::string out;
    if (ex.max_dim > 0) {
        std::string base;
        std::vector<std::string> el;
        split_name(name, &base, &el);
        out = base;
        // Each line gets exactly max_dim element fields, empty ones included, so that the values
        // of all lines start in the same column.
        for (int d = 0; d < ex.max_dim; d++) {
            out += '\t';
            if ((size_t)d < el.size()) out += el[(size_t)d];
        }
    } else {
        out = name;
    }
    for (int i = 0; i < count; i++) {
        out += '\t';
        // The tab is already written, so a missing value becomes an empty field and later values
        // keep their column.
        if (!value_is_na(values[i])) append_num(out, values[i], ex.decimal_comma);
    }
    out += '\n';
    fwrite(out.data(), 1, out.size(), ex.text);
}

// Writes a data list, one row per value: name, range columns, escaped columns, time, value. The
// time row yields no data; it is used to write the heading, so it has to be offered before the
// lines it heads.
void write_list_line(Export_state &ex, const char *name, const float *values, const float *times, int count,
                     bool time_row) {
    std::string out;
    if (time_row) {
        out = checked_text(1990, "", "Variable");
        for (auto &r : ex.ranges) out += "\t" + r;
        // Each escaped column begins with a tab, so the number of tabs is the number of extra
        // headings: "\tA\tB" gives Column1 and Column2.
        int extra = (int)std::count(ex.escaped.begin(), ex.escaped.end(), '\t');
        // The text is used as a printf format below, so checked_text has to confirm that it takes
        // exactly one "d".
        const char *col_text = checked_text(1991, "d", "\tColumn%d");
        for (int k = 1; k <= extra; k++) {
            char buf[200];
            snprintf(buf, sizeof buf, col_text, k);
            out += buf;
        }
        out += "\t";
        out += name;
        out += "\t";
        // The fallback brings its own line end and none is added here, so a text in the language
        // file needs one as well.
        out += checked_text(1992, "", "Value\n");
        fwrite(out.data(), 1, out.size(), ex.text);
        return;
    }
    std::string head;
    if (ex.max_dim > 0) {
        std::string base;
        std::vector<std::string> el;
        split_name(name, &base, &el);
        head = base;
        // Each range column takes the first element (not yet placed) whose
        // dimension's range is that column's range.
        std::vector<std::string> dim_ranges;
        // The lookup gets a writable, NUL-ended copy of the base name. If the symbol is not found,
        // dim_ranges stays empty and the range columns are left blank.
        std::vector<char> buf(base.begin(), base.end());
        buf.push_back(0);
        uint32_t sym = ex.st ? _hfind(ex.st, buf.data()) : 0;
        if (sym) {
            const Shape_record *s = shape_at(ex.st, symbol_at(ex.st, sym)->shape);
            for (uint32_t d = 0; s && d < s->n_dims; d++) dim_ranges.push_back(symbol_name(ex.st, s->ranges[d]));
        }
        // Marks the elements already used, so that a range occurring twice is served in order:
        // with columns Age and Age and the elements "young, old", the first column takes "young"
        // and the second "old". A column whose range the variable lacks stays empty, but its tab
        // is still written.
        std::vector<bool> placed(el.size(), false);
        for (auto &r : ex.ranges) {
            head += '\t';
            for (size_t d = 0; d < el.size() && d < dim_ranges.size(); d++)
                if (!placed[d] && strcasecmp(dim_ranges[d].c_str(), r.c_str()) == 0) {
                    head += el[d];
                    placed[d] = true;
                    break;
                }
        }
    } else {
        head = name;
    }
    // The part of the row that is the same for all values of the line is built once, ahead of the
    // loop.
    head += ex.escaped;
    for (int i = 0; i < count; i++) {
        // A missing value gives no row at all, since each row here carries its own time.
        if (value_is_na(values[i])) continue;
        char buf[80];
        snprintf(buf, sizeof buf, "\t%g\t%g\n", (double)times[i], (double)values[i]);
        std::string row = head + buf;
        if (ex.decimal_comma)
            for (char &c : row) c = c == '.' ? ',' : c == ',' ? '.' : c;
        fwrite(row.data(), 1, row.size(), ex.text);
    }
}

// Lotus worksheet to append to: the largest row and column of its cells.
bool scan_wk1(Export_state &ex) {
    long end = _v_lseek(ex.fd, 0, 2);
    // The smallest worksheet has the 6-byte BOF and the 4-byte EOF.
    if (end < 10) return false;
    std::string bytes((size_t)end, '\0');
    if (!_v_read_at(ex.fd, 0, bytes.data(), (uint64_t)end)) return false;
    auto u16 = [&](size_t at) { return (uint32_t)((uint8_t)bytes[at] | ((uint8_t)bytes[at + 1] << 8)); };
    if (u16(0) != 0 || u16(2) != 2) return false;
    uint32_t max_row = 0, max_col = 0;
    size_t at = 0;
    bool eof = false;
    while (at + 4 <= bytes.size()) {
        uint32_t op = u16(at), len = u16(at + 2);
        if (op == 1) {
            eof = true;
            break;
        }
        // A record running past the end of the file means it is damaged or something else, and it
        // is refused before its body is read.
        if (at + 4 + len > bytes.size()) return false;
        // Cell records have opcodes 13 to 16 and start with a format byte, column and row. The
        // column therefore lies at offset 5 from the record's start and the row at 7; a length of
        // at least 5 makes sure both are there.
        if (op >= 13 && op <= 16 && len >= 5) {
            max_col = std::max(max_col, u16(at + 5));
            max_row = std::max(max_row, u16(at + 7));
        }
        at += 4 + len;
    }
    // The EOF record has to be the very last thing in the file; otherwise the records added in its
    // place would overwrite whatever follows.
    if (!eof || at + 4 != bytes.size()) return false;
    // New lines go behind the furthest cell found: if the largest row is 7, the next line is row
    // 8.
    ex.line = (ex.time_down ? max_col : max_row) + 1;
    // This is where the old EOF starts. The first new record overwrites it, and export_finish
    // writes a new one at the end.
    ex.file_pos = at;
    return true;
}

// BIFF2 workbook written by this export, to append to.
bool scan_xls(Export_state &ex) {
    long end = _v_lseek(ex.fd, 0, 2);
    uint8_t head[26];
    // 30 bytes are the 26 up to the end of DIMENSIONS plus the 4 of EOF. The cells are not read:
    // the fixed start of the file tells all that is needed.
    if (end < 30 || !_v_read_at(ex.fd, 0, head, sizeof head)) return false;
    static const uint8_t bof[8] = {0x09, 0x00, 0x04, 0x00, 0x02, 0x00, 0x10, 0x00};
    // Checks for the layout export_open writes: BOF, then CODEPAGE at 8, then DIMENSIONS at 14
    // with a length of 8. The offsets used below hold for that order alone.
    if (memcmp(head, bof, 8) != 0 || head[8] != 0x42 || head[14] != 0 || head[15] != 0 || head[16] != 8) return false;
    uint8_t tail[4];
    if (!_v_read_at(ex.fd, (uint64_t)end - 4, tail, 4) || tail[0] != 0x0A || tail[1] != 0) return false;
    // In DIMENSIONS the row bound lies at offset 20 and the column bound at 24. With time down the
    // lines are columns, so the two change roles.
    uint32_t at = ex.time_down ? 24 : 20;
    uint32_t bound = head[at] | (head[at + 1] << 8);
    uint32_t other = ex.time_down ? 20 : 24;
    uint32_t values = head[other] | (head[other + 1] << 8);
    // export_finish stores both bounds one higher than ex.line and ex.value_bound, so one is taken
    // off again: a stored 4 means that three lines exist and the next has index 3.
    ex.line = bound ? bound - 1 : 0;
    ex.value_bound = values ? values - 1 : 0;
    ex.file_pos = (uint64_t)end - 4;
    return true;
}

// Writes the collected columns as a table: the names, then max_dim rows of element names, then one
// row per time. When appending, each row starts with the matching line of the old file, so old and
// new columns stand side by side.
void finish_tab_down(Export_state &ex) {
    std::vector<std::string> old_lines;
    if (ex.append) {
        // The table so far is read from the file being replaced; the
        // merged table goes into the new one.
        FILE *in = _v_fopen(ex.output.c_str(), "rb");
        if (in) {
            std::string all;
            char buf[65536];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, in)) > 0) all.append(buf, n);
            fclose(in);
            size_t pos = 0;
            while (pos < all.size()) {
                size_t nl = all.find('\n', pos);
                // A last line without a line end still counts as a line.
                if (nl == std::string::npos) nl = all.size();
                std::string l = all.substr(pos, nl - pos);
                // A carriage return would otherwise end up in the middle of the merged row.
                if (!l.empty() && l.back() == '\r') l.pop_back();
                old_lines.push_back(l);
                pos = nl + 1;
            }
        }
    }
    size_t old = 0;
    std::string out;
    // Starts an output row. When appending, it uses up one old line and puts it and a tab in
    // front; false means that no old line is left.
    auto prefix = [&]() -> bool {
        if (!ex.append) return true;
        if (old >= old_lines.size()) return false;
        out += old_lines[old++] + "\t";
        return true;
    };
    if (prefix()) {
        for (size_t c = 0; c < ex.columns.size(); c++) {
            if (c) out += '\t';
            out += ex.columns[c].name;
        }
        out += '\n';
        size_t m = (size_t)ex.max_dim;
        // Row r shows element r while r is below m and value r - m after that: with m = 2, row 3
        // shows values[1]. The loop ends at the first row for which no column has anything.
        for (size_t r = 0;; r++) {
            bool any = false;
            for (auto &col : ex.columns)
                if ((r < m && r < col.elements.size()) || (r >= m && r - m < col.values.size())) any = true;
            if (!any) break;
            if (!prefix()) break;
            for (size_t c = 0; c < ex.columns.size(); c++) {
                // The tab depends on the column's index and not on its content, so a short column
                // leaves empty fields and its neighbours stay in place.
                if (c) out += '\t';
                const auto &col = ex.columns[c];
                if (r < m) {
                    if (r < col.elements.size()) out += col.elements[r];
                } else if (r - m < col.values.size() && !value_is_na(col.values[r - m])) {
                    append_num(out, col.values[r - m], ex.decimal_comma);
                }
            }
            out += '\n';
            // Written out in pieces of about 1 MiB, so a long run is not held in memory a second
            // time as text.
            if (out.size() > (1u << 20)) {
                fwrite(out.data(), 1, out.size(), ex.text);
                out.clear();
            }
        }
    }
    fwrite(out.data(), 1, out.size(), ex.text);
    // The columns are in the file now, and their memory is released.
    ex.columns.clear();
}

}  // namespace

// Guards the texts used as printf formats: a conversion that does not match the arguments passed
// would make printf read them wrongly. With "d" expected, "Col%3d" and "100%% %d" pass, while
// "%s", "%ld" and a text with two conversions give the fallback.
const char *checked_text(int number, const char *conversions, const char *fallback) {
    const char *t = fsid2str(number);
    if (!t || !*t) return fallback;
    // The text's conversions, in order, must be exactly the expected ones.
    const char *want = conversions;
    for (const char *p = t; *p; p++) {
        if (*p != '%') continue;
        p++;
        // "%%" prints a percent sign and takes no argument, so it does not count.
        if (*p == '%') continue;
        while (*p && strchr("-+ #0123456789.", *p)) p++;
        // A lone "%" at the end fails, as does a conversion beyond the expected ones, because want
        // then stands at its closing NUL; it can never run past it.
        if (!*p || *want != *p) return fallback;
        want++;
    }
    // Expected conversions that did not occur are a mismatch too.
    return *want ? fallback : t;
}

// Thins a line to the window and interval within the caller's own arrays. It takes the times to be
// rising, and their first n entries may be overwritten, so the caller must supply them afresh for
// the next line.
int apply_time_window(float *values, float *times, int n, float interval, float first, float last) {
    bool has_first = !value_is_na(first), has_last = !value_is_na(last);
    if (!has_first && !has_last && !(interval > 0)) return n;
    if (n <= 0) return 0;
    // The tolerance is about a tenth of the mean spacing and absorbs rounding in float times. For
    // times 0 to 100 in steps of 1, n is 101 and tol0 is 100 / 1010, about 0.099.
    double tol0 = (double)(float)(times[n - 1] - times[0]) / (10.0 * n);
    double step = (double)interval - tol0;
    double tol;
    // A single point has no span, so tol0 is 0 and the tolerance comes from the interval, then
    // from the width of the window, and failing both is a small constant.
    if (tol0 > 0) tol = tol0;
    else if (step > 0) tol = step / 100;
    else if (has_first && has_last && last > first) tol = ((double)last - first) / 10000;
    else tol = 1e-6;
    int f = 0;
    if (has_first) {
        // f stays n if no time reaches first, and the test below then returns 0.
        f = n;
        for (int i = 0; i < n; i++)
            if (times[i] >= (double)first - tol) {
                f = i;
                break;
            }
    }
    int e = n;
    if (has_last)
        while (e > 0 && (double)times[e - 1] - tol >= (double)last + tol) e--;
    // Nothing lies between the two ends, so the arrays are left untouched.
    if (f >= e) return 0;
    values[0] = values[f];
    times[0] = times[f];
    int kept = 1;
    // The distance is measured from the last point kept. With spacing 1 and interval 5, a time
    // must exceed the kept one by about 4.80, so 0, 5, 10 remain. kept never passes i, so no point
    // is overwritten before it has been read.
    for (int i = f + 1; i < e; i++)
        if ((double)times[i] > (double)times[kept - 1] + step - tol) {
            values[kept] = values[i];
            times[kept] = times[i];
            kept++;
        }
    return kept;
}

bool export_open(Export_state &ex) {
    ex.line = 0;
    // The export is written beside the output and takes its place when
    // complete (export_finish): a failed export leaves the old file.
    const bool down = ex.format == 1 && ex.time_down;
    if (ex.append && _v_access(ex.output.c_str(), 0) == 0) ex.append = false;
    int id = _v_create_beside(ex.output.c_str(), &ex.temp, 0);
    // Nothing has been opened yet, so there is nothing to discard.
    if (id < 0) return false;
    // Appending extends a copy of the file (a time-down table is merged
    // from the old file at the end instead).
    if (ex.append && !down) {
        if (_v_copy(ex.output.c_str(), nullptr, id) != 1 || (id = _v_open(ex.temp.c_str(), O_RDWR)) < 0) {
            export_discard(ex);
            return false;
        }
    }
    if (ex.format == 0 || ex.format == 1 || ex.format == 4) {
        ex.text = _v_stream(id, "w+");
        // The stream has to stand at the end of the copied text, or new lines would overwrite the
        // old ones.
        if (ex.text && ex.append && !down && fseek(ex.text, 0, SEEK_END) != 0) ex.failed = true;
        if (!ex.text || ex.failed) export_discard(ex);
        // export_discard sets ex.text to null, so a failed seek is reported here as well.
        return ex.text != nullptr;
    }
    ex.fd = id;
    if (ex.append) {
        // After a successful scan, line and file_pos point behind the old cells, and the header
        // already in the file is kept.
        if (ex.format == 2 ? scan_wk1(ex) : scan_xls(ex)) return true;
        // An empty file is begun afresh; any other that is not ours to
        // append to stays as it is.
        ex.append = false;
        ex.line = ex.value_bound = 0;
        // The seek returns the file's size, so anything but 0 means that there is content, or that
        // the seek failed; in both cases the append is refused.
        if (_v_lseek(ex.fd, 0, 2) != 0) {
            ex.not_appendable = true;
            export_discard(ex);
            return false;
        }
    }
    std::string head;
    if (ex.format == 2) {
        // The length is given because the text contains NUL bytes, at which the string would
        // otherwise end.
        head = std::string("\x00\x00\x02\x00\x04\x04", 6);
    } else {
        head = std::string("\x09\x00\x04\x00\x02\x00\x10\x00\x42\x00\x02\x00", 12);
        put16(head, (uint32_t)ex.code_page);
        // Holds the place of DIMENSIONS at offset 14 (8 bytes of BOF and 6 of CODEPAGE come before
        // it). Its numbers are known once all lines are written, and export_finish fills them in.
        head.append(12, '\0');
        // A font and a cell format for the cells' attributes to name:
        // spreadsheet programs drop labels that name no format.
        head += std::string("\x31\x00\x0A\x00\xC8\x00\x00\x00\x05" "Arial", 14);
        head += std::string("\x43\x00\x04\x00\x00\x00\x00\x00", 8);
    }
    ex.file_pos = 0;
    append_records(ex, head);
    if (ex.failed) export_discard(ex);
    return ex.fd >= 0;
}

void output_kdf2vals(Export_state &ex, const char *name, const char *label, float *values, float *times, int count,
                     bool time_row) {
    // An empty line has no first or last time to look at below, and it does not count as offered.
    if (count <= 0 || ex.format < 0 || ex.format > 4) return;
    // Taken before the window is applied, so times_first and times_last cover the run as offered.
    // The smaller and larger end are chosen, so falling times work too.
    const float first = std::min(times[0], times[count - 1]), last = std::max(times[0], times[count - 1]);
    ex.times_first = ex.lines_offered && ex.times_first < first ? ex.times_first : first;
    ex.times_last = ex.lines_offered && ex.times_last > last ? ex.times_last : last;
    ex.lines_offered++;
    count = apply_time_window(values, times, count, ex.interval, ex.first_time, ex.last_time);
    if (count <= 0) return;
    // Counted before the format is looked at, so a time row that the text format leaves out counts
    // as well; export_window_missed relies on this count.
    ex.lines_in_window++;
    switch (ex.format) {
    case 0:
        if (time_row) return;
        fprintf(ex.text, "%s", name);
        if (label && *label) fprintf(ex.text, " <%s>", label);
        fputc('\n', ex.text);
        for (int i = 0; i < count; i++)
            if (!value_is_na(values[i])) fprintf(ex.text, "%g\t%g\n", (double)times[i], (double)values[i]);
        return;
    case 1:
        if (!ex.time_down) {
            write_tab_across(ex, name, values, count);
        } else {
            Export_state::Column c;
            if (ex.max_dim > 0) split_name(name, &c.name, &c.elements);
            else c.name = name;
            // The values are copied because the table is written in export_finish, long after this
            // call has returned.
            c.values.assign(values, values + count);
            ex.columns.push_back(std::move(c));
            ex.line++;
        }
        return;
    case 2:
    case 3:
        write_sheet_line(ex, name, values, count);
        return;
    case 4:
        write_list_line(ex, name, values, times, count, time_row);
        return;
    }
}

bool export_window_missed(const Export_state &ex) {
    return (!value_is_na(ex.first_time) || !value_is_na(ex.last_time)) && ex.lines_offered && !ex.lines_in_window;
}

// Closes what is open before deleting the new file. Each handle is reset as it goes, so a second
// call does nothing, and export_open and export_finish can both use it on their error paths.
void export_discard(Export_state &ex) {
    if (ex.text) fclose(ex.text);
    ex.text = nullptr;
    if (ex.fd >= 0) _v_close(ex.fd);
    ex.fd = -1;
    if (!ex.temp.empty()) _v_delete_file(ex.temp.c_str(), -1);
    ex.temp.clear();
}

bool export_finish(Export_state &ex) {
    // The time-down table is written here, while the stream is still open and before its errors
    // are checked.
    if (ex.format == 1 && ex.time_down && ex.text) finish_tab_down(ex);
    if (ex.text) {
        // The writers do not check their own fwrite and fprintf calls; the stream's error flag
        // remembers a failure, and it is looked at here, once for the whole export.
        if (fflush(ex.text) != 0 || ferror(ex.text)) ex.failed = true;
        if (fclose(ex.text) != 0) ex.failed = true;
        ex.text = nullptr;
    }
    if (ex.fd >= 0) {
        if (ex.format == 2) {
            append_records(ex, std::string("\x01\x00\x00\x00", 4));
        } else {
            // EOF goes behind the last record first; the DIMENSIONS written afterwards at offset
            // 14 do not move file_pos, so it still marks the file's end for the size set below.
            append_records(ex, std::string("\x0A\x00\x00\x00", 4));
            std::string dim;
            uint32_t rows = ex.time_down ? ex.value_bound + 1 : ex.line + 1;
            uint32_t cols = ex.time_down ? ex.line + 1 : ex.value_bound + 1;
            put16(dim, 0);
            put16(dim, 8);
            put16(dim, 0);
            put16(dim, rows);
            put16(dim, 0);
            put16(dim, cols);
            write_at(ex, 14, dim);
        }
        // The file ends right behind EOF; when appending, nothing of the copied file may remain
        // after it.
        if (_v_chsize(ex.fd, (long)ex.file_pos) != 0) ex.failed = true;
        if (_v_close(ex.fd) != 1) ex.failed = true;
        ex.fd = -1;
    }
    // The new file replaces the output after it has been closed without any error. If that fails
    // too, the export counts as failed and the new file is deleted.
    if (!ex.failed && !ex.temp.empty() && _v_put_in_place(ex.temp.c_str(), ex.output.c_str()) != 1) ex.failed = true;
    if (ex.failed) export_discard(ex);
    ex.temp.clear();
    return !ex.failed;
}
