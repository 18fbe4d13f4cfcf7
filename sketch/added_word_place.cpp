// Where a word the program adds for a missing cause goes. The word stands
// as near the first place under its target as it can, where its room (the
// word with the slider a constant carries under it in live simulation)
// meets no other room, the straight arrow from it to the target runs
// through no other word, and no straight arrow already there runs through
// the word.
#include <stdlib.h>

#include <algorithm>

#include "sketch/sketch_geometry.h"
#include "sketch/sliders.h"

namespace {

// Rooms closer than this look like one.
constexpr int ROOM_GAP = 4;
// How far the search reaches: rows under the first place (and a few over
// it) and columns, COLUMN_STEP apart, to each side of it.
constexpr int ROWS = 24, ROWS_UP = 6, COLUMNS = 40, COLUMN_STEP = 10;

bool rooms_meet(const Sketch_bounds &a, const Sketch_bounds &b) {
    return a.min_x < b.max_x + ROOM_GAP && b.min_x < a.max_x + ROOM_GAP && a.min_y < b.max_y + ROOM_GAP &&
           b.min_y < a.max_y + ROOM_GAP;
}

bool holds(const Sketch_bounds &b, int x, int y) { return x >= b.min_x && x <= b.max_x && y >= b.min_y && y <= b.max_y; }

Sketch_bounds moved(const Sketch_bounds &b, int x, int y) {
    Sketch_bounds m;
    m.min_x = b.min_x + x;
    m.max_x = b.max_x + x;
    m.min_y = b.min_y + y;
    m.max_y = b.max_y + y;
    return m;
}

// The words and lines near the places tried: those are all a place can
// run into.
struct Near {
    std::vector<Sketch_site_word> words;
    std::vector<Sketch_line> lines;
};

bool room_is_clear(const Near &near, const Sketch_bounds &room) {
    for (const Sketch_site_word &w : near.words)
        if (rooms_meet(room, w.room)) return false;
    return true;
}

// Whether no line runs through the word's box at (x, y) and the line from
// (x, y) to the target runs through no word but the target.
bool lines_are_clear(const Near &near, const Sketch_bounds &box, int x, int y, Sketch_pt target) {
    for (const Sketch_line &l : near.lines)
        if (segment_crosses_box(l.x1, l.y1, l.x2, l.y2, box)) return false;
    for (const Sketch_site_word &w : near.words)
        if (!holds(w.box, target.x, target.y) && segment_crosses_box(x, y, target.x, target.y, w.box)) return false;
    return true;
}

}  // namespace

bool segment_crosses_box(double x1, double y1, double x2, double y2, const Sketch_bounds &b) {
    // The part of the segment (parameter t0..t1) inside the box's four
    // half-planes; it crosses the box when that part has a length.
    double t0 = 0, t1 = 1;
    const double p[4] = {-(x2 - x1), x2 - x1, -(y2 - y1), y2 - y1};
    const double q[4] = {x1 - b.min_x, b.max_x - x1, y1 - b.min_y, b.max_y - y1};
    for (int i = 0; i < 4; i++) {
        if (p[i] == 0) {
            if (q[i] <= 0) return false;  // parallel to that side, outside or on it
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    return t1 > t0;
}

Sketch_bounds word_room(const Sketch_item &word, bool slider) {
    Sketch_bounds b;
    b.take(word.x, word.y, word.half_width, word.half_height);
    if (slider) b.take(word.x, word.y + word.half_height + SLIDER_HEIGHT / 2, SLIDER_WIDTH / 2, SLIDER_HEIGHT / 2);
    return b;
}

Added_word_place place_added_word(const Added_word_site &site) {
    struct Candidate {
        int x, y;
        long distance;
    };
    std::vector<Candidate> candidates;
    candidates.reserve((size_t)(ROWS + ROWS_UP) * (2 * COLUMNS + 1));
    Sketch_bounds area;
    area.take(site.target.x, site.target.y, 0, 0);
    for (int r = -ROWS_UP; r < ROWS; r++)
        for (int c = -COLUMNS; c <= COLUMNS; c++) {
            const int x = site.first.x + c * COLUMN_STEP, y = site.first.y + r * site.row_step;
            if (abs(x) > 32000 || abs(y) > 32000) continue;
            const long dx = c * COLUMN_STEP, dy = (long)r * site.row_step;
            candidates.push_back({x, y, dx * dx + dy * dy});
            const Sketch_bounds room = moved(site.word.room, x, y);
            area.take(room.min_x, room.min_y, 0, 0);
            area.take(room.max_x, room.max_y, 0, 0);
        }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.distance < b.distance; });
    Near near;
    for (const Sketch_site_word &w : site.words)
        if (rooms_meet(w.room, area)) near.words.push_back(w);
    for (const Sketch_line &l : site.lines) {
        Sketch_bounds span;
        span.take(l.x1, l.y1, 0, 0);
        span.take(l.x2, l.y2, 0, 0);
        if (rooms_meet(span, area)) near.lines.push_back(l);
    }
    // Where every place has a line through it, the nearest place clear of
    // the other words will do.
    const Candidate *clear_of_words = nullptr;
    for (const Candidate &c : candidates) {
        if (!room_is_clear(near, moved(site.word.room, c.x, c.y))) continue;
        if (!site.lines_count) return {{c.x, c.y}, false};
        if (lines_are_clear(near, moved(site.word.box, c.x, c.y), c.x, c.y, site.target)) return {{c.x, c.y}, true};
        if (!clear_of_words) clear_of_words = &c;
    }
    if (clear_of_words) return {{clear_of_words->x, clear_of_words->y}, false};
    return {site.first, false};
}
