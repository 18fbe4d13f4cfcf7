// DAT text conversion: a plain text file that lists series one after the
// other (a line naming a variable, with optional subscripts and an optional
// <time base>, then lines of time and value) read into a dataset. An
// optional first line <name> sets the file's default time base.
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "rundata/exchange/dataset.h"
#include "rundata/exchange/exchange.h"
#include "rundata/exchange/text_lines.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"

namespace {

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
const char *skip_white(const char *p) {
    while (is_white(*p)) p++;
    return p;
}
bool starts_number(char c) { return c == '-' || c == '.' || (c >= '0' && c <= '9'); }

// Value texts NA, N_A and :NA: (any case) are the missing value.
bool is_na_text(const char *p) {
    if (strncmp(p, ":NA:", 4) == 0) return true;
    return toupper((unsigned char)p[0]) == 'N' && toupper((unsigned char)p[1]) == 'A';
}

// Cuts a "<name>" suffix standing outside quotes and brackets off the line;
// *tb is the text after '<' (its '>' removed) or null; false when a '<' has
// no closing '>'.
bool cut_time_base(char *line, char **tb) {
    *tb = nullptr;
    bool quoted = false;
    int depth = 0;
    for (char *p = line; *p; p++) {
        if (*p == '"' && (p == line || p[-1] != '\\')) quoted = !quoted;
        else if (!quoted && *p == '[') depth++;
        else if (!quoted && *p == ']') depth--;
        else if (!quoted && depth <= 0 && *p == '<') {
            *p = 0;
            char *close = strchr(p + 1, '>');
            if (!close) return false;
            *close = 0;
            *tb = p + 1;
            return true;
        }
    }
    return true;
}

// A name without subscripts from the text; empty when it does not split so.
std::string plain_name(char *text) {
    Vname_parts parts;
    if (!_splitup_vname(text, &parts, 0, 0) || !parts.base || parts.n_subs || parts.syntax_error ||
        parts.trailing_text)
        return std::string();
    return parts.base;
}

struct Dat_reader {
    Dataset ds;
    uint32_t default_tb = 0;

    void show_line(const std::string &line) {
        snprintf(GV.line_buf, sizeof GV.line_buf, "%s", line.c_str());
    }

    // A variable line: true when a series was started (the series in *out).
    bool variable_line(const std::string &line, Data_series **out) {
        *out = nullptr;
        _scr_clear();
        std::vector<char> buf(line.begin(), line.end());
        buf.push_back(0);
        char *tb_text = nullptr;
        bool tb_ok = cut_time_base(buf.data(), &tb_text);
        Vname_parts parts;
        if (!_splitup_vname(buf.data(), &parts, 0, 0) || !parts.base) return false;  // not a variable line
        show_line(line);
        if (parts.syntax_error || parts.trailing_text) {
            source_error(5, -1, fsid2str(128));
            return false;
        }
        uint32_t var = ds_insert(ds, parts.base);
        ds.cur_var = var;
        if (symbol_at(ds.st, var)->type == SYM_TIME_BASE) {
            source_error(5, -1, fsid2str(126), symbol_name(ds.st, var));
            return false;
        }
        uint32_t elements[8];
        for (int i = 0; i < parts.n_subs; i++) elements[i] = ds_insert(ds, parts.subs[i]);
        ds.conv_time_base = default_tb;
        if (!tb_ok) {
            source_error(5, -1, fsid2str(130));
            return false;
        }
        if (tb_text) {
            std::string name = plain_name(tb_text);
            if (name.empty()) {
                source_error(5, -1, fsid2str(130));
                return false;
            }
            uint32_t tb = ds_insert(ds, name.c_str());
            uint8_t type = symbol_at(ds.st, tb)->type;
            if (type != SYM_TIME_BASE && type != SYM_UNTYPED) {
                source_error(5, -1, fsid2str(129), symbol_name(ds.st, tb), symbol_name(ds.st, var));
                return false;
            }
            make_time_base(ds, tb);
            ds.conv_time_base = tb;
        }
        *out = find_series(ds, (uint32_t)parts.n_subs, elements);
        return true;
    }

    // A data line of the series; false when the line ends the series.
    bool data_line(const std::string &line, Data_series *series) {
        const char *p = skip_white(line.c_str());
        if (!starts_number(*p)) return false;
        const char *sep = p + 1;
        while (*sep && *sep != '\t' && *sep != ',' && *sep != ' ') sep++;
        if (!*sep) return false;
        std::string time_text(p, sep);
        double t;
        char *end;
        t = strtod(time_text.c_str(), &end);
        if (end == time_text.c_str()) return false;
        const char *v = skip_white(sep + 1);
        float value;
        if (is_na_text(v)) {
            value = NA;
        } else {
            char *vend;
            double d = strtod(v, &vend);
            if (vend == v) {
                show_line(line);
                source_error(5, -1, fsid2str(144));
                value = NA;
            } else {
                value = (float)d;
            }
        }
        if (series) series->points.push_back({value, add_time(ds, 0, (float)t)});
        return true;
    }
};

// The input's name and line number while it is read, so that messages end
// "at line 3 of name"; the text input's own position comes back afterwards.
class Source_position {
public:
    explicit Source_position(const char *input) : line_(GV.input_line), kind_(GV.input_kind) {
        memcpy(name_, GV.input_name, sizeof name_);
        snprintf(GV.input_name, sizeof GV.input_name, "%s", input);
        GV.input_line = 0;
        GV.input_kind = 1;
    }
    ~Source_position() {
        memcpy(GV.input_name, name_, sizeof name_);
        GV.input_line = line_;
        GV.input_kind = kind_;
    }
    bool next(Text_lines &lines, std::string *line) {
        const bool more = lines.next(line);
        GV.input_line = lines.line_number();
        return more;
    }

private:
    char name_[sizeof GV.input_name];
    int line_, kind_;
};

}  // namespace

int _dat2kdf(const char *input, const char *output, int code_page) {
    Text_lines lines;
    if (!lines.load(input, code_page)) {
        v_error(8, fsid2str(152), input);
        return 0;
    }
    Error_file_off no_error_file;
    Source_position at(input);
    Dat_reader r;
    _do_basic_st_setup(r.ds, input);
    r.default_tb = r.ds.time_symbol;
    GV.src_line_valid = 1;
    std::string line;
    bool have = at.next(lines, &line);
    // The first line: a variable line, or the file's default time base.
    if (have) {
        std::vector<char> buf(line.begin(), line.end());
        buf.push_back(0);
        Vname_parts parts;
        const char *first = skip_white(line.c_str());
        if (!_splitup_vname(buf.data(), &parts, 0, 0) || !parts.base) {
            if (*first == '<') {
                std::vector<char> rest(first + 1, line.c_str() + line.size());
                rest.push_back(0);
                char *close = strchr(rest.data(), '>');
                std::string name;
                if (close) {
                    *close = 0;
                    name = plain_name(rest.data());
                }
                if (!name.empty()) {
                    r.default_tb = ds_insert(r.ds, name.c_str());
                    make_time_base(r.ds, r.default_tb);
                    have = at.next(lines, &line);
                }
            } else {
                r.show_line(line);
                source_error(5, -1, fsid2str(127));
            }
        }
    } else {
        r.show_line("");
        source_error(5, -1, fsid2str(127));
    }
    // Variable lines, each followed by its data lines.
    while (have) {
        Data_series *series = nullptr;
        if (!r.variable_line(line, &series)) {
            have = at.next(lines, &line);
            continue;
        }
        while ((have = at.next(lines, &line))) {
            const char *p = skip_white(line.c_str());
            if (!*p) continue;
            if (!r.data_line(line, series)) break;
        }
    }
    GV.src_line_valid = 0;
    return finish_conversion(r.ds, output, 155);
}
