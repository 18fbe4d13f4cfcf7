// Vector built-ins that read a subscripted variable along its last
// subscript: an element picked by position, the elements read as an evenly
// spaced curve (interpolation, area, steps, inverse, slope), and a shifted
// pipeline of elements.
#include <math.h>
#include <string.h>

#include "engine/bi_internal.h"

// The position counts from the element the argument points at, but the bounds are those of the
// whole variable, so a negative k can reach earlier elements. k is rounded to the nearest integer,
// halves away from zero: 2.5 gives 3, -2.5 gives -3. A position outside reports and returns NA
// without stopping the run.
double VECTOR_ELM_MAP(void *vec_v, double k) {
    const Vecarg_record *vec = (const Vecarg_record *)vec_v;
    const int r = bi_trunc_int(k >= 0 ? k + 0.5 : k - 0.5);
    const Shape_record *s = vec_shape(vec);
    if (s && vec->start && vec->values) {
        int64_t index = ((const float *)vec->start - vec->values) + (int64_t)r;
        if (index >= 0 && index < (int64_t)s->count) return vec->values[index];
    }
    v_error(5, fsid2str(BI_MSG_ELM_MAP), bi_element_name(), bi_time());
    return NA_D;
}

namespace {

// The inverse of the curve Y over [xmin, xmax] at value v; extend: with
// linear extension of the end segments (else NA outside the curve's range).
double curve_inverse(const float *Y, int n, double xmin, double xmax, double dx, double v, bool extend) {
    // The first two points alone decide the direction, and the search below relies on the whole
    // curve keeping it. An equal pair counts as rising, which is why the rising branch tests its
    // first segment before dividing.
    const bool falling = Y[0] > Y[1];
    // A flat end segment never reaches a value beyond it: no extension.
    if (falling) {
        if (v > Y[0]) return extend ? xmin - dx * (v - Y[0]) / ((double)Y[0] - Y[1]) : NA_D;
        if (v < Y[n - 1]) {
            if (!extend || !(Y[n - 2] > Y[n - 1])) return NA_D;
            return xmax + dx * ((double)Y[n - 1] - v) / ((double)Y[n - 2] - Y[n - 1]);
        }
    } else {
        if (v < Y[0]) {
            if (!extend || !(Y[1] > Y[0])) return NA_D;
            return xmin - dx * ((double)Y[0] - v) / ((double)Y[1] - Y[0]);
        }
        if (v > Y[n - 1]) {
            if (!extend || !(Y[n - 1] > Y[n - 2])) return NA_D;
            return xmax + dx * (v - Y[n - 1]) / ((double)Y[n - 1] - Y[n - 2]);
        }
    }
    // Binary search: points left of lo lie before v in the curve's direction, points right of hi
    // after it. An exact hit returns at once.
    int lo = 0, hi = n - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        double y = Y[mid];
        if (falling ? v > y : y > v)
            hi = mid - 1;
        else if (falling ? y > v : v > y)
            lo = mid + 1;
        else
            return mid == n - 1 ? xmax : xmin + mid * dx;
    }
    // Y[hi] and Y[hi + 1] lie on both sides of v (the search's invariant).
    if (hi < 0 || hi + 1 > n - 1) return NA_D;
    // Measured back from the right end of the segment: Y = 20, 10, 0 with xmin 0, dx 1 and v = 14
    // ends with hi = 0 and gives 1 - 4/10 = 0.6.
    if (falling) return xmin + (hi + 1) * dx - dx * (v - Y[hi + 1]) / ((double)Y[hi] - Y[hi + 1]);
    return xmin + hi * dx + dx * (v - Y[hi]) / ((double)Y[hi + 1] - Y[hi]);
}

// Area under the curve from xmin to x (x inside).
double curve_area_to(const float *Y, int n, double xmin, double dx, double x) {
    int i = bi_trunc_int((x - xmin) / dx);
    // x at or near the right end can give n - 1, and Y[i + 1] would then be read past the curve.
    if (i > n - 2) i = n - 2;
    if (i < 0) i = 0;
    double xi = xmin + i * dx, sum = 0;
    for (int j = 0; j < i; j++) sum += 0.5 * ((double)Y[j] + Y[j + 1]) * dx;
    // Whole trapezoids, then the part of segment i up to x. Y = 0, 2, 4 with xmin 0, dx 1 and x =
    // 1.5 gives 1 + 1.25 = 2.25.
    return sum + 0.5 * (x - xi) * ((double)Y[i] + Y[i] + ((double)Y[i + 1] - Y[i]) * (x - xi) / dx);
}

double curve_whole_area(const float *Y, int n, double dx) {
    double sum = 0;
    for (int j = 0; j + 1 < n; j++) sum += 0.5 * ((double)Y[j] + Y[j + 1]) * dx;
    return sum;
}

}  // namespace

// The rounded mode selects the reading, and one outside 1 to 9 becomes 0, plain interpolation held
// at the end values. In modes 5 and 8 the argument x is a curve value and the result is its
// position.
double VECTOR_LOOKUP(void *vec_v, double x, double xmin, double xmax, double mode) {
    const Vecarg_record *vec = (const Vecarg_record *)vec_v;
    int k = bi_trunc_int(mode + 0.5);
    if (k < 1 || k > 9) k = 0;
    const int n = vecarg_length(vec);
    // Two points are the minimum because dx divides by n - 1; modes 3 and 9 demand three. The
    // negated comparison also rejects NaN limits.
    if (n == 0 || !(xmin < xmax) || n < 2 || !vec_fits(vec, n) || ((k == 3 || k == 9) && n == 2)) {
        v_error(5, fsid2str(BI_MSG_VECTOR_LOOKUP), bi_element_name(), bi_time());
        bi_stop_run();
        return NA_D;
    }
    const float *Y = vec_start(vec);
    const double dx = (xmax - xmin) / (n - 1);
    // The segment holding x (inside the curve), kept off the last point.
    auto segment = [&](double at) {
        int i = bi_trunc_int((at - xmin) / dx);
        return i > n - 2 ? n - 2 : i < 0 ? 0 : i;
    };
    switch (k) {
    case 0:
    case 3: {
        if (x <= xmin) return k == 0 ? (double)Y[0] : Y[0] - (xmin - x) * ((double)Y[1] - Y[0]) / dx;
        if (x >= xmax) return k == 0 ? (double)Y[n - 1] : Y[n - 1] + (x - xmax) * ((double)Y[n - 1] - Y[n - 2]) / dx;
        int i = segment(x);
        double xi = xmin + i * dx;
        return Y[i] + ((double)Y[i + 1] - Y[i]) * (x - xi) / dx;
    }
    case 1:
    case 7:
        if (x >= xmax) {
            double whole = curve_whole_area(Y, n, dx);
            if (k == 1 || x == xmax) return whole;
            double e = x - xmax;
            // The last segment's line continues past xmax: Y = 0, 1 over [0, 1] at x = 2 gives 0.5
            // + 1.5 = 2.
            return whole + 0.5 * e * (2.0 * Y[n - 1] + ((double)Y[n - 1] - Y[n - 2]) * e / dx);
        }
        if (x <= xmin) {
            if (k == 1 || x == xmin) return 0.0;
            // The area is signed, so going left from xmin over positive values gives a negative
            // result.
            return 0.5 * (x - xmin) * ((double)Y[0] + Y[0] - (xmin - x) * ((double)Y[1] - Y[0]) / dx);
        }
        return curve_area_to(Y, n, xmin, dx, x);
    case 2:
    case 4: {
        if (x <= xmin) return Y[0];
        if (x >= xmax) return Y[n - 1];
        int i = segment(x);
        // Mode 2 holds the left point of the segment, mode 4 takes the right one.
        return k == 2 ? Y[i] : Y[i + 1];
    }
    case 5:
    case 8: return curve_inverse(Y, n, xmin, xmax, dx, x, k == 8);
    case 6: {
        if (x <= xmin - 0.01 * dx || x >= xmax + 0.01 * dx) return 0.0;
        // The 0.01 lets an x that rounding left just below a point count as that point.
        int j = bi_trunc_int((x - xmin) / dx + 0.01);
        if (j >= n - 1) return 0.5 * ((double)Y[n - 1] - Y[n - 2]) / dx;
        if (j < 0) j = 0;
        double s = ((double)Y[j + 1] - Y[j]) / dx;
        if (xmin + j * dx < x) return s;
        // On a point the slopes of both sides are averaged, the slope outside the curve counting
        // as zero, hence the half at either end. Y = 0, 2, 6 with dx 1 gives 3 at the middle
        // point.
        return j == 0 ? 0.5 * s : 0.5 * (s + ((double)Y[j] - Y[j - 1]) / dx);
    }
    default: {  // 9
        // Unlike mode 6, the end slopes apply in full and continue beyond the curve.
        if (x <= xmin + 0.5 * dx) return ((double)Y[1] - Y[0]) / dx;
        if (x >= xmax - 0.5 * dx) return ((double)Y[n - 1] - Y[n - 2]) / dx;
        int j = bi_trunc_int((x - xmin) / dx + 0.01);
        if (j > n - 2) j = n - 2;
        double s = ((double)Y[j + 1] - Y[j]) / dx;
        if (xmin + j * dx < x || j == 0) return s;
        return 0.5 * (s + ((double)Y[j] - Y[j - 1]) / dx);
    }
    }
}

// Acts only in phase 6 with a nonzero condition. Elements 1, 2, 3 with value 9 become 9, 1, 2 and
// 3 is returned; with add nonzero they become 9, 1, 5 and the result is 0.
double _SHIFT_IF_TRUE(void *vec_v, double condition, double n, double add, double value) {
    const Vecarg_record *vec = (const Vecarg_record *)vec_v;
    if (GV.sim_phase != 6 || condition == 0.0) return 0.0;
    const int k = bi_trunc_int(n + 0.5);
    if (!validate_vector_arg(vec, 0, k)) return NA_D;
    if (k < 1) return 0.0;  // an empty pipeline shifts nothing out
    float *e = vec_start(vec);
    // Saved first, since the move overwrites the last element.
    float last = e[k - 1];
    memmove(e + 1, e, (size_t)(k - 1) * sizeof(float));
    e[0] = (float)value;
    if (add == 0.0) return last;
    e[k - 1] += last;
    return 0.0;
}
