// The lookup editor's data: definition text, point edits, scale, table
// scrolling and clipboard texts, all without a window.
#include "dialogs/lookup_points.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>

#include "runtime/globals.h"
#include "tools/text/axis_scale.h"

namespace {

// ------------------------------------------------------------ definition text
struct Cursor {
    // The next unread character of a zero-terminated text that the caller keeps alive; each
    // successful read moves it forward.
    const char *p;
    void blanks() {
        while (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r') p++;
    }
    // On a mismatch only blanks are consumed, so the caller can try another character at the same
    // place.
    bool take(char c) {
        blanks();
        if (*p != c) return false;
        p++;
        return true;
    }
    bool number(float *v) {
        blanks();
        char *end = nullptr;
        double d = strtod(p, &end);
        // If strtod reads nothing, end equals p: *v stays as it was and the cursor stays before
        // the offending character.
        if (end == p) return false;
        p = end;
        *v = (float)d;
        return true;
    }
};

// "[(xmin,ymin)-(xmax,ymax)" then reference points up to "]" and its comma.
void read_range(Cursor *c, Lookup_definition *d) {
    // Needs the cursor on "[". Without a closing "]" nothing is consumed; the caller then finds
    // neither a pair nor a number, and the definition has no points.
    const char *close = strchr(c->p, ']');
    if (!close) return;
    c->p++;  // "["
    float v[4];
    bool ok = c->take('(') && c->number(&v[0]) && c->take(',') && c->number(&v[1]) && c->take(')') &&
              c->take('-') && c->take('(') && c->number(&v[2]) && c->take(',') && c->number(&v[3]) && c->take(')');
    if (ok) {
        // The text gives its bounds as xmin, ymin, xmax, ymax. All four are stored together or not
        // at all, so has_range never stands for a partial range.
        d->xmin = v[0], d->ymin = v[1], d->xmax = v[2], d->ymax = v[3];
        d->has_range = true;
        // Reference points: at each "(" an x, after the next "," a y.
        Cursor r{c->p};
        if (r.take(',')) {
            while (r.p < close) {
                // The search stops at the closing bracket, so the points after it are not taken
                // for reference points. Whatever lies between two pairs is skipped, and a pair
                // that does not read ends the list but keeps those before it.
                const char *open = (const char *)memchr(r.p, '(', (size_t)(close - r.p));
                if (!open) break;
                r.p = open + 1;
                float x, y;
                if (!r.number(&x) || !r.take(',') || !r.number(&y)) break;
                d->ref_x.push_back(x);
                d->ref_y.push_back(y);
            }
        }
    }
    // Runs even if the bounds did not read, so a damaged range does not stop the points behind it
    // from being read.
    c->p = close + 1;
    c->take(',');
}

// Stops at the first malformed pair and keeps the ones before it. In "(0,0),(10,1))" the last ")"
// follows the second pair where a comma would be, which ends the list.
bool read_pairs(Cursor *c, Lookup_definition *d) {
    while (c->take('(')) {
        float x, y;
        if (!c->number(&x) || !c->take(',') || !c->number(&y) || !c->take(')')) break;
        d->x.push_back(x);
        d->y.push_back(y);
        if (!c->take(',')) break;
    }
    return !d->x.empty();
}

bool read_flat(Cursor *c, Lookup_definition *d) {
    std::vector<float> all;
    float v;
    while (c->number(&v)) {
        all.push_back(v);
        if (!c->take(',')) break;
    }
    // The first half are x values, the second half y values: 1,2,3,10,20,30 gives (1,10), (2,20),
    // (3,30). With an odd count the last number is dropped, and a single number gives no points.
    const size_t half = all.size() / 2;
    if (!half) return false;
    d->x.assign(all.begin(), all.begin() + (long)half);
    d->y.assign(all.begin() + (long)half, all.begin() + (long)(2 * half));
    return true;
}

void append_g(std::string *out, const char *format, double a, double b) {
    char text[96];
    snprintf(text, sizeof text, format, a, b);
    *out += text;
}

// ------------------------------------------------------------ scale
void mark(Lookup_edit_state *s, float x, float y) {
    // A value exactly on a bound is not marked. Bits are only added here and stay until
    // lookup_rescale or lookup_load clears them.
    if (x < s->xmin)
        s->out_of_range |= LOOKUP_X_LOW;
    else if (x > s->xmax)
        s->out_of_range |= LOOKUP_X_HIGH;
    if (y < s->ymin)
        s->out_of_range |= LOOKUP_Y_LOW;
    else if (y > s->ymax)
        s->out_of_range |= LOOKUP_Y_HIGH;
}

// Fills out in the order xmin, xmax, ymin, ymax, which is not the order of the definition text.
// One unusable end replaces both ends of that axis with 0 and 1.
void scale_of_range(float xlo, float xhi, float ylo, float yhi, float out[4]) {
    // Values that are not finite (or NA) give no scale of their own.
    auto usable = [](float v) { return std::isfinite(v) && v != NA && fabsf(v) < 1e30f; };
    if (!usable(xlo) || !usable(xhi)) xlo = 0, xhi = 1;
    if (!usable(ylo) || !usable(yhi)) ylo = 0, yhi = 1;
    double lo, hi;
    _determine_x_scale(xlo, xhi, &lo, &hi);
    // Equal bounds would make an empty axis, which paint_lookup_table refuses to draw, so the axis
    // is widened by 1.
    if (!(hi > lo)) hi = lo + 1;
    out[0] = (float)lo, out[1] = (float)hi;
    _determine_scale(ylo, yhi, &lo, &hi);
    if (!(hi > lo)) hi = lo + 1;
    out[2] = (float)lo, out[3] = (float)hi;
}

// ------------------------------------------------------------ paste
std::vector<std::string> lines_of(const char *text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char *p = text; *p; p++) {
        if (*p == '\r' || *p == '\n') {
            lines.push_back(line);
            line.clear();
            // CR LF counts as one break; otherwise every line end would add an empty line and
            // upset the line counts that decide the layout.
            if (*p == '\r' && p[1] == '\n') p++;
        } else {
            line += *p;
        }
    }
    // The last line needs no line end. Blank lines at the end are then dropped, but those in the
    // middle stay and count.
    lines.push_back(line);
    while (!lines.empty() && lines.back().find_first_not_of(" \t") == std::string::npos) lines.pop_back();
    return lines;
}

std::vector<std::string> blank_items(const std::string &line) {
    std::vector<std::string> items;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isspace((unsigned char)line[i])) i++;
        // A run of white space is one separator, so no item is empty. The cast keeps bytes above
        // 127 from reaching isspace as negative values.
        size_t start = i;
        while (i < line.size() && !isspace((unsigned char)line[i])) i++;
        if (i > start) items.push_back(line.substr(start, i - start));
    }
    return items;
}

// Fields separated by tabs or commas; a label before the first separator
// is dropped; an empty last field (a trailing separator) is no field.
std::vector<std::string> row_fields(std::string line, bool label) {
    if (label) {
        size_t cut = line.find_first_of("\t,");
        line = cut == std::string::npos ? std::string() : line.substr(cut + 1);
    }
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t cut = line.find_first_of("\t,", start);
        // Each separator counts, so an empty field keeps its place: "x", tab, "1", two tabs, "3",
        // tab gives, with label set, the three fields "1", "" and "3".
        fields.push_back(line.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
        if (cut == std::string::npos) break;
        start = cut + 1;
    }
    if (!fields.empty() && fields.back().find_first_not_of(" ") == std::string::npos) fields.pop_back();
    return fields;
}

void read_point_number(const std::string &text, float *v) {
    const char *p = text.c_str();
    char *end = nullptr;
    double d = strtod(p, &end);
    // Text that does not start with a number leaves the default the caller has put in *v; "12abc"
    // reads as 12.
    if (end != p) *v = (float)d;
}

}  // namespace

bool parse_lookup_definition(const char *text, Lookup_definition *d) {
    *d = Lookup_definition{};
    if (!text) return false;
    Cursor c{text};
    c.blanks();
    // The range must come first, as it moves the cursor to the points. The next character then
    // decides the form: "(" means pairs, anything else is tried as the flat list.
    if (*c.p == '[') read_range(&c, d);
    c.blanks();
    return *c.p == '(' ? read_pairs(&c, d) : read_flat(&c, d);
}

std::string lookup_definition_text(const Lookup_definition &d) {
    std::string out;
    // Reference points are written inside the range's brackets, so without a range they are left
    // out. A result looks like "[(0,0)-(10,1)],(0,0),(10,1))"; "%g" keeps six significant digits,
    // so 1234567 comes back as 1234570.
    if (d.has_range) {
        append_g(&out, "[(%g,%g)", d.xmin, d.ymin);
        append_g(&out, "-(%g,%g)", d.xmax, d.ymax);
        for (size_t i = 0; i < d.ref_x.size() && i < d.ref_y.size(); i++) append_g(&out, ",(%g,%g)", d.ref_x[i], d.ref_y[i]);
        out += "],";
    }
    for (size_t i = 0; i < d.x.size() && i < d.y.size(); i++) {
        if (i) out += ',';
        append_g(&out, "(%g,%g)", d.x[i], d.y[i]);
    }
    out += ')';
    return out;
}

int lookup_point_edit(Lookup_edit_state *s, int index, float x, float y, int mode) {
    int at = index;
    // An insert ignores index. Among equal x values the new point goes first: 3 put into 1, 3, 3
    // lands at index 1.
    if (mode == POINT_INSERT) {
        at = 0;
        while (at < s->count() && s->x[(size_t)at] < x) at++;
        s->x.insert(s->x.begin() + at, x);
        s->y.insert(s->y.begin() + at, y);
    } else {
        if (index < 0 || index >= s->count()) return -1;
        if (mode == POINT_REPLACE) {
            s->x[(size_t)index] = x;
            s->y[(size_t)index] = y;
        } else {
            s->x.erase(s->x.begin() + index);
            s->y.erase(s->y.begin() + index);
            // The table keeps full while the points allow it.
            if (s->first_row > 0 && s->first_row + LOOKUP_TABLE_ROWS > s->count())
                s->first_row = std::max(0, s->count() - LOOKUP_TABLE_ROWS);
        }
    }
    // A delete marks the values passed in as well, not those of the erased point. A bad index has
    // returned earlier and marks nothing.
    mark(s, x, y);
    return at;
}

int lookup_x_typed(Lookup_edit_state *s, int i, float x) {
    if (i < 0 || i >= s->count()) return -1;
    // A value equal to a neighbour does not pass it, so the point is replaced in place and keeps
    // its index.
    const bool passes = (i + 1 < s->count() && x > s->x[(size_t)i + 1]) || (i > 0 && x < s->x[(size_t)i - 1]);
    if (!passes) return lookup_point_edit(s, i, x, s->y[(size_t)i], POINT_REPLACE);
    // y is saved before the delete removes it. Typing 2.5 for the first of 1, 2, 3 leaves 2, 3 and
    // then inserts at index 1, which is returned so that the caller can follow the point.
    const float y = s->y[(size_t)i];
    lookup_point_edit(s, i, x, y, POINT_DELETE);
    return lookup_point_edit(s, -1, x, y, POINT_INSERT);
}

bool lookup_data_range(const std::vector<float> &x, const std::vector<float> &y, float *xlo, float *xhi, float *ylo,
                       float *yhi) {
    const size_t n = std::min(x.size(), y.size());
    // With no points the four outputs are not written, so callers must test the result before
    // using them.
    if (!n) return false;
    *xlo = *xhi = x[0];
    *ylo = *yhi = y[0];
    for (size_t i = 1; i < n; i++) {
        *xlo = std::min(*xlo, x[i]), *xhi = std::max(*xhi, x[i]);
        *ylo = std::min(*ylo, y[i]), *yhi = std::max(*yhi, y[i]);
    }
    return true;
}

// Sets all four bounds at once but leaves the out-of-range marks alone. With no points the old
// scale stays.
void lookup_scale_of_points(Lookup_edit_state *s) {
    float xlo, xhi, ylo, yhi, b[4];
    if (!lookup_data_range(s->x, s->y, &xlo, &xhi, &ylo, &yhi)) return;
    scale_of_range(xlo, xhi, ylo, yhi, b);
    s->xmin = b[0], s->xmax = b[1], s->ymin = b[2], s->ymax = b[3];
}

void lookup_rescale(Lookup_edit_state *s, bool all) {
    float xlo, xhi, ylo, yhi, b[4];
    if (lookup_data_range(s->x, s->y, &xlo, &xhi, &ylo, &yhi)) {
        scale_of_range(xlo, xhi, ylo, yhi, b);
        // With all, the four bounds are all replaced; otherwise only the marked ones move, so a
        // point dragged past xmax changes xmax and leaves the others as the user set them.
        const unsigned m = all ? 15u : s->out_of_range;
        if (m & LOOKUP_X_LOW) s->xmin = b[0];
        if (m & LOOKUP_X_HIGH) s->xmax = b[1];
        if (m & LOOKUP_Y_LOW) s->ymin = b[2];
        if (m & LOOKUP_Y_HIGH) s->ymax = b[3];
        // A bound moved alone may leave the axis empty.
        if (!(s->xmax > s->xmin)) s->xmin = b[0], s->xmax = b[1];
        // If a moved bound meets or crosses the one left in place, both come from the points: with
        // ymin kept at 10 and ymax moved to 5, the axis takes b[2] and b[3].
        if (!(s->ymax > s->ymin)) s->ymin = b[2], s->ymax = b[3];
    }
    // Cleared without points too, so old marks do not affect a later rescale.
    s->out_of_range = 0;
}

void lookup_load(Lookup_edit_state *s, const char *text, const float *x, const float *y, int n) {
    s->x.clear(), s->y.clear(), s->ref_x.clear(), s->ref_y.clear();
    s->first_row = 0;
    s->out_of_range = 0;
    Lookup_definition d;
    // Points in the text are never loaded; whether there were some only helps decide about the
    // scale below. The editor's points come from x and y, and without them it starts empty.
    const bool had_points = parse_lookup_definition(text, &d);
    s->ref_x = d.ref_x;
    s->ref_y = d.ref_y;
    if (x && y && n > 0) {
        s->x.assign(x, x + n);
        s->y.assign(y, y + n);
    }
    // A range is taken only if both axes run upward.
    if (d.has_range && d.xmax > d.xmin && d.ymax > d.ymin) {
        s->xmin = d.xmin, s->xmax = d.xmax, s->ymin = d.ymin, s->ymax = d.ymax;
    }
    // Comes after the points are loaded, because it measures them. If there are none it does
    // nothing, so a range taken just above remains.
    if (!had_points || !d.has_range) lookup_scale_of_points(s);
}

Scale_entry check_scale_entry(const char *text, bool is_max, float committed_min, float committed_max,
                              const char *partner_text) {
    Scale_entry e;
    float v;
    // Unreadable text gets a value 10 beyond the opposite bound, which that bound refuses: for a
    // maximum box on an axis from 0 to 10 it is -10.
    if (!text || sscanf(text, "%g", &v) != 1) v = is_max ? committed_min - 10 : committed_max + 10;
    e.value = v;
    float p = is_max ? committed_min : committed_max;
    float pending, ignored;
    // Only text a refusal left behind starts with "?", so an ordinary number in the partner box is
    // not taken as pending.
    const bool has_pending = partner_text && sscanf(partner_text, "?%g|%g", &pending, &ignored) == 2;
    if (has_pending) p = pending;
    e.accepted = is_max ? (v > committed_min || v > p) : (v < committed_max || v < p);
    if (e.accepted) {
        // Lets both bounds move past the old range one at a time. On an axis from 0 to 10, a
        // minimum of 20 is refused and leaves "?20|10"; a maximum of 30 is then accepted, and as
        // 20 is below 30 the pending minimum is taken with it.
        if (has_pending && (is_max ? pending < v : pending > v)) {
            e.partner_taken = true;
            e.partner_value = pending;
        }
    } else {
        char refused[96];
        snprintf(refused, sizeof refused, "?%g|%g", (double)v, (double)committed_max);
        e.refused_text = refused;
    }
    return e;
}

int lookup_table_scroll(int first_row, int count, int code, int thumb) {
    // The highest first row that still fills the table: 30 points and 11 rows give 19, and a list
    // that fits gives 0.
    const int last = std::max(0, count - LOOKUP_TABLE_ROWS);
    switch (code) {
    case 0: return std::max(0, first_row - 1);                         // line up
    case 1: return std::min(last, std::max(first_row, first_row + 1));  // line down
    // A page is 10 of the 11 rows, so one row stays in view as a link between pages.
    case 2: return std::max(0, first_row - 10);                        // page up
    case 3: return first_row >= last ? first_row : std::min(last, first_row + 10);
    case 4:
    case 5: return std::max(0, std::min(last, thumb));                 // thumb position, tracking
    default: return first_row;
    }
}

std::string lookup_cell_text(float v) {
    char text[32];
    // At least four characters wide with four significant digits: 0.5 becomes " 0.5" and 12346
    // becomes "1.235e+04". The table therefore shows less than the stored value.
    snprintf(text, sizeof text, "%4.4g", (double)v);
    return text;
}

std::string lookup_copy_text(const std::vector<float> &x, const std::vector<float> &y) {
    std::string out;
    char text[40];
    // The tab after the last value does no harm on pasting, since row_fields drops an empty last
    // field.
    for (float v : x) snprintf(text, sizeof text, "%g\t", (double)v), out += text;
    out += "\r\n";
    for (float v : y) snprintf(text, sizeof text, "%g\t", (double)v), out += text;
    return out;
}

Paste_layout lookup_paste_layout(const char *text, bool *headings) {
    *headings = false;
    if (!text) return PASTE_NONE;
    const char *p = text;
    while (isspace((unsigned char)*p)) p++;
    if (!*p) return PASTE_NONE;
    *headings = !isdigit((unsigned char)*p) && *p != '-' && *p != '+' && *p != '.';
    std::vector<std::string> lines = lines_of(p);
    const size_t first = *headings ? 1 : 0;
    size_t pairs = 0;
    // Starts false when no line is left after the heading, so a lone heading line cannot pass for
    // columns.
    bool all_pairs = lines.size() > first;
    for (size_t i = first; i < lines.size(); i++) {
        if (blank_items(lines[i]).size() == 2)
            pairs++;
        else
            all_pairs = false;
    }
    // Two unlabelled lines of two numbers could be either layout and count as rows, which is how
    // lookup_copy_text writes two points. Three such lines make columns; below a heading line two
    // are enough.
    if (all_pairs && pairs > (*headings ? 1u : 2u)) return PASTE_COLUMNS;
    return lines.size() >= 2 ? PASTE_ROWS : PASTE_ONE_ROW;
}

void lookup_paste_points(const char *text, Paste_layout layout, bool headings, float origin, float step,
                         std::vector<float> *x, std::vector<float> *y) {
    // Copied before the clear, because y is both the source of the old values and the output.
    const std::vector<float> old_y = *y;
    x->clear(), y->clear();
    if (!text || layout == PASTE_NONE) return;
    const char *p = text;
    while (isspace((unsigned char)*p)) p++;
    std::vector<std::string> lines = lines_of(p);
    auto start_point = [&](size_t i) {
        // Adds a complete point with defaults that a readable field then overwrites, so x and y
        // stay equally long. Origin 2 and step 0.5 give point 3 the x value 3.5; past the old
        // points y starts at 0.
        x->push_back(origin + (float)i * step);
        y->push_back(i < old_y.size() ? old_y[i] : 0.0f);
    };
    if (layout == PASTE_COLUMNS) {
        // i counts points and l counts lines, so a heading line does not shift the default x or
        // the old y that a point receives.
        for (size_t l = headings ? 1 : 0, i = 0; l < lines.size(); l++, i++) {
            std::vector<std::string> items = blank_items(lines[l]);
            start_point(i);
            if (items.size() > 0) read_point_number(items[0], &x->back());
            if (items.size() > 1) read_point_number(items[1], &y->back());
        }
        return;
    }
    if (layout == PASTE_ROWS && lines.size() >= 2) {
        std::vector<std::string> xs = row_fields(lines[0], headings), ys = row_fields(lines[1], headings);
        // The y row sets the number of points: surplus x fields are ignored, missing ones keep the
        // default x, and lines after the second are not read.
        for (size_t i = 0; i < ys.size(); i++) {
            start_point(i);
            if (i < xs.size()) read_point_number(xs[i], &x->back());
            read_point_number(ys[i], &y->back());
        }
        return;
    }
    // Reached for a single row: its fields are the y values, and x stays at origin plus i times
    // step.
    std::vector<std::string> ys = row_fields(lines.empty() ? std::string() : lines[0], headings);
    for (size_t i = 0; i < ys.size(); i++) {
        start_point(i);
        read_point_number(ys[i], &y->back());
    }
}
