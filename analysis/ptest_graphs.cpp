// The graphs of a plausitest run: per element of a recorded comparison,
// its two sides over time, labelled by the comparison's text, for the
// elements the graph option asks for.
#include "analysis/plausitest.h"
#include "model/text/eq_line.h"

int ptest_show_graphs = 0;

namespace {

std::string trimmed(std::string s) {
    const size_t first = s.find_first_not_of(" \t\n");
    if (first == std::string::npos) return std::string();
    return s.substr(first, s.find_last_not_of(" \t\n") - first + 1);
}

const char *token(int kind) { return kind >= 0 && kind < TOKEN_COUNT && GGV.tokens[kind] ? GGV.tokens[kind] : ""; }

}  // namespace

void ptest_compare_labels(Block_slot st, const Eq_node *test, const Eq_node *comparison, std::string *left,
                          std::string *right) {
    left->clear();
    right->clear();
    if (!comparison) return;
    Eq_node *cmp = (Eq_node *)comparison;
    const Eq_node *first = scom1(cmp), *second = scom2(cmp);
    *left = "\"" + (first ? trimmed(expression_line(st, first)) : std::string()) + "\" " + token(comparison->kind);
    if (test && (test->kind == NK_CROSSING || test->kind == NK_AT_LEAST_ONCE)) {
        const uint32_t n = test->child;
        if (n == 0) {
            *left += std::string(" ") + token(NK_AT_LEAST_ONCE);
        } else {
            for (uint32_t i = 0; i < n; i++) *left += std::string(" ") + token(NK_CROSSING);
            if (test->kind == NK_AT_LEAST_ONCE) *left += std::string(" ") + token(NK_IGNORE);
        }
    }
    if (second) *right = trimmed(expression_line(st, second));
}

bool ptest_graph_wanted(int option, int kind, uint8_t flag, bool has_points) {
    if (option == 0) option = PTEST_GRAPH_DEFAULT;
    if (option == PTEST_GRAPH_NONE) return false;
    if (option == PTEST_GRAPH_EVERY) return true;
    if (option == PTEST_GRAPH_DEFAULT && kind != 0) return true;
    return (flag & 4) && has_points;
}

Ptest_graph ptest_graph_of(const PtestCompareRecord &rec, const std::string &title) {
    Ptest_graph g;
    g.title = title;
    g.left_label = rec.left_label;
    g.right_label = rec.right_label;
    const std::vector<Ptest_point> &pts = rec.points;
    for (const Ptest_point &p : pts) {
        g.left_times.push_back(p.time);
        g.left_values.push_back(p.left);
    }
    if (!pts.empty()) {
        g.x_min = pts.front().time;
        g.x_max = pts.back().time;
    }
    // The right side from the first point where the sides differ.
    size_t from = 0;
    while (from < pts.size() && pts[from].left == pts[from].right) from++;
    size_t end = pts.size();
    // Trailing points where the sides agree again add nothing.
    while (end > from && pts[end - 1].right == pts[end - 1].left) end--;
    const size_t kept = end - from, had = pts.size() - from;
    if (kept == 1 && had >= 2) {
        // One point left of several: a short flat piece, so that it shows.
        const float t0 = pts[from].time, t1 = pts[from + 1].time;
        g.right_times = {t0, (t0 + t1) / 2};
        g.right_values = {pts[from].right, pts[from].right};
        return g;
    }
    for (size_t i = from; i < end; i++) {
        g.right_times.push_back(pts[i].time);
        g.right_values.push_back(pts[i].right);
    }
    return g;
}
