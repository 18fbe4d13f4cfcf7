// MARKET MATCH: matches nb buyers with ns sellers. Each pass clears, for
// every buyer, what it wants of each seller against its own quantity and
// profile, then, for every seller, what the buyers ask of it against the
// seller's quantity and profile; passes repeat until the matches stop
// changing.
//
// Arguments (vector arguments): a0 the matches (buyer x seller, written),
// a1 the buyers' quantities, a2 their own profiles (buyer x k), a3 their
// profiles towards each seller (buyer x seller x k), a4 the sellers'
// quantities, a5 their own profiles (seller x k), a6 their profiles towards
// each buyer (seller x buyer x k), a7 the conversion factor of each pair
// (buyer x seller): a match of m buyer units is m x a7 seller units.
#include <math.h>

#include "engine/bi_internal.h"

namespace {

constexpr int MAX_PASSES = 1000;  // a search that neither settles nor grows ends here

bool fails(bool failed, int number) {
    if (!failed) return false;
    v_error(5, "%s", fsid2str(number));
    bi_stop_run();
    return true;
}

// d dimensions at least, the ranges from the last one back as given.
bool ranges_differ(const Vecarg_record *v, uint32_t last, uint32_t before, uint32_t before2, int dims) {
    if (vec_dims(v) < dims) return true;
    if (last && vec_range_from_end(v, 0) != last) return true;
    if (before && vec_range_from_end(v, 1) != before) return true;
    if (before2 && vec_range_from_end(v, 2) != before2) return true;
    return false;
}

// Seller units in buyer units through a pair's factor (0 when it is 0).
inline double to_buyer_units(double v, float factor) { return factor != 0 ? v / factor : 0.0; }

}  // namespace

double _MARKET_MATCH(void *a0_v, void *a1_v, void *a2_v, void *a3_v, void *a4_v, void *a5_v, void *a6_v,
                     void *a7_v) {
    const Vecarg_record *a0 = (const Vecarg_record *)a0_v, *a1 = (const Vecarg_record *)a1_v,
                        *a2 = (const Vecarg_record *)a2_v, *a3 = (const Vecarg_record *)a3_v,
                        *a4 = (const Vecarg_record *)a4_v, *a5 = (const Vecarg_record *)a5_v,
                        *a6 = (const Vecarg_record *)a6_v, *a7 = (const Vecarg_record *)a7_v;
    const int nb = vecarg_length(a1), ns = vecarg_length(a4);
    const int kb = vecarg_length(a2), kbs = vecarg_length(a3), ks = vecarg_length(a5), ksb = vecarg_length(a6);
    const uint32_t buyers = vec_range_from_end(a1, 0), sellers = vec_range_from_end(a4, 0);
    const int64_t pairs = (int64_t)nb * ns;
    const int f = BI_MSG_MATCH_FIRST;
    if (fails(nb == 0, f) || fails(!vec_fits(a1, nb), f + 1) || fails(ns == 0, f + 2) ||
        fails(!vec_fits(a4, ns), f + 3) || fails(ranges_differ(a0, sellers, buyers, 0, 2), f + 4) ||
        fails(!vec_fits(a0, pairs), f + 5) || fails(ranges_differ(a2, 0, buyers, 0, 2), f + 6) ||
        fails(kb == 0 || !vec_fits(a2, (int64_t)nb * kb), f + 7) ||
        fails(ranges_differ(a3, 0, sellers, buyers, 3), f + 8) || fails(kbs == 0 || !vec_fits(a3, pairs * kbs), f + 9) ||
        fails(ranges_differ(a5, 0, sellers, 0, 2), f + 10) || fails(ks == 0 || !vec_fits(a5, (int64_t)ns * ks), f + 11) ||
        fails(ranges_differ(a6, 0, buyers, sellers, 3), f + 12) || fails(ksb == 0 || !vec_fits(a6, pairs * ksb), f + 13) ||
        fails(ranges_differ(a7, sellers, buyers, 0, 2), f + 14) || fails(!vec_fits(a7, pairs), f + 15))
        return NA_D;

    float *match = vec_start(a0);
    const float *qb = vec_start(a1), *pb = vec_start(a2), *pbs = vec_start(a3);
    const float *qs = vec_start(a4), *ps = vec_start(a5), *psb = vec_start(a6), *conv = vec_start(a7);
    const int wide = nb > ns ? nb : ns;
    float *prev = market_floats(0, pairs);
    float *wish = market_floats(1, wide);
    float *amount = market_floats(2, wide);
    float *left = market_floats(3, ns);
    double total = 0;
    for (int b = 0; b < nb; b++)
        if (qb[b] > 0) total += qb[b];
    for (int s = 0; s < ns; s++) {
        if (qs[s] > 0) total += qs[s];
        left[s] = 0;
    }
    const double tol = 0.5 * 1e-6 * total;
    double last_change = 0;
    for (int pass = 1;; pass++) {
        for (int64_t i = 0; i < pairs; i++) prev[i] = match[i];
        // Buyers: what each wants of every seller, cleared against its own
        // quantity and profile.
        for (int b = 0; b < nb; b++) {
            float *row = match + (int64_t)b * ns;
            if (!(qb[b] > 0)) {
                if (pass == 1)
                    for (int s = 0; s < ns; s++) row[s] = 0;
                continue;
            }
            for (int s = 0; s < ns; s++) {
                float factor = conv[(int64_t)b * ns + s];
                double want = pass == 1 ? to_buyer_units(qs[s] > 0 ? qs[s] : 0.0f, factor)
                                        : row[s] + to_buyer_units(left[s], factor);
                wish[s] = (float)(want < qb[b] ? want : qb[b]);
            }
            Market_problem m = {2, ns, wish, pbs + (int64_t)b * ns * kbs, kbs, 1, nullptr,
                                pb + (int64_t)b * kb, kb, (double)qb[b]};
            if (bi_is_na(market_price_raw(m, amount, BI_MSG_MATCH_PROFILE))) return NA_D;
            for (int s = 0; s < ns; s++) row[s] = amount[s];
        }
        // Sellers: what the buyers ask of each, cleared against the seller's
        // quantity and profile.
        for (int s = 0; s < ns; s++) {
            if (!(qs[s] > 0)) {
                left[s] = 0;
                continue;
            }
            for (int b = 0; b < nb; b++) wish[b] = match[(int64_t)b * ns + s] * conv[(int64_t)b * ns + s];
            Market_problem m = {2, nb, wish, psb + (int64_t)s * nb * ksb, ksb, 1, nullptr,
                                ps + (int64_t)s * ks, ks, (double)qs[s]};
            double r = market_price_raw(m, amount, BI_MSG_MATCH_PROFILE);
            if (bi_is_na(r)) return NA_D;
            left[s] = (float)r;
            for (int b = 0; b < nb; b++)
                match[(int64_t)b * ns + s] = (float)to_buyer_units(amount[b], conv[(int64_t)b * ns + s]);
        }
        double change = 0;
        for (int64_t i = 0; i < pairs; i++) change += fabs((double)match[i] - prev[i]);
        if (pass >= 3 && (change < tol || change == 0)) return match[0];
        if ((pass > 100 && change > last_change) || pass >= MAX_PASSES) {
            v_error(5, "%s", fsid2str(BI_MSG_MATCH_DIVERGES));
            bi_stop_run();
            return NA_D;
        }
        last_change = change;
    }
}
