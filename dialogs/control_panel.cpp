// The control panel window: its tab strip, page switching, layout, opening,
// hiding and scrolling a page's children. See control_panel.h.
#include "dialogs/control_panel.h"

#include <algorithm>

#include "dialogs/common/dialog_layout.h"
#include "dialogs/global_options.h"
#include "dialogs/panel_place.h"
#include "shell/main_window.h"
#include "dialogs/subscript_panel.h"
#include "dialogs/time_axis.h"
#include "dialogs/window_dialogs.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/recovery.h"
#include "shell/long_list_window.h"
#include "shell/model_activation.h"
#include "shell/window_positions.h"

Panel_state Panel;

const Control_def Control_pages[CONTROL_PAGES] = {
    {641, PAGE_VARIABLE, variable_proc}, {642, PAGE_TIME_AXIS, globals_proc}, {643, PAGE_SCALING, scaling_proc},
    {644, PAGE_RUNS, runs_sel_proc},     {645, PAGE_USER, user_proc},
};

namespace {

constexpr uint32_t TAB_STYLE = 0x56000200, TAB_EX_STYLE = 0x10000, GRIP_STYLE = 0x50000014;
// Posted when the panel shows: it is fitted to its pages again once the
// window manager has framed it (the frame can take the client area's room).
constexpr UINT PANEL_FIT = WM_USER + 102;
// Posted when a panel put in its corner shows: put there before the window
// manager had framed a panel, it stood out of the container by its frame
// (and the manager pushed it back onto the screen or not, as it mapped it).
// It is put in its corner again by its whole size once it has its frame
// (lparam: its row; wparam: tries so far).
constexpr UINT PANEL_FIRST_PLACE = WM_USER + 103;
constexpr WPARAM FRAME_TRIES = 500;
struct First_place {
    Panel_rect given{0, 0, 0, 0};  // its place in the corner
    bool pending = false;
};
First_place First_places[2];

// A panel is made once the window manager has framed the main window: a
// dialog made before that gets no frame size from the toolkit, and its
// size and client area would be read in another form until the manager
// framed it too (the panel's fit to its pages, reckoned then, grew it by
// its frame at each start). Asked for before, it is made then, with the
// place first given (the one kept from the last session) and shown if any
// request showed it.
struct Panel_request {
    int state = 0, x = -1, y = -1, w = -1, h = -1;
    bool pending = false;
};
Panel_request Requests[2];

void make_requested_panels() {
    for (int row = 0; row < 2; row++) {
        if (!Requests[row].pending) continue;
        const Panel_request r = Requests[row];
        Requests[row].pending = false;
        if (row == 0) control_startup(r.state, r.x, r.y, r.w, r.h);
        else subscript_startup(r.state, r.x, r.y, r.w, r.h);
    }
}

// Keeps the request for later when the main window is not framed yet; a
// request kept before is taken into this one (its place unless this one
// gives one).
bool request_for_later(int row, int *state, int *x, int *y, int *w, int *h) {
    Panel_request &r = Requests[row];
    if (r.pending) {
        if (*x == -1) *x = r.x, *y = r.y, *w = r.w, *h = r.h;
        *state = std::max(*state, r.state);
    }
    r = Panel_request{*state, *x, *y, *w, *h, !KestroIsFramed(KestroGetContainerWindow())};
    if (r.pending) KestroWhenFramed(KestroGetContainerWindow(), make_requested_panels);
    return r.pending;
}

// The container's client size; false while it has none.
bool container_client(RECT *client) {
    return KestroGetClientRect(KestroGetContainerWindow(), client) && panel_container_ready(client->right, client->bottom);
}

bool framed(HWND panel, RECT *outer) {
    RECT client{};
    return KestroGetWindowRect(panel, outer) && KestroGetClientRect(panel, &client) &&
           (outer->right - outer->left != client.right || outer->bottom - outer->top != client.bottom);
}

void place_first_again(HWND panel, int row, WPARAM tries) {
    if (row < 0 || row > 1 || !First_places[row].pending) return;
    RECT outer{}, client{};
    if (!framed(panel, &outer)) {
        if (tries < FRAME_TRIES) KestroPostMessage(panel, PANEL_FIRST_PLACE, tries + 1, row);
        else First_places[row].pending = false;
        return;
    }
    First_places[row].pending = false;
    // Moved by the program or the user meanwhile: it stays.
    Panel_rect now{0, 0, 0, 0};
    const Panel_rect &given = First_places[row].given;
    if (!panel_place(panel, &now) || now.x != given.x || now.y != given.y || !container_client(&client)) return;
    const Panel_rect again = panel_first_place(row, outer.right - outer.left, outer.bottom - outer.top, client.right,
                                               client.bottom, tools_window_right());
    if (again.x != now.x || again.y != now.y || again.w != now.w || again.h != now.h)
        set_control_window_pos(panel, again.x, again.y, again.w, again.h);
}

}  // namespace

RECT child_rect(HWND parent, int id, HWND *child) {
    RECT r{0, 0, 0, 0};
    *child = KestroGetDlgItem(parent, id);
    if (!*child) return r;
    KestroGetWindowRect(*child, &r);
    POINT origin{0, 0};
    KestroClientToScreen(parent, &origin);
    return RECT{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
}

int child_width(HWND dialog, int id) {
    HWND c;
    RECT r = child_rect(dialog, id, &c);
    return r.right - r.left;
}

int child_height(HWND dialog, int id) {
    HWND c;
    RECT r = child_rect(dialog, id, &c);
    return r.bottom - r.top;
}

void place_child(HWND dialog, int id, int x, int y, int w, int h) {
    if (HWND child = KestroGetDlgItem(dialog, id)) KestroSetWindowPos(child, nullptr, x, y, w, h, SWP_NOZORDER);
}

void toggle_docking(HWND panel, unsigned char bit) {
    if (KestroIsDlgButtonChecked(panel, PANEL_DOCK))
        EV.screen_opt2[0] |= bit;
    else
        EV.screen_opt2[0] &= (unsigned char)~bit;
    v_error(6, "%s", fsid2str(680));
}

namespace {

// The panel grows until its tab strip gives the largest page all the room
// its template asks for (within the container), so that no page is cut.
// False when the panel has no size to fit yet.
bool fit_panel_to_pages(HWND panel) {
    int page_w = 0, page_h = 0;
    for (const Control_def &row : Control_pages) {
        int w = 0, h = 0;
        if (!template_client_size(row.template_id, &w, &h)) continue;
        page_w = std::max(page_w, w);
        page_h = std::max(page_h, h);
    }
    // What the strip takes round a page (its tabs and borders), asked for
    // the page's size: the strip may not be laid out yet.
    RECT client{}, outer{}, container{}, strip{0, 0, page_w, page_h};
    HWND tabs = nullptr;
    const RECT tabs_now = child_rect(panel, PANEL_TABS, &tabs);
    if (!tabs || !KestroGetClientRect(panel, &client) || !KestroGetWindowRect(panel, &outer) ||
        !KestroSendMessage(tabs, TCM_ADJUSTRECT, 1, (LPARAM)&strip))
        return true;
    const int area_w = (tabs_now.right - tabs_now.left) - ((strip.right - strip.left) - page_w);
    const int area_h = (tabs_now.bottom - tabs_now.top) - ((strip.bottom - strip.top) - page_h);
    // A panel the window manager is still framing has a client area of a
    // pixel or two for a moment: it is fitted once it has its size.
    if (!panel_container_ready(client.right, client.bottom)) return false;
    const int frame_w = (outer.right - outer.left) - client.right, frame_h = (outer.bottom - outer.top) - client.bottom;
    int limit_w = 1 << 15, limit_h = 1 << 15;
    if (KestroGetClientRect(KestroGetContainerWindow(), &container) &&
        panel_container_ready(container.right, container.bottom)) {
        limit_w = container.right - frame_w;
        limit_h = container.bottom - frame_h;
    }
    int w = 0, h = 0;
    panel_client_for_page(client.right, client.bottom, area_w, area_h, page_w, page_h, limit_w, limit_h, &w, &h);
    if (w != client.right || h != client.bottom) {
        vwin_set_client_size(panel, w, h);
        control_resize_handler(panel);
    }
    // The least whole size that shows the largest page, not the size the
    // panel has now: read while the window manager frames it round a size
    // given for its whole (a start on a busy machine), that is a frame too
    // big, and a place kept later was grown to it.
    Panel.whole_w = std::min(client.right + page_w - area_w, limit_w) + frame_w;
    Panel.whole_h = std::min(client.bottom + page_h - area_h, limit_h) + frame_h;
    return true;
}

void init_panel(HWND panel) {
    if (!validate_dialogsize(panel, -1)) return;
    KestroEnableWindow(KestroGetDlgItem(panel, PANEL_DOCK), 0);
    Panel.dialog = panel;
    std::vector<std::string> titles;
    for (const Control_def &row : Control_pages) titles.push_back(fsid2str(row.title_id));
    make_tab_strip(panel, titles);
    control_resize_handler(panel);
    fit_panel_to_pages(panel);
    change_control_selection(panel, EV.control_page_index, 1);
}

void panel_command(HWND panel, int id) { panel_common_command(panel, id, &Panel.shown, 1); }

// A tab clicked: its page, unless it shows already.
void tab_chosen(HWND panel, int page) {
    if (page != EV.control_page_index) change_control_selection(panel, page, 0);
}

}  // namespace

bool panel_common_command(HWND panel, int id, bool *shown, unsigned char dock_bit) {
    switch (id) {
    case PANEL_SAVE:
        _preserve_current_options();
        return true;
    case PANEL_CLOSE:
        KestroShowWindow(panel, SW_HIDE);
        *shown = false;
        return true;
    case PANEL_DOCK:
        toggle_docking(panel, dock_bit);
        return true;
    default:
        return false;
    }
}

void panel_startup(const Panel_window &p, int state, int x, int y, int w, int h) {
    if (state == -1) {
        if (!*p.dialog) return;
        delete_subdialog(p.page);
        KestroDestroyWindow(*p.dialog);
        *p.dialog = nullptr;
        *p.shown = false;
        return;
    }
    if (!*p.dialog) {
        if (request_for_later(p.row, &state, &x, &y, &w, &h)) return;
        HWND panel = create_dialog(p.template_id, p.proc, 1);
        if (!panel) return;
        *p.dialog = panel;
        make_size_grip(panel);
        p.layout(panel);
        // A panel with no place of its own opens in its corner of the container.
        Panel_rect first{0, 0, 0, 0};
        RECT client{0, 0, 0, 0};
        const bool in_corner = x == -1 && panel_place(panel, &first) && container_client(&client);
        if (in_corner) {
            first = panel_first_place(p.row, first.w, first.h, client.right, client.bottom, tools_window_right());
            x = first.x, y = first.y, w = first.w, h = first.h;
        }
        if (x != -1) set_control_window_pos(panel, x, y, w, h);
        First_places[p.row].pending = in_corner && panel_place(panel, &First_places[p.row].given);
    }
    if (state != 0) {
        *p.shown = true;
        KestroShowWindow(*p.dialog, SW_SHOW);
        if (First_places[p.row].pending) KestroPostMessage(*p.dialog, PANEL_FIRST_PLACE, 0, p.row);
        set_control_window_pos(*p.dialog, -1, -1, -1, -1);
        p.layout(*p.dialog);
        KestroSetFocus(*p.dialog);
    }
}

void control_startup(int state, int x, int y, int w, int h) {
    register_scaler_class();
    // The variable page lists the current model's variables again when
    // another model becomes current (the panel may open before the model
    // it was kept for is read).
    model_became_current = [] { _set_var_list(nullptr, 1); };
    static const Panel_window window{&Panel.dialog, &Panel.page, &Panel.shown, CONTROL_TEMPLATE, control_proc,
                                     control_resize_handler, 0};
    panel_startup(window, state, x, y, w, h);
    if (state == -1) {
        Panel = Panel_state();
        return;
    }
    if (state != 0 && Panel.dialog) KestroPostMessage(Panel.dialog, PANEL_FIT, 0, 0);
    // A place kept from a smaller panel would cut the pages again.
    Panel_rect r{0, 0, 0, 0};
    if (Panel.dialog && Panel.whole_w > 0 && panel_place(Panel.dialog, &r) &&
        (r.w < Panel.whole_w || r.h < Panel.whole_h))
        set_control_window_pos(Panel.dialog, r.x, r.y, std::max(r.w, Panel.whole_w), std::max(r.h, Panel.whole_h));
}

LRESULT tabbed_panel_message(const Panel_handlers &h, HWND panel, UINT message, WPARAM wparam, LPARAM lparam) {
    run_with_recover_point([&] {
        switch (message) {
        case WM_INITDIALOG:
            h.init(panel);
            break;
        case WM_SIZE:
            h.layout(panel);
            break;
        case WM_ACTIVATE:
            if (HWND page = h.page()) KestroSendMessage(page, WM_ACTIVATE, wparam, lparam);
            break;
        case WM_NOTIFY: {
            const NMHDR *header = (const NMHDR *)lparam;
            if (!header || header->idFrom != PANEL_TABS || header->code != TCN_SELCHANGE) break;
            int index = (int)KestroSendDlgItemMessage(panel, PANEL_TABS, TCM_GETCURSEL, 0, 0);
            if (index >= 0) h.tab_chosen(panel, index);
            break;
        }
        case WM_COMMAND:
            h.command(panel, (int)(wparam & 0xFFFF));
            break;
        case WM_SYSCOMMAND:
            if ((wparam & 0xFFF0) == SC_CLOSE) KestroSendMessage(panel, WM_COMMAND, PANEL_CLOSE, 0);
            break;
        case PANEL_FIRST_PLACE:
            place_first_again(panel, (int)lparam, wparam);
            break;
        default:
            break;
        }
    });
    return 0;
}

LRESULT control_proc(HWND panel, UINT message, WPARAM wparam, LPARAM lparam) {
    static const Panel_handlers handlers{init_panel, control_resize_handler, tab_chosen, panel_command,
                                         [] { return Panel.page; }};
    if (message == PANEL_FIT) {
        // Asked again (a few hundred times at most) while the window
        // manager frames the panel.
        constexpr WPARAM FIT_TRIES = 500;
        if (!fit_panel_to_pages(panel) && wparam < FIT_TRIES) KestroPostMessage(panel, PANEL_FIT, wparam + 1, 0);
        else set_control_window_pos(panel, -1, -1, -1, -1);
        return 0;
    }
    return tabbed_panel_message(handlers, panel, message, wparam, lparam);
}

void change_control_selection(HWND panel, int page, int post) {
    if (page < 0 || page >= CONTROL_PAGES || !panel) return;
    EV.control_page_index = (unsigned char)page;
    Panel.subdialog = Control_pages[page].template_id;
    HWND tabs = KestroGetDlgItem(panel, PANEL_TABS);
    Panel.changed = 0;
    register_longlist_class();  // the variable page's list
    create_tab_page(Control_pages[page].template_id, Control_pages[page].page_proc, tabs, page, &Panel.page);
    if (post) KestroSendMessage(tabs, TCM_SETCURSEL, (WPARAM)page, 0);
    control_resize_handler(panel);
    if (Panel.page) KestroShowWindow(Panel.page, SW_SHOW);
}

void control_resize_handler(HWND panel) { tabbed_panel_layout(panel, Panel.page, nullptr, 0); }

void tabbed_panel_layout(HWND panel, HWND page, const int *row, int row_count) {
    RECT client;
    if (!KestroGetClientRect(panel, &client)) return;
    const int W = client.right - client.left, H = client.bottom - client.top;
    KestroInvalidateRect(panel, nullptr, 1);
    HWND child;
    int last_y = H;
    // The bottom row from the left: the docking box, then the row's controls.
    int x = 2;
    for (int i = -1; i < row_count; i++) {
        RECT r = child_rect(panel, i < 0 ? PANEL_DOCK : row[i], &child);
        if (!child) continue;
        last_y = H - (r.bottom - r.top) - 2;
        KestroSetWindowPos(child, nullptr, x, last_y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        x += r.right - r.left + 2;
    }
    RECT r = child_rect(panel, PANEL_GRIP, &child);
    if (child) KestroSetWindowPos(child, nullptr, W - (r.right - r.left), H - (r.bottom - r.top), 0, 0,
                                  SWP_NOSIZE | SWP_NOZORDER);
    r = child_rect(panel, PANEL_CLOSE, &child);
    if (child) {
        last_y = H - (r.bottom - r.top) - 2;
        KestroSetWindowPos(child, nullptr, W - (r.right - r.left) - 20, last_y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    r = child_rect(panel, PANEL_SAVE, &child);
    if (child) KestroSetWindowPos(child, nullptr, r.left, last_y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    HWND tabs = KestroGetDlgItem(panel, PANEL_TABS);
    if (!tabs) return;
    KestroSetWindowPos(tabs, nullptr, 2, 2, W - 4, std::max(last_y - 4, 0), SWP_NOZORDER);
    RECT area{0, 0, 0, 0};
    if (page && KestroSendMessage(tabs, TCM_ADJUSTRECT, 0, (LPARAM)&area)) {
        const int w = area.right - area.left, h = area.bottom - area.top;
        KestroSetWindowPos(page, nullptr, area.left, area.top, w, h, SWP_NOZORDER);
        // The page lays its controls out for the size it has now, also when
        // the tab strip gave it that size already while the panel was hidden
        // (no size change is reported then, and the page kept the layout of
        // its first, smaller size).
        KestroSendMessage(page, WM_SIZE, 0, size_message_lparam(w, h));
    }
}

HWND make_tab_strip(HWND panel, const std::vector<std::string> &titles) {
    HWND tabs = KestroCreateWindowEx(TAB_EX_STYLE, "vtab_control", "", TAB_STYLE, 0, 0, 100, 100, panel, PANEL_TABS,
                                     nullptr, nullptr);
    if (!tabs) return nullptr;
    for (size_t i = 0; i < titles.size(); i++) {
        TCITEM item{};
        item.mask = 3;
        item.iImage = -1;
        item.pszText = titles[i].c_str();
        KestroSendMessage(tabs, TCM_INSERTITEM, (WPARAM)i, (LPARAM)&item);
    }
    return tabs;
}

void set_tab_text(HWND panel, int index, const std::string &text) {
    TCITEM item{};
    item.mask = 1;
    item.pszText = text.c_str();
    KestroSendDlgItemMessage(panel, PANEL_TABS, TCM_SETITEM, (WPARAM)index, (LPARAM)&item);
}

void make_size_grip(HWND panel) {
    if (!KestroGetDlgItem(panel, PANEL_GRIP))
        KestroCreateWindowEx(0, "Scrollbar", "", GRIP_STYLE, 0, 0, 16, 16, panel, PANEL_GRIP, nullptr, nullptr);
}

int dialog_scroll_handler(HWND window, int bar, int code, int position) {
    if (code < 0 || code > 5) return 0;
    int old = KestroGetScrollPos(window, bar);
    int minimum = 0, maximum = 0;
    KestroGetScrollRange(window, bar, &minimum, &maximum);
    RECT client{};
    KestroGetClientRect(window, &client);
    int extent = bar == SB_VERT ? client.bottom - client.top : client.right - client.left;
    int now = dialog_scroll_position(old, code, position, extent, minimum, maximum);
    if (now == old) return now;
    int shift = (old - now) * DIALOG_SCROLL_UNIT;
    POINT origin{0, 0};
    KestroClientToScreen(window, &origin);
    for (HWND child = KestroGetWindow(window, GW_CHILD); child; child = KestroGetWindow(child, GW_HWNDNEXT)) {
        RECT r;
        if (!KestroGetWindowRect(child, &r)) continue;
        int x = r.left - origin.x + (bar == SB_VERT ? 0 : shift);
        int y = r.top - origin.y + (bar == SB_VERT ? shift : 0);
        KestroSetWindowPos(child, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    KestroSetScrollPos(window, bar, now, 0);
    KestroInvalidateRect(window, nullptr, 1);
    KestroPostMessage(window, WM_COMMAND, 0, 0);
    return now;
}

std::string dlg_text(HWND dialog, int id) {
    char buffer[512];
    int n = get_dlg_item_text(dialog, id, buffer, sizeof buffer);
    return std::string(buffer, n > 0 ? (size_t)n : 0);
}

void set_dlg_text_quiet(HWND dialog, int id, const std::string &text, bool *quiet) {
    bool saved = *quiet;
    *quiet = true;
    vwx_set_dlg_item_text(dialog, id, text.c_str());
    *quiet = saved;
}

namespace {

bool window_position(HWND window, bool shown, int *visible, int *x, int *y, int *w, int *h) {
    Panel_rect r;
    if (!panel_place(window, &r)) return false;
    *visible = shown;
    *x = r.x, *y = r.y, *w = r.w, *h = r.h;
    return true;
}

}  // namespace

bool panel_window_position(int row, int *visible, int *x, int *y, int *w, int *h) {
    if (row == 0) return window_position(Panel.dialog, Panel.shown, visible, x, y, w, h);
    if (row == 1) return window_position(Subscript_panel.dialog, Subscript_panel.shown, visible, x, y, w, h);
    return false;
}

void raise_shown_panels() {
    for (HWND panel : {Panel.shown ? Panel.dialog : nullptr, Subscript_panel.shown ? Subscript_panel.dialog : nullptr})
        if (panel && KestroIsWindowVisible(panel)) KestroSetWindowPos(panel, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void restore_control_panel() {
    _read_window_positions([](int row, const Window_pos &p) {
        if (row == 0) control_startup(p.visible ? 1 : 0, p.left, p.top, p.width, p.height);
        if (row == 1) subscript_startup(p.visible ? 1 : 0, p.left, p.top, p.width, p.height);
    });
}

LRESULT page_message(const Page_handlers &h, HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
    LRESULT result = 0;
    run_with_recover_point([&] {
        switch (message) {
        case WM_INITDIALOG:
            if (h.tracked) *h.tracked = page;
            h.init(page);
            result = 1;
            break;
        case WM_ACTIVATE:
            if (h.activate) h.activate(page, wparam != 0);
            break;
        case WM_COMMAND:
            h.command(page, (int)(wparam & 0xFFFF), (int)(wparam >> 16));
            result = 1;
            break;
        case WM_SYSCOMMAND:
            // A page shown as a dialog of its own closes as its Cancel would.
            if ((wparam & 0xFFF0) == SC_CLOSE) h.command(page, IDCANCEL, 0);
            else result = KestroDefWindowProc(page, message, wparam, lparam);
            break;
        case WM_HSCROLL:
        case WM_VSCROLL:
            dialog_scroll_handler(page, message == WM_VSCROLL, (int)(wparam & 0xFFFF), (int)(wparam >> 16));
            break;
        default:
            if (message == WM_SIZE && h.resize) h.resize(page);
            if (message == WM_DESTROY && h.tracked && *h.tracked == page) *h.tracked = nullptr;
            result = KestroDefWindowProc(page, message, wparam, lparam);
            break;
        }
    });
    return result;
}
