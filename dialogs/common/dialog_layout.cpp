// Dialog sizing and layout arithmetic (integer division throughout).
#include "dialogs/common/dialog_layout.h"

#include <algorithm>

#include "winapi/pure_helpers.h"

// Computes window and control rectangles from the arguments alone, keeping nothing between calls.
// Font scaling multiplies by the new unit before dividing by the old one, so that little is lost
// to integer division, and sizes get one extra pixel for the fraction cut off. Old units of zero
// or less mean no scaling. The message box functions work in sequence: text is wrapped and
// measured first, and its measured size then drives the layout.
void scaled_dialog_size(int client_w, int client_h, int old_wu, int old_hu, int new_wu, int new_hu, int frame_w,
                        int frame_h, int *width, int *height) {
    if (old_wu <= 0 || old_hu <= 0) {
        *width = client_w + frame_w;
        *height = client_h + frame_h;
        return;
    }
    *width = new_wu * client_w / old_wu + frame_w + 1;
    *height = new_hu * client_h / old_hu + frame_h + 1;
}

bool dialog_fits(int left, int top, int width, int height, int screen_w, int screen_h) {
    return left + width <= screen_w + 5 && top + height <= screen_h + 5;
}

Box frame_centred_inside(int frame_w, int frame_h, int at_x, int at_y, const Box &bounds) {
    // Half the frame is taken off to turn the centre into a corner: a frame 101 wide centred on
    // 200 starts at 150.
    Screen_box kept = kept_inside(Screen_box{at_x - frame_w / 2, at_y - frame_h / 2, frame_w, frame_h},
                                  Screen_box{bounds.x, bounds.y, bounds.width, bounds.height});
    return Box{kept.x, kept.y, kept.width, kept.height};
}

Box frame_below_toolbar(int frame_w, int frame_h, const Box &work, const Box &screen) {
    const int screen_right = screen.x + screen.width, screen_bottom = screen.y + screen.height;
    // The limit to screen.x is applied last, so a frame wider than the screen keeps its left edge
    // in view and runs over at the right.
    const int x = std::max(screen.x, std::min(work.x + work.width, screen_right) - frame_w);
    int y = std::max(work.y, screen.y), height = frame_h;
    const int room = screen_bottom - y;
    if (frame_h > room) {
        // With the screen from 0 to 768 and room for 700, a frame of 1000 is cut to 700, while one
        // of 1500 keeps its height and starts at 0.
        if (2 * room >= frame_h)
            height = room;
        else
            y = std::max(screen.y, screen_bottom - frame_h);
    }
    return Box{x, y, frame_w, height};
}

Box rescaled_child(Box c, int origin_x, int origin_y, int old_wu, int old_hu, int new_wu, int new_hu) {
    if (old_wu <= 0 || old_hu <= 0) return Box{c.x - origin_x, c.y - origin_y, c.width, c.height};
    // Only sizes get the extra pixel. From unit 6 to 7, an offset of 50 becomes 58 and a width of
    // 100 becomes 117.
    return Box{new_wu * (c.x - origin_x) / old_wu, new_hu * (c.y - origin_y) / old_hu, c.width * new_wu / old_wu + 1,
               c.height * new_hu / old_hu + 1};
}

List_dialog_layout list_dialog_layout(int w, int h, int ok_w, int ok_h, int cancel_w, int cancel_h, int prompt_h) {
    List_dialog_layout l;
    l.ok = Box{w / 4 - ok_w / 2, h - ok_h - 1, ok_w, ok_h};
    l.cancel = Box{3 * w / 4 - cancel_w / 2, h - cancel_h - 1, cancel_w, cancel_h};
    l.prompt = Box{0, 0, w, prompt_h};
    // One pixel stays free above and below the list: with h 200, cancel_h 20 and prompt_h 15,
    // Cancel starts at 179 and the list covers 16 to 177.
    l.list = Box{0, prompt_h + 1, w, l.cancel.y - prompt_h - 2};
    return l;
}

intptr_t size_message_lparam(int client_w, int client_h) {
    // The masks keep a negative width from spilling into the height's half. 800 by 600 gives
    // 0x02580320.
    return (intptr_t)(((uint32_t)client_h & 0xFFFF) << 16 | ((uint32_t)client_w & 0xFFFF));
}

int close_up_hidden(std::vector<Laid_child> *children, int client_height) {
    // The band the hidden controls take, and the first shown control at or
    // below its top.
    int band_top = client_height, band_bottom = 0;
    for (const Laid_child &c : *children)
        if (!c.shown) {
            band_top = c.box.y < band_top ? c.box.y : band_top;
            band_bottom = c.box.y + c.box.height > band_bottom ? c.box.y + c.box.height : band_bottom;
        }
    // With nothing hidden, band_top is still client_height and band_bottom 0, so the dialog is
    // left as it is.
    if (band_bottom <= band_top) return client_height;
    int next = client_height;
    // Testing the bottom edge also catches a shown control that starts above the band but reaches
    // into it; its top then becomes next and the band stays open.
    for (const Laid_child &c : *children)
        if (c.shown && c.box.y + c.box.height > band_top && c.box.y < next) next = c.box.y;
    // A shown control beside the hidden ones keeps the band open.
    if (next < band_bottom) return client_height;
    // The gap below the hidden controls closes too. With a band from 100 to 120 and the next
    // control at 130, the shift is 30; with no control below, everything from 100 down is cut off.
    const int shift = next - band_top;
    for (Laid_child &c : *children)
        if (c.shown && c.box.y >= next) c.box.y -= shift;
    return client_height - shift;
}

std::vector<std::string> wrapped_lines(const std::string &text, int max_width,
                                       const std::function<int(const std::string &)> &width) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Because of <=, an empty text gives one empty line and a closing line end adds another.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string paragraph = text.substr(start, end - start);
        std::string line;
        size_t at = 0;
        while (at <= paragraph.size()) {
            size_t blank = paragraph.find(' ', at);
            if (blank == std::string::npos) blank = paragraph.size();
            const std::string word = paragraph.substr(at, blank - at);
            const std::string longer = line.empty() ? word : line + " " + word;
            // The test for an empty line lets a word that is too wide stand alone. At one unit a
            // character and a limit of 7, "one two three" breaks into "one two" and "three".
            if (!line.empty() && width(longer) > max_width) {
                lines.push_back(line);
                line = word;
            } else {
                line = longer;
            }
            at = blank + 1;
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

Message_box_layout message_box_layout(int client_w, int client_h, const Box &text, const Box &icon,
                                      const std::vector<Box> &buttons, int text_w, int text_h) {
    Message_box_layout l{client_w, client_h, text, buttons};
    // The margin at the right is the one at the left (the icon's, else the
    // text's): a template's controls are narrower than their places (widths
    // scale less than positions), which leaves it more room at the right.
    const int left = icon.width > 0 ? icon.x : text.x;
    const int margin = std::max(0, std::min(client_w - (text.x + text.width), left));
    int row_top = client_h, row_bottom = client_h, row_width = 0;
    for (size_t i = 0; i < buttons.size(); i++) {
        row_top = std::min(row_top, buttons[i].y);
        // The first button's bottom stands for the whole row, and the width below runs from the
        // first button to the last, so buttons must be given from left to right in one row.
        row_bottom = i ? row_bottom : buttons[i].y + buttons[i].height;
        row_width = buttons[i].x + buttons[i].width - buttons[0].x;
    }
    const int gap = buttons.empty() ? 0 : row_top - (text.y + text.height);
    const int below = buttons.empty() ? client_h - (text.y + text.height) : client_h - row_bottom;
    l.text.width = text_w;
    l.text.height = std::max(text_h, icon.height > 0 ? icon.y + icon.height - text.y : 0);
    l.client_w = std::max(text.x + text_w + margin, row_width + 2 * margin);
    const int new_row_top = l.text.y + l.text.height + std::max(gap, 0);
    // One shift for all the buttons keeps their spacing. With a client width of 260, a row of 160
    // and the first button at 100, the shift is 50 - 100 = -50.
    const int shift_x = (l.client_w - row_width) / 2 - (buttons.empty() ? 0 : buttons[0].x);
    for (Box &b : l.buttons) {
        b.x += shift_x;
        b.y += new_row_top - row_top;
    }
    l.client_h = (buttons.empty() ? l.text.y + l.text.height : new_row_top + (row_bottom - row_top)) + below;
    return l;
}
