// A graph following the run under way: the live lines re-read at each
// saved time, the growing ends widened by a quarter beyond the values and
// rounded, the lines mapped again.
#include "tools/graphic/graph_wip.h"

#include <math.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/run_results.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "tools/graphic/chart_parts.h"
#include "tools/graphic/graph_tools.h"
#include "tools/text/axis_scale.h"

namespace {

// 723 (level 0) a live line is full: the graph stops following the run
constexpr int MSG_LIVE_LINE_FULL = 723;

// Tells lines of the run under way from lines of the live simulation, which keep a real run handle
// and are known by their live_slot.
bool is_live(const Graph_line &l) { return l.run == GRAPH_LIVE_RUN; }

// The x divisions of a grown range of whole units: one a unit, fewer
// when there are more than 20, at least four.
int grown_divisions(double lo, double hi, int current) {
    // A range of 0 to 30 gives 30 units and, divided by 2, 15 divisions. A prime such as 23 is
    // divided by itself to 1 and then doubled to 4. An empty or very wide range keeps the current
    // count.
    if (!(hi > lo) || hi - lo >= 10000) return current;
    int div = (int)(hi - 0.5 - lo) + 1;
    if (div > 20)
        for (int d = 2; d <= div; d++)
            if (div % d == 0 && div / d <= 20) {
                div /= d;
                break;
            }
    while (div <= 3) div *= 2;
    return div;
}

// The lines of each scale, in order.
template <class F>
void for_scales(Graph_part *g, F f) {
    // A scale owns the next n_lines lines, so the scales must be walked in order; the count is cut
    // to the lines left, and f may get 0.
    size_t at = 0;
    for (Graph_scale &s : g->scales) {
        size_t n = std::min((size_t)std::max(s.n_lines, 0), g->lines.size() - at);
        f(s, g->lines.data() + at, n);
        at += n;
    }
}

// Guards both lists, which hold plain pointers: a tool must be taken off before it is destroyed.
// sim_wip_update holds it while it calls the tools' updates, so an update must not add or remove
// tools itself.
std::mutex List_mutex;
std::vector<Tool_instance *> Wip_tools;
// The windows that follow live re-runs.
std::vector<Tool_instance *> Live_followers;

}  // namespace

void rescale_wip_graph(Graph_part *g, int x_grew, int final, int final_run) {
    // The lines that followed the run; at its end they read its file.
    std::vector<bool> followed;
    // Whether a line followed is noted first, because taking over the file's line changes its run
    // and is_live would no longer find it.
    for (Graph_line &l : g->lines) {
        followed.push_back(is_live(l));
        if (!is_live(l)) continue;
        read_live_line(&l, 0, g);
        if (final && final_run >= 0) {
            // The file is read into a copy, which replaces the line only if it has at least as
            // many values; a shorter read leaves the live values on show.
            Graph_line from_file = l;
            from_file.run = final_run;
            if (read_graph_line(&from_file, *g) && from_file.values.size() >= l.values.size()) l = from_file;
        }
    }
    // In wip_flags 1 and 2 let the bottom and top of the y scales move, 4 and 8 the low and high
    // ends of the x range. An end without its flag stays where it is.
    if (final && (g->wip_flags & 12)) {
        // The run is over: the growing ends of the x range close in on its times, rounded.
        double lo = INFINITY, hi = -INFINITY;
        for (size_t k = 0; k < g->lines.size(); k++)
            if (const Graph_line &l = g->lines[k]; followed[k] && !l.times.empty()) {
                lo = std::min(lo, (double)l.times.front());
                hi = std::max(hi, (double)l.times.back());
            }
        if (hi > lo) {
            double rlo, rhi;
            _determine_x_scale(lo, hi, &rlo, &rhi);
            if (g->wip_flags & 4) g->x_min = rlo;
            if (g->wip_flags & 8) g->x_max = rhi;
            g->x_div = graph_x_divisions(g->x_min, g->x_max, g->x_div);
        }
    } else if (x_grew && (g->wip_flags & 12)) {
        double lo = g->x_min, hi = g->x_max;
        for (const Graph_line &l : g->lines)
            if (is_live(l) || l.live_slot)
                for (float t : l.times) {
                    if ((g->wip_flags & 4) && t < lo) lo = t;
                    if ((g->wip_flags & 8) && t > hi) hi = t;
                }
        // The extra quarter keeps the range from being redone at every saved time: with 0 to 100
        // shown and a time of 101, the high end is rounded from 126.25.
        double span = (hi - lo) * 1.25;
        if (hi > g->x_max) {
            double rlo, rhi;
            _determine_scale(lo, lo + span, &rlo, &rhi);
            g->x_max = rhi;
            hi = rhi;
        }
        if (g->x_min > lo) {
            double rlo, rhi;
            _determine_scale(hi - span, hi, &rlo, &rhi);
            g->x_min = rlo;
            lo = rlo;
        }
        g->x_div = grown_divisions(g->x_min, g->x_max, g->x_div);
    }
    for_scales(g, [&](Graph_scale &s, Graph_line *lines, size_t n) {
        double lo = INFINITY, hi = -INFINITY;
        for (size_t k = 0; k < n; k++) {
            const Graph_line &l = lines[k];
            // A live line whose first value is unusable is left out of the fit, as is an empty
            // line; a scale with nothing usable keeps its range.
            if (l.values.empty() || (l.live_slot && !usable_value(l.values[0]))) continue;
            for (float v : l.values)
                if (usable_value(v)) {
                    lo = std::min(lo, (double)v);
                    hi = std::max(hi, (double)v);
                }
        }
        if (lo > hi) return;
        // During the run an end moves once a value passes it; at the end of the run both free ends
        // are fitted again, so they can also close in.
        bool top = (g->wip_flags & 2) && (final || hi > s.y_max);
        bool bottom = (g->wip_flags & 1) && (final || s.y_min > lo);
        // Equal values give no span to widen, so at most the top moves, to the value itself.
        if (!(hi > lo)) {
            if (top) s.y_max = hi;
            return;
        }
        if (!top && !bottom) return;
        // Values 0 to 80 have a span of 100, so a growing top is rounded from 100. With just the
        // bottom growing the room goes below: 10 to 50 starts at 0, and 2 to 50 would start at -10
        // but is held at 0, as no value is negative.
        double span = (hi - lo) * 1.25, new_lo, new_hi;
        if (top) {
            new_hi = lo + span;
            new_lo = bottom ? lo : s.y_min;
        } else {
            new_lo = hi - span;
            if (lo >= 0 && new_lo < 0) new_lo = 0;
            new_hi = s.y_max;
        }
        double rlo, rhi;
        _determine_scale(new_lo, new_hi, &rlo, &rhi);
        if (top) s.y_max = rhi;
        if (bottom) s.y_min = rlo;
    });
    // Mapped in a second pass, once the x range and all scales are final; lines that do not follow
    // are mapped too, since they share the moved ranges.
    for_scales(g, [&](Graph_scale &s, Graph_line *lines, size_t n) {
        for (size_t k = 0; k < n; k++) {
            map_graph_line(&lines[k], *g, s);
            map_graph_spread(&lines[k], *g, s);
        }
    });
}

int graph_wip_update(Graph_part *g, int final, int final_run) {
    if (final) {
        rescale_wip_graph(g, 0, 1, final_run);
        return 1;
    }
    // Returns 0 when no line follows the run, so that the window is not repainted for nothing.
    if (std::none_of(g->lines.begin(), g->lines.end(), is_live)) return 0;
    int n = _get_sim_vals_so_far(0, nullptr, 0, 0);
    if (g->line_mode == 2 || n <= 0) {
        rescale_wip_graph(g, 1, 0);
        return 1;
    }
    // A time beyond a free x end moves the range for every line, so the whole graph is redone at
    // once and the cheaper update below is left out.
    if (g->wip_flags & 12) {
        std::vector<float> times((size_t)n);
        int got = _get_sim_vals_so_far(0, times.data(), n, 0);
        for (int k = 0; k < got; k++)
            if (g->in_base(times[(size_t)k]) < g->x_min || g->in_base(times[(size_t)k]) > g->x_max) {
                rescale_wip_graph(g, 1, 0);
                return 1;
            }
    }
    bool outside = false, full = false;
    for_scales(g, [&](Graph_scale &s, Graph_line *lines, size_t count) {
        // The cheap path maps just the live lines within the present scales. The first value
        // beyond a free y range ends it, as the rescale below maps everything again.
        for (size_t k = 0; k < count && !outside; k++) {
            Graph_line &l = lines[k];
            if (!is_live(l) || !read_live_line(&l, 0, g)) continue;
            if (g->wip_flags & 3)
                for (float v : l.values)
                    if (usable_value(v) && (v > s.y_max || v < s.y_min)) outside = true;
            if (outside) continue;
            map_graph_line(&l, *g, s);
            // A capacity of 0 means no cap; otherwise the positions beyond it are cut off and the
            // graph reports that it is full.
            if (g->live_capacity > 0 && (int)l.xs.size() >= g->live_capacity) {
                l.xs.resize((size_t)g->live_capacity);
                l.ys.resize((size_t)g->live_capacity);
                full = true;
            }
        }
    });
    if (outside) {
        rescale_wip_graph(g, 0, 0);
    } else if (full && !EV.app_mode && GV.msg_count[0] == 0) {
        // The caller stops following a graph that reported this.
        v_error(0, "%s", fsid2str(MSG_LIVE_LINE_FULL));
    }
    return 1;
}

void (*show_run_followers)() = nullptr;

bool run_being_followed() { return GV.wip_run && GV.sim_phase > 4 && !GV.running && !GV.game_state; }

bool follow_run(Tool_instance *t, int (*update)(Tool_instance *, int, int)) {
    if (!t) return false;
    // The update is set before the tool is listed, because the run's walk may reach it as soon as
    // it is; a refused tool gets it cleared again.
    t->wip = update;
    if (wip_graph_add(t)) return true;
    t->wip = nullptr;
    return false;
}

bool wip_graph_add(Tool_instance *t) {
    std::lock_guard<std::mutex> hold(List_mutex);
    if (!t || (int)Wip_tools.size() >= WIP_LIST_SIZE) return false;
    if (std::find(Wip_tools.begin(), Wip_tools.end(), t) == Wip_tools.end()) Wip_tools.push_back(t);
    return true;
}

void wip_graph_remove(Tool_instance *t) {
    std::lock_guard<std::mutex> hold(List_mutex);
    // Waits for a walk in progress, so once this returns no update is running on the tool through
    // the list.
    Wip_tools.erase(std::remove(Wip_tools.begin(), Wip_tools.end(), t), Wip_tools.end());
}

int wip_graph_count() {
    std::lock_guard<std::mutex> hold(List_mutex);
    return (int)Wip_tools.size();
}

void sim_wip_update(int final, int final_run) {
    std::vector<HWND> changed;
    {
        // A window closing waits here until the walk is over.
        std::lock_guard<std::mutex> hold(List_mutex);
        std::vector<Tool_instance *> ended;
        for (Tool_instance *t : Wip_tools) {
            // A tool whose lock cannot be had is passed over, so that a busy window does not hold
            // up the run.
            if (!t->wip || !_lock_tool_mutex_raw(t, 50, 1)) continue;
            // A graph that reports a note while it follows stops following.
            GV.msg_count[0] = 0;
            if (t->wip(t, final, final_run) && t->window) changed.push_back(t->window);
            // Collected and erased after the loop, since erasing here would invalidate the
            // iterator of the walk.
            if (GV.msg_count[0]) ended.push_back(t);
            _unlock_tool_mutex(t);
        }
        if (final) Wip_tools.clear();
        for (Tool_instance *t : ended) Wip_tools.erase(std::remove(Wip_tools.begin(), Wip_tools.end(), t), Wip_tools.end());
    }
    // Repaints go to the window thread outside the list's lock.
    for (HWND w : changed) KestroInvalidateRect(w, nullptr, 1);
}

void follow_live_runs(Tool_instance *t, int (*refresh)(Tool_instance *)) {
    if (!t) return;
    std::lock_guard<std::mutex> hold(List_mutex);
    t->refresh = refresh;
    // A tool already listed gets the new refresh function but no second entry, so one refresh
    // posts it one message.
    if (std::find(Live_followers.begin(), Live_followers.end(), t) == Live_followers.end()) Live_followers.push_back(t);
}

void forget_live_follower(Tool_instance *t) {
    std::lock_guard<std::mutex> hold(List_mutex);
    Live_followers.erase(std::remove(Live_followers.begin(), Live_followers.end(), t), Live_followers.end());
}

void post_live_refresh() {
    // A window closing waits until its message is posted; a posted message
    // whose window has gone meanwhile finds no instance and is dropped.
    std::lock_guard<std::mutex> hold(List_mutex);
    for (Tool_instance *t : Live_followers)
        if (t->window) KestroPostMessage(t->window, TOOL_LIVE_REFRESH, 0, 0);
}

void raise_live_followers(const RECT &keep_clear) {
    // The frames are gathered under the lock and raised after it is released, so that window calls
    // do not run while the list is held.
    std::vector<HWND> frames;
    {
        std::lock_guard<std::mutex> hold(List_mutex);
        for (Tool_instance *t : Live_followers) {
            if (!t->window) continue;
            HWND wrapper = KestroGetParent(t->window);
            frames.push_back(wrapper && wrapper != KestroGetContainerWindow() ? wrapper : t->window);
        }
    }
    for (HWND frame : frames) {
        RECT r{};
        if (!KestroIsWindowVisible(frame) || !KestroGetFrameRect(frame, &r)) continue;
        // Touching edges do not count as overlap. A frame that overlaps keep_clear is not raised,
        // as it would cover that area; the others change their stacking order but not their place
        // or size.
        const bool over = r.left < keep_clear.right && keep_clear.left < r.right && r.top < keep_clear.bottom &&
                          keep_clear.top < r.bottom;
        if (!over) KestroSetWindowPos(frame, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
}

void graph_mark_live(Block_slot st, Graph_part *g, int live_handle, int growing_ends) {
    if (live_handle < 0) return;
    for (Graph_line &l : g->lines)
        if (l.run == live_handle && !l.given) {
            // A slot of 0 means the element cannot follow, and the line stays as read. The growing
            // ends are set once at least one line follows.
            l.live_slot = live_slot_of(st, l.var, 25);
            if (l.live_slot) g->wip_flags = growing_ends;
        }
}

bool graph_live_refresh(Graph_part *g, const Live_points &points) {
    bool any = false, y_left = false, x_left = false;
    for_scales(g, [&](Graph_scale &s, Graph_line *lines, size_t n) {
        for (size_t k = 0; k < n; k++) {
            Graph_line &l = lines[k];
            if (is_live(l) || !l.live_slot) continue;
            // Set before the points are asked for, so the result tells that the graph has live
            // lines even when none had new points.
            any = true;
            std::vector<float> times, values;
            const int got = points(l.live_slot - 1, &times, &values);
            // A count of none, or one larger than the arrays returned, leaves the line's earlier
            // values in place.
            if (got <= 0 || (size_t)got > times.size() || (size_t)got > values.size()) continue;
            times.resize((size_t)got);
            values.resize((size_t)got);
            const bool stacked = g->line_mode == 2 && (g->stack_limit == 0 || (int)(&l - g->lines.data()) < g->stack_limit);
            // The line below was refreshed and stacked earlier in this loop, so adding it alone
            // gives the full sum. The two may differ in length, and both arrays are cut to the
            // part they share.
            if (stacked && k > 0) {
                const std::vector<float> &under = lines[k - 1].values;
                const size_t common = std::min(values.size(), under.size());
                values.resize(common);
                times.resize(common);
                for (size_t i = 0; i < common; i++)
                    values[i] = usable_value(values[i]) && usable_value(under[i]) ? values[i] + under[i] : NA;
            }
            l.times = std::move(times);
            l.values = std::move(values);
            if (g->wip_flags & 3)
                for (float v : l.values) y_left = y_left || (usable_value(v) && (v > s.y_max || v < s.y_min));
            if (g->wip_flags & 12)
                for (float t : l.times) x_left = x_left || t < g->x_min || t > g->x_max;
            map_graph_line(&l, *g, s);
        }
    });
    // One rescale after the loop serves all lines; x_left tells it whether the x range must grow
    // as well as the scales.
    if (y_left || x_left) rescale_wip_graph(g, x_left, 0);
    return any;
}
