// The slider control's layout without a window: where the value box, the
// track and the thumb go in an area, where the thumb stands for a value
// and which value a thumb position gives. Positions are the thumb's left
// (horizontal) or top (vertical) edge in the area's pixels.
#pragma once

struct Slider_box {
    int x, y, width, height;
};

// What the layout measures with: the value box font's average character
// width and text height, the border height, the height of one end-label
// line (0 when the end labels are not shown) and the printer's dpi over
// the screen's (1 on the screen).
struct Slider_metrics {
    int char_width = 7, text_height = 13, border = 1, label_height = 0;
    double scale = 1;
};

struct Slider_layout {
    bool vertical = false;
    Slider_box edit{}, track{};
    int thumb_x = 0, thumb_y = 0;          // the fixed coordinate across the track
    int thumb_width = 0, thumb_height = 0;
};

// The layout of a width × height area. The value box is 12 characters
// wide, centred, 3 pixels above the bottom. A vertical track fills the
// width above the value box, leaving a label line above and below it when
// the end labels are shown; its thumb is a button across the width, an
// eighth of the height tall. A horizontal thumb stands over the value
// box, at most 40 wide and 1.5 value boxes tall, on a track nearly as
// wide as the area.
Slider_layout slider_layout(int width, int height, bool vertical, const Slider_metrics &m);

// The thumb position of a value on the display range: the maximum at the
// right or top, values past the ends at the ends. An empty display range
// leaves the position given.
int slider_thumb_for(const Slider_layout &l, double value, double display_min, double display_max, int position);

// What a thumb position gives: the display range mapped onto the travel,
// snapped to the increment counted from display_min, held to
// minimum..maximum. False when the display range is empty or the track is
// shorter than the thumb.
struct Slider_range_set {
    double minimum, maximum, display_min, display_max, increment;
};
bool slider_value_for(const Slider_layout &l, int position, const Slider_range_set &r, double *value);

// Whether (x, y) lies on the thumb at position.
bool slider_on_thumb(const Slider_layout &l, int position, int x, int y);

// The thumb position while dragging: the pointer less the offset taken
// at the press, held inside the track.
int slider_drag_position(const Slider_layout &l, int pointer, int offset);
