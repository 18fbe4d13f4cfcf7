/*
 * Recognises the keyword lines of custom graph definitions and filters a text down to the
 * definitions that are usable. custom_line_keyword splits a line, custom_keyword_id turns the
 * keyword into a number, and fitting_custom_text uses both to drive a small state machine over the
 * text. Lines are gathered into a pending definition, which is kept or dropped as a whole when the
 * next one starts, a report ends or the text runs out. The ids are positions in the keyword table,
 * so the table's order matters to all of them.
 */
#include "model/text/custom_keywords.h"

#include <ctype.h>
#include <string.h>

#include <vector>

// Also entry 1 of the table. It contains none of the characters that end a keyword, so a marker
// line is recognised whole and gets id 1.
const char CUSTOM_SETTINGS_MARKER[9] = {'L', '\x7F', '<', '%', '^', 'E', '!', '@', 0};

namespace {

const char *const Keywords[] = {
    "", CUSTOM_SETTINGS_MARKER, "BAR-GRAPH", "GRAPH", "REPORT", "TABLE", "ACTIVE-LEGEND", "AS-RUN",
    "BAR-BY-TIME", "BAR-TIME", "BAR-VAR-TIME", "CELLWIDTH", "CONFIDENCE", "COMLINE", "CUMMULATIVE", "CUMULATIVE",
    "DATASET", "DOTS", "DOTS-LINES", "END-OF-REPORT", "FIRST-CELLWIDTH", "FILE", "FONT", "FORCE", "FORMAT",
    "GRAPH-STYLE", "HEIGHT", "HORIZONTAL", "LABEL-INTERVALS", "LABEL-LINES", "LANDSCAPE", "LINE-COLOR",
    "LINE-STYLE", "LINE-WIDTH", "LOCATION", "MAX-POINTS", "MEAN", "NEWPAGE", "NO-LEGEND", "NOTIME", "OSUBTITLE",
    "OVAR", "PORTRAIT", "PRETTYNUM", "PRINT-EVERY", "RUN", "SCALE", "SENS-LINES", "SENS-XY", "SHAPE", "SIZE",
    "SOFT-BOUNDS", "SORT", "SPECIAL-TIME", "STACK", "STACK-FILL", "STAMP", "SUBTITLE", "TIME-DOWN", "TITLE",
    "UNITS", "VAR", "WIDTH", "WIP", "X-AXIS", "X-DIV", "X-LABEL", "X-MAX", "X-MIN", "Y-DIV", "Y-LABEL", "Y-MAX",
    "Y-MIN",
};
// Checks only the count. The ids below and the limits of 73 in the functions depend on the order
// and size of the table, so a keyword inserted in the middle shifts every id after it.
static_assert(sizeof Keywords / sizeof *Keywords == 73, "73 keywords");

enum { ID_BAR = 2, ID_GRAPH = 3, ID_REPORT = 4, ID_TABLE = 5, ID_COMLINE = 13, ID_END_OF_REPORT = 19, ID_VAR = 61 };

}  // namespace

const char *custom_keyword(int id) { return id >= 1 && id < 73 ? Keywords[id] : ""; }

// For "  :x-min=5" the keyword is "X-MIN", keyword_at is 3 and value is 9. When the line has no
// colon, the outputs are left untouched.
bool custom_line_keyword(const std::string &line, std::string *keyword, size_t *keyword_at, size_t *value) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    if (i >= line.size() || line[i] != ':') return false;
    size_t k = i + 1, end = k;
    while (end < line.size() && !strchr(" ,\t\n#=", line[end])) end++;
    *keyword = line.substr(k, end - k);
    for (char &c : *keyword) c = (char)toupper((unsigned char)c);
    *keyword_at = k;
    if (end >= line.size()) {
        *value = std::string::npos;
        return true;
    }
    // A newline directly after the keyword counts as the separator, so ":NOTIME\n" gives a value
    // of 8, the line's length, and not npos.
    size_t v = end + 1;
    while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) v++;
    *value = v;
    return true;
}

int custom_keyword_id(const std::string &keyword) {
    // Starts at 1 so that an empty keyword does not match the empty entry 0. The table goes before
    // the COM test below, which would otherwise turn COMLINE into a comment.
    for (int id = 1; id < 73; id++)
        if (keyword == Keywords[id]) return id;
    // The character '1' has code 49, which gives 73, and '9' gives 81, just past the table's ids.
    if (!keyword.empty() && keyword[0] >= '1' && keyword[0] <= '9') return keyword[0] + 24;
    if (keyword.compare(0, 3, "COM") == 0) return 0;
    return -1;
}

std::string fitting_custom_text(const std::string &text, int *left_out, int *first_left_out) {
    *left_out = 0;
    *first_left_out = 0;
    std::string kept;
    // The definition being read: its lines, whether it has what it needs.
    std::vector<int> numbers;  // line numbers of its lines
    std::string body;
    int kind = 0;
    bool complete = false;
    auto leave_out = [&](int number, int count) {
        if (!*first_left_out || number < *first_left_out) *first_left_out = number;
        *left_out += count;
    };
    // Settles the pending definition and resets the state. With none open it adds and counts
    // nothing.
    auto close = [&]() {
        if (kind && complete) kept += body;
        else if (kind) leave_out(numbers.empty() ? 0 : numbers.front(), (int)numbers.size());
        body.clear();
        numbers.clear();
        kind = 0;
        complete = false;
    };
    auto add = [&](const std::string &line, int n) {
        body += line;
        // A last line without a newline gets one, so that definitions can be appended to each
        // other.
        if (line.empty() || line.back() != '\n') body += '\n';
        numbers.push_back(n);
    };
    size_t from = 0;
    int number = 0;
    while (from < text.size()) {
        size_t nl = text.find('\n', from);
        size_t to = nl == std::string::npos ? text.size() : nl + 1;
        // A line ending in a backslash goes on in the next.
        while (to < text.size() && to >= 2 && text[to - 2] == '\\') {
            size_t more = text.find('\n', to);
            to = more == std::string::npos ? text.size() : more + 1;
        }
        std::string line = text.substr(from, to - from);
        from = to;
        // A line joined from several by backslashes counts as one here.
        number++;
        size_t first = line.find_first_not_of(" \t\r\n");
        std::string keyword;
        size_t at = 0, value = 0;
        if (first == std::string::npos || line[first] == '!') {  // empty, or a comment
            // Outside a definition, blank and comment lines are dropped without being counted.
            if (kind) add(line, number);
            continue;
        }
        if (!custom_line_keyword(line, &keyword, &at, &value)) {
            // Text lines belong to reports only.
            if (kind == ID_REPORT) {
                add(line, number);
                complete = true;
            } else {
                leave_out(number, 1);
            }
            continue;
        }
        const int id = custom_keyword_id(keyword);
        if (id >= ID_BAR && id <= ID_TABLE) {
            // An opening keyword also ends the definition before it, which is judged before kind
            // changes.
            close();
            kind = id;
        } else if (id < 0 || id == 1 || !kind || (id == ID_END_OF_REPORT && kind != ID_REPORT)) {
            // Covers unknown keywords, the settings marker, any keyword outside a definition and
            // END-OF-REPORT outside a report. The open definition goes on without the line.
            leave_out(number, 1);
            continue;
        } else if ((id == ID_VAR && kind != ID_REPORT) || (id == ID_COMLINE && kind == ID_TABLE)) {
            // Other accepted keywords are kept but do not make the definition complete.
            complete = true;
        }
        add(line, number);
        // Closed after the line was added, so the end line stays with its report.
        if (id == ID_END_OF_REPORT) close();
    }
    // The last definition has no following keyword to close it.
    close();
    return kept;
}
