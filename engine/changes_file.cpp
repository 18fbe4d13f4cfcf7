// Changes files: text files that set constants, lookups and text values of
// the model for one run (or for the modification level), keep chosen
// warnings quiet, and in games carry the players' decisions with the time
// lines that play turns. Every report names the line and the file; errors
// do not undo values set by earlier lines.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "engine/builtins.h"
#include "engine/game.h"
#include "engine/input_lines.h"
#include "engine/run_inputs.h"
#include "model/text/eq_output.h"
#include "model/model.h"
#include "rundata/rundata.h"
#include "runtime/blocks.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/pools.h"

namespace {

// Source ids of the run's input files.
struct FileSourceTable {
    // Indexed by source id. 0 stands for no file, 1 to 254 are handed out in order, and 255 is
    // shared by the files that come after those.
    const char *names[256];
    // One byte per value slot, holding the id of the file that last set it, 0 for none. It stays
    // null until a file sets a value while source ids are in use, so readers must expect null.
    uint8_t *value_ids;
    uint8_t *lookup_ids;
    int used;
};

// Makes the table on first use in the run pool, so it lives no longer than that pool. Without a
// run pool the result is null, and callers then go on without recording sources.
FileSourceTable *sources() {
    if (!GV.run_pool) return nullptr;
    if (!GV.file_sources) {
        auto *t = (FileSourceTable *)_blk_alloc(GV.run_pool, sizeof(FileSourceTable), 0);
        memset(t, 0, sizeof *t);
        GV.file_sources = t;
    }
    return (FileSourceTable *)GV.file_sources;
}

// The name without directory and ending.
std::string bare_name(const char *name) {
    std::string s = _file_from_full(name);
    size_t dot = s.rfind('.');
    // A dot at the very start does not count as an ending, so the name never becomes empty:
    // "base.chg" gives "base", but ".chg" stays whole.
    if (dot != std::string::npos && dot > 0) s.resize(dot);
    return s;
}


// One file being read: its lines (a trailing "\" joins the next), the
// current line and position.
struct Reader : Input_lines {
    size_t at = 0;         // current line
    const char *p = "";    // position in it
    // 1 sets values but leaves message exceptions alone; 2 gathers exceptions, sets nothing and
    // reports nothing; 3 and up take game variables; 4 also plays the turns of time lines. Other
    // values read as a plain run does.
    int mode = 0;
    bool table = false;    // a table export (csv, txt, tab)
    bool game = false;
    int errors = 0;
    int source = 0;
    bool stop = false;     // a game time line ends the file for now
    bool turn_failed = false;
    double time_limit = 0;

    const char *line() const { return at < lines.size() ? lines[at].c_str() : ""; }
    int column() const { return at < lines.size() ? (int)(p - lines[at].c_str()) : 0; }
    // At the end of the file "at" moves past the last line, which also ends the loop in
    // read_one_file.
    bool next_line() {
        if (at + 1 >= lines.size()) {
            at = lines.size();
            p = "";
            return false;
        }
        at++;
        p = lines[at].c_str();
        return true;
    }

    // Level-5 report at the current column with the line and the file.
    void report(int number, const char *name = "") {
        // Counted in mode 2 as well, where nothing is printed; read_one_file disregards the count
        // there.
        errors++;
        if (mode != 2) report_input_line(*this, at, column(), number, name);
    }
};

// Callers pass tabs = false where a tab separates values and must not be lost as a blank.
void skip_blanks(const char *&p, bool tabs = true) {
    while (*p == ' ' || (tabs && *p == '\t') || *p == '\r') p++;
}

// Quotes of a table export's line turned into blanks (a doubled quote
// counts once).
void unquote(std::string &s) {
    // For example, the line "a ""b""",5 with its quotes becomes a "b" ,5 with a blank in front:
    // the outer quotes turn into blanks that later steps skip, and the doubled ones stay as the
    // quotes of the name itself.
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '"') {
            if (i + 1 < s.size() && s[i + 1] == '"') {
                out += '"';
                i++;
            } else {
                out += ' ';
            }
        } else {
            out += s[i];
        }
    }
    s = out;
}

// Moves p past the number on success. On failure p stops at the text that is no number, or at the
// line's end; read_constants tests for that end to decide whether to look on the next line.
bool read_number(const char *&p, double *out) {
    skip_blanks(p, false);
    if (!*p) return false;
    char *end = nullptr;
    double v = strtod(p, &end);
    if (end == p) return false;
    // Words such as "nan" and "inf" are no numbers here.
    for (const char *q = p; q < end; q++)
        if ((*q | 0x20) == 'n' || (*q | 0x20) == 'i') return false;
    p = end;
    *out = v;
    return true;
}

// An operator between values: "=", "," or a tab. False when none.
bool read_operator(Reader &r) {
    // A reference, so the reader itself moves on. Blanks are passed even when no operator follows.
    // A tab is not skipped as a blank here because it is an operator of its own.
    const char *&p = r.p;
    while (*p == ' ' || *p == '\r') p++;
    if (*p == '=' || *p == ',' || *p == '\t') {
        p++;
        return true;
    }
    return false;
}

// After a constant line (or a game's time line): blanks, a comment, a
// remark or trailing commas. False when other text follows (reported: a
// line holds one change, and what follows it would be lost unread).
bool check_rest(Reader &r, const std::string &name) {
    // Works on a copy: the reader moves only when stray text is found, so that the report shows
    // the column of that text. time_line acts on the result, while read_constants has stored its
    // values by then and needs just the report.
    const char *q = r.p;
    while (*q == ' ' || *q == '\t' || *q == ',' || *q == '\r') q++;
    if (*q && *q != '!' && *q != ':' && *q != '<') {
        r.p = q;
        r.report(MSG_CHG_TRAILING, name.c_str());
        return false;
    }
    return true;
}

// The slot must have been checked by the caller, as read_line does. A later line or file for the
// same slot overwrites both the value and its source id.
void set_value(Reader &r, uint32_t slot, double v) {
    GV.values[slot] = (float)v;
    FileSourceTable *t = sources();
    if (t && GV.sim_phase && r.source) {
        if (!t->value_ids) {
            t->value_ids = (uint8_t *)_blk_alloc(GV.run_pool, SS.n_values ? SS.n_values : 1, 0);
            memset(t->value_ids, 0, SS.n_values);
        }
        // In the modification level read_line lets slots past n_values through. They have no byte
        // in this table, so their source is not recorded.
        if (slot < SS.n_values) t->value_ids[slot] = (uint8_t)r.source;
    }
}

// The text-value block keeps a table of one piece per text slot at its
// first piece (word 7); a new text goes into a new piece of the block in use.
constexpr uint32_t TEXT_TABLE_WORD = 7;
void set_text(Reader &r, const std::string &name, uint32_t slot, const std::string &text) {
    Block_slot block = (Block_slot)GV.data_series_ref;
    const uint32_t n_slots = model_header((Block_slot)GV.model)->n_string_slots;
    if (!block || slot >= n_slots || TEXT_TABLE_WORD + slot >= block_header(block)->capacity) {
        r.report(MSG_CHG_NOT_SETTABLE, name.c_str());
        return;
    }
    // The piece is allocated before the table entry is written, and the raw pointer is taken
    // afresh from the handle afterwards, so both stay right if the allocation moves the block.
    // When it fails, the old text stays in place.
    uint32_t piece = _cblk_alloc_strcpy(block, text.c_str(), 0);
    if (!piece) {
        r.report(MSG_CHG_NOT_SETTABLE, name.c_str());
        return;
    }
    (*block)[TEXT_TABLE_WORD + slot] = piece;
    GV.data_series = *block;
}

// Gives the slots of one name their values in order. With three slots, "= 1,2,3" sets one each and
// "= 5" sets all three to 5. Values are stored as they are read, so a fault at the third leaves
// the first two changed.
void read_constants(Reader &r, const std::string &name, const std::vector<uint32_t> &slots) {
    double first = 0;
    for (size_t k = 0; k < slots.size(); k++) {
        bool line_changed = false;
        bool op = read_operator(r);
        // No operator after the first number means one value for the whole array, even if more
        // numbers stand on the next line. To break a list right after its first number, the line
        // must end in a comma.
        if (!op && k == 1) {
            // One value for them all.
            for (size_t j = 1; j < slots.size(); j++) set_value(r, slots[j], first);
            break;
        }
        if (!op && k > 1) {
            skip_blanks(r.p);
            if (!*r.p && r.next_line()) {
                // Remembers that this value has already taken a new line. A value moves on by one
                // line at most, and a failure on that line is handled differently below.
                line_changed = true;
                read_operator(r);
            }
        }
        double v;
        const char *before = r.p;
        bool ok = read_number(r.p, &v);
        if (!ok && !*r.p && !line_changed) {
            // The number on the next line.
            if (r.next_line()) {
                line_changed = true;
                ok = read_number(r.p, &v);
            }
        }
        if (!ok || value_is_na(v)) {
            if (line_changed) {
                // The line fetched in the hope of a number holds something else, probably a change
                // of its own. It is reported at its start, then "at" steps back so that the loop
                // in read_one_file, which adds one, reads it again in full.
                r.p = r.line();
                r.report(MSG_CHG_NEXT_LINE, name.c_str());
                r.at--;  // the line is read again as a line of its own
                r.p = "";
                return;
            }
            // Back to where the number was expected, so the report shows that column.
            r.p = before;
            r.report(k == 0 ? MSG_CHG_FIRST_VALUE : MSG_CHG_LATER_VALUE, name.c_str());
            return;
        }
        if (k == 0) first = v;
        set_value(r, slots[k], v);
    }
    check_rest(r, name);
}

// Characters of a lookup definition, across lines.
int peek(Reader &r) {
    // Returns the next character that is not blank without consuming it, moving to later lines as
    // needed, so a definition may break between any two of its parts. 0 means the end of the file.
    for (;;) {
        skip_blanks(r.p);
        if (*r.p) return (unsigned char)*r.p;
        if (!r.next_line()) return 0;
    }
}

void store_lookup(Reader &r, uint32_t record, const std::vector<float> &xs, const std::vector<float> &ys) {
    Lookup_record *rec = (Lookup_record *)((char *)GV.lookups + (size_t)record * sizeof(Lookup_record));
    Block_slot data = (Block_slot)GV.lookup_data_ref;
    const uint32_t n = (uint32_t)xs.size();
    if (!data) return;
    uint32_t words = block_header(data)->capacity;
    // The old place is reused when the record has at least n points and both runs lie inside the
    // block. The sums are made in 64 bits so that they cannot wrap. A record cut from 5 points to
    // 3 counts as 3 from then on, so a later change to 5 takes new room.
    bool fits = rec->n_points >= (int32_t)n && rec->x_index > 0 && rec->y_index > 0 &&
                (uint64_t)rec->x_index + n <= words && (uint64_t)rec->y_index + n <= words;
    if (!fits) {
        uint32_t x = _hblk_alloc_raw(data, n * 4, 0);
        uint32_t y = _hblk_alloc_raw(data, n * 4, 0);
        rec->x_index = (int32_t)x;
        rec->y_index = (int32_t)y;
        GV.lookup_data = (float *)*data;
    }
    // Taken from the handle after the allocations above, since a pointer fetched earlier could be
    // stale if the block moved.
    float *points = (float *)*data;
    for (uint32_t i = 0; i < n; i++) {
        points[rec->x_index + i] = xs[i];
        points[rec->y_index + i] = ys[i];
    }
    rec->n_points = (int32_t)n;
    FileSourceTable *t = sources();
    if (t && GV.sim_phase && r.source) {
        uint32_t nl = model_header((Block_slot)GV.model)->n_lookups;
        if (!t->lookup_ids) {
            t->lookup_ids = (uint8_t *)_blk_alloc(GV.run_pool, nl ? nl : 1, 0);
            memset(t->lookup_ids, 0, nl);
        }
        if (record < nl) t->lookup_ids[record] = (uint8_t)r.source;
    }
}

// Reads either pairs, "((0,1),(10,2))", or a flat list with the x values first, "(0,10,1,2)"; both
// give x 0, 10 and y 1, 2. On failure the vectors may be partly filled, but the caller then stores
// nothing.
bool read_lookup(Reader &r, const std::string &name, std::vector<float> *xs, std::vector<float> *ys) {
    if (peek(r) == ',') r.p++;
    if (peek(r) != '(') {
        r.report(MSG_CHG_LOOKUP_OPEN, name.c_str());
        return false;
    }
    r.p++;
    // A part in square brackets before the points is passed over up to its matching bracket, and
    // its numbers are not used. The end of the file ends this loop too, and the reading below then
    // reports it.
    if (peek(r) == '[') {
        int depth = 0;
        for (int c; (c = peek(r));) {
            r.p++;
            if (c == '[') depth++;
            if (c == ']' && --depth == 0) break;
        }
        if (peek(r) == ',') r.p++;
    }
    if (peek(r) == '(') {
        for (;;) {
            int c = peek(r);
            if (c == ')') {
                r.p++;
                break;
            }
            if (c != '(') {
                r.report(MSG_CHG_POINT_OPEN, name.c_str());
                return false;
            }
            r.p++;
            double x, y;
            // read_number stays within its line, so peek first moves on to the line where the
            // number stands.
            peek(r);
            if (!read_number(r.p, &x)) {
                r.report(MSG_CHG_POINT_X, name.c_str());
                return false;
            }
            if (peek(r) != ',') {
                r.report(MSG_CHG_POINT_SEP, name.c_str());
                return false;
            }
            r.p++;
            peek(r);
            if (!read_number(r.p, &y)) {
                r.report(MSG_CHG_POINT_Y, name.c_str());
                return false;
            }
            if (peek(r) != ')') {
                r.report(MSG_CHG_POINT_SEP, name.c_str());
                return false;
            }
            r.p++;
            xs->push_back((float)x);
            ys->push_back((float)y);
            if (peek(r) == ',') r.p++;
        }
    } else {
        std::vector<float> flat;
        for (;;) {
            int c = peek(r);
            if (c == ')') {
                r.p++;
                break;
            }
            if (c == ',' || (c == '\t' && r.table)) {
                r.p++;
                continue;
            }
            double v;
            if (!c || !read_number(r.p, &v)) {
                r.report(MSG_CHG_FLAT_TOKEN, name.c_str());
                return false;
            }
            flat.push_back((float)v);
        }
        // Two points need four numbers. This test comes first, so three numbers are reported as
        // too few, five as an odd count.
        if (flat.size() < 4) {
            r.report(MSG_CHG_FEW_POINTS, name.c_str());
            return false;
        }
        if (flat.size() % 2) {
            r.report(MSG_CHG_ODD_COUNT, name.c_str());
            return false;
        }
        size_t half = flat.size() / 2;
        xs->assign(flat.begin(), flat.begin() + (long)half);
        ys->assign(flat.begin() + (long)half, flat.end());
    }
    // Catches pair lists with one point or none; a flat list that gets here has at least two.
    if (xs->size() < 2) {
        r.report(MSG_CHG_FEW_POINTS, name.c_str());
        return false;
    }
    return true;
}

// A line ":KEYWORD name" that keeps one warning quiet.
bool exception_line(Reader &r) {
    // The blank at the end of each word makes the keyword match whole. The bits are distinct so
    // that several can be kept for one variable.
    static const struct {
        const char *word;
        uint8_t bit;
    } words[] = {{"NODATA ", 0x01}, {"BEFORE ", 0x02}, {"AFTER ", 0x04},  {"ABOVE ", 0x08},
                 {"BELOW ", 0x10},  {"LABOVE ", 0x20}, {"LBELOW ", 0x40}};
    const char *q = r.p + 1;
    for (auto &w : words) {
        size_t n = strlen(w.word);
        if (strncasecmp(q, w.word, n) != 0) continue;
        q += n;
        skip_blanks(q);
        std::string name = input_take_name(q, r.table);
        if (name.empty()) return false;
        // In mode 1 the line is still recognised, so it is not reported as a bad line, but no
        // exception is added.
        if (r.mode != 1) _add_message_exception(w.bit, name.c_str());
        return true;
    }
    return false;
}

// A game's time line ":TIME = t". True when the line is one.
bool time_line(Reader &r) {
    // True means the line has been dealt with, even when nothing came of it: an unreadable time,
    // stray text after it, or a time already past.
    if (!r.game || !GGV.time_name) return false;
    const char *q = r.p + 1;
    skip_blanks(q);
    size_t n = strlen(GGV.time_name);
    if (strncasecmp(q, GGV.time_name, n) != 0) return false;
    q += n;
    skip_blanks(q);
    if (*q != '=') return false;
    q++;
    double t;
    if (!read_number(q, &t)) {
        t = NA;
    } else {
        r.p = q;
        if (!check_rest(r, GGV.time_name)) return true;  // nothing of the line is acted on
    }
    const double now = GV.mod_values ? GV.mod_values[0] : GV.time;
    const double step = GV.time_step;
    // The half step absorbs rounding. At time 10 with a step of 1, a line for 10.4 is ignored and
    // one for 11 is acted on.
    if (value_is_na(t) || !(t > now + step / 2)) return true;  // past times are ignored
    // Outside mode 4 a future time line ends the reading: decisions above it are in force, those
    // below are left for later.
    if (r.mode != 4) {
        r.stop = true;
        return true;
    }
    if (t > r.time_limit) t = r.time_limit;
    GV.game_time = (float)t;
    // The turn runs from the present time to t: at time 10 a line for 15 gives an interval of 5.
    game_interval = (float)(t - now);
    int ok = _play_a_turn(1, 0);
    // Decisions on the lines that follow must go into the modification level, whatever GV.values
    // points to after the turn.
    if (GV.mod_values) GV.values = GV.mod_values;
    const double after = GV.mod_values ? GV.mod_values[0] : GV.time;
    if (!ok) r.turn_failed = true;
    // Stops when less than half a step is left before the limit. With a limit of 20 and a step of
    // 1, a turn ending at 20 gives 20.5, so no further line is read.
    if (!ok || !(after + step / 2 <= r.time_limit)) r.stop = true;
    return true;
}

void read_line(Reader &r) {
    Block_slot st = (Block_slot)GV.model;
    if (r.table && !r.lines[r.at].empty() && r.lines[r.at][0] == '"') {
        unquote(r.lines[r.at]);
        // The line's text was replaced, so the position must be set again before it is used.
        r.p = r.lines[r.at].c_str();
    }
    skip_blanks(r.p);
    if (!*r.p || *r.p == '!') return;
    if (*r.p == ':') {
        if (time_line(r) || exception_line(r)) return;
        // These two are accepted on the first line alone; read_one_file acts on them once the file
        // is applied.
        if (r.at == 0 && (strncasecmp(r.p, ":MSG ", 5) == 0 || strncasecmp(r.p, ":NOMSG", 6) == 0)) return;
    }
    std::string name = input_take_name(r.p, r.table);
    if (name.empty()) {
        // A table row whose name cell is empty is passed over without a report.
        if (r.table && *r.p == ',') return;
        r.report(MSG_CHG_BAD_LINE, r.file.c_str());
        return;
    }
    if (r.mode == 2) return;
    // A name with subscript ranges stands for several elements. They are all looked up before
    // anything is set, so one unknown element leaves the variable as it was. The type of the first
    // element decides for the group.
    std::vector<std::string> elements = input_expand_name(st, name);
    std::vector<uint32_t> slots;
    int type = 0;
    for (const std::string &e : elements) {
        uint32_t off = 0;
        int t = var_type_off(st, e.c_str(), nullptr, &off, 1, 0);
        if (!t) {
            r.report(MSG_CHG_UNKNOWN, e.c_str());
            return;
        }
        if (!type) type = t;
        slots.push_back(off);
    }
    const bool settable = r.game ? type == SYM_GAME : (type == SYM_CONSTANT || type == SYM_LOOKUP || type == SYM_STRING);
    if (!settable) {
        r.report(MSG_CHG_NOT_SETTABLE, name.c_str());
        return;
    }
    // Slots past n_values can be set only while the modification level is in use.
    for (uint32_t s : slots)
        if (type != SYM_LOOKUP && type != SYM_STRING && s >= SS.n_values && GV.values != GV.mod_values) {
            r.report(MSG_CHG_NOT_SETTABLE, name.c_str());
            return;
        }
    if (type == SYM_LOOKUP) {
        std::vector<float> xs, ys;
        if (!read_lookup(r, name, &xs, &ys)) return;
        const uint32_t n_lookups = model_header(st)->n_lookups;
        // The points are copied for each lookup, so elements set by one line can be changed
        // separately later.
        for (uint32_t s : slots)
            if (s < n_lookups) store_lookup(r, s, xs, ys);
        return;
    }
    if (type == SYM_STRING) {
        skip_blanks(r.p);
        if (*r.p == '=') {
            r.p++;
        } else if (*r.p == ':' && strchr(r.p + 1, ':')) {
            r.p = strchr(r.p + 1, ':') + 1;
        } else {
            r.report(MSG_CHG_TEXT_OP, name.c_str());
            r.report(MSG_CHG_TEXT_NOTE, name.c_str());
            return;
        }
        // The text is the whole rest of the line, a "!" included. Blanks at both ends go first,
        // then one pair of single quotes, so ' a ' in quotes keeps its inner blanks.
        std::string text = r.p;
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.pop_back();
        size_t start = text.find_first_not_of(" \t");
        text = start == std::string::npos ? "" : text.substr(start);
        if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') text = text.substr(1, text.size() - 2);
        // Nothing after the operator, or just '', becomes one blank, so no slot is given an empty
        // text.
        if (text.empty()) text = " ";
        for (uint32_t s : slots) set_text(r, name, s, text);
        return;
    }
    read_constants(r, name, slots);
}

int read_one_file(const char *name, int mode, double time_limit) {
    Reader r;
    r.mode = mode;
    // The first run of a game reads the run's changes files as a plain
    // run does; the turns after it take game variables and time lines.
    r.game = mode >= 3 || GV.game_state >= 2;
    r.time_limit = time_limit;
    // Message exceptions come from the run's own changes files.
    const char *path = _set_name_ending(name, r.game && mode != 2 ? 26 : 3, 0);
    r.file = path;
    const char *ending = _get_name_ending(path);
    r.table = ending && (!strcasecmp(ending, "csv") || !strcasecmp(ending, "txt") || !strcasecmp(ending, "tab"));
    r.source = _get_file_source_id(path);
    if (!read_input_lines(path, &r)) {
        // A file that cannot be opened is no failure when only exceptions are gathered.
        if (mode == 2) return 1;
        v_error(5, fsid2str(MSG_CHG_OPEN), path);
        GV.msg_count[5]++;
        return 0;
    }
    // read_line may move "at" itself, forward over definitions of several lines or back by one, so
    // the position is taken anew from "at" in each round.
    for (r.at = 0; r.at < r.lines.size() && !r.stop; r.at++) {
        r.p = r.lines[r.at].c_str();
        read_line(r);
    }
    if (r.turn_failed) return 0;
    // One reported error makes the whole file count as failed, although its valid lines have taken
    // effect.
    if (r.errors && mode != 2) return 0;
    // Said only once the file is applied: its first line may word it
    // (":MSG text") or keep it quiet (":NOMSG").
    if (!r.game && mode != 2) {
        const char *first = r.lines.empty() ? "" : r.lines[0].c_str();
        if (strncasecmp(first, ":MSG ", 5) == 0)
            v_error(0, "%s", first + 5);
        else if (strncasecmp(first, ":NOMSG", 6) != 0)
            v_error(0, fsid2str(MSG_CHG_APPLIED), path);
    }
    return 1;
}

}  // namespace

// Cuts the list up in place: commas and blanks after names are overwritten, so it must be
// writable. The name handed out points into it and is the one tried last, which after a failure
// outside mode 2 is the file that failed. A null or empty list succeeds.
int rd_chg(char *list, char **first_name_out, int mode, double time_limit) {
    if (first_name_out) *first_name_out = nullptr;
    if (!list) return 1;
    int result = 1;
    for (char *p = list; *p;) {
        char *comma = strchr(p, ',');
        if (comma) *comma = 0;
        char *name = p;
        while (*name == ' ' || *name == '\t') name++;
        char *end = name + strlen(name);
        while (end > name && (end[-1] == ' ' || end[-1] == '\t')) *--end = 0;
        if (*name) {
            if (first_name_out) *first_name_out = name;
            if (!read_one_file(name, mode, time_limit)) {
                result = 0;
                // Later files are not read after a failure, except in mode 2, which goes through
                // the full list.
                if (mode != 2) break;
            }
        }
        if (!comma) break;
        p = comma + 1;
    }
    return result;
}

int _get_file_source_id(const char *name) {
    if (GV.sim_phase == 0) return 0;
    FileSourceTable *t = sources();
    if (!t || !name) return 0;
    // Compared without directory, ending or case, so "runs/base.chg" and "BASE.csv" share one id.
    std::string bare = bare_name(name);
    for (int i = 1; i <= t->used && i < 255; i++)
        if (t->names[i] && strcasecmp(t->names[i], bare.c_str()) == 0) return i;
    // Ids must fit in the byte tables, so once 254 names are in, further files share 255 under the
    // name "?".
    if (t->used >= 254) {
        t->names[255] = "?";
        return 255;
    }
    t->used++;
    t->names[t->used] = _blk_alloc_strcpy(GV.run_pool, bare.c_str());
    return t->used;
}

// Looks at the table directly instead of through sources(), so that asking does not create it. An
// id not handed out gives null.
const char *file_source_name(int id) {
    FileSourceTable *t = (FileSourceTable *)GV.file_sources;
    return t && id > 0 && id < 256 ? t->names[id] : nullptr;
}
const uint8_t *file_source_of_values() {
    FileSourceTable *t = (FileSourceTable *)GV.file_sources;
    return t ? t->value_ids : nullptr;
}
const uint8_t *file_source_of_lookups() {
    FileSourceTable *t = (FileSourceTable *)GV.file_sources;
    return t ? t->lookup_ids : nullptr;
}

void _add_message_exception(int bit, const char *name) {
    Block_slot st = (Block_slot)GV.model;
    if (!st || !GV.run_pool || !name) return;
    for (const std::string &e : input_expand_name(st, name)) {
        uint32_t off = 0;
        int type = var_type_off(st, e.c_str(), nullptr, &off, 1, 0);
        // Unknown names, lookups and types beyond them, and slots outside the table are passed
        // over without a report.
        if (!type || type >= SYM_LOOKUP || off >= SS.n_values) continue;
        if (!GV.message_exceptions) {
            GV.message_exceptions = (uint8_t *)_blk_alloc(GV.run_pool, SS.n_values ? SS.n_values : 1, 0);
            memset(GV.message_exceptions, 0, SS.n_values);
        }
        // Added to the bits already there, so NODATA and ABOVE for one variable give 0x01 | 0x08 =
        // 0x09.
        GV.message_exceptions[off] |= (uint8_t)bit;
    }
}

namespace {

// One file read into the modification level in the mode given; message
// 1220 when it was not applied whole.
int apply_to_level(const char *name, int mode) {
    // Starts from zero so that the test below sees just the level-5 messages of this file; any of
    // them makes the result 0, even if rd_chg succeeded.
    GV.msg_count[5] = 0;
    if (!GV.mod_values) return 0;
    std::string copy = name ? name : "";
    // rd_chg writes into its list, so it gets a copy of its own, and the name stays whole for the
    // message.
    std::vector<char> list(copy.begin(), copy.end());
    list.push_back(0);
    int r;
    {
        // The inner block ends the use of the level before the outcome is reported.
        Level_in_use level;
        r = rd_chg(list.data(), nullptr, mode, 0.0);
    }
    if (!r || GV.msg_count[5]) {
        v_error(8, fsid2str(MSG_CHG_NOT_APPLIED), (int)GV.msg_count[5], copy.c_str());
        return 0;
    }
    return r;
}

}  // namespace

int add_changes_file(const char *name) { return apply_to_level(name, 1); }

// Mode 3 takes game variables and stops at the first future time line without playing a turn.
// Outside a game nothing is read and the result is 0.
int add_game_decisions(const char *name) { return GV.game_state ? apply_to_level(name, 3) : 0; }
