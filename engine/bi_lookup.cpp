// Lookups: graphical functions given by points. The plain lookup keeps the
// segment it used last in the record and searches from there, so that
// nearby x values cost a constant time; it reports once per element and
// direction when x leaves the points' range. The other forms (extrapolate,
// forward, backward, invert, area, slope) read the points directly.
#include <float.h>
#include <stdio.h>
#include <string.h>

#include "engine/bi_internal.h"
#include "model/analysis/analysis.h"
#include "model/text/eq_output.h"
#include "model/model.h"
#include "runtime/handle_ids.h"
#include "runtime/pools.h"

namespace {

constexpr float END_WIDTH = 4096.0f;

struct Points {
    const float *x;
    const float *y;
    int n;
};

// The record's points; n 0 when it has none.
Points points_of(const Lookup_record *r) {
    Points p = {nullptr, nullptr, 0};
    if (!r || !GV.lookup_data || r->n_points < 1 || r->x_index < 0 || r->y_index < 0) return p;
    p.x = GV.lookup_data + r->x_index;
    p.y = GV.lookup_data + r->y_index;
    p.n = r->n_points;
    return p;
}

void set_segment(Lookup_record *r, const Points &p, int i) {
    r->seg = i;
    r->seg_x0 = p.x[i];
    r->seg_x1 = p.x[i + 1];
    r->seg_y = p.y[i];
    r->seg_dy = p.y[i + 1] - p.y[i];
    r->seg_dx = p.x[i + 1] - p.x[i];
}

void set_below(Lookup_record *r, const Points &p) {
    r->seg = -1;
    r->seg_x0 = -FLT_MAX;
    r->seg_x1 = p.x[0];
    r->seg_y = p.y[0];
    r->seg_dy = 0.0f;
    r->seg_dx = END_WIDTH;
}

void set_beyond(Lookup_record *r, const Points &p) {
    r->seg = p.n - 1;
    r->seg_x0 = p.x[p.n - 1];
    r->seg_x1 = FLT_MAX;
    r->seg_y = p.y[p.n - 1];
    r->seg_dy = 0.0f;
    r->seg_dx = END_WIDTH;
}

// Moves the cached segment to the one that holds x.
void find_segment(Lookup_record *r, const Points &p, double x) {
    int seg = r->seg;
    if (seg < -1 || seg > p.n - 1) {  // a cache no search left behind: start afresh
        set_below(r, p);
        seg = -1;
    }
    if (x >= r->seg_x0) {
        if (x > r->seg_x1) {
            int i = seg + 1;
            while (i < p.n && p.x[i] < x) i++;
            if (i < p.n)
                set_segment(r, p, i - 1);
            else
                set_beyond(r, p);
        }
        return;
    }
    int j = seg - 1;
    while (j >= 0 && x < p.x[j]) j--;
    if (j < 0)
        set_below(r, p);
    else
        set_segment(r, p, j);
}

// The lookup symbol whose records hold rec, with the element index; false
// when none does.
bool lookup_owner(const Lookup_record *rec, uint32_t *symbol, uint32_t *element) {
    Block_slot st = (Block_slot)GV.model;
    if (!st || !*st || !GV.lookups) return false;
    int64_t index = ((const char *)rec - (const char *)GV.lookups) / (int64_t)sizeof(Lookup_record);
    const uint32_t *sorted = st_sorted(st);
    if (!sorted) return false;
    uint32_t n = model_header(st)->n_symbols;
    uint32_t room = _handle_size(sorted) / 4;
    if (n > room) n = room;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t s = sorted[i];
        if (!st_valid_symbol(st, s)) continue;
        const Symbol_record *sr = symbol_at(st, s);
        if (sr->type != SYM_LOOKUP) continue;
        int64_t count = symbol_total(st, s);
        if (index >= (int64_t)sr->value_off && index < (int64_t)sr->value_off + count) {
            *symbol = s;
            *element = (uint32_t)(index - sr->value_off);
            return true;
        }
    }
    return false;
}

// The user node of rec that covers the value offset, or null.
Lookup_user_node *user_node(Lookup_record *rec, int offset) {
    Lookup_user_node *u = &rec->first_user;
    Block_slot st = (Block_slot)GV.model;
    Block_slot lists = st && *st ? st_block(model_header(st)->user_lists) : nullptr;
    for (int guard = 0; u && guard < 1000000; guard++) {
        if (offset >= u->first_offset && (int64_t)offset < (int64_t)u->first_offset + u->count) return u;
        if (!u->next || !lists || !*lists) return nullptr;
        if ((uint64_t)u->next + 4 > (uint64_t)block_header(lists)->capacity) return nullptr;
        u = (Lookup_user_node *)(*lists + u->next);
    }
    return nullptr;
}

// Range warnings of the plain lookup: each crossing is reported once per
// element and direction until the value comes back inside.
void range_warning(Lookup_record *rec) {
    _in_equation();
    const int offset = GV.cur_var_offset;
    Lookup_user_node *u = user_node(rec, offset);
    if (!u) {
        v_error(10, fsid2str(BI_MSG_LOOKUP_NO_USER), bi_element_name());
        return;
    }
    uint8_t *flags = lookup_warn_bytes(u);
    if (!flags) return;
    uint8_t &f = flags[offset - u->first_offset];
    uint8_t exceptions = GV.message_exceptions && offset >= 0 ? GV.message_exceptions[offset] : 0;
    const char *word = nullptr;
    if (rec->seg < 0) {
        if (f == LOOKUP_WARN_BELOW) return;
        f = LOOKUP_WARN_BELOW;
        if (!(exceptions & MSGX_LOOKUP_BELOW)) word = fsid2str(BI_MSG_LOOKUP_BELOW);
    } else if (rec->seg >= rec->n_points - 1) {
        if (f == LOOKUP_WARN_ABOVE) return;
        f = LOOKUP_WARN_ABOVE;
        if (!(exceptions & MSGX_LOOKUP_ABOVE)) word = fsid2str(BI_MSG_LOOKUP_ABOVE);
    } else {
        if (f == LOOKUP_WARN_INSIDE) return;
        uint8_t bit = f == LOOKUP_WARN_BELOW ? MSGX_LOOKUP_BELOW : MSGX_LOOKUP_ABOVE;
        f = LOOKUP_WARN_INSIDE;
        if (!(exceptions & bit)) word = "In";
    }
    if (!word) return;
    uint32_t symbol, element;
    if (!lookup_owner(rec, &symbol, &element)) {
        v_error(10, "Lookup not found for message reporting");
        return;
    }
    // Both names come from one per-thread buffer (512 bytes): copy the lookup's.
    char lookup_name[512];
    snprintf(lookup_name, sizeof lookup_name, "%s", _fullname((Block_slot)GV.model, symbol, element));
    v_error(3, fsid2str(BI_MSG_LOOKUP_RANGE), bi_time(), word, lookup_name, bi_element_name());
}

// Slope of segment i (points i - 1 and i), in float.
float segment_slope(const Points &p, int i) { return (p.y[i] - p.y[i - 1]) / (p.x[i] - p.x[i - 1]); }

}  // namespace

double _TABLE(void *rec_v, double x) {
    Lookup_record *rec = (Lookup_record *)rec_v;
    Points p = points_of(rec);
    if (p.n == 0) return NA_D;
    if (p.n == 1) return p.y[0];
    find_segment(rec, p, x);
    if (!EV.quiet_level && !GV.running) range_warning(rec);
    if (rec->seg < 0 || rec->seg >= p.n - 1) return rec->seg_y;  // the end point's y
    return (double)rec->seg_y + (double)rec->seg_dy * ((x - (double)rec->seg_x0) / (double)rec->seg_dx);
}

double _LOOKUP_EXTRAPOLATE(void *rec_v, double x) {
    Lookup_record *rec = (Lookup_record *)rec_v;
    Points p = points_of(rec);
    if (p.n < 2) return _TABLE(rec_v, x);
    const float *X = p.x, *Y = p.y;
    const int n = p.n;
    // A zero-width end segment has no slope to extend: the end stays flat.
    if (x < X[0]) {
        if (X[1] == X[0]) return Y[0];
        return (double)Y[0] - ((double)Y[1] - Y[0]) * ((double)X[0] - x) / ((double)X[1] - X[0]);
    }
    if (x > X[n - 1]) {
        if (X[n - 1] == X[n - 2]) return Y[n - 1];
        return (double)Y[n - 1] + ((double)Y[n - 1] - Y[n - 2]) * (x - X[n - 1]) / ((double)X[n - 1] - X[n - 2]);
    }
    return _TABLE(rec_v, x);
}

double _LOOKUP_FORWARD(void *rec_v, double x) {
    Points p = points_of((Lookup_record *)rec_v);
    if (p.n == 0) return NA_D;
    if (x <= p.x[0]) return p.y[0];
    if (x >= p.x[p.n - 1]) return p.y[p.n - 1];
    for (int i = 1; i < p.n; i++)
        if (x <= p.x[i]) return p.y[i];
    return p.y[p.n - 1];
}

double _LOOKUP_BACKWARD(void *rec_v, double x) {
    Points p = points_of((Lookup_record *)rec_v);
    if (p.n == 0) return NA_D;
    if (p.n == 1 || x < p.x[1]) return p.y[0];
    if (x >= p.x[p.n - 1]) return p.y[p.n - 1];
    for (int i = 1; i < p.n; i++)
        if (x < p.x[i]) return p.y[i - 1];
    return p.y[p.n - 1];
}

double _LOOKUP_INVERT(void *rec_v, double y) {
    Points p = points_of((Lookup_record *)rec_v);
    const float *X = p.x, *Y = p.y;
    for (int i = 1; i < p.n; i++) {
        double x0 = X[i - 1], x1 = X[i], y0 = Y[i - 1], y1 = Y[i];
        if (y1 < y && y <= y0) return x0 + (x1 - x0) * (y0 - y) / (y0 - y1);  // falling through y
        if (y0 <= y && y <= y1) {                                              // rising through y
            if (y1 == y0) return x0;                                           // flat at y
            return x0 + (x1 - x0) * (y - y0) / (y1 - y0);
        }
    }
    return NA_D;
}

double _LOOKUP_AREA(void *rec_v, double x1, double x2) {
    Points p = points_of((Lookup_record *)rec_v);
    if (p.n == 0) return NA_D;
    if (!(x1 < x2)) return 0.0;
    const float *X = p.x, *Y = p.y;
    const int n = p.n;
    int i1 = 0, i2 = 0;
    while (i1 < n && X[i1] < x1) i1++;
    while (i2 < n && X[i2] < x2) i2++;
    const int j = i2 - 1;
    if (i1 == n) return (x2 - x1) * Y[n - 1];
    if (j < 0) return (x2 - x1) * Y[0];
    double sum = 0.0;
    // Left part: from x1 to the first point at or after it.
    if (i1 == 0) {
        sum += ((double)X[0] - x1) * Y[0];
    } else if (X[i1] > x1) {
        double d = X[i1] - x1, w = (double)X[i1] - X[i1 - 1];
        sum += d * (Y[i1] + ((double)Y[i1 - 1] - Y[i1]) * d / (2.0 * w));
    }
    // Whole segments.
    for (int k = i1; k < j; k++) sum += 0.5f * (X[k + 1] - X[k]) * (Y[k + 1] + Y[k]);
    // Right part.
    if (j < i1) {  // both ends inside one segment: take back the part after x2
        double d = X[i1] - x2, w = (double)X[i1] - X[i1 - 1];
        sum -= d * (Y[i1] + ((double)Y[i1 - 1] - Y[i1]) * d / (2.0 * w));
    } else if (j < n - 1) {
        double d = x2 - X[j], w = (double)X[i2] - X[j];
        sum += d * (Y[j] + ((double)Y[i2] - Y[j]) * d / (2.0 * w));
    } else {  // x2 beyond the last point
        sum += (double)Y[n - 1] * (x2 - X[n - 1]);
    }
    return sum;
}

double _LOOKUP_SLOPE(void *rec_v, double x, double mode) {
    Points p = points_of((Lookup_record *)rec_v);
    if (p.n < 2) return NA_D;
    const float *X = p.x;
    const int n = p.n;
    if (x <= X[0]) {
        bool has = X[0] < X[1];
        if (mode > 0) return has ? segment_slope(p, 1) : NA_D;
        if (mode < 0) return NA_D;
        if (x < X[0]) return 0.0;
        return has ? 0.5f * segment_slope(p, 1) : NA_D;
    }
    if (x >= X[n - 1]) {
        bool has = X[n - 2] < X[n - 1];
        if (mode > 0) return has ? segment_slope(p, n - 1) : NA_D;
        if (mode < 0) return NA_D;
        if (x > X[n - 1]) return 0.0;
        return has ? 0.5f * segment_slope(p, n - 1) : NA_D;
    }
    int i = 1;
    while (i < n - 1 && !(x <= X[i])) i++;
    if (x != X[i]) return X[i - 1] < X[i] ? (double)segment_slope(p, i) : NA_D;
    if (i + 1 < n && X[i - 1] < X[i] && X[i] < X[i + 1]) return 0.5f * (segment_slope(p, i) + segment_slope(p, i + 1));
    return NA_D;
}
