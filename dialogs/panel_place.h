// Where the control panel and the subscript panel stand. Their places are
// measured from the corner of the container (the main window's client
// area), as the places of every other window in it are, so that a panel
// comes back where the user left it wherever the main window is on the
// screen. A panel is kept at least half inside the container.
#pragma once

#include "winapi/winapi.h"

struct Panel_rect {
    int x, y, w, h;
};

// A panel asked to stay where it is (x of -1): false when its corner is
// more than 20 pixels inside the container's right and bottom edges (and
// not above or left of it) and it is no larger than the container, so it
// is left alone; else true.
bool panel_out_of_view(const Panel_rect &r, int client_w, int client_h);
// False while the container has no real size yet (the main window is still
// being laid out): a panel fitted to it then would shrink to a sliver.
bool panel_container_ready(int client_w, int client_h);
// The rectangle cut to the container's size and moved so that at least
// half of it is inside, never above or left of the corner.
Panel_rect panel_kept_inside(Panel_rect r, int client_w, int client_h);
// Where a panel opens the first time (row 0 the control panel, 1 the
// subscript panel): the container's top-right corner, the subscript panel
// in the bottom-right one, so that the diagram at the left stays in view;
// never over the tools column (left of left) while it fits beside it.
Panel_rect panel_first_place(int row, int w, int h, int client_w, int client_h, int left = 0);

// The client size of a tabbed panel that shows its largest page whole:
// the panel's client is client_w x client_h and its tab strip gives a page
// area_w x area_h; it grows (never shrinks) by what the page lacks, but
// not past the limit (the container's size less the panel's frame).
void panel_client_for_page(int client_w, int client_h, int area_w, int area_h, int page_w, int page_h, int limit_w,
                           int limit_h, int *width, int *height);

// Places a panel in the container: x, y, w, h in container coordinates, or
// x of -1 to keep it where it is unless it has left the container. 1 moved.
int set_control_window_pos(HWND window, int x, int y, int w, int h);
// The panel's place in container coordinates; false when there is no
// such window.
bool panel_place(HWND window, Panel_rect *out);
