// Replaying a display list on a device context: the drawing's fonts made
// and measured on the device, its colour codes turned into the graph
// colours (or black and hatches on a monochrome device), pens by the line
// style rule.
#pragma once

#include <string>

#include "tools/graphic/display_list.h"
#include "winapi/winapi.h"

struct Draw_font {
    int points;
    bool bold;
};

// Colours and fonts of a drawing: colour codes 0..11 the plot colours, 12
// the plot background, 13 the frame, 14 the grid; `page` fills the whole
// drawing; fonts by the graph's font numbers.
struct Graph_look {
    COLORREF plot[12];
    COLORREF background, frame, grid, page, text;
    Draw_font fonts[6];
    const char *face;
};
const Graph_look &default_graph_look();

// The drawing's fonts on one device: measures texts for the layout and
// selects the fonts for drawing. The fonts are made on first use and
// deleted with the object.
class Dc_fonts : public Text_measure {
public:
    Dc_fonts(HDC dc, const Graph_look &look);
    ~Dc_fonts() override;
    Dc_fonts(const Dc_fonts &) = delete;
    Dc_fonts &operator=(const Dc_fonts &) = delete;
    int text_width(int font, const char *text) const override;
    int ascent(int font) const override;
    int descent(int font) const override;
    // Selects font n (turned a quarter left when asked) into the DC.
    void select(int font, bool turned) const;

private:
    struct Made {
        HFONT upright = nullptr, turned = nullptr;
        int ascent = -1, descent = 0;
    };
    void metrics(int font) const;
    HDC dc_;
    const Graph_look &look_;
    mutable Made made_[6];
};

struct Replay_options {
    bool colour = true;          // false: black lines told apart by dash patterns, hatched fills
    int pen_scale_num = 1, pen_scale_den = 1;  // pen widths on a printer
};
// Draws the list on the DC in its own coordinates (the caller sets the
// origin), the whole drawing first filled with the page colour.
void replay_display_list(HDC dc, const Display_list &list, const Dc_fonts &fonts, const Graph_look &look,
                         const Replay_options &options);
