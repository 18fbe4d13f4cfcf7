// Table conversion: a tab-separated table, a Lotus worksheet or a workbook
// sheet, read whole into a grid of text cells, then turned into a dataset
// by a format: where names, subscripts and times stand, whether rows or
// columns are series, which rows and columns are left out, how cells are
// renamed (names file, translation files).
//
// Format file, one field per line (rows and columns 0-based):
//   1 time name, 2 rows left out, 3 columns left out, 4 names file,
//   5 first time, 6 time step, 7 value of a blank cell (empty: none),
//   8-11 first row, first column, last row, last column of the range,
//   12 time position, 13 name position, 14-21 subscript positions,
//   22 use the range, 23 time kind (0 by name, 1 at the position, 2
//   computed), 24 series in columns, 25 options (1 names file, 2 strip
//   quotes); then option lines up to an empty line ("ROW#n=file" or
//   "COL#n=file": a translation file).
#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "rundata/exchange/dataset.h"
#include "rundata/exchange/exchange.h"
#include "rundata/exchange/table_grid.h"
#include "rundata/exchange/text_lines.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/text_stream.h"
#include "runtime/trust.h"
#include "runtime/vfile.h"

namespace {

// The settings of one conversion, with the values that hold when no format file is given: the
// whole grid, series in rows, time and names at position 0, quotes stripped. A last_row or
// last_col of -1 stands for the grid's end, and sub_pos is read up to its first negative entry.
// named_positions is not part of the format file; read_names_file fills it.
struct Table_format {
    std::string time_name = "Time";
    bool has_time_name = true;
    std::string skip_rows, skip_cols, names_file;
    float first_time = 0, time_step = 1, blank_value = NA;
    int first_row = 0, first_col = 0, last_row = -1, last_col = -1;
    int time_pos = 0, name_pos = 0;
    int sub_pos[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int use_range = 0, time_kind = 0, series_in_cols = 0, options = 2;
    std::vector<std::string> option_lines;
    std::vector<std::pair<int, std::string>> named_positions;
};

// Spaces and tabs count as blank, and so does an empty text. Callers use this to tell a cell with
// nothing in it from one whose text failed to read as a number.
bool blank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t') return false;
    return true;
}

// A number at the start of a cell; the C reader for what the fast one
// does not take (leading blanks, a plus sign, hexadecimal).
bool read_number_view(std::string_view s, double *out) {
    // A number at the front is enough: "12 kg" gives 12, since the position where reading stopped
    // is not looked at. A text the fast reader refuses is copied, because read_number needs a
    // terminated string and a view into the grid's text has no terminator of its own.
    auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
    if (r.ec == std::errc()) return true;
    return read_number(std::string(s).c_str(), out);
}

// On a text with no leading integer *out keeps its value, which is what lets read_format leave a
// default in place. Text after the digits is ignored.
bool read_int(const std::string &line, int *out) {
    char *end;
    long v = strtol(line.c_str(), &end, 10);
    if (end == line.c_str()) return false;
    *out = (int)v;
    return true;
}

// Fields are known by line number alone, so a line left out shifts all those after it. False means
// the file could not be loaded, and *f is then unchanged.
bool read_format(const char *name, Table_format *f) {
    Text_lines lines;
    if (!lines.load(name, 0)) return false;
    std::string line;
    for (int field = 1; field <= 25; field++) {
        // A file shorter than 25 lines reads as if the rest were empty. That is not the same as
        // having no format file: empty integer fields keep their defaults, but an empty time name
        // clears has_time_name and empty fields 5 to 7 become NA.
        if (!lines.next(&line)) line.clear();
        switch (field) {
        case 1: f->time_name = line; f->has_time_name = !line.empty(); break;
        case 2: f->skip_rows = line; break;
        case 3: f->skip_cols = line; break;
        case 4: f->names_file = line; break;
        case 5: case 6: case 7: {
            float *to = field == 5 ? &f->first_time : field == 6 ? &f->time_step : &f->blank_value;
            double d;
            if (line.empty()) *to = NA;
            else if (read_number(line.c_str(), &d)) *to = (float)d;
            break;
        }
        default: {
            int *to = field == 8 ? &f->first_row : field == 9 ? &f->first_col : field == 10 ? &f->last_row
                    : field == 11 ? &f->last_col : field == 12 ? &f->time_pos : field == 13 ? &f->name_pos
                    : field <= 21 ? &f->sub_pos[field - 14] : field == 22 ? &f->use_range
                    : field == 23 ? &f->time_kind : field == 24 ? &f->series_in_cols : &f->options;
            // An empty or unreadable line leaves the default of that field, for instance options
            // at 2.
            read_int(line, to);
        }
        }
    }
    while (lines.next(&line) && !line.empty()) f->option_lines.push_back(line);
    return true;
}

// "ROW#n" / "COL#n" (any case) at the start of text: 'R' or 'C' and n.
bool row_col_key(const std::string &text, char *which, int *n) {
    std::string up = text;
    for (char &c : up) c = (char)toupper((unsigned char)c);
    if (up.compare(0, 4, "ROW#") != 0 && up.compare(0, 4, "COL#") != 0) return false;
    *which = up[0];
    // The number is 1-based as written, so "col#3" gives 'C' and 3, and "ROW#0" is refused.
    // Callers subtract one before indexing the grid.
    return read_int(up.substr(4), n) && *n >= 1;
}

// Comma-separated 1-based numbers and a-b ranges, as sorted 0-based
// indexes from the first of the range to its last. Indexes past the last
// are left out: they name nothing, and a range such as 1-99999999999 would
// otherwise list billions of them.
std::vector<int> make_exclusion_vec(const std::string &list, int first, int last) {
    // Example: "2,5-7" with first 0 and last 9 gives 1, 4, 5, 6. The same index may be listed
    // twice, which does no harm to the lookups made in skipped().
    std::vector<int> out;
    auto add = [&](long k) {
        if (k >= first && k <= last) out.push_back((int)k);
    };
    // Numbers are held far inside long's range, so that one less than a
    // number written as -99999999999999999999 is still a number.
    constexpr long LIMIT = 1L << 40;
    auto clamp = [&](long v) { return v < -LIMIT ? -LIMIT : v > LIMIT ? LIMIT : v; };
    const char *p = list.c_str();
    while (*p) {
        char *end;
        long a = clamp(strtol(p, &end, 10));
        if (end == p) {
            // A character that starts no number is stepped over, so stray text cannot hold the
            // loop in place.
            p++;
            continue;
        }
        p = end;
        while (*p == ' ') p++;
        // -1 marks a number with no range after it. For "3-" with nothing behind the dash, b stays
        // -1 and p stays on the dash, which the next pass steps over.
        long b = -1;
        if (*p == '-') {
            b = clamp(strtol(p + 1, &end, 10));
            if (end != p + 1) p = end;
            else b = -1;
        }
        if (b > a) {
            // A range that starts before the first index counts as its
            // second number alone.
            if (a - 1 >= first)
                for (long k = a - 1; k <= b - 1 && k <= last; k++) add(k);
            else
                add(b - 1);
        } else {
            // Without a rising range both numbers stand for themselves: "7-5" leaves out indexes 6
            // and 4, but not 5.
            add(a - 1);
            if (b >= 1) add(b - 1);
        }
        while (*p == ',' || *p == ' ') p++;
    }
    // skipped() searches by halves, so the list has to be in order even when the user wrote it out
    // of order.
    std::sort(out.begin(), out.end());
    return out;
}

// The parameter is unsigned because the range test needs bytes above 127 as positive numbers; a
// signed char would hold them as negative and fail it.
bool quote_char(unsigned char c) { return c == '\'' || c == '"' || (c >= 145 && c <= 148); }

// One conversion's state. A line is one series and a slot is a position along it, so the same code
// serves both layouts: with series in columns a line is a column and a slot a row. tab2kdf must
// fill the grid, the working range, the skip lists and the slot vectors first; get_time_vec then
// marks the slots that have a time, and convert_series reads values at those slots.
struct Table_conversion {
    Table_format f;
    Table_grid grid;
    Dataset ds;
    int r0 = 0, r1 = -1, c0 = 0, c1 = -1;  // working range
    std::vector<int> skip_rows, skip_cols;
    // Both vectors are indexed by the slot's number in the whole grid, not by its distance from
    // the start of the working range. A slot's time means something only while its is_time flag is
    // set.
    std::vector<float> slot_times;
    std::vector<uint8_t> is_time;

    std::string strip_quote(std::string_view name) const {
        // One pair is removed, and the two ends need not be the same kind of quote. The length
        // test keeps a lone quote character from being taken as both ends.
        if ((f.options & 2) && name.size() >= 2 && quote_char((unsigned char)name.front()) &&
            quote_char((unsigned char)name.back()))
            return std::string(name.substr(1, name.size() - 2));
        return std::string(name);
    }
    bool skipped(const std::vector<int> &list, int i) const {
        return std::binary_search(list.begin(), list.end(), i);
    }
    bool name_or_sub(int slot) const {
        if (slot == f.name_pos) return true;
        // The first negative entry ends the subscript positions, so a position listed after a -1
        // has no effect. convert_series reads the list by the same rule.
        for (int k = 0; k < 8 && f.sub_pos[k] >= 0; k++)
            if (slot == f.sub_pos[k]) return true;
        return false;
    }
    // Text of the cell at slot s (a row when series run in columns) of
    // line l; null when missing.
    const Table_cell *cell(int line, int slot) const {
        return f.series_in_cols ? grid.at((size_t)slot, (size_t)line) : grid.at((size_t)line, (size_t)slot);
    }
    int slot_first() const { return f.series_in_cols ? r0 : c0; }
    int slot_last() const { return f.series_in_cols ? r1 : c1; }
    const std::vector<int> &slot_skips() const { return f.series_in_cols ? skip_rows : skip_cols; }
    int line_first() const { return f.series_in_cols ? c0 : r0; }
    int line_last() const { return f.series_in_cols ? c1 : r1; }
    const std::vector<int> &line_skips() const { return f.series_in_cols ? skip_cols : skip_rows; }

    // Takes 0-based positions and shows them 1-based, as the user counts rows and columns.
    void report(int number, const std::string &text, int row, int col) {
        v_error(5, fsid2str(number), text.c_str(), row + 1, col + 1);
    }

    // Fills slot_times and is_time. tab2kdf calls it once with position -1 to set up the first
    // times; convert_series calls it with a line's number when that line turns out to be a time
    // base. False means no time line was found, after a message.
    bool get_time_vec(uint32_t tb, int position) {
        if (tb != ds.conv_time_base) {
            make_time_base(ds, tb);
            ds.conv_time_base = tb;
        }
        if (f.time_kind == 2) {
            // k counts the slots that receive a time, so name, subscript and left-out slots use up
            // no step. With first time 10, step 5 and the name in slot 0, slots 1, 2 and 3 get 10,
            // 15 and 20.
            int k = 0;
            for (int s = slot_first(); s <= slot_last(); s++) {
                if (skipped(slot_skips(), s) || name_or_sub(s)) continue;
                is_time[(size_t)s] = 1;
                slot_times[(size_t)s] = f.first_time + (float)k++ * f.time_step;
            }
            return true;
        }
        if (position >= 0 && f.time_kind == 0) {
            f.time_pos = position;
            // A new time line replaces the old one entirely. Were the flags kept, a slot blank in
            // the new line would go on using its time from the earlier one.
            std::fill(is_time.begin(), is_time.end(), 0);
        } else if (position < 0 && f.time_kind == 0) {
            bool found = false;
            for (int l = line_first(); l <= line_last() && !found; l++) {
                if (skipped(line_skips(), l)) continue;
                const Table_cell *c = cell(l, f.name_pos);
                if (!c) {
                    // With series in columns, all names stand in one row, so a missing cell means
                    // that row has ended and no later column has a name. With series in rows, just
                    // this row is too short, and the search goes on.
                    if (f.series_in_cols) break;
                    continue;
                }
                if (strcasecmp(strip_quote(grid.name_of(*c)).c_str(), f.time_name.c_str()) == 0) {
                    f.time_pos = l;
                    found = true;
                }
            }
            if (!found) {
                v_error(5, fsid2str(f.series_in_cols ? 131 : 132), f.time_name.c_str());
                return false;
            }
        }
        for (int s = slot_first(); s <= slot_last(); s++) {
            const Table_cell *c = cell(f.time_pos, s);
            if (!c) break;
            if (skipped(slot_skips(), s) || name_or_sub(s)) continue;
            double t;
            std::string_view text = grid.name_of(*c);
            // The NA test is made on the float because that is the form in which times are stored.
            // A blank cell passes without a message and leaves its slot without a time, so
            // convert_series takes no value there.
            if (read_number_view(text, &t) && !value_is_na((float)t)) {
                is_time[(size_t)s] = 1;
                slot_times[(size_t)s] = (float)t;
                // Times of the first time line enter the dataset here. Those of a later line enter
                // it from convert_series, as points at them are stored.
                if (position < 0) add_time(ds, 1, (float)t);
            } else if (!blank(text)) {
                int row = f.series_in_cols ? s : f.time_pos, col = f.series_in_cols ? f.time_pos : s;
                report(133, std::string(text), row, col);
            }
        }
        return true;
    }

    // The variable of a name with its subscripts; 0 after a message.
    uint32_t parse_sub_name(std::string name, const std::vector<std::string> &subs, uint32_t *elements,
                            uint32_t *n_elements) {
        *n_elements = 0;
        // Plain means the name begins like a name and has nothing but blanks after the part
        // plain_name_end accepts. Other names must be quoted before they can be split.
        bool plain = !name.empty() && name_start_len(name.c_str()) > 0;
        if (plain) {
            const char *end = plain_name_end(name.c_str());
            plain = end && blank(std::string(end));
        }
        // Names already quoted, names with a bracket, which may carry subscripts, and the "<...>"
        // form are left as written. Quotes inside a name are escaped, so 6" pipe, if not plain,
        // becomes "6\" pipe".
        if (!name.empty() && name[0] != '"' && name[0] != '[' && name.find('[') == std::string::npos && !plain &&
            name[0] != '<') {
            std::string q = "\"";
            for (char c : name) {
                if (c == '"') q += '\\';
                q += c;
            }
            name = q + "\"";
        }
        // The splitter works on a writable, terminated copy, which leaves name whole for the
        // messages below.
        std::vector<char> buf(name.begin(), name.end());
        buf.push_back(0);
        Vname_parts parts;
        if (!_splitup_vname(buf.data(), &parts, 0, 0) || !parts.base) {
            const char *p = name.c_str();
            while (*p == ' ') p++;
            // A name in angle brackets declares a time base: "<Year>" makes Year one and returns
            // it without subscripts. convert_series then reads that line as times instead of
            // values. Subscripts or a syntax error between the brackets are refused.
            if (*p == '<') {
                std::vector<char> rest(p + 1, p + strlen(p));
                rest.push_back(0);
                char *close = strchr(rest.data(), '>');
                Vname_parts tp;
                if (close) *close = 0;
                if (close && _splitup_vname(rest.data(), &tp, 0, 0) && tp.base && !tp.n_subs && !tp.syntax_error) {
                    uint32_t tb = ds_insert(ds, tp.base);
                    make_time_base(ds, tb);
                    return tb;
                }
                v_error(5, fsid2str(134), std::string(p + 1).substr(0, 60).c_str());
                return 0;
            }
            v_error(5, fsid2str(136), (name.substr(0, 56) + "...").c_str());
            return 0;
        }
        if (parts.syntax_error || parts.trailing_text) {
            v_error(5, fsid2str(136), (name.substr(0, 56) + "...").c_str());
            return 0;
        }
        uint32_t var = ds_insert(ds, parts.base);
        if (symbol_at(ds.st, var)->type == SYM_TIME_BASE) return var;
        // Subscripts written in the name take the place of those in the subscript cells. From the
        // cells, empty ones are dropped and the rest keep the order of sub_pos; there are at most
        // eight, which the caller's array has room for.
        if (parts.n_subs > 0) {
            for (int i = 0; i < parts.n_subs; i++) elements[i] = ds_insert(ds, parts.subs[i]);
            *n_elements = (uint32_t)parts.n_subs;
        } else {
            for (const std::string &s : subs)
                if (!s.empty()) elements[(*n_elements)++] = ds_insert(ds, s.c_str());
        }
        return var;
    }

    // A name from the names file comes first, and the first entry for a line wins. With option 1
    // set, a line the file does not mention gets an empty name, which makes convert_series pass
    // over it; its name cell is not consulted.
    std::string series_name(int line) {
        for (auto &[pos, name] : f.named_positions)
            if (pos == line) return name;
        if (f.options & 1) return std::string();
        const Table_cell *c = cell(line, f.name_pos);
        return c ? strip_quote(grid.name_of(*c)) : std::string();
    }

    // Goes through the lines in grid order, and the order matters: a time base line changes the
    // times for the lines after it, while points already stored keep theirs. A line that fails is
    // reported and the others are still converted.
    void convert_series() {
        for (int l = line_first(); l <= line_last(); l++) {
            if (skipped(line_skips(), l)) continue;
            // The name cell is required just when names come from the table. With a names file, a
            // line may lack one and still be a series.
            if (!(f.options & 1) && !cell(l, f.name_pos)) {
                if (f.series_in_cols) break;
                continue;
            }
            std::string name = series_name(l);
            if (name.empty()) continue;
            std::vector<std::string> subs;
            for (int k = 0; k < 8 && f.sub_pos[k] >= 0; k++) {
                const Table_cell *c = cell(l, f.sub_pos[k]);
                subs.push_back(c ? strip_quote(grid.name_of(*c)) : std::string());
            }
            uint32_t elements[8];
            uint32_t n_elements;
            uint32_t var = parse_sub_name(name, subs, elements, &n_elements);
            if (!var) {
                v_error(5, fsid2str(f.series_in_cols ? 139 : 141), l + 1);
                continue;
            }
            // find_series is given the subscripts but not the variable, so the current variable
            // has to be set in the dataset before that call.
            ds.cur_var = var;
            if (symbol_at(ds.st, var)->type == SYM_TIME_BASE) {
                // Times can be replaced midway only when they are found by name. With a fixed time
                // position or computed times, such a line is reported at its name cell and left
                // out.
                if (f.time_kind == 0) get_time_vec(var, l);
                else {
                    int row = f.series_in_cols ? f.name_pos : l, col = f.series_in_cols ? l : f.name_pos;
                    report(f.series_in_cols ? 137 : 140, name, row, col);
                }
                continue;
            }
            Data_series *series = find_series(ds, n_elements, elements);
            if (!series) continue;
            // The size already there is added because two lines may name the same series, whose
            // points then follow one another. The lower bound of 0 covers an empty working range,
            // whose last slot lies before its first.
            series->points.reserve(series->points.size() + (size_t)std::max(slot_last() - slot_first() + 1, 0));
            for (int s = slot_first(); s <= slot_last(); s++) {
                // Name and subscript slots are passed over here too, since get_time_vec does not
                // mark them as times.
                if (skipped(slot_skips(), s) || !is_time[(size_t)s]) continue;
                const Table_cell *c = cell(l, s);
                if (!c) {
                    // The reverse of the test on names: with series in rows, a missing cell means
                    // the row has ended, while with series in columns the next row may still reach
                    // this column.
                    if (!f.series_in_cols) break;
                    continue;
                }
                double v;
                std::string_view text = grid.name_of(*c);
                if (read_number_view(text, &v) && !value_is_na((float)v)) {
                    series->points.push_back({(float)v, add_time(ds, 0, slot_times[(size_t)s])});
                } else if (!blank(text)) {
                    int row = f.series_in_cols ? s : l, col = f.series_in_cols ? l : s;
                    report(138, std::string(text), row, col);
                } else if (!value_is_na(f.blank_value)) {
                    series->points.push_back({f.blank_value, add_time(ds, 0, slot_times[(size_t)s])});
                }
            }
        }
    }

    // Entries take the forms "3=Births", "ROW#3=Births" or "COL#3=Births", and all three store
    // position 2. ROW and COL are not told apart: the number is that of a line, whichever way the
    // series run.
    void read_names_file() {
        Text_lines lines;
        if (!lines.load(f.names_file.c_str(), 0)) {
            v_error(5, fsid2str(183), f.names_file.c_str());
            return;
        }
        std::string line;
        while (lines.next(&line)) {
            size_t eq = line.find('=');
            if (eq == std::string::npos) {
                v_error(5, fsid2str(185), line.c_str(), f.names_file.c_str());
                continue;
            }
            std::string key = line.substr(0, eq);
            if (blank(key)) continue;
            std::string up = key;
            for (char &c : up) c = (char)toupper((unsigned char)c);
            // A position is sure to be found, because blank keys were passed over above.
            size_t at = up.find_first_not_of(" \t");
            if (up.compare(at, 3, "ROW") == 0 || up.compare(at, 3, "COL") == 0) at += 3;
            if (at < up.size() && up[at] == '#') at++;
            int n = 0;
            if (!read_int(up.substr(at), &n) || n < 1) {
                v_error(5, fsid2str(184), key.c_str(), f.names_file.c_str());
                continue;
            }
            f.named_positions.push_back({n - 1, line.substr(eq + 1)});
        }
    }

    // Must run after the whole grid is read and before names, times or values are taken from it,
    // as those go through name_of. Option lines that are not of the ROW# or COL# form are ignored.
    void apply_translations() {
        for (const std::string &opt : f.option_lines) {
            size_t eq = opt.find('=');
            char which;
            int n = 0;
            if (eq == std::string::npos || !row_col_key(opt.substr(0, eq), &which, &n)) continue;
            std::string file = opt.substr(eq + 1);
            Text_lines lines;
            if (!lines.load(file.c_str(), 0)) {
                v_error(5, fsid2str(186), file.c_str());
                continue;
            }
            // Pairs are gathered before any cell is touched, so a file with one faulty line
            // renames nothing.
            std::vector<std::pair<std::string, std::string>> pairs;
            bool faulty = false;
            std::string line;
            while (lines.next(&line)) {
                size_t e = line.find('=');
                if (e == std::string::npos) {
                    if (!blank(line)) {
                        v_error(5, fsid2str(187), line.c_str());
                        faulty = true;
                    }
                    continue;
                }
                pairs.push_back({line.substr(0, e), line.substr(e + 1)});
            }
            if (faulty) continue;
            // Pair k becomes name first_name + k: with 5 names already present, the third pair is
            // number 7. The names of one file must therefore be added in one run.
            size_t first_name = grid.names.size();
            for (auto &pair : pairs) grid.names.push_back(pair.second);
            auto rename = [&](Table_cell &c) {
                // The comparison uses the text as read, so translations do not chain: a cell
                // turned from A to B by one file is still looked up as A in the next, and a match
                // there replaces B. The whole cell must match, ignoring case, and the first
                // matching pair wins.
                std::string text(grid.text_of(c));
                for (size_t k = 0; k < pairs.size(); k++)
                    if (strcasecmp(text.c_str(), pairs[k].first.c_str()) == 0) {
                        grid.rename(c, (uint32_t)(first_name + k));
                        break;
                    }
            };
            if (which == 'R') {
                // The number counts rows of the whole grid, whatever the working range is. A
                // number past the grid's end renames nothing.
                if ((size_t)n - 1 < grid.rows.size())
                    for (Table_cell &c : grid.rows[(size_t)n - 1]) rename(c);
            } else {
                for (Table_row &row : grid.rows)
                    if ((size_t)n - 1 < row.size()) rename(row[(size_t)n - 1]);
            }
        }
    }
};

// Kind 0 is text, 1 a Lotus worksheet, anything else a workbook. The meaning of sheet depends on
// the kind: a code page for text, the sheet for a workbook, unused for Lotus.
bool read_source(int table_kind, const char *input, const char *sheet, Table_grid *grid) {
    std::string bytes;
    if (!read_whole_file(input, &bytes)) {
        v_error(8, fsid2str(table_kind == 0 ? 152 : 166), input);
        return false;
    }
    if (table_kind == 0) {
        // A text table's field after the format file is its code page.
        const int code_page = sheet ? atoi(sheet) : 0;
        // Code page 65001 is UTF-8 and, like 0, leaves the bytes as they are. When the conversion
        // gives null, the bytes are also kept unchanged.
        if (code_page != 0 && code_page != 65001)
            if (const char *u = codepage_to_utf8(code_page, bytes.data(), (int)bytes.size())) bytes = u;
        read_tab_grid(std::move(bytes), grid);
        return true;
    }
    if (table_kind == 1) return read_lotus_grid(bytes, input, grid);
    return read_workbook_grid(bytes, input, sheet, grid);
}

}  // namespace

// Runs a conversion from source to dataset. Returns -1 when the source cannot be read, 0 after a
// failure in the format file, names or translations, and otherwise what finish_conversion returns.
int tab2kdf(int table_kind, const char *input, const char *sheet, const char *output, const char *format_file) {
    Error_file_off no_error_file;
    Table_conversion tc;
    if (!read_source(table_kind, input, sheet, &tc.grid)) return -1;
    Table_format &f = tc.f;
    if (format_file && *format_file && !read_format(format_file, &f)) {
        v_error(8, fsid2str(171), format_file);
        return 0;
    }
    int nrows = (int)tc.grid.rows.size(), ncols = (int)tc.grid.n_cols;
    // A negative or too large end becomes the last row: with 10 rows, both -1 and 50 give 9. An
    // empty grid gives -1, so the loops over the range do nothing.
    if (f.last_row < 0 || f.last_row > nrows - 1) f.last_row = nrows - 1;
    if (f.last_col < 0 || f.last_col > ncols - 1) f.last_col = ncols - 1;
    // Positions from the format file stay inside the grid's reach.
    f.first_row = std::max(f.first_row, 0);
    f.first_col = std::max(f.first_col, 0);
    f.name_pos = std::max(f.name_pos, 0);
    f.time_pos = std::max(f.time_pos, 0);
    // Values below -1 are brought to -1, the mark that ends the list.
    for (int &s : f.sub_pos)
        if (s < -1) s = -1;
    _do_basic_st_setup(tc.ds, input);
    if (f.options & 1) tc.read_names_file();
    tc.apply_translations();
    // Checked after both the names file and the translations, so the user sees the messages of
    // both before the conversion stops.
    if (dataset_errors(tc.ds) > 0) {
        v_error(8, fsid2str(172));
        return 0;
    }
    tc.r0 = f.use_range ? f.first_row : 0;
    tc.r1 = f.use_range ? f.last_row : nrows - 1;
    tc.c0 = f.use_range ? f.first_col : 0;
    tc.c1 = f.use_range ? f.last_col : ncols - 1;
    tc.skip_rows = make_exclusion_vec(f.skip_rows, tc.r0, std::min(tc.r1, nrows - 1));
    tc.skip_cols = make_exclusion_vec(f.skip_cols, tc.c0, std::min(tc.c1, ncols - 1));
    // Sized by the whole grid rather than the working range, because slots are indexed by their
    // row or column number in the grid.
    size_t n_slots = (size_t)std::max(f.series_in_cols ? nrows : ncols, 0);
    tc.slot_times.assign(n_slots, 0);
    tc.is_time.assign(n_slots, 0);
    GV.src_line_valid = 0;
    uint32_t tb = f.has_time_name ? ds_insert(tc.ds, f.time_name.c_str()) : tc.ds.time_symbol;
    // Series are read only if the times were set up without errors. finish_conversion is called
    // either way.
    if (tc.get_time_vec(tb, -1) && dataset_errors(tc.ds) == 0) tc.convert_series();
    return finish_conversion(tc.ds, output, 173);
}

int source_kind_of(const char *input) {
    const char *end = input ? strrchr(input, '.') : nullptr;
    const char *slash = input ? strrchr(input, '/') : nullptr;
    // A dot before the last slash belongs to a directory: "v1.x/data" has no ending and is read as
    // text. The first letter decides otherwise, so ".xlsx" is a workbook and ".wk1" a Lotus
    // worksheet.
    if (!end || (slash && end < slash)) return SOURCE_TAB;
    end++;
    if (strcasecmp(end, "dat") == 0) return SOURCE_DAT;
    if (*end == 'x' || *end == 'X') return SOURCE_WORKBOOK;
    if (*end == 'w' || *end == 'W') return SOURCE_LOTUS;
    return SOURCE_TAB;
}

std::string dataset_output_name(const std::string &input, const std::string &field) {
    // Any ending of a name given is replaced by the run file's.
    return _set_name_ending(field.empty() || field[0] == '!' ? input.c_str() : field.c_str(), 0, 1);
}

// The fields are the input, the output, then the format file and the sheet. For a text table the
// fourth is a code page, and for a DAT text the third is. Missing fields count as empty. Returns 0
// with no input named and -1 when the output is refused.
int convert_to_dataset(int kind, const std::vector<std::string> &fields) {
    if (fields.empty() || fields[0].empty()) return 0;
    const std::string &input = fields[0];
    const std::string field = fields.size() > 1 ? fields[1] : std::string();
    // A dataset replaces a run or dataset of its name only as the user
    // agrees; an output named by the command ("!" the input's name) is
    // replaced without a question.
    const int no_ask = field.empty() ? 0 : 1;
    std::string output = dataset_output_name(input, field);
    if (kind == SOURCE_BY_ENDING) kind = source_kind_of(input.c_str());
    const char *f3 = fields.size() > 2 ? fields[2].c_str() : "";
    const char *f4 = fields.size() > 3 ? fields[3].c_str() : "";
    // The dataset never takes the place of the source or the format file
    // (a DAT text's third field is its code page) it reads.
    if (refuse_output_over_input(output, {input, kind == SOURCE_DAT ? "" : f3})) return -1;
    // The call may point checked at a different name, which is why the ending is set again and the
    // comparison with the inputs repeated before anything is written.
    const char *checked = output.c_str();
    if (_validate_run_name(&checked, no_ask) < 0) return -1;
    output = _set_name_ending(checked, 0, 1);
    // Another name chosen in place of the first is asked the same.
    if (refuse_output_over_input(output, {input, kind == SOURCE_DAT ? "" : f3})) return -1;
    switch (kind) {
    case SOURCE_DAT: return _dat2kdf(input.c_str(), output.c_str(), atoi(f3));
    case SOURCE_TAB: return tab2kdf(0, input.c_str(), f4, output.c_str(), f3);
    case SOURCE_LOTUS: return tab2kdf(1, input.c_str(), f4, output.c_str(), f3);
    case SOURCE_WORKBOOK: return tab2kdf(3, input.c_str(), f4, output.c_str(), f3);
    default: return 0;
    }
}
