// The reader of custom graph definitions in their text form: lines of a
// colon, a keyword and its value; a line ending in a backslash goes on in
// the next. Every number is read with its own check and a value that
// cannot be read leaves the field as it was (or takes the keyword's
// default). Damaged lines are reported with their line number.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

#include "runtime/continued_lines.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "tools/graphic/custom_defs.h"
#include "tools/graphic/draw_styles.h"

namespace {

// Up to 8 bytes of a whole number; false when none can be read.
bool read_int(const char *text, int *out) {
    char *end = nullptr;
    long v = strtol(text, &end, 10);
    // strtol leaves end at the start when it finds no digits, which tells "abc" from a real 0.
    // Trailing text is accepted, so "12 px" gives 12. The clamp below turns 40000 into 32767, so
    // the callers' casts to int16_t lose nothing.
    if (end == text) return false;
    *out = (int)std::max(-32768L, std::min(32767L, v));
    return true;
}

// Text that does not begin with a number leaves *out alone, which callers that ignore the result
// count on: a damaged Y_MAX keeps the earlier limit. Whatever follows the number is ignored, so
// "2.5in" gives 2.5.
bool read_real(const char *text, float *out) {
    char *end = nullptr;
    float v = strtof(text, &end);
    if (end == text) return false;
    *out = v;
    return true;
}

// Both numbers must be there or neither target is touched: "120" alone fails before the first
// store. Blanks may follow the comma but not precede it, so "10, 20" is read and "10 ,20" is not.
bool read_pair(const char *text, int16_t *a, int16_t *b) {
    int x, y;
    if (sscanf(text, "%d,%d", &x, &y) != 2) return false;
    *a = (int16_t)std::max(-32768, std::min(32767, x));
    *b = (int16_t)std::max(-32768, std::min(32767, y));
    return true;
}

std::string trimmed(const std::string &s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// The text before and after the first bar.
void split_bar(const std::string &value, std::string *before, std::string *after) {
    size_t bar = value.find('|');
    if (bar == std::string::npos) {
        *before = value;
        after->clear();
    } else {
        *before = value.substr(0, bar);
        *after = value.substr(bar + 1);
    }
}

// A run reference: "*b" the base run, "*2".."*9" a loaded run, any other
// asterisk form the default position, else a run or dataset name; a bar
// splits off the run label.
void read_run_reference(const std::string &value, std::string *run, std::string *label, uint8_t *pos) {
    std::string ref;
    split_bar(value, &ref, label);
    ref = trimmed(ref);
    if (!ref.empty() && ref[0] == '*') {
        // The digit counts from one and the position from zero: "*3|Old" gives position 2 and the
        // label "Old". A lone "*" or "*1" leaves *pos at what the caller had set, which for a VAR
        // in a WIP graph starts as RUN_POS_LIVE.
        char c = ref.size() > 1 ? ref[1] : 0;
        if (c == 'b' || c == 'B') *pos = RUN_POS_BASE;
        else if (c >= '2' && c <= '9') *pos = (uint8_t)(c - '1');
    } else if (!ref.empty()) {
        *run = ref;
    }
}

// One entry of a name list.
struct Name_entry {
    std::string name, label;
    // Set to 1 for a name without an opening bracket, to 0 for one such as a[x].
    uint8_t plain;
};

// The entries of a VAR or OVAR list: separated by commas outside
// brackets and quotes; a bar after a name gives the entry's label.
std::vector<Name_entry> name_list(const std::string &list) {
    // With a[x,y]|Flow, "b,c" the first comma lies at depth 1 and is passed over, the bar ends the
    // name a[x,y], and its label Flow runs to the next comma. The quotes then hide the comma in
    // "b,c", which becomes a second name, quotes included. An unclosed bracket or quote takes in
    // the rest of the list.
    std::vector<Name_entry> out;
    size_t i = 0, n = list.size();
    while (i < n) {
        while (i < n && (list[i] == ' ' || list[i] == '\t' || list[i] == '\n' || list[i] == '\r')) i++;
        if (i >= n) break;
        size_t start = i;
        int depth = 0;
        bool quoted = false;
        while (i < n) {
            char c = list[i];
            if (c == '"') quoted = !quoted;
            else if (!quoted && c == '[') depth++;
            else if (!quoted && c == ']' && depth > 0) depth--;
            else if (!quoted && depth == 0 && (c == ',' || c == '|')) break;
            i++;
        }
        Name_entry e;
        e.name = trimmed(list.substr(start, i - start));
        if (i < n && list[i] == '|') {
            size_t comma = list.find(',', i + 1);
            if (comma == std::string::npos) comma = n;
            e.label = trimmed(list.substr(i + 1, comma - i - 1));
            i = comma;
        }
        if (i < n && list[i] == ',') i++;
        e.plain = e.name.find('[') == std::string::npos ? 1 : 0;
        if (!e.name.empty()) out.push_back(e);
    }
    return out;
}

// Walks the joined lines once, forwards. Each block reader takes lines until one ends its block
// and returns that line's id, with the line already parsed into line_ and value_, so that read can
// dispatch it as it stands. Fetching another line before acting on a returned id would lose one;
// only 0 and -1 carry nothing to dispatch.
class Reader {
public:
    Reader(Custom_set *set, const char *text, size_t size, const char *source, bool quiet)
        : set_(set), lines_(continued_lines(text, size, false)), source_(source ? source : ""), quiet_(quiet) {}

    void read(bool in_model);

private:
    Custom_set *set_;
    std::vector<Text_line> lines_;
    std::string source_;
    bool quiet_;
    size_t next_ = 0;      // the line read next
    std::string line_;     // the current line
    // Overwritten by each next_line, so a block that reads on must copy it first.
    std::string value_;    // its value
    size_t value_col_ = 0;  // column of the value
    int id_ = 0;           // its keyword id

    // Reads the next line and parses its keyword; -1 at the end.
    int next_line();
    int parse(const std::string &line, bool quiet);
    void report(int level, int column, const char *format, const char *argument);
    int read_common(Custom_def *d, bool report_mode);
    int read_graph();
    int read_bar();
    int read_table();
    int read_report();
};

// Reports through the source-line messages, so that the message names the
// line and the file.
void Reader::report(int level, int column, const char *format, const char *argument) {
    // A joined line can be longer than the buffer, so it is cut, leaving one byte for the closing
    // zero.
    size_t n = std::min(line_.size(), sizeof GV.line_buf - 1);
    memcpy(GV.line_buf, line_.data(), n);
    GV.line_buf[n] = 0;
    snprintf(GV.input_name, sizeof GV.input_name, "%s", source_.c_str());
    GV.input_line = next_ > 0 ? lines_[next_ - 1].number : 0;
    if (argument) source_error(level, column, format, argument);
    else source_error(level, column, format, "");
}

// Sets value_ and value_col_ and returns the keyword id. 0 stands for a line without a usable
// keyword: blank, a comment starting with "!", no colon, or an unknown keyword. Callers thus carry
// on after a damaged line instead of stopping.
int Reader::parse(const std::string &line, bool quiet) {
    value_.clear();
    value_col_ = 0;
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    if (i >= line.size() || line[i] == '\n' || line[i] == '!') return 0;
    if (line[i] != ':') {
        if (!quiet) report(3, (int)i, fsid2str(MSG_CUSTOM_NO_COLON), nullptr);
        return 0;
    }
    std::string keyword;
    size_t k = 0, v = 0;
    custom_line_keyword(line, &keyword, &k, &v);
    if (v != std::string::npos) {
        size_t last = line.find_last_not_of(" \t\r\n");
        value_col_ = v;
        // When only blanks follow the keyword, v can lie past the last visible character; the test
        // keeps the unsigned length from wrapping and leaves the value empty.
        if (last != std::string::npos && last >= v) value_ = line.substr(v, last - v + 1);
    }
    const int id = custom_keyword_id(keyword);
    if (id >= 0) return id;
    if (keyword == "?") {
        v_error(0, "%s", fsid2str(MSG_CUSTOM_QUESTION));
        return 0;
    }
    report(3, (int)k, fsid2str(MSG_CUSTOM_UNKNOWN), keyword.c_str());
    return 0;
}

int Reader::next_line() {
    if (next_ >= lines_.size()) {
        line_.clear();
        value_.clear();
        return id_ = -1;
    }
    line_ = lines_[next_++].text;
    return id_ = parse(line_, quiet_);
}

// Reads the opening lines that all four kinds share, beginning with the name on the line that
// opened the block. The first line that is none of the four keywords below ends this part, and its
// id goes back to the block reader to handle. WIP is read only here, so d->wip is settled before
// any VAR.
int Reader::read_common(Custom_def *d, bool report_mode) {
    std::string name = trimmed(value_);
    // An unnamed definition is numbered by the size of the set: with two stored already it becomes
    // USER2. Blanks and commas turn into underscores, so "my graph, v2" becomes "my_graph__v2".
    // The title is the same text unless a title line follows.
    if (name.empty()) name = "USER" + std::to_string(set_->defs.size());
    for (char &c : name)
        if (c == ' ' || c == ',') c = '_';
    d->name = d->title = name;
    for (;;) {
        if (next_ >= lines_.size()) return id_ = -1;
        if (report_mode) {
            const std::string &peek = lines_[next_].text;
            size_t i = peek.find_first_not_of(" \t");
            // A report's text line must not reach parse, which would complain about the missing
            // colon and drop a line starting with "!". It is handed over in line_ with id 0, and
            // read_report stores it as text.
            if (i == std::string::npos || peek[i] != ':') {
                line_ = lines_[next_++].text;
                value_.clear();
                return id_ = 0;
            }
        }
        switch (next_line()) {
        case KW_TITLE: d->title = value_; break;
        case KW_LOCATION: read_pair(value_.c_str(), &d->x, &d->y); break;
        case KW_SIZE: read_pair(value_.c_str(), &d->width_px, &d->height_px); break;
        case KW_WIP: d->wip = 1; break;
        default: return id_;
        }
    }
}

int Reader::read_graph() {
    Custom_def d;
    d.kind = CUSTOM_GRAPH;
    int id = read_common(&d, false);
    d.kind = CUSTOM_GRAPH;
    // Without SCALE each VAR line that has names gets its own scale: 0, 1, 2. From the first SCALE
    // on, only SCALE lines move the count, so VAR a, SCALE, VAR b, VAR c gives 0, 1, 1.
    int scale = -1;
    bool scale_seen = false;
    // Y_MIN and Y_MAX outside a VAR block change these defaults, which only VAR blocks starting
    // later pick up; inside a block they set the limits of that block's names alone.
    float default_min = CUSTOM_UNSET_LOW, default_max = CUSTOM_UNSET_HIGH;
    int n;
    for (;;) {
        if (id == -1 || (id >= 1 && id <= 5)) break;
        switch (id) {
        case KW_VAR: {
            Custom_graph_var t;
            t.y_min = default_min;
            t.y_max = default_max;
            t.run_pos = d.wip ? RUN_POS_LIVE : 0;
            std::string list = value_;
            for (;;) {
                // Options belong to the VAR line only while they follow it without a break. Any
                // other line, a blank or comment line included, ends the block and goes to the
                // outer switch.
                id = next_line();
                if (id == KW_CONFIDENCE || id == KW_SENS_LINES) {
                    t.band_text = value_;
                    t.line_kind = id == KW_CONFIDENCE ? LINE_KIND_CONFIDENCE : LINE_KIND_SENS;
                } else if (id == KW_DATASET || id == KW_FILE || id == KW_RUN) {
                    read_run_reference(value_, &t.run, &t.run_label, &t.run_pos);
                } else if (id == KW_LINE_COLOR) {
                    // A colour displaces neither a band set by KW_CONFIDENCE or KW_SENS_LINES nor
                    // an earlier colour, while those two replace the line kind whatever the order.
                    if (t.line_kind == LINE_KIND_NONE) {
                        t.colour = _str2color(value_.c_str(), nullptr);
                        t.line_kind = LINE_KIND_COLOUR;
                    }
                } else if (id == KW_LINE_STYLE) {
                    std::string w = trimmed(value_);
                    for (char &c : w) c = (char)toupper((unsigned char)c);
                    // t.line holds either a style or a width. A style is stored as its negated
                    // index in Styler, so index 3 becomes -3; LINE_WIDTH stores its number within
                    // the range of int8_t. The later of the two lines wins, and an unknown style
                    // word changes nothing.
                    for (int s = 1; s < 5; s++)
                        if (w == Styler[s]) t.line = (int8_t)-s;
                } else if (id == KW_LINE_WIDTH) {
                    if (read_int(value_.c_str(), &n)) t.line = (int8_t)std::max(-128, std::min(127, n));
                } else if (id == KW_MEAN) {
                    t.mean_text = value_;
                    t.mean = 1;
                } else if (id == KW_SHAPE) {
                    std::string word, size;
                    // Without a comma, npos makes substr take the whole value. The size is read
                    // only once the word is found in Shaper, and is held to 0 to 255, so 300
                    // becomes 255.
                    size_t comma = value_.find(',');
                    word = trimmed(value_.substr(0, comma));
                    for (char &c : word) c = (char)toupper((unsigned char)c);
                    for (int s = 1; s < 10; s++)
                        if (word == Shaper[s]) {
                            t.shape = (uint8_t)s;
                            if (comma != std::string::npos && read_int(value_.c_str() + comma + 1, &n))
                                t.shape_size = (uint8_t)std::max(0, std::min(255, n));
                        }
                } else if (id == KW_UNITS) {
                    t.units = value_.empty() ? " " : value_;
                } else if (id == KW_Y_MAX) {
                    read_real(value_.c_str(), &t.y_max);
                } else if (id == KW_Y_MIN) {
                    read_real(value_.c_str(), &t.y_min);
                } else if (id >= KW_RUN_1 && id <= KW_RUN_9) {
                    t.run_pos = (uint8_t)(id - KW_RUN_1);
                    size_t bar = line_.find('|');
                    if (bar != std::string::npos) t.run_label = trimmed(line_.substr(bar + 1));
                } else {
                    break;
                }
            }
            // The names are split only now that the block's options are known, and each gets its
            // own copy of t. A list without names adds nothing and uses up no scale.
            std::vector<Name_entry> names = name_list(list);
            if (!names.empty()) {
                if (!scale_seen) scale++;
                t.scale = (uint8_t)std::max(0, scale);
                for (const Name_entry &e : names) {
                    Custom_graph_var v = t;
                    v.name = e.name;
                    v.label = e.label;
                    v.plain = e.plain;
                    d.vars.push_back(v);
                }
            }
            continue;  // the line that ended the block is dispatched
        }
        case KW_SCALE: scale++; scale_seen = true; break;
        case KW_CUMMULATIVE: case KW_CUMULATIVE: d.cumulative = 1; break;
        case KW_DOTS: d.point_style = 1; break;
        case KW_DOTS_LINES: d.point_style = 2; break;
        case KW_GRAPH_STYLE: d.graph_style = read_int(value_.c_str(), &n) ? (uint8_t)n : 0; break;
        case KW_HEIGHT:
            if (!read_real(value_.c_str(), &d.height)) {
                report(5, (int)value_col_, fsid2str(MSG_CUSTOM_GRAPH_HEIGHT), nullptr);
                d.height = 0;
            }
            break;
        case KW_WIDTH:
            if (!read_real(value_.c_str(), &d.width)) {
                report(3, (int)value_col_, fsid2str(MSG_CUSTOM_GRAPH_WIDTH), nullptr);
                d.width = 0;
            }
            break;
        case KW_LABEL_INTERVALS: d.label_intervals = 1; break;
        case KW_LABEL_LINES: d.label_intervals = 0; break;
        case KW_LANDSCAPE: d.portrait = 0; break;
        case KW_PORTRAIT: d.portrait = 1; break;
        case KW_MAX_POINTS: if (read_int(value_.c_str(), &n)) d.max_points = (int16_t)n; break;
        case KW_NO_LEGEND: d.no_legend = read_int(value_.c_str(), &n) ? (uint8_t)n : 1; break;
        case KW_SOFT_BOUNDS: d.soft_bounds = 1; break;
        case KW_STACK: case KW_STACK_FILL:
            // Stored one higher than written, so that STACK without a number gives 1 and STACK 2
            // gives 3.
            d.stack = (uint8_t)((read_int(value_.c_str(), &n) ? n : 0) + 1);
            if (id == KW_STACK_FILL) d.point_style = 255;
            break;
        case KW_STAMP: split_bar(value_, &d.stamp, &d.stamp_label); break;
        case KW_X_AXIS: d.x_axis = value_; break;
        case KW_X_DIV:
            // A leading "?" makes all the rest the label and leaves d.x_div alone. Otherwise
            // "5|Weeks" gives 5 and the label "Weeks", and a value without a bar clears an earlier
            // label.
            if (!value_.empty() && value_[0] == '?') {
                d.x_div_label = value_.substr(1);
            } else {
                std::string number;
                split_bar(value_, &number, &d.x_div_label);
                if (read_int(number.c_str(), &n)) d.x_div = (int16_t)n;
            }
            break;
        case KW_X_LABEL: d.x_label = value_; break;
        case KW_X_MAX: read_real(value_.c_str(), &d.x_max); break;
        case KW_X_MIN: read_real(value_.c_str(), &d.x_min); break;
        case KW_Y_DIV: if (read_int(value_.c_str(), &n)) d.y_div = (int16_t)n; break;
        case KW_Y_LABEL: d.y_label = value_; break;
        case KW_Y_MAX: read_real(value_.c_str(), &default_max); break;
        case KW_Y_MIN: read_real(value_.c_str(), &default_min); break;
        default: break;  // comments, sub-options out of place, other kinds' keywords
        }
        id = next_line();
    }
    // A graph without a single name is reported and dropped. Having seen a VAR line is not enough,
    // since its list can be empty.
    if (d.vars.empty()) {
        v_error(5, fsid2str(MSG_CUSTOM_GRAPH_EMPTY), d.name.c_str());
    } else {
        _add_user_tool(set_, d);
    }
    return id;
}

int Reader::read_bar() {
    Custom_def d;
    d.kind = CUSTOM_BAR;
    int id = read_common(&d, false);
    int n;
    std::string as_run;
    int as_run_count = 0;
    for (;;) {
        if (id == -1 || (id >= 1 && id <= 5)) break;
        switch (id) {
        case KW_VAR: case KW_OVAR: {
            Custom_bar_item t;
            // The group is the number of AS_RUN lines so far, capped at 255, while the AS_RUN text
            // goes to the next VAR or OVAR line only. AS_RUN x, VAR a, VAR b puts both in group 1,
            // but only a carries "x".
            t.group = (uint8_t)std::min(255, as_run_count);
            t.as_run = as_run;
            std::vector<Name_entry> names = name_list(value_);
            std::vector<Custom_bar_item> &list = id == KW_VAR ? d.bar_vars : d.bar_ovars;
            id = next_line();
            // The time counts only on the line directly after the names, so one line is read
            // ahead. Any other line stays in id, and the continue below dispatches it.
            if (id == KW_BAR_VAR_TIME) {
                read_real(value_.c_str(), &t.time);
                id = next_line();
            }
            for (const Name_entry &e : names) {
                Custom_bar_item item = t;
                item.name = e.name;
                item.label = e.label;
                list.push_back(item);
            }
            as_run.clear();
            continue;
        }
        case KW_DATASET: case KW_FILE: case KW_RUN: {
            // Runs belong to the whole bar graph here: unlike in graphs and tables, they are not
            // tied to a VAR line.
            Custom_bar_item r;
            read_run_reference(value_, &r.run, &r.run_label, &r.run_pos);
            d.bar_runs.push_back(r);
            break;
        }
        case KW_AS_RUN: as_run = value_; as_run_count++; break;
        case KW_BAR_BY_TIME: d.by_time = 1; break;
        case KW_BAR_TIME: read_real(value_.c_str(), &d.bar_time); break;
        // FORCE never overrules a SORT, while a later SORT replaces FORCE. show_one may swap
        // crowded bars for a graph only while order is 0.
        case KW_FORCE: if (d.order == 0) d.order = 1; break;
        case KW_SORT: {
            int s = read_int(value_.c_str(), &n) ? n : 1;
            // Sort numbers move one away from zero because FORCE has taken 1: 1 becomes 2, 3
            // becomes 4, -1 becomes -2, and 0 or no number gives 2. The limit of 126 keeps the
            // shifted value within int8_t.
            s = std::max(-126, std::min(126, s));
            d.order = (int8_t)(s > 0 ? s + 1 : s < 0 ? s - 1 : 2);
            break;
        }
        case KW_HEIGHT:
            if (!read_real(value_.c_str(), &d.height)) {
                report(5, (int)value_col_, fsid2str(MSG_CUSTOM_BAR_HEIGHT), nullptr);
                d.height = 0;
            }
            break;
        case KW_WIDTH:
            if (!read_real(value_.c_str(), &d.width)) {
                report(3, (int)value_col_, fsid2str(MSG_CUSTOM_BAR_WIDTH), nullptr);
                d.width = 0;
            }
            break;
        case KW_HORIZONTAL: d.horizontal = 1; break;
        case KW_NO_LEGEND: d.no_legend = read_int(value_.c_str(), &n) ? (uint8_t)n : 1; break;
        case KW_OSUBTITLE: d.osubtitle = value_; break;
        case KW_SUBTITLE: d.subtitle = value_; break;
        case KW_SOFT_BOUNDS: d.soft_bounds = 1; break;
        case KW_X_LABEL: d.x_label = value_; break;
        case KW_Y_MAX: read_real(value_.c_str(), &d.y_max); break;
        case KW_Y_MIN: read_real(value_.c_str(), &d.y_min); break;
        default: break;
        }
        id = next_line();
    }
    if (d.bar_vars.empty()) v_error(5, fsid2str(MSG_CUSTOM_BAR_EMPTY), d.name.c_str());
    else _add_user_tool(set_, d);
    return id;
}

int Reader::read_table() {
    Custom_def d;
    d.kind = CUSTOM_TABLE;
    // NA marks limits that no X_MIN or X_MAX line has set; a value that cannot be read does not
    // remove the mark.
    d.x_min = d.x_max = NA;
    int id = read_common(&d, false);
    int n;
    for (;;) {
        if (id == -1 || (id >= 1 && id <= 5)) break;
        switch (id) {
        case KW_VAR: {
            Custom_table_item t;
            std::string list = value_;
            for (;;) {
                id = next_line();
                if (id == KW_DATASET || id == KW_FILE || id == KW_RUN) {
                    read_run_reference(value_, &t.run, &t.run_label, &t.run_pos);
                } else if (id == KW_FORMAT) {
                    t.format = value_;
                } else if (id >= KW_RUN_1 && id <= KW_RUN_9) {
                    t.run_pos = (uint8_t)(id - KW_RUN_1);
                    size_t bar = line_.find('|');
                    if (bar != std::string::npos) t.run_label = trimmed(line_.substr(bar + 1));
                } else {
                    break;
                }
            }
            for (const Name_entry &e : name_list(list)) {
                Custom_table_item item = t;
                item.name = e.name;
                item.label = e.label;
                item.plain = e.plain;
                d.items.push_back(item);
            }
            continue;
        }
        case KW_COMLINE: {
            // A comment row goes into the same list as the variables, which keeps its place
            // between them. It also counts as an item, so a table of comments alone is not refused
            // as empty.
            Custom_table_item c;
            c.comment = true;
            c.label = value_;
            d.items.push_back(c);
            break;
        }
        case KW_CELLWIDTH: if (read_int(value_.c_str(), &n)) d.cellwidth = (int16_t)n; break;
        case KW_FIRST_CELLWIDTH: if (read_int(value_.c_str(), &n)) d.first_cellwidth = (int16_t)n; break;
        case KW_FONT: _str2font(&d.font, value_.c_str(), &d.font, nullptr); break;
        case KW_NOTIME: d.notime = 1; break;
        case KW_PRETTYNUM: d.prettynum = 1; break;
        case KW_TIME_DOWN: d.time_down = 1; break;
        case KW_PRINT_EVERY: if (!read_real(value_.c_str(), &d.print_every)) d.print_every = NA; break;
        case KW_SPECIAL_TIME: if (!read_real(value_.c_str(), &d.special_time)) d.special_time = NA; break;
        case KW_X_MAX: read_real(value_.c_str(), &d.x_max); break;
        case KW_X_MIN: read_real(value_.c_str(), &d.x_min); break;
        case KW_WIDTH: d.width = read_int(value_.c_str(), &n) ? (float)n : 0; break;
        case KW_HEIGHT: d.height = read_int(value_.c_str(), &n) ? (float)n : 0; break;
        default: break;
        }
        id = next_line();
    }
    if (d.items.empty()) v_error(5, fsid2str(MSG_CUSTOM_TABLE_EMPTY), d.name.c_str());
    else _add_user_tool(set_, d);
    return id;
}

// Runs to KW_END_OF_REPORT or the end of the text. A line that opens another kind of definition
// does not end a report: keyword lines the switch does not list are stored whole, as text.
int Reader::read_report() {
    Custom_def d;
    d.kind = CUSTOM_REPORT;
    int id = read_common(&d, true);
    bool ended = false;
    while (id != -1) {
        size_t i = line_.find_first_not_of(" \t");
        if (i != std::string::npos && line_[i] == ':') {
            if (id == KW_END_OF_REPORT) {
                ended = true;
                break;
            }
            switch (id) {
            case KW_LOCATION: read_pair(value_.c_str(), &d.x, &d.y); break;
            case KW_SIZE: read_pair(value_.c_str(), &d.width_px, &d.height_px); break;
            case KW_TITLE: d.title = value_; break;
            case KW_FONT: _str2font(&d.font, value_.c_str(), &d.font, nullptr); break;
            case KW_VAR: d.var_texts.push_back(value_); break;
            case KW_NEWPAGE: d.lines.push_back("\f"); break;
            default: d.lines.push_back(line_); break;
            }
        } else {
            d.lines.push_back(line_);
        }
        // Text lines are taken as they stand: only keyword lines are parsed.
        if (next_ >= lines_.size()) {
            id = -1;
            break;
        }
        const std::string &peek = lines_[next_].text;
        size_t j = peek.find_first_not_of(" \t");
        if (j != std::string::npos && peek[j] == ':') {
            id = next_line();
        } else {
            line_ = lines_[next_++].text;
            id = 0;
        }
    }
    if (d.lines.empty()) v_error(5, fsid2str(MSG_CUSTOM_REPORT_EMPTY), d.name.c_str());
    else _add_user_tool(set_, d);
    // 0 tells read that the end line is used up and the next must be fetched; otherwise the text
    // has run out and id is -1.
    return ended ? 0 : id;
}

void Reader::read(bool in_model) {
    (void)in_model;  // the marker line is taken off by the caller
    const int saved_valid = GV.src_line_valid;
    GV.src_line_valid = 1;
    // The destructor puts the old flag back on every way out, the early return at KW_SETTINGS
    // included.
    struct Restore {
        int valid;
        ~Restore() { GV.src_line_valid = valid; }
    } restore{saved_valid};
    int id = next_line();
    while (id != -1) {
        switch (id) {
        case KW_BAR_GRAPH: id = read_bar(); break;
        case KW_GRAPH: id = read_graph(); break;
        case KW_REPORT: id = read_report(); if (id == 0) id = next_line(); break;
        case KW_TABLE: id = read_table(); break;
        case KW_SETTINGS: return;
        case 0: id = next_line(); break;
        default:
            if (!quiet_) report(5, -1, fsid2str(MSG_CUSTOM_OUTSIDE), nullptr);
            id = next_line();
            break;
        }
    }
}

}  // namespace

void read_custom_text(Custom_set *set, const char *text, size_t size, const char *source, bool in_model,
                      bool quiet) {
    // The length is tested first, so memcmp never reads past a short text. A text without the
    // marker adds nothing to the set, and a marker line with no newline leaves nothing to read.
    if (in_model) {
        // The marker line ends in backslashes: it is no continued line.
        if (size < 9 || memcmp(text, CUSTOM_TEXT_MARKER, 9) != 0) return;
        const char *nl = (const char *)memchr(text, '\n', size);
        size_t skip = nl ? (size_t)(nl - text) + 1 : size;
        text += skip;
        size -= skip;
    }
    Reader reader(set, text, size, source, quiet);
    reader.read(in_model);
}
