// The arithmetic of dialog sizing and layout: a dialog scaled to the
// user's dialog font and checked against the screen, children rescaled
// with it, the list dialog's layout, and the size message of a tool window.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

struct Box {
    int x, y, width, height;
    bool operator==(const Box &o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

// Window size of a dialog whose client area was laid out in the old font
// units and is now shown in the new ones; the frame is the window size less
// the client size.
void scaled_dialog_size(int client_w, int client_h, int old_wu, int old_hu, int new_wu, int new_hu, int frame_w,
                        int frame_h, int *width, int *height);

// True when a window of that size at (left, top) fits the screen, allowing
// 5 pixels over.
bool dialog_fits(int left, int top, int width, int height, int screen_w, int screen_h);

// Where a window opens over a point: its frame (the window with the title
// bar and borders the window manager adds) centred on (at_x, at_y), then
// kept inside the bounds (not past their right or bottom edge, and not left
// of or above them when it is larger). The result is the frame's rectangle.
Box frame_centred_inside(int frame_w, int frame_h, int at_x, int at_y, const Box &bounds);

// Where a modeless window of the program opens: its frame in the top-right
// corner of the work area (the main window's area below its toolbar), so
// that the toolbar and the diagram at the left stay in view, moved left as
// far as the screen needs. It starts no higher than the work area's top; a
// frame taller than the screen leaves below that is shortened to the room,
// unless the room is less than half the frame: then it rises as far as it
// must to lie on the screen. The result is the frame's rectangle.
Box frame_below_toolbar(int frame_w, int frame_h, const Box &work_area, const Box &screen);

// A child's rectangle (screen coordinates, origin the parent's client
// origin) in the new font units.
Box rescaled_child(Box child, int origin_x, int origin_y, int old_wu, int old_hu, int new_wu, int new_hu);

// The list dialog: OK (button 1) and Cancel (button 2) centred on the
// first and last quarters of the bottom, the prompt across the top and the
// list between.
struct List_dialog_layout {
    Box ok, cancel, prompt, list;
};
List_dialog_layout list_dialog_layout(int client_w, int client_h, int ok_w, int ok_h, int cancel_w, int cancel_h,
                                      int prompt_h);

// A dialog whose template holds controls it hides: the shown controls below
// the hidden ones move up by the height the hidden rows took, so that no
// empty band is left (hidden rows at the bottom are cut off). The shown
// children are moved in place; the new client height is returned (the old
// one when a shown control beside the hidden ones keeps the band open).
struct Laid_child {
    Box box;
    bool shown;
};
int close_up_hidden(std::vector<Laid_child> *children, int client_height);

// Text broken into lines no wider than max_width (by the width function):
// at its own line ends, and between words where a line would be too wide.
// A word wider than the limit stands on a line of its own.
std::vector<std::string> wrapped_lines(const std::string &text, int max_width,
                                       const std::function<int(const std::string &)> &width);

// A message box fitted to its text: the template's places (the text's box,
// the icon's, the buttons') give the margins and gaps, the one at the right
// no wider than the one at the left; the text's box takes
// the measured size of the wrapped text (no less tall than the icon), the
// client area shrinks or grows around it but stays wide enough for the
// buttons, which stay in their row, centred, below the text.
struct Message_box_layout {
    int client_w, client_h;
    Box text;
    std::vector<Box> buttons;
};
Message_box_layout message_box_layout(int client_w, int client_h, const Box &text, const Box &icon,
                                      const std::vector<Box> &buttons, int text_w, int text_h);

// The size message's second parameter for a client area.
intptr_t size_message_lparam(int client_w, int client_h);
