// Panel places in container coordinates. See panel_place.h.
#include "dialogs/panel_place.h"

#include <algorithm>

namespace {

// Keeps the panels reachable inside the container window. Places are reckoned from the container's
// corner: panel_place subtracts it from screen coordinates and set_control_window_pos adds it back
// before moving the window. The functions between them are plain arithmetic on sizes and touch no
// window.
constexpr int IN_VIEW_MARGIN = 20;

bool container_size(int *w, int *h) {
    RECT client{0, 0, 0, 0};
    HWND container = KestroGetContainerWindow();
    if (!container || !KestroGetClientRect(container, &client)) return false;
    *w = client.right - client.left;
    *h = client.bottom - client.top;
    return true;
}

// Panels are top-level windows the layer places on the screen: the
// container's corner turns one kind of place into the other.
POINT container_corner() {
    POINT origin{0, 0};
    KestroGetContainerOrigin(&origin);
    return origin;
}

}  // namespace

bool panel_out_of_view(const Panel_rect &r, int client_w, int client_h) {
    return r.x < 0 || r.y < 0 || r.x >= client_w - IN_VIEW_MARGIN || r.y >= client_h - IN_VIEW_MARGIN ||
           r.w > client_w || r.h > client_h;
}

bool panel_container_ready(int client_w, int client_h) {
    constexpr int MIN_WIDTH = 80, MIN_HEIGHT = 60;
    return client_w >= MIN_WIDTH && client_h >= MIN_HEIGHT;
}

// At least half of the panel stays visible. In an 800 by 600 client, a 300 by 200 panel at 700,
// 550 moves to 650, 500. The size is cut first because the limits depend on it.
Panel_rect panel_kept_inside(Panel_rect r, int client_w, int client_h) {
    r.w = std::max(0, std::min(r.w, client_w));
    r.h = std::max(0, std::min(r.h, client_h));
    r.x = std::max(0, std::min(r.x, client_w - r.w / 2));
    r.y = std::max(0, std::min(r.y, client_h - r.h / 2));
    return r;
}

Panel_rect panel_first_place(int row, int w, int h, int client_w, int client_h, int left) {
    Panel_rect r{std::max(client_w - w, std::max(0, left)), row == 0 ? 0 : client_h - h, w, h};
    return panel_kept_inside(r, client_w, client_h);
}

// Grows the client by what the page lacks: client 400, area 380 and page 500 give 520, capped at
// the limit but never below 400.
void panel_client_for_page(int client_w, int client_h, int area_w, int area_h, int page_w, int page_h, int limit_w,
                           int limit_h, int *width, int *height) {
    *width = std::max(client_w, std::min(client_w + page_w - area_w, limit_w));
    *height = std::max(client_h, std::min(client_h + page_h - area_h, limit_h));
}

bool panel_place(HWND window, Panel_rect *out) {
    RECT r;
    if (!window || !KestroGetWindowRect(window, &r)) return false;
    const POINT corner = container_corner();
    *out = Panel_rect{r.left - corner.x, r.top - corner.y, r.right - r.left, r.bottom - r.top};
    return true;
}

int set_control_window_pos(HWND window, int x, int y, int w, int h) {
    int client_w, client_h;
    if (!window || !container_size(&client_w, &client_h) || !panel_container_ready(client_w, client_h)) return 0;
    Panel_rect r{x, y, w, h};
    // An x of -1 asks for no new place: the panel is moved only if it is out of view where it
    // stands.
    if (x == -1) {
        if (!panel_place(window, &r) || !panel_out_of_view(r, client_w, client_h)) return 0;
    }
    r = panel_kept_inside(r, client_w, client_h);
    const POINT corner = container_corner();
    return KestroSetWindowPos(window, nullptr, r.x + corner.x, r.y + corner.y, r.w, r.h, SWP_NOZORDER) ? 1 : 0;
}
