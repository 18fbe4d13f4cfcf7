// The fixed total of linked sliders.
#include "sketch/slider_group.h"

#include <math.h>

#include <algorithm>

namespace {

// Spreads remainder (positive: up towards the maximums; negative: down
// towards the minimums) over the tier; what is left.
double spread(std::vector<Group_member> &members, const std::vector<int> &tier, double remainder,
              double tolerance) {
    const bool up = remainder > 0;
    auto room = [&](int i) { return up ? members[i].maximum - members[i].value : members[i].value - members[i].minimum; };
    auto to_end = [&](int i) { members[i].value = up ? members[i].maximum : members[i].minimum; };
    double all = 0;
    for (int i : tier) all += std::max(0.0, room(i));
    const double need = fabs(remainder);
    if (all <= need + tolerance) {
        for (int i : tier) to_end(i);
        return up ? remainder - all : remainder + all;
    }
    // Equal shares; members with less room than a share go to their end and
    // the rest is shared again among the others.
    std::vector<int> open(tier);
    double left = need;
    while (left > tolerance && !open.empty()) {
        const double share = left / (double)open.size();
        std::vector<int> still;
        bool capped = false;
        for (int i : open) {
            if (room(i) < share) {
                left -= std::max(0.0, room(i));
                to_end(i);
                capped = true;
            } else {
                still.push_back(i);
            }
        }
        if (!capped) {
            for (int i : still) members[i].value += up ? share : -share;
            left = 0;
        }
        open.swap(still);
    }
    return up ? left : -left;
}

}  // namespace

double group_take_value(std::vector<Group_member> &members, int moved, double new_value, double total,
                        const std::vector<int> &order) {
    const int n = (int)members.size();
    if (moved < 0 || moved >= n) return new_value;
    double sum = 0;
    for (const Group_member &m : members) sum += m.value;
    const double tolerance = fabs(total) * 1e-6;
    double remainder = total - (sum + new_value - members[moved].value);
    if (fabs(remainder) <= tolerance) remainder = 0;
    std::vector<int> tier;
    auto flush = [&]() {
        if (!tier.empty() && remainder != 0) {
            remainder = spread(members, tier, remainder, tolerance);
            if (fabs(remainder) <= tolerance) remainder = 0;
        }
        tier.clear();
    };
    for (int i : order) {
        if (i < 0) {
            flush();
        } else if (i < n && i != moved && std::find(tier.begin(), tier.end(), i) == tier.end()) {
            tier.push_back(i);
        }
    }
    flush();
    // What the others could not take, the moved slider gives back.
    members[moved].value = new_value + remainder;
    return members[moved].value;
}
