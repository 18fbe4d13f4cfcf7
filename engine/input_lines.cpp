// Line input of the run's control files: see input_lines.h.
#include "engine/input_lines.h"

#include <stdio.h>
#include <string.h>

#include "model/analysis/analysis.h"
#include "model/text/eq_output.h"
#include "model/model.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/pools.h"
#include "runtime/globals.h"
#include "runtime/text_stream.h"

namespace {
constexpr size_t MAX_INPUT_BYTES = 256u << 20;
}

// Read through the text streams, as every text input is: package members
// and memory files open like disk files, and a UTF-8 byte-order mark is
// not part of the first line. The bytes are taken as they are (UTF-8).
bool read_input_lines(const char *path, Input_lines *out) {
    out->file = path ? path : "";
    out->lines.clear();
    out->numbers.clear();
    Input_stream_scope scope;
    if (!path || !*path || !_vopen(path, 0, 0, -1)) return false;
    size_t bytes = 0;
    for (;;) {
        const int first = GV.input_line + 1;  // the line a joined line starts on
        if (!_wide_vgets(0, '\\')) break;
        const char *line = GV.line_start;
        bytes += strlen(line) + 1;
        if (bytes > MAX_INPUT_BYTES) return false;
        out->lines.push_back(line);
        out->numbers.push_back(first);
    }
    return true;
}

void report_input_line(const Input_lines &in, size_t k, int column, int number, const char *arg) {
    const int kind = GV.input_kind, line_no = GV.input_line, valid = GV.src_line_valid;
    std::string saved_name = GV.input_name;
    GV.input_kind = 1;
    GV.src_line_valid = 1;
    // Past the last line (a value looked for after it): the end of the last line.
    if (k >= in.lines.size() && !in.lines.empty()) {
        k = in.lines.size() - 1;
        column = (int)in.lines[k].size();
    }
    GV.input_line = k < in.numbers.size() ? in.numbers[k] : 0;
    snprintf(GV.input_name, sizeof GV.input_name, "%s", in.file.c_str());
    snprintf(GV.line_buf, sizeof GV.line_buf, "%s", k < in.lines.size() ? in.lines[k].c_str() : "");
    struct Restore {
        int kind, line_no, valid;
        const std::string &name;
        ~Restore() {
            GV.input_kind = kind;
            GV.input_line = line_no;
            GV.src_line_valid = valid;
            snprintf(GV.input_name, sizeof GV.input_name, "%s", name.c_str());
        }
    } restore{kind, line_no, valid, saved_name};
    source_error(5, column, fsid2str(number), arg ? arg : "");
}

// The name at p (plain or quoted, with an optional subscript list); p
// moves past it. Empty when none starts here.
std::string input_take_name(const char *&p, bool table) {
    const char *start = p;
    const char *end = *p == '"' ? quoted_name_end(p) : nullptr;
    if (!end && (name_start_len(p) || *p == '#')) {
        if (*p == '#') {
            end = p + 1;
            while (name_char_len(end)) end++;
        } else {
            end = plain_name_end(p);
        }
        if (table && end) {
            const char *tab = (const char *)memchr(start, '\t', (size_t)(end - start));
            if (tab) end = tab;
        }
    }
    if (!end) return "";
    p = end;
    const char *q = p;
    while (*q == ' ' || *q == '\r') q++;
    if (*q == '[') {
        const char *close = strchr(q, ']');
        if (close) {
            std::string name(start, (size_t)(end - start));
            name.append(q, (size_t)(close + 1 - q));
            p = close + 1;
            return name;
        }
    }
    return std::string(start, (size_t)(end - start));
}

// The elements a (possibly subscripted) name stands for, the last
// subscript fastest.
std::vector<std::string> input_expand_name(Block_slot st, const std::string &name) {
    std::vector<std::string> out;
    std::vector<char> text(name.begin(), name.end());
    text.push_back(0);
    Vname_parts parts{};
    if (!_splitup_vname(text.data(), &parts, 0, 0) || parts.syntax_error || !parts.base) return out;
    if (parts.n_subs <= 0) {
        out.push_back(name);
        return out;
    }
    char **names = nullptr;
    int n = kdf_expand_var_name(st, &parts, &names, 0);
    for (int i = 0; i < n && names; i++) out.push_back(names[i]);
    if (out.empty()) out.push_back(name);
    return out;
}


bool input_number_ahead(const char *p) {
    if (*p == '+' || *p == '-') p++;
    return (*p >= '0' && *p <= '9') || (*p == '.' && p[1] >= '0' && p[1] <= '9');
}

// A name; a number written after it with blanks between ("X 2") is not
// part of it.
std::string input_take_name_before_number(const char *&p) {
    const char *start = p;
    std::string name = input_take_name(p, false);
    if (name.empty() || name.find('[') != std::string::npos) return name;
    for (size_t i = 1; i < name.size(); i++) {
        if ((name[i - 1] == ' ' || name[i - 1] == '\t') && input_number_ahead(name.c_str() + i)) {
            size_t end = i - 1;
            while (end > 0 && (name[end - 1] == ' ' || name[end - 1] == '\t')) end--;
            p = start + i;
            return name.substr(0, end);
        }
    }
    return name;
}


std::vector<Model_element> model_elements(Block_slot st, bool (*wanted)(uint8_t kind)) {
    std::vector<Model_element> out;
    const Model_header *hd = model_header(st);
    const uint32_t n = hd->n_level_slots + hd->n_other_slots;
    const uint8_t *kinds = (const uint8_t *)st_words(hd->slot_kinds);
    const uint32_t *sorted = st_sorted(st);
    if (!kinds || !sorted) return out;
    const uint32_t kinds_room = _handle_size(kinds);
    uint32_t count = hd->n_symbols, room = _handle_size(sorted) / 4;
    if (count > room) count = room;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t s = sorted[i];
        if (!st_valid_symbol(st, s)) continue;
        const Symbol_record *r = symbol_at(st, s);
        if (!symbol_has_value_slots(r->type)) continue;
        const Shape_record *shape = shape_at(st, r->shape);
        const uint32_t elements = shape ? shape->count : 1;
        const uint16_t flags = r->flags;
        for (uint32_t k = 0; k < elements; k++) {
            const uint64_t slot = (uint64_t)r->value_off + k;
            if (slot >= n || slot >= kinds_room || !wanted(kinds[slot])) continue;
            out.push_back({(uint32_t)slot, _fullname(st, s, k), flags});
        }
    }
    return out;
}
