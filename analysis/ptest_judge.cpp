// The comparisons of a constraint's consequence during a plausitest run:
// each keeps, per element of the constraint, the two values it compared at
// every TIME; after the run crossing and at-least-once tests pass or fail
// on their history, and plain comparisons that were violated get a graded
// score (how far, relative to the scale of the values, they were off).
#include <math.h>

#include <algorithm>
#include <memory>

#include "analysis/checked_text.h"
#include "analysis/plausitest.h"
#include "runtime/errors.h"
#include "runtime/globals.h"

namespace {


// The records of the current run, newest comparison first; the heads own
// their chains.
std::vector<PtestCompareRecord *> compare_list;
std::vector<std::unique_ptr<PtestCompareRecord>> owned;


PtestCompareRecord *make_record() {
    owned.push_back(std::make_unique<PtestCompareRecord>());
    PtestCompareRecord *r = owned.back().get();
    r->last_time = NA;
    return r;
}

}  // namespace

PtestCompareRecord *new_ptestcompare(const Eq_node *test, const Eq_node *comparison) {
    PtestCompareRecord *r = make_record();
    if (test && (test->kind == NK_CROSSING || test->kind == NK_AT_LEAST_ONCE)) {
        r->crossings = test->child;
        r->mode = test->kind == NK_CROSSING ? 1 : 2;
        r->greater = comparison && comparison->kind == NK_GT;
    } else if (comparison) {
        uint16_t k = comparison->kind;
        r->greater = k == NK_GT || k == NK_GE || k == NK_CON_GT || k == NK_CON_GE;
    }
    compare_list.insert(compare_list.begin(), r);
    return r;
}

double ptest_gtlt_test(PtestCompareRecord *rec, uint32_t constraint, uint32_t element, float left, float right,
                       int token, float time) {
    PtestCompareRecord *r = rec, *last = rec;
    for (; r && r->element != element; r = r->next) last = r;
    if (!r) {
        r = make_record();
        r->element = element;
        r->crossings = rec->crossings;
        r->mode = rec->mode;
        r->greater = rec->greater;
        r->left_label = rec->left_label;
        r->right_label = rec->right_label;
        last->next = r;
    }
    r->constraint = constraint;
    // The same or an earlier TIME again (a sub-step of the integration)
    // overwrites the last point.
    if (!value_is_na(r->last_time) && !(time > r->last_time) && !r->points.empty()) r->points.pop_back();
    r->points.push_back({time, left, right});
    r->last_time = time;
    if (r->mode != 0) return 1.0;
    if (value_is_na(left) && value_is_na(right)) return 1.0;
    bool holds;
    switch (token) {
    case NK_EQ: holds = left == right; break;
    case NK_NE: holds = left != right; break;
    case NK_LT:
    case NK_CON_LT: holds = left < right; break;
    case NK_LE:
    case NK_CON_LE: holds = left <= right; break;
    case NK_GT:
    case NK_CON_GT: holds = left > right; break;
    case NK_GE:
    case NK_CON_GE: holds = left >= right; break;
    default: holds = false;
    }
    return holds ? 1.0 : 0.0;
}

void clear_ptest_compares() {
    compare_list.clear();
    owned.clear();
}

const std::vector<PtestCompareRecord *> &ptest_compares() { return compare_list; }

bool crossing_passes(const PtestCompareRecord &rec) {
    uint32_t left_to_cross = rec.crossings;
    int previous = -1;  // the side of the last point that had one
    for (const Ptest_point &p : rec.points) {
        if (p.left == p.right) continue;
        int side = p.left > p.right ? 1 : 0;
        if (rec.crossings == 0) {
            if (side == rec.greater) return true;
            continue;
        }
        if (previous < 0 && side != rec.greater) return false;
        if (previous >= 0 && side != previous) {
            if (left_to_cross == 0) return false;  // one crossing too many
            if (--left_to_cross == 0 && rec.mode == 2) return true;
        }
        previous = side;
    }
    return rec.crossings != 0 && left_to_cross == 0;
}

float graded_part(const PtestCompareRecord &rec) {
    float hi = -3.4028235e38f, lo = 3.4028235e38f;
    bool unequal_met = false;
    double sum = 0;
    int n = 0;
    for (const Ptest_point &p : rec.points) {
        if (value_is_na(p.left)) continue;
        bool unequal = p.left != p.right;
        // The range of the right values: both ends from every point (a
        // rising series must not leave the lower end at its start value,
        // which would make every violation look negligible).
        if (unequal || !unequal_met) {
            hi = std::max(hi, p.right);
            lo = std::min(lo, p.right);
        }
        if (!unequal) continue;
        unequal_met = true;
        n++;
        if ((p.left > p.right ? 1 : 0) != rec.greater) sum += fabs((double)p.left - (double)p.right);
    }
    if (n == 0) return 1.0f;
    double scale = std::max((double)fabsf(lo), (double)hi);
    double denominator = scale == 0 ? n : n * scale;
    return sum < denominator ? (float)(1 - sum / denominator) : 0.0f;
}

void judge_ptest_compares(const Ptest_judge &judge, Ptest_score *score) {
    for (PtestCompareRecord *head : compare_list)
        for (PtestCompareRecord *r = head; r; r = r->next) {
            if (!r->constraint || r->points.empty()) continue;
            uint8_t *flag = judge.flag ? judge.flag(judge.context, r->constraint, r->element) : nullptr;
            if (r->mode != 0) {
                if (crossing_passes(*r)) {
                    score->sum += 1;
                } else {
                    std::string name = judge.name ? judge.name(judge.context, r->constraint, r->element) : "";
                    checked_message(0, MSG_PTEST_CROSSING_FAILED, "the crossing test of %s failed", name.c_str());
                    if (flag) *flag |= 4;
                }
            } else {
                score->sum += flag && (*flag & 4) ? graded_part(*r) : 1.0f;
            }
            score->count += 1;
        }
}
