// The slider control's layout and its thumb arithmetic (see slider_layout.h).
#include "sketch/slider_layout.h"

#include <math.h>

#include <algorithm>

namespace {

// The cast drops the fraction: 3 pixels at scale 1.5 give 4.
int scaled(double scale, int pixels) { return (int)(pixels * scale); }

// The thumb's travel along the track; negative when the thumb is longer.
int travel(const Slider_layout &l) {
    return l.vertical ? l.track.height - l.thumb_height : l.track.width - l.thumb_width;
}

int track_start(const Slider_layout &l) { return l.vertical ? l.track.y : l.track.x; }

}  // namespace

// Works from the bottom up: the value box is sized and placed first, and the thumb and track share
// what it leaves above. Sizes are clamped at 0 so a tiny area gives empty boxes, not negative
// ones.
Slider_layout slider_layout(int width, int height, bool vertical, const Slider_metrics &m) {
    const double s = m.scale > 0 ? m.scale : 1;
    width = std::max(0, width);
    height = std::max(0, height);
    Slider_layout l;
    l.vertical = vertical;
    l.edit.width = std::max(0, std::min(12 * m.char_width, width - 4));
    l.edit.height = std::max(0, std::min(m.text_height + 1 + 2 * m.border, height - 10));
    l.edit.x = (width - l.edit.width) / 2;
    l.edit.y = height - scaled(s, 3) - l.edit.height;
    if (vertical) {
        const int label = std::max(0, m.label_height);
        l.track = {scaled(s, 5), scaled(s, 2) + label, std::max(0, width - scaled(s, 10)),
                   std::max(0, height - l.edit.height - scaled(s, 6) - 2 * label)};
        l.thumb_x = scaled(s, 2);
        l.thumb_width = std::max(0, width - scaled(s, 4));
        l.thumb_height = height / 8;
        l.thumb_y = l.track.y;
        return l;
    }
    int thumb = height - l.edit.height - scaled(s, 5);
    // A low area gives the thumb some of the value box's height.
    while (2 * l.edit.height >= 3 * thumb && l.edit.height >= 6) {
        l.edit.height--;
        l.edit.y++;
        thumb++;
    }
    l.thumb_height = std::max(0, std::min(thumb, l.edit.height * 3 / 2));
    l.thumb_y = std::max(0, (l.edit.y - l.thumb_height) / 2);
    l.thumb_width = std::min(width / 8, scaled(s, 40));
    const int track_height = std::max(2, l.thumb_height - scaled(s, 8));
    l.track = {scaled(s, 2), l.thumb_y + (l.thumb_height - track_height) / 2, std::max(0, width - scaled(s, 5)),
               track_height};
    l.thumb_x = l.track.x;
    return l;
}

int slider_thumb_for(const Slider_layout &l, double value, double display_min, double display_max, int position) {
    if (!(display_max > display_min)) return position;
    const int start = track_start(l), room = std::max(0, travel(l));
    double f = value <= display_min ? 0 : value >= display_max ? 1 : (value - display_min) / (display_max - display_min);
    if (l.vertical) f = 1 - f;  // the maximum at the top
    return start + (int)(f * room);
}

bool slider_value_for(const Slider_layout &l, int position, const Slider_range_set &r, double *value) {
    const int room = travel(l);
    if (!(r.display_min < r.display_max) || room < 0) return false;
    const int moved = position - track_start(l);
    const double low = l.vertical ? r.display_max : r.display_min, high = l.vertical ? r.display_min : r.display_max;
    // The end tests come first, so the division is reached only with room above 0.
    double v = moved >= room ? high : moved <= 0 ? low : low + (high - low) * moved / room;
    // Rounds to the nearest step: from 0 by 3, 7.6 becomes 9. The hold to the range comes
    // afterwards, so a maximum of 8 gives 8, off the grid.
    if (r.increment > 0) v = r.display_min + r.increment * floor((v - r.display_min) / r.increment + 0.5);
    *value = std::max(r.minimum, std::min(r.maximum, v));
    return true;
}

// The position replaces the layout's stored coordinate along the track. The right and bottom edges
// lie outside the thumb.
bool slider_on_thumb(const Slider_layout &l, int position, int x, int y) {
    const int left = l.vertical ? l.thumb_x : position, top = l.vertical ? position : l.thumb_y;
    return x >= left && x < left + l.thumb_width && y >= top && y < top + l.thumb_height;
}

// When the thumb is longer than the track, the start is the one position left.
int slider_drag_position(const Slider_layout &l, int pointer, int offset) {
    const int start = track_start(l);
    return std::max(start, std::min(start + std::max(0, travel(l)), pointer - offset));
}
