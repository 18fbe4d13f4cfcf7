// The lines of a tool set read into its grid, the built-in set of the
// language file, and the option-record codec. See toolset_file.h. It calls
// no window function: the headless driver reads the built-in set too, so
// that its tools take the options the tools window's take.
#include "shell/toolset_file.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/text_forms.h"

namespace {

// Record size for an entry whose type has an option size of 0, so that its options are never an
// empty buffer.
constexpr int ENTRY_OPTION_SIZE = 40;
constexpr int MSG_TOOLSET_HEADER = 2389;
// Message numbers in the order the parser expects, with 0 for an empty line. The first is the
// header itself, so the built-in set passes the header test of parse_toolset_lines. Order matters,
// because each tool line is followed by the position and option lines that belong to it.
constexpr int BUILT_IN_LINES[] = {2389, 2392, 2393, 2394, 2395, 2396, 2397, 2398, 2399, 2400, 2401, 2402,
                                  2403, 2624, 2625, 2404, 2405, 2406, 2407, 2408, 2409, 2410, 0,    0,
                                  0,    2411, 2412, 2413, 2414, 2415, 2416, 2417, 2418, 2419};

// The size and field table of a tool's own option record.
int record_size(int type) {
    const Tool_record_kind *k = tool_record_kind(type);
    // A type without a record kind gets size 0, which parse_toolset_lines turns into
    // ENTRY_OPTION_SIZE.
    return k ? k->size : 0;
}
const Toptset_field *record_fields(int type) {
    const Tool_record_kind *k = tool_record_kind(type);
    return k ? k->fields : nullptr;
}
// The records hold fonts in the layout of Font_desc.
static_assert(sizeof(Font_desc) <= TOOL_FONT_BYTES && offsetof(Font_desc, point_size) == offsetof(Tool_font, point_size) &&
                  offsetof(Font_desc, face) == offsetof(Tool_font, face),
              "a record's font is a Font_desc");

// Tools may also register their option records (register_tool_options).
#define TYPE_ROW(name, id) {name, id, record_size(id), record_fields(id)}
// The rows stay writable: register_tool_options changes them in place, so a pointer from
// find_tool_type sees the new values. The defaults pointer is null until then.
Tool_type TOOL_TYPES[] = {
    TYPE_ROW("Tree Diagram", 1),  TYPE_ROW("Outline", 12),          TYPE_ROW("Loops", 13),
    TYPE_ROW("Document", 2),      TYPE_ROW("Table", 6),             TYPE_ROW("Stats", 10),
    TYPE_ROW("Graph", 5),         TYPE_ROW("Strip Graph", 3),       TYPE_ROW("Bar Graph", 9),
    TYPE_ROW("Sensitivity Graph", 4), TYPE_ROW("Gantt", 11),        TYPE_ROW("Units Check", 7),
    TYPE_ROW("Runs Compare", 8),
};
#undef TYPE_ROW

// n values of a line, each after an "=": false when one is missing.
bool equals_values(const std::string &line, int n, long *out) {
    // The search resumes just past the last "=", so "a=3 b=24" gives 3 and 24 for n = 2. On
    // failure the values read before the gap are already in out.
    size_t at = 0;
    for (int i = 0; i < n; i++) {
        at = line.find('=', at);
        if (at == std::string::npos) return false;
        char *end = nullptr;
        out[i] = strtol(line.c_str() + at + 1, &end, 10);
        // strtol returns 0 both for "0" and for no digits; an unmoved end pointer tells the two
        // apart.
        if (end == line.c_str() + at + 1) return false;
        at++;
    }
    return true;
}

std::string tool_name_of(const std::string &line) {
    size_t bar = line.find('|');
    return bar == std::string::npos ? line : line.substr(0, bar);
}

// A tool covers two cells side by side, but the grid stores its index in the left one alone. A
// free place therefore needs its own cell, the one to its right, and the one to its left, whose
// tool would reach into it.
bool cell_free(const Tool_set &s, int row, int col) {
    auto empty = [&](int r, int c) {
        // A column past the end means the first cell of the next row, and a row past the end
        // counts as empty. With 24 columns, the right neighbour of (0, 23) is looked up at (1, 0).
        if (c >= s.columns) {
            r++;
            c = 0;
        }
        if (r >= s.rows) return true;
        return s.cells[(size_t)(r * s.columns + c)] < 0;
    };
    if (!empty(row, col) || !empty(row, col + 1)) return false;
    return col == 0 || empty(row, col - 1);
}

// Gives entry index its place in the grid: the wanted one if free, else the first free one, else a
// new row. The entry's row and column are rewritten to match the cell that holds its index.
void place(Tool_set *s, int index) {
    Tool_entry &e = s->entries[(size_t)index];
    int r = e.row, c = e.column;
    // The range tests must come before cell_free, which indexes the cells without checking for
    // negative positions.
    bool ok = r >= 0 && c >= 0 && r < s->rows && c + 1 < s->columns && cell_free(*s, r, c);
    if (!ok) {
        v_error(5, fsid2str(2307), r, c);
        bool found = false;
        // Cells are numbered row by row: with 24 columns, cell 30 is row 1, column 6.
        for (int i = 0; i < s->rows * s->columns && !found; i++)
            if (cell_free(*s, i / s->columns, i % s->columns)) {
                r = i / s->columns;
                c = i % s->columns;
                found = true;
            }
        // Cells are stored by rows, so adding a row appends cells at the end and leaves the
        // earlier indexes valid. The new ones start at -1, the mark of an empty cell.
        if (!found) {
            s->rows++;
            s->cells.resize((size_t)(s->rows * s->columns), -1);
            r = s->rows - 1;
            c = 0;
        }
    }
    e.row = r;
    e.column = c;
    s->cells[(size_t)(r * s->columns + c)] = index;
}

}  // namespace

std::vector<std::string> built_in_toolset_lines() {
    std::vector<std::string> lines;
    for (int n : BUILT_IN_LINES) lines.push_back(n ? fsidch2str(n) : "");
    return lines;
}

// Returns the number of entries in the set, -1 when there are no lines or the grid line can't be
// read, and -2 when the header differs and accept_foreign is null or refuses.
int parse_toolset_lines(Tool_set *set, const std::vector<std::string> &lines, const std::string &name,
                        bool (*accept_foreign)(const std::string &name)) {
    if (lines.empty()) return -1;
    const char *header = fsidch2str(MSG_TOOLSET_HEADER);
    // Only the length of the header text is compared, so the first line may carry more after it.
    if (strncmp(lines[0].c_str(), header, strlen(header)) != 0) {
        if (!accept_foreign || !accept_foreign(name)) return -2;
        set->foreign = true;
    }
    // Six values must be present for the line to count, though rows and columns are the two used
    // here.
    long grid[6];
    if (lines.size() < 2 || !equals_values(lines[1], 6, grid)) return -1;
    // A value out of range is replaced, not clamped: 100 rows give 3, not 64. The cells are sized
    // from the result.
    set->rows = grid[0] >= 2 && grid[0] <= 64 ? (int)grid[0] : 3;
    set->columns = grid[1] >= 8 && grid[1] <= 128 ? (int)grid[1] : 24;
    set->cells.assign((size_t)(set->rows * set->columns), -1);
    // One turn of the loop can consume several lines: the tool line, its position line, its option
    // line and its texts, with i moved past each. A line that names no tool type at this point is
    // skipped.
    for (size_t i = 2; i < lines.size(); i++) {
        const std::string &line = lines[i];
        const Tool_type *type = find_tool_type(tool_name_of(line));
        if (!type) continue;
        Tool_entry e{};
        e.type = type->id;
        size_t bar = line.find('|');
        e.title = bar == std::string::npos ? line : line.substr(bar + 1);
        // The options are built in layers: the kind's defaults, zeros up to the type's size, the
        // registered defaults over both, and later the option line on top.
        e.options = tool_record_defaults(type->id);
        e.options.resize((size_t)(type->option_size ? type->option_size : ENTRY_OPTION_SIZE), 0);
        // The copy length is the type's option size here, since register_tool_options keeps a
        // defaults pointer only together with a positive size.
        if (type->defaults) memcpy(e.options.data(), type->defaults, e.options.size());
        long pos[9];
        // A value that is missing stays -1. A row or column of -1 fails the range test in place,
        // so the tool goes to the first free cell.
        for (long &p : pos) p = -1;
        // The next line is the position line unless it names a tool itself; two tool lines in a
        // row leave the first without a position.
        if (i + 1 < lines.size() && !find_tool_type(tool_name_of(lines[i + 1]))) {
            const std::string &pl = lines[++i];
            size_t at = 0;
            for (int k = 0; k < 9; k++) {
                at = pl.find('=', at);
                if (at == std::string::npos) break;
                char *end = nullptr;
                long v = strtol(pl.c_str() + at + 1, &end, 10);
                // A value without digits keeps its -1, while the later ones still land in their
                // own places.
                if (end != pl.c_str() + at + 1) pos[k] = v;
                at++;
            }
        }
        e.row = (int)pos[0];
        e.column = (int)pos[1];
        e.value3 = (int32_t)pos[2];
        e.value4 = (int32_t)pos[3];
        e.value5 = (int32_t)pos[4];
        // The rectangle is the last four values, so a line that stops before the ninth has none.
        e.has_rect = pos[8] != -1;
        for (int k = 0; k < 4; k++) e.rect[k] = e.has_rect ? (int16_t)pos[5 + k] : 0;
        // An empty line is not an option line. It is left to the outer loop, which skips it.
        if (i + 1 < lines.size() && !find_tool_type(tool_name_of(lines[i + 1])) && !lines[i + 1].empty()) {
            i++;
            if (type->table) sread_toptset(lines[i].c_str(), e.options.data(), type->table);
            const Tool_record_kind *kind = tool_record_kind(type->id);
            // The limits work on the kind's own layout, so they are applied only if a registered
            // size has not changed the record's length.
            if (kind && kind->limits && e.options.size() == (size_t)kind->size) kind->limits(e.options.data());
            // Texts the entry keeps after its option line, each a line as it
            // stands; a tool line ends them (a file written without them).
            for (int k = 0; kind && k < kind->text_lines && i + 1 < lines.size(); k++) {
                if (find_tool_type(tool_name_of(lines[i + 1]))) break;
                e.texts.push_back(lines[++i]);
            }
        }
        set->entries.push_back(e);
        place(set, (int)set->entries.size() - 1);
    }
    return (int)set->entries.size();
}

// The first built-in entry of the type decides. If the set can't be parsed or holds no such entry,
// the record kind's defaults are returned.
std::vector<uint8_t> built_in_tool_options(int type) {
    Tool_set set;
    if (parse_toolset_lines(&set, built_in_toolset_lines(), "", nullptr) > 0)
        for (const Tool_entry &e : set.entries)
            if (e.type == type) return e.options;
    return tool_record_defaults(type);
}

// Keeps the defaults and table pointers without copying what they point to, so both must outlive
// their use here. A size of 0 or less also drops the defaults. Returns false when no tool type has
// that name.
bool register_tool_options(const char *name, int option_size, const void *defaults, const Toptset_field *table) {
    for (Tool_type &t : TOOL_TYPES)
        if (name && !strcmp(t.name, name)) {
            t.option_size = option_size > 0 ? option_size : 0;
            t.defaults = option_size > 0 ? defaults : nullptr;
            t.table = table;
            return true;
        }
    return false;
}

const Tool_type *find_tool_type(const std::string &name) {
    for (const Tool_type &t : TOOL_TYPES)
        if (name == t.name) return &t;
    return nullptr;
}

const Tool_type *find_tool_type(int id) {
    for (const Tool_type &t : TOOL_TYPES)
        if (id == t.id) return &t;
    return nullptr;
}

void write_entry_options(FILE *file, const Tool_entry &entry) {
    const Tool_type *type = find_tool_type(entry.type);
    // Field offsets are valid only for a record of the type's size, so a record of another length
    // is not written.
    if (!file || !type || !type->table || entry.options.size() != (size_t)type->option_size) return;
    fwrite_toptset(file, entry.options.data(), type->table);
    const Tool_record_kind *kind = tool_record_kind(entry.type);
    // Writes the full count of text lines, blank where the entry has fewer, so that
    // parse_toolset_lines finds the number it expects.
    for (int k = 0; kind && k < kind->text_lines; k++)
        fprintf(file, "%s\n", (size_t)k < entry.texts.size() ? entry.texts[(size_t)k].c_str() : "");
}

// Walks the table and the comma-separated values in step. A value that is empty or unreadable
// leaves its field as it was, and so does a text that ends early: "5,,7" sets the first and third
// fields. The record must therefore hold its defaults beforehand.
void sread_toptset(const char *text, void *record, const Toptset_field *table) {
    uint8_t *rec = (uint8_t *)record;
    const char *p = text;
    for (const Toptset_field *f = table; f->offset >= 0 && p && *p; f++) {
        const char *comma = strchr(p, ',');
        std::string value = comma ? std::string(p, comma) : std::string(p);
        uint8_t *field = rec + f->offset;
        char *end = nullptr;
        switch (f->kind) {
        case 0: {
            long v = strtol(value.c_str(), &end, 10);
            if (end != value.c_str()) *(int32_t *)field = (int32_t)v;
            break;
        }
        case 1: {
            long v = strtol(value.c_str(), &end, 10);
            if (end != value.c_str()) *field = (uint8_t)v;
            break;
        }
        case 2: {
            float v = strtof(value.c_str(), &end);
            // strtof accepts "NAN" as a number, so the prefix test is what keeps such a text from
            // replacing the field.
            if (end != value.c_str() && value.compare(0, 2, "NA") != 0) memcpy(field, &v, 4);
            break;
        }
        case 3: {
            // A font text holds bars, not commas, and ends at its colour.
            const char *font_end = nullptr;
            // The font is read from p rather than from the cut-out value, and the next comma is
            // looked up from where the font ended.
            _str2font((Font_desc *)field, p, (const Font_desc *)field, &font_end);
            comma = font_end ? strchr(font_end, ',') : comma;
            break;
        }
        case 4: {
            long v = strtol(value.c_str(), &end, 10);
            if (end != value.c_str()) *(int32_t *)field = (int32_t)v;
            break;
        }
        case 5:
        case 6: v_error(10, "Unknown type %d in read_toptset", f->kind); break;
        default: {
            size_t skip = value.find_first_not_of(" \t\n\r");
            std::string t = skip == std::string::npos ? std::string() : value.substr(skip);
            // A kind above 6 is a text field, and the kind gives its room plus one. Kind 21 has 20
            // bytes: a text of 25 characters is cut to 19, followed by its terminator.
            size_t room = (size_t)f->kind - 1;
            if (t.size() >= room) t.resize(room - 1);
            memcpy(field, t.c_str(), t.size() + 1);
        }
        }
        // This leaves the loop, not the switch: the last value needs no comma after it.
        if (!comma) break;
        p = comma + 1;
    }
}

void fwrite_toptset(FILE *file, const void *record, const Toptset_field *table) {
    const uint8_t *rec = (const uint8_t *)record;
    for (const Toptset_field *f = table; f->offset >= 0; f++) {
        const uint8_t *field = rec + f->offset;
        switch (f->kind) {
        case 0: fprintf(file, "%d,", *(const int32_t *)field); break;
        case 1: fprintf(file, "%d,", *field); break;
        case 2: {
            float v;
            memcpy(&v, field, 4);
            // Comparing bits recognises the mark exactly, whatever float value it encodes. Other
            // values are written with six significant digits, so 0.1234567 comes back as 0.123457.
            if (__builtin_bit_cast(uint32_t, v) == NA_BITS)
                fputs("NA,", file);
            else
                fprintf(file, "%g,", (double)v);
            break;
        }
        case 3:
            _font2str((const Font_desc *)field, file, nullptr, 1);
            fputc(',', file);
            break;
        case 4: fprintf(file, "%ld,", (long)*(const int32_t *)field); break;
        case 5:
        case 6: v_error(10, "Unknown type %d in write_toptset", f->kind); break;
        // The text is written as it stands and must hold no comma, because sread_toptset ends the
        // value there.
        default: fprintf(file, "%s,", (const char *)field);
        }
    }
    fputc('\n', file);
}
