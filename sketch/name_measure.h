// Words' texts measured in the fonts they are drawn in at 100 %, on a
// picture DC (which needs no window), so that arrows can end at the text
// as drawn; a generous estimate stands in where no DC can be made.
#pragma once

#include <string>
#include <vector>

#include "sketch/sketch.h"
#include "winapi/winapi.h"

class Name_measure {
public:
    Name_measure();
    ~Name_measure();
    Name_measure(const Name_measure &) = delete;
    Name_measure &operator=(const Name_measure &) = delete;

    // The font the word's text is drawn in (the view's, with the word's
    // own size, style and face) becomes the one measured.
    void use_font(const Sketch_window &w, const Sketch_options &opt, const Sketch_item &word);
    int width(const std::string &text) const;
    int line_height() const;

    // The half sizes of a text laid out inside a box of box_width: its
    // lines wrapped as the painter wraps them, each of the font's height.
    void text_box(const std::string &text, int box_width, int *half_width, int *half_height) const;

private:
    HDC dc_ = nullptr;
    HFONT font_ = nullptr;
    int points_ = 12;
};
