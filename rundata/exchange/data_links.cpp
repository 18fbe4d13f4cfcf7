// Data-definition functions (see data_links.h): the connection table, cell
// references and ranges, and the reading of data series, lookups,
// constants and subscript elements out of direct data files.
#include "rundata/exchange/data_links.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <mutex>

#include "rundata/exchange/direct_data.h"
#include "rundata/exchange/exchange.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/package.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/vfile.h"

namespace {

struct Connection {
    Sheet_table *table = nullptr;  // null = free entry
    std::string file, sheet;
    bool text_mode = false;
};

std::mutex links_mutex;
std::vector<Connection> connections;
std::vector<std::pair<std::string, std::string>> redirects;

constexpr int READ_ALL = 1073741824;  // a missing last row or column: to the end



std::string range_text(int r0, int c0, int r1, int c1) {
    char buf[80];
    snprintf(buf, sizeof buf, "%d,%d,%d,%d", r0, c0, std::max(r1, r0), std::max(c1, c0));
    return buf;
}

// Busy while a file is read: scratch memory is not cleared meanwhile.
struct Busy {
    Busy() { GV.busy_count++; }
    ~Busy() { GV.busy_count--; }
};

// A relative file name is taken in the model's working folder (the
// process's own folder where none is set), as the program's other files are.
std::string in_working_folder(const std::string &file) {
    if (file.empty() || file[0] == '/' || !EV.work_dir[0]) return file;
    return std::string(EV.work_dir) + file;
}

const Sheet_table *table_of(int id) {
    std::lock_guard<std::mutex> hold(links_mutex);
    return id >= 0 && (size_t)id < connections.size() ? connections[(size_t)id].table : nullptr;
}

// A connection for a definition on a file already resolved; a file that
// exists but has no such sheet (or no table) is reported with the sheet.
int connect_resolved(const std::string &path, const std::string &sheet, bool text_mode) {
    int id = open_resolved_connection(path, sheet, text_mode);
    if (id < 0) v_error(5, fsid2str(956), "", path.c_str(), sheet.c_str());
    return id;
}

// Where a definition's cells are: the file as it is opened, the sheet and
// the range "first row,first column,last row,last column". A first cell
// that is no cell reference names a range of the workbook, which gives its
// own sheet.
struct Cells {
    std::string path, sheet, range;
};

// The range that name stands for in the file; false after message 954.
bool named_cells(const std::string &path, const std::string &sheet, const std::string &name, Cells *out) {
    out->path = path;
    if (!direct_named_range(path.c_str(), sheet.c_str(), name.c_str(), &out->sheet, &out->range)) {
        v_error(5, fsid2str(MSG_NO_NAMED_RANGE), name.c_str(), path.c_str());
        return false;
    }
    return true;
}

}  // namespace

Exchange_ui_hooks exchange_ui_hooks;

void get_row_col(const char *reference, int *row, int *column) {
    std::string ref = reference ? reference : "";
    for (char &c : ref) c = (char)toupper((unsigned char)c);
    size_t letters = 0;
    while (letters < ref.size() && ref[letters] >= 'A' && ref[letters] <= 'Z') letters++;
    *column = letters == 1 ? ref[0] - 'A' + 1 : letters == 2 ? 26 * (ref[0] - 64) + (ref[1] - 64) : -1;
    size_t digits = letters;
    while (digits < ref.size() && isdigit((unsigned char)ref[digits])) digits++;
    *row = (digits > letters && digits == ref.size()) ? atoi(ref.c_str() + letters) : -1;
}

float *datadef_floats(size_t n) {
    uint32_t bytes = (uint32_t)(std::max<size_t>(n, 1) * 4);
    return (float *)(GV.run_pool ? _blk_alloc(GV.run_pool, bytes, 0) : _scr_alloc(bytes));
}

void record_xls_redirect(const char *old_name, const char *new_name) {
    std::lock_guard<std::mutex> hold(links_mutex);
    std::string old_text = old_name && *old_name ? old_name : "?";
    redirects.erase(std::remove_if(redirects.begin(), redirects.end(),
                                   [&](auto &r) { return strcasecmp(r.first.c_str(), old_text.c_str()) == 0; }),
                    redirects.end());
    if (new_name && *new_name) redirects.push_back({old_text, new_name});
}

std::vector<std::string> xls_redirects() {
    std::lock_guard<std::mutex> hold(links_mutex);
    std::vector<std::string> texts;
    for (const auto &[from, to] : redirects) texts.push_back(from + "=" + to);
    return texts;
}

namespace {

// The file a "?name" was last redirected to, "" when none is recorded.
std::string redirect_of(const std::string &file) {
    std::string target;
    std::lock_guard<std::mutex> hold(links_mutex);
    for (auto &[from, to] : redirects)
        if (strcasecmp(from.c_str(), file.c_str()) == 0) target = to;
    return target;
}

}  // namespace

std::string data_file_named(const char *file_in) {
    const std::string file = file_in ? file_in : "";
    if (!file.empty() && file[0] != '?') return model_file_name(file.c_str());
    const std::string target = redirect_of(file.empty() ? "?" : file);
    return target.empty() ? std::string() : in_working_folder(target);
}

std::string resolve_data_file(const char *file_in, int no_ask) {
    std::string file = file_in ? file_in : "";
    if (file.empty() || file[0] == '?') {
        if (file.find('=') != std::string::npos) {
            v_error(5, fsid2str(951), file.c_str());
            return std::string();
        }
        if (file.empty()) file = "?";
        std::string target = redirect_of(file);
        if (target.empty() || _v_access(target.c_str(), 1) == 0) {
            // Asked until an existing file is chosen; the choice is kept
            // for the next definition that names the same file.
            if (no_ask || !exchange_ui_hooks.choose_file) {
                v_error(5, fsid2str(MSG_FILE_NOT_CHOSEN), file.c_str(), file.c_str());
                return std::string();
            }
            char prompt[600];
            snprintf(prompt, sizeof prompt, fsid2str(MSG_CHOOSE_DATA_FILE), file.c_str() + 1);
            for (;;) {
                target = exchange_ui_hooks.choose_file(prompt);
                if (target.empty()) return std::string();
                if (_v_access(target.c_str(), 1) != 0) break;
            }
            record_xls_redirect(file.c_str(), target.c_str());
        }
        // A file chosen or redirected to is taken as it was given.
        file = in_working_folder(target);
    } else {
        // A name written in the model lies beside the model.
        file = model_file_name(file.c_str());
    }
    // A member of the open package is read from its copy beside the
    // package (the user says whether it replaces a file of its name).
    if (_v_access(file.c_str(), 0) == 3) {
        const char *on_disk = _file_from_package(file.c_str(), 1);
        if (!on_disk) return std::string();
        file = on_disk;
    }
    if (_v_access(file.c_str(), 1) == 0) {
        v_error(5, fsid2str(953), file.c_str());
        return std::string();
    }
    return file;
}

int open_resolved_connection(const std::string &file, const std::string &sheet, bool text_mode) {
    {
        std::lock_guard<std::mutex> hold(links_mutex);
        for (size_t i = 0; i < connections.size(); i++) {
            const Connection &c = connections[i];
            if (c.table && c.text_mode == text_mode && strcasecmp(c.file.c_str(), file.c_str()) == 0 &&
                strcasecmp(c.sheet.c_str(), sheet.c_str()) == 0)
                return (int)i;
        }
    }
    Sheet_table *t = direct_open_data_file(file.c_str(), sheet.c_str(), text_mode);
    if (!t) return -1;
    std::lock_guard<std::mutex> hold(links_mutex);
    size_t i = 0;
    while (i < connections.size() && connections[i].table) i++;
    if (i == connections.size()) connections.emplace_back();
    connections[i] = Connection{t, file, sheet, text_mode};
    return (int)i;
}

int open_live_connection(const char *file_in, const char *sheet_in, int mode, int no_ask, bool text_mode) {
    const std::string file = resolve_data_file(file_in, no_ask);
    if (file.empty() || mode != 2) return -1;
    return open_resolved_connection(file, sheet_in ? sheet_in : "", text_mode);
}

int vdde_terminate(int id) {
    {
        std::lock_guard<std::mutex> hold(links_mutex);
        if (id < 0 || (size_t)id >= connections.size() || !connections[(size_t)id].table) return 0;
        // The open data files go all at once: every entry loses its table.
        for (Connection &c : connections) c = Connection{};
        connections.clear();
    }
    direct_close_open_data_files();
    return 1;
}

int _vdde_terminate_all() {
    int n = 0;
    {
        std::lock_guard<std::mutex> hold(links_mutex);
        for (const Connection &c : connections) n += c.table != nullptr;
        connections.clear();
    }
    direct_close_open_data_files();
    return n;
}

int datadef_series(const Datadef_args &a, Datadef_request *req, int no_ask) {
    if (a.texts.size() < 4) {
        v_error(5, fsid2str(960));
        return 0;
    }
    const std::string &file = a.texts[0], &sheet = a.texts[1], &time_arg = a.texts[2], &first = a.texts[3];
    int t_row, t_col, f_row, f_col;
    get_row_col(time_arg.c_str(), &t_row, &t_col);
    get_row_col(first.c_str(), &f_row, &f_col);
    // A row number: times across that row; column letters: times down;
    // neither, with a first cell that holds no column letters: both are
    // names of ranges.
    bool across = t_row > 0 && t_col < 0;
    bool down = t_col > 0 && t_row < 0;
    const bool named = !across && !down && f_col < 1;
    if (!across && !down && !named) {
        v_error(5, fsid2str(963), time_arg.c_str());
        return 0;
    }
    if (!named && (f_row < 1 || f_col < 1)) {
        v_error(5, fsid2str(964), first.c_str());
        return 0;
    }
    Busy busy;
    const std::string path = resolve_data_file(file.c_str(), no_ask);
    if (path.empty()) return 0;
    uint32_t elements = req->columns ? req->columns : 1;
    Data_matrix times, data;
    Cells tc, dc;
    if (named) {
        if (!named_cells(path, sheet, time_arg, &tc) || !named_cells(path, sheet, first, &dc)) return 0;
    } else {
        // The time line: to the end of the sheet (no fixed cut of its length).
        tc = {path, sheet, across ? range_text(t_row, f_col, t_row, READ_ALL) : range_text(f_row, t_col, READ_ALL, t_col)};
    }
    int tid = connect_resolved(tc.path, tc.sheet, false);
    if (tid < 0) return 0;
    if (!direct_get_matrix(table_of(tid), tc.range.c_str(), false, &times)) {
        v_error(5, fsid2str(956), tc.range.c_str(), file.c_str(), tc.sheet.c_str());
        return 0;
    }
    if (named) {
        // A named time line is one row (times across) or one column (times
        // down, its data turned the same way).
        if (times.rows != 1 && times.cols != 1) {
            v_error(5, fsid2str(MSG_TIMES_NOT_A_LINE), time_arg.c_str(), file.c_str(), tc.sheet.c_str());
            return 0;
        }
        down = times.rows > 1;
    }
    // Down a column the times are one value a row: the same as one row.
    size_t n = times.values.size();
    while (n > 0 && value_is_na(times.values[n - 1])) n--;
    if (n == 0) {
        v_error(5, fsid2str(968), file.c_str(), tc.sheet.c_str());
        return 0;
    }
    if (!named)
        dc = {path, sheet, across ? range_text(f_row, f_col, f_row + (int)elements - 1, f_col + (int)n - 1)
                                  : range_text(f_row, f_col, f_row + (int)n - 1, f_col + (int)elements - 1)};
    int did = connect_resolved(dc.path, dc.sheet, false);
    if (did < 0) return 0;
    if (!direct_get_matrix(table_of(did), dc.range.c_str(), down, &data)) {
        v_error(5, fsid2str(956), dc.range.c_str(), file.c_str(), dc.sheet.c_str());
        return 0;
    }
    if (named && data.cols != times.values.size()) {
        v_error(5, fsid2str(MSG_DATA_NOT_AS_WIDE), first.c_str(), time_arg.c_str(), file.c_str(), dc.sheet.c_str());
        return 0;
    }
    if (data.rows < elements) {
        v_error(5, fsid2str(966), req->name ? req->name : "", file.c_str(), dc.sheet.c_str());
        return 0;
    }
    // Points whose time cell is NA are dropped from every element.
    std::vector<size_t> keep;
    for (size_t i = 0; i < n && i < data.cols; i++)
        if (!value_is_na(times.values[i])) keep.push_back(i);
    if (keep.empty()) {
        v_error(5, fsid2str(968), file.c_str(), tc.sheet.c_str());
        return 0;
    }
    float *x = datadef_floats(keep.size());
    for (size_t k = 0; k < keep.size(); k++) x[k] = times.values[keep[k]];
    for (uint32_t e = 0; e < elements; e++) {
        float *y = datadef_floats(keep.size());
        for (size_t k = 0; k < keep.size(); k++) y[k] = data.values[(size_t)e * data.cols + keep[k]];
        if (req->columns_data) req->columns_data[e] = y;
    }
    req->common_x = x;
    req->n_common = (uint32_t)keep.size();
    return 1;
}

int datadef_constants(const Datadef_args &a, Constdef_request *req, int no_ask) {
    if (a.texts.size() < 3) {
        v_error(5, fsid2str(960));
        return 0;
    }
    const std::string &file = a.texts[0], &sheet = a.texts[1];
    std::string cell = a.texts[2];
    bool transpose = !cell.empty() && cell.back() == '*';
    if (transpose) cell.pop_back();
    int row, col;
    get_row_col(cell.c_str(), &row, &col);
    int rows = (int)req->n_rows, cols = (int)req->columns;
    Busy busy;
    const std::string path = resolve_data_file(file.c_str(), no_ask);
    if (path.empty()) return 0;
    Cells at;
    if (row >= 1 && col >= 1) {
        // Read transposed, the sheet's rectangle has the rows and columns exchanged.
        int sheet_rows = transpose ? cols : rows, sheet_cols = transpose ? rows : cols;
        at = {path, sheet, range_text(row, col, row + sheet_rows - 1, col + sheet_cols - 1)};
    } else if (!named_cells(path, sheet, cell, &at)) {
        return 0;
    }
    int id = connect_resolved(at.path, at.sheet, false);
    if (id < 0) return 0;
    Data_matrix m;
    if (!direct_get_matrix(table_of(id), at.range.c_str(), transpose, &m)) {
        v_error(5, fsid2str(956), at.range.c_str(), file.c_str(), at.sheet.c_str());
        return 0;
    }
    if ((int)m.rows != rows || (int)m.cols != cols) {
        v_error(5, fsid2str(973), req->name ? req->name : "");
        v_error(1, fsid2str(974), file.c_str(), (int)m.rows, (int)m.cols);
        return 0;
    }
    float *values = datadef_floats(m.values.size());
    std::copy(m.values.begin(), m.values.end(), values);
    for (int r = 0; r < rows; r++) req->rows[r] = values + (size_t)r * (size_t)cols;
    return 1;
}

int datadef_subscript(Block_slot st, const Datadef_args &a, uint32_t **out, int no_ask) {
    if (a.texts.size() < 3) {
        v_error(5, fsid2str(960));
        return 0;
    }
    const std::string &file = a.texts[0], &sheet = a.texts[1];
    std::string last = a.texts.size() > 3 ? a.texts[3] : std::string();
    std::string prefix = a.texts.size() > 4 ? a.texts[4] : std::string();
    int r0, c0, r1, c1;
    get_row_col(a.texts[2].c_str(), &r0, &c0);
    get_row_col(last.c_str(), &r1, &c1);
    Busy busy;
    const std::string path = resolve_data_file(file.c_str(), no_ask);
    if (path.empty()) return 0;
    Cells at;
    if (r0 >= 1 && c0 >= 1) at = {path, sheet, range_text(r0, c0, r1 < 1 ? READ_ALL : r1, c1 < 1 ? READ_ALL : c1)};
    else if (!named_cells(path, sheet, a.texts[2], &at)) return 0;
    int id = connect_resolved(at.path, at.sheet, true);
    Data_matrix m;
    if (id < 0) return 0;
    if (!direct_get_matrix(table_of(id), at.range.c_str(), false, &m)) {
        v_error(5, fsid2str(956), at.range.c_str(), file.c_str(), at.sheet.c_str());
        return 0;
    }
    std::vector<uint32_t> symbols;
    for (const std::string &text : m.texts) {
        if (text.empty()) continue;
        std::string name = prefix + text;
        std::vector<char> buf(name.begin(), name.end());
        buf.resize(buf.size() + 3, 0);
        char *usable = _get_quoted_varname(buf.data(), 2, 0);
        if (!usable) continue;
        std::vector<char> insert(usable, usable + strlen(usable) + 1);
        symbols.push_back(_hinsert(st, insert.data()));
    }
    if (out && !symbols.empty()) {
        *out = (uint32_t *)_scr_alloc((uint32_t)(symbols.size() * 4));
        std::copy(symbols.begin(), symbols.end(), *out);
    }
    return (int)symbols.size();
}
