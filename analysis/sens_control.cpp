// The sensitivity control file: an optional header line (count or count
// variable, sampling type, seed, parameter file, show-messages flag), then
// one line per varied constant, NAME = DISTRIBUTION(ARG, ...), NAME and the
// arguments possibly subscripted. A bad line is reported with the line and
// skipped; only a missing file or nothing usable leaves no set-up.
//
// Type F reads its values from a tab-separated parameter file whose first
// line names one constant per column. Each varied constant keeps the
// column it came from, so a column that names no constant shifts nothing.
#include <stdio.h>
#include <string.h>

#include "analysis/checked_text.h"
#include "analysis/control_text.h"
#include "analysis/sensitivity.h"
#include "engine/engine.h"
#include "model/model.h"
#include "rundata/rundata.h"
#include "runtime/char_tables.h"
#include "runtime/errors.h"
#include "runtime/pools.h"
#include "runtime/text_stream.h"

namespace {

// Turns the control text into two structures: the list of SensParam in S, which says how each
// varied constant gets its values, and the slot table at GV.sens_list, which says what a
// simulation keeps. read_sens_list resets both, reads the lines, and marks each varied slot in the
// caller's save_types; build_sens_header then sorts the slots by those marks, so it has to run
// last. Settings from the header line go to OV, where sampling finds them. For type F the list
// holds columns instead of distributions, and apply_sens_file_row later copies a row's numbers
// into GV.values.
constexpr int DEFAULT_RUNS = 200;
constexpr int DEFAULT_SEED = 1234;
constexpr int MAX_ARGS = 6;
constexpr uint8_t VARIED_MARK = '#';

struct Sens_state {
    SensParam *head = nullptr;
    SensParam *tail = nullptr;
    int count = 0;
    std::string count_variable;     // the header's count variable ("" none)
    std::string parameter_file;     // type F
    // GV.sens_list points into this vector, so it may be resized only where that pointer is set
    // again, as build_sens_header does.
    std::vector<uint32_t> header;   // GV.sens_list's storage
};
Sens_state S;

Block_slot model() { return (Block_slot)GV.model; }

uint32_t slot_count() {
    const Model_header *hd = model_header(model());
    return hd->n_level_slots + hd->n_other_slots;
}

// The address an argument's value is read from at every draw, or null.
const void *resolve_argument(const std::string &text, bool lookup_wanted) {
    // A literal gets a cell of its own, so that a draw can read numbers and model variables alike
    // through a pointer. For a variable the address is kept, not the value, and the draw sees what
    // the variable holds at that moment.
    float number;
    if (reads_as_number(text, &number)) {
        float *cell = (float *)_scr_alloc(sizeof(float));
        *cell = number;
        return cell;
    }
    // A lookup argument resolves to its record in GV.lookups and not to a float. The offset is
    // checked against n_lookups before it is scaled to bytes.
    if (lookup_wanted) {
        uint32_t offset = 0;
        if (var_type_off(model(), text.c_str(), nullptr, &offset, 0, 0) == SYM_LOOKUP && GV.lookups &&
            offset < model_header(model())->n_lookups)
            return (const uint8_t *)GV.lookups + (size_t)offset * LOOKUP_RECORD_BYTES;
        return nullptr;
    }
    return _mdl_var(text.c_str());
}

void append(SensParam *p) {
    // Appending at the tail keeps the list in the order of the lines or columns read.
    p->next = nullptr;
    if (S.tail)
        S.tail->next = p;
    else
        S.head = p;
    S.tail = p;
    S.count++;
}

// The header line; type F leaves the parameter file's name in S.
void read_header(const char *line) {
    const char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    // A count variable may have subscripts with commas of their own, so the separator is sought
    // behind the "]": "n[a,b],M" gives the count "n[a,b]" and not "n[a".
    const char *close = strchr(p, ']');
    const char *sep = close ? strchr(close, ',') : strchr(p, ',');
    std::string count = trim_text(p, sep ? sep : p + strlen(p));
    // A leading digit makes the field a number; anything else has to be a variable the model
    // knows. An unknown name is passed over without a message and DEFAULT_RUNS stays in force.
    if (!count.empty() && count[0] >= '0' && count[0] <= '9') {
        sscanf(count.c_str(), "%d", &OV.sens_runs);
    } else if (!count.empty() && _mdl_var(count.c_str())) {
        S.count_variable = count;
    }
    if (!sep) return;

    p = sep + 1;
    while (*p == ' ' || *p == '\t') p++;
    // Only the first letter counts, and setting bit 0x20 makes an ASCII capital small, so "M" and
    // "m" are the same. An unknown letter is reported and leaves the multivariate default.
    switch (*p | 0x20) {
    case 'm': OV.sens_kind = SAMPLE_MULTIVARIATE; break;
    case 'u': OV.sens_kind = SAMPLE_UNIVARIATE; break;
    case 'l': OV.sens_kind = SAMPLE_LATIN; break;
    case 'g': OV.sens_kind = SAMPLE_GRID; break;
    case 'f': OV.sens_kind = SAMPLE_FILE; break;
    default:
        if (*p && *p != ',') source_error(5, line_column(p), "%s", checked_text(MSG_SENS_TYPE, "", "unknown sampling type").c_str());
    }
    sep = strchr(p, ',');
    if (!sep) return;

    // Leading minus signs are dropped, so "-42" gives the seed 42. An empty field keeps
    // DEFAULT_SEED, and text that is no number is reported without ending the header.
    p = sep + 1;
    while (*p == ' ' || *p == '\t') p++;
    while (*p == '-') p++;
    long seed;
    if (*p >= '0' && *p <= '9' && sscanf(p, "%ld", &seed) == 1) {
        OV.sens_seed = (int)seed;
    } else if (*p && *p != ',' && *p != '\n' && *p != '\r') {
        std::string rest = trim_text(p, p + strlen(p));
        source_error(5, line_column(p), checked_text(MSG_SENS_SEED, "%s", "the seed cannot be read: %s").c_str(),
                     rest.c_str());
    }
    sep = strchr(p, ',');
    if (!sep) return;

    p = sep + 1;
    const char *end = strchr(p, ',');
    S.parameter_file = trim_text(p, end ? end : p + strlen(p));
    // The flag counts only when "1" stands directly behind the comma that ends the file name.
    if (end && end[1] == '1') OV.sens_show_messages = 1;
}

// Splits the arguments between "(" and ")" at the commas outside
// subscript lists; false when there are more than MAX_ARGS.
bool split_arguments(const char *p, std::vector<std::string> *out) {
    // Expects p just behind the "(". For "0, 1, m[a,b], 2)" the depth is 1 at the comma between a
    // and b, so four arguments result. "()" gives one empty argument, which the caller rejects,
    // and a missing ")" ends the list at the end of the text.
    const char *start = p;
    int depth = 0;
    for (;; p++) {
        if (*p == '[') depth++;
        if (*p == ']' && depth > 0) depth--;
        if ((*p == ',' && depth == 0) || *p == ')' || !*p) {
            out->push_back(trim_text(start, p));
            if (out->size() > (size_t)MAX_ARGS) return false;
            if (*p != ',') return true;
            start = p + 1;
        }
    }
}

void line_error(int number, const char *fallback) {
    source_error(5, 0, "%s", checked_text(number, "", fallback).c_str());
}

void read_parameter_line(const char *line, uint8_t *save_types) {
    const char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    // Blank lines and lines that begin with "{" or "!" are passed over without a message.
    if (!*p || *p == '\n' || *p == '\r' || *p == '{' || *p == '!') return;
    const char *eq = strchr(p, '=');
    if (!eq) return line_error(MSG_SENS_NO_EQUALS, "a parameter line needs \"=\"");
    const char *paren = strchr(eq, '(');
    if (!paren) return;
    std::string name = trim_text(p, eq);
    std::string dist_name = trim_text(eq + 1, paren);
    const Dist_desc *dist = find_distribution(dist_name.c_str());
    if (!dist) {
        std::string rest = trim_text(paren, paren + strlen(paren));
        source_error(5, 0, checked_text(MSG_SENS_DISTRIBUTION, "%s", "unknown distribution %s").c_str(), rest.c_str());
        return;
    }
    std::vector<std::string> args;
    bool fits = split_arguments(paren + 1, &args);
    for (const std::string &a : args)
        if (a.empty()) return line_error(MSG_SENS_EMPTY_ARG, "an argument is empty");
    // The count in the distribution table includes the minimum and maximum. It has to match
    // exactly: no argument has a default.
    if (!fits || (int)args.size() != dist->n_args) return line_error(MSG_SENS_ARG_COUNT, "wrong number of arguments");

    // One line can vary a whole array. An argument must expand to a single element, shared by all,
    // or to as many as the name has, paired by position. With three elements on the left, an
    // argument of three gives each element its own and a plain 0.1 serves all three, while one of
    // two is an error.
    std::vector<std::string> elements = expand_element_names(name);
    std::vector<std::vector<std::string>> arg_elements;
    // The loop goes on after a mismatch so that every unfit argument of the line is reported
    // before the line is dropped.
    bool mismatch = false;
    for (size_t j = 0; j < args.size(); j++) {
        arg_elements.push_back(expand_element_names(args[j]));
        size_t n = arg_elements.back().size();
        if (n != 1 && n != elements.size()) {
            source_error(5, 0, checked_text(MSG_SENS_ARG_ELEMENTS, "%d", "argument %d has another number of elements").c_str(),
                         (int)j + 1);
            mismatch = true;
        }
    }
    if (mismatch) return;

    for (size_t e = 0; e < elements.size(); e++) {
        uint32_t slot = 0;
        // From here an error costs only the element concerned; the others of the same line are
        // still added.
        if (!constant_slot(elements[e], &slot)) {
            source_error(5, 0, checked_text(MSG_SENS_NOT_CONSTANT, "%s", "%s is not a constant").c_str(),
                         elements[e].c_str());
            continue;
        }
        SensParam *param = (SensParam *)_scr_alloc(sizeof(SensParam));
        // Zeroing leaves the unused argument pointers null, which the draw reads as 0, and starts
        // a VECTOR sweep at position 0.
        memset(param, 0, sizeof *param);
        bool resolved = true;
        for (size_t j = 0; j < args.size() && resolved; j++) {
            const std::string &text = arg_elements[j].size() == 1 ? arg_elements[j][0] : arg_elements[j][e];
            // Only the third argument of RANDOM_LOOKUP, index 2 behind minimum and maximum, is a
            // lookup.
            param->args[j] = resolve_argument(text, dist->id == DIST_LOOKUP && j == 2);
            if (!param->args[j]) {
                source_error(5, 0,
                             checked_text(MSG_SENS_ARG_UNRESOLVED, "%d %s %s", "argument %d (%s) of %s does not resolve").c_str(),
                             (int)j + 1, text.c_str(), elements[e].c_str());
                resolved = false;
            }
        }
        if (!resolved) continue;
        param->value_index = slot;
        param->dist_id = dist->id;
        // No column: apply_sens_file_row passes over this entry.
        param->column = -1;
        append(param);
        // The mark replaces the slot's own type, which moves it to the front group of the saved
        // values. A constant named twice gets two list entries but one mark, so n_varied can be
        // smaller than S.count.
        save_types[slot] = VARIED_MARK;
    }
}

// Type F: one varied constant per column of the parameter file's first
// line that names a constant, each keeping its column.
bool read_parameter_file_header(uint8_t *save_types) {
    const char *file = S.parameter_file.c_str();
    if (S.parameter_file.empty()) {
        v_error(5, "%s", checked_text(MSG_SENS_NO_FILE, "", "type F needs a parameter file").c_str());
        return false;
    }
    Input_stream_scope scope;
    if (!_vopen(file, 0, 0, 0)) {
        checked_message(5, MSG_SENS_FILE_OPEN, "cannot open the parameter file %s", file);
        return false;
    }
    if (!_wide_vgets(0, 0)) {
        checked_message(5, MSG_SENS_FILE_EMPTY, "the parameter file %s is empty", file);
        return false;
    }
    std::string line = GV.parse_pos ? GV.parse_pos : "";
    int column = 0;
    // The column is counted in the loop header, so an empty or unknown name still uses up its
    // number: "a", "", "b" give a column 0 and b column 2.
    for (size_t at = 0; at <= line.size(); column++) {
        size_t tab = line.find('\t', at);
        if (tab == std::string::npos) tab = line.size();
        std::string name = trim_text(line.c_str() + at, line.c_str() + tab);
        at = tab + 1;
        if (name.empty()) continue;
        uint32_t slot = 0;
        if (!constant_slot(name, &slot)) {
            checked_message(5, MSG_SENS_FILE_COLUMN, "column %s of %s is not a constant", name.c_str(), file);
            continue;
        }
        SensParam *param = (SensParam *)_scr_alloc(sizeof(SensParam));
        memset(param, 0, sizeof *param);
        param->value_index = slot;
        param->column = column;
        append(param);
        save_types[slot] = VARIED_MARK;
    }
    if (!S.count) checked_message(5, MSG_SENS_FILE_NONE, "the parameter file %s names no constant", file);
    return true;
}

}  // namespace

SensParam *sens_params() { return S.head; }
const std::string &sens_parameter_file() { return S.parameter_file; }

int sens_run_count() {
    // The variable is read anew at each call and rounded to the nearest count, 99.6 giving 100.
    if (!S.count_variable.empty())
        if (const float *v = _mdl_var(S.count_variable.c_str())) return (int)(*v + 0.5f);
    return OV.sens_runs;
}

int read_sens_list(const char *path, uint8_t *save_types) {
    // Everything a previous control file set is put back first, since a header may be absent or
    // stop after any field.
    OV.sens_seed = DEFAULT_SEED;
    OV.sens_show_messages = 0;
    OV.sens_runs = DEFAULT_RUNS;
    OV.sens_kind = SAMPLE_MULTIVARIATE;
    S.head = S.tail = nullptr;
    S.count = 0;
    S.count_variable.clear();
    S.parameter_file.clear();
    GV.sens_list = nullptr;
    if (!model() || !*model() || !save_types) return 0;
    {
        Input_stream_scope scope;
        if (!_vopen(path, 0, 0, 0)) {
            checked_message(5, MSG_SENS_OPEN, "cannot open the sensitivity control file %s", path);
            return 0;
        }
        bool first = true;
        while (_wide_vgets(1, 0)) {
            const char *line = GV.parse_pos ? GV.parse_pos : "";
            // Only the first line can be a header, and an "=" in it makes it a parameter line
            // already.
            if (first && !strchr(line, '=')) {
                first = false;
                read_header(line);
                // The remaining lines are not read for type F: its constants come from the
                // parameter file.
                if (OV.sens_kind == SAMPLE_FILE) break;
                continue;
            }
            first = false;
            read_parameter_line(line, save_types);
        }
    }
    if (OV.sens_kind == SAMPLE_FILE) {
        if (!read_parameter_file_header(save_types)) return 0;
    } else if (!S.count) {
        v_error(5, "%s", checked_text(MSG_SENS_NOTHING, "", "no constant is varied").c_str());
        return 0;
    }
    if (!build_sens_header(save_types, slot_count())) return 0;
    return S.count;
}

bool build_sens_header(const uint8_t *types, uint32_t n) {
    GV.sens_list = nullptr;
    std::vector<uint32_t> varied, single, series;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t t = types[i];
        if (t == VARIED_MARK)
            varied.push_back(i);
        else if (t >= 1 && t <= 21)
            series.push_back(i);
        else if (t >= SYM_INITIAL && t <= SYM_CONSTANT_EQ)
            single.push_back(i);
    }
    size_t n_single = varied.size() + single.size();
    // The counts are stored in 16 bits, so a larger group has to be refused before the casts
    // below.
    if (n_single > UINT16_MAX || series.size() > UINT16_MAX) {
        checked_message(5, MSG_SENS_TOO_MANY_SAVED, "%u values are saved per simulation; at most 65535 fit",
                        (unsigned)(n_single > UINT16_MAX ? n_single : series.size()));
        return false;
    }
    S.header.assign(sizeof(SensHeader) / 4, 0);
    SensHeader h{};
    h.n_varied = (uint16_t)varied.size();
    h.n_single = (uint16_t)n_single;
    h.n_series = (uint16_t)series.size();
    memcpy(S.header.data(), &h, sizeof h);
    // The order is fixed: hold_sens_save takes the first n_single slots as single values and those
    // behind them as series.
    for (auto *group : {&varied, &single, &series}) S.header.insert(S.header.end(), group->begin(), group->end());
    GV.sens_list = S.header.data();
    return true;
}

int apply_sens_file_row(const char *line) {
    std::vector<std::string> fields;
    const char *start = line;
    for (const char *p = line;; p++)
        if (*p == '\t' || !*p) {
            fields.push_back(trim_text(start, p));
            if (!*p) break;
            start = p + 1;
        }
    int set = 0;
    for (SensParam *p = S.head; p; p = p->next) {
        float v;
        // A constant whose field is absent or no number keeps its present value and is not counted
        // in the result.
        if (p->column < 0 || (size_t)p->column >= fields.size() || !reads_as_number(fields[(size_t)p->column], &v))
            continue;
        GV.values[p->value_index] = v;
        set++;
    }
    return set;
}
