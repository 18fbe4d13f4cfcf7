// The small window calls: links, window longs and words, geometry,
// visibility, activation, focus, capture and window text, answered from the
// window record and forwarded to wx where wx has to act. The main frame is
// never shown itself (its children stand for it), combo boxes are 24 pixels
// high, and dialogs stay inside the screen's available area.
#include <dlfcn.h>
#include <string.h>

#include <functional>
#include <vector>

#include <wx/dialog.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include "winapi/wx_internal.h"
#include "winapi/key_focus.h"
// Raises a frame that is on the screen; a hidden one is left alone: GTK
// would show it, and aborts when it cannot (an owned frame the window
// manager has not mapped yet).
bool frame_waiting_for_screen(wxWindow *window) {
    wxWindow *frame = window ? wxGetTopLevelParent(window) : nullptr;
    return frame && frame->IsShown() && !frame->GTKGetDrawingWindow();
}

bool placed_on_screen(wxWindow *window) {
    using Get_window = void *(*)(void *);
    static const auto get_window = (Get_window)dlsym(RTLD_DEFAULT, "gtk_widget_get_window");
    // The toolkit measures from the client area's surface when the window
    // has one, else from the window's own.
    auto has_surface = [](wxWindow *w) {
        if (!w) return false;
        if (w->m_wxwindow) return w->GTKGetDrawingWindow() != nullptr;
        return get_window && w->GetHandle() && get_window(w->GetHandle());
    };
    // A child whose own place the toolkit does not know yet is measured
    // from its frame, which must be on the screen too.
    return has_surface(window) && has_surface(wxGetTopLevelParent(window));
}

wxPoint client_to_screen(wxWindow *window, wxPoint point) {
    return placed_on_screen(window) ? window->ClientToScreen(point) : point;
}

wxPoint screen_to_client(wxWindow *window, wxPoint point) {
    return placed_on_screen(window) ? window->ScreenToClient(point) : point;
}

namespace {

// Calls waiting for a frame to reach the screen. They are tried at idle
// time, which comes after the toolkit has read the window system's events: a
// call posted again from a posted call is taken in the same round of posted
// calls, for ever, and the window manager's answer that maps the frame is
// never read.
struct Screen_wait {
    wxWeakRef<wxWindow> window;  // null once the window is gone: the call is dropped
    std::function<void()> action;
};
std::vector<Screen_wait> Screen_waits;
wxAppConsole *Idle_handler_of = nullptr;  // the application the idle handler is bound to

// One handler, bound once and never unbound: a call run from it may run
// event loops of its own, and handlers unbound while the application's
// handler table is being walked leave that walk unsound. The calls whose
// frames are on the screen are taken off the list before any of them runs.
void run_screen_waits(wxIdleEvent &event) {
    event.Skip();
    std::vector<Screen_wait> ready;
    for (size_t i = 0; i < Screen_waits.size();) {
        Screen_wait &w = Screen_waits[i];
        if (w.window && frame_waiting_for_screen(w.window)) {
            i++;
            continue;
        }
        if (w.window) ready.push_back(std::move(w));
        Screen_waits.erase(Screen_waits.begin() + (std::ptrdiff_t)i);
    }
    if (!Screen_waits.empty()) event.RequestMore();
    for (Screen_wait &w : ready)
        if (w.window) w.action();
}

}  // namespace

void when_on_screen(wxWindow *window, std::function<void()> action) {
    if (!window) return;
    if (!frame_waiting_for_screen(window) || !wxTheApp) {
        action();
        return;
    }
    if (Idle_handler_of != wxTheApp) {
        Screen_waits.clear();  // those of an application that has ended
        wxTheApp->Bind(wxEVT_IDLE, run_screen_waits);
        Idle_handler_of = wxTheApp;
    }
    Screen_waits.push_back(Screen_wait{window, std::move(action)});
}

void raise_on_screen(wxWindow *window) {
    if (!window || !window->IsShown()) return;
    when_on_screen(window, [window] {
        if (window->IsShown()) window->Raise();
    });
}

wxWindow *modal_in_front() {
    for (wxWindow *w : {(wxWindow *)Running_message_box, (wxWindow *)Running_file_dialog})
        if (w && w->IsShown()) return w;
    tag_window *top = window_record(KestroTopDialog);
    return top && top->wx_window && top->wx_window->IsShown() ? top->wx_window : nullptr;
}

// The modal is looked for when the frame reaches the screen, not when it is
// shown: a dialog a script opens while the frame is still being mapped
// would otherwise end up behind it.
void keep_modal_in_front(wxWindow *shown) {
    if (!shown || !shown->IsTopLevel()) return;
    when_on_screen(shown, [shown] {
        wxWindow *modal = modal_in_front();
        if (modal && modal != shown) raise_on_screen(modal);
    });
}

void focus_on_screen(wxWindow *window) {
    // While a modal dialog waits for the user the keyboard stays with it:
    // focusing another window would bring that window over the dialog.
    wxWindow *modal = modal_in_front();
    if (modal && window && wxGetTopLevelParent(window) != modal) return;
    when_on_screen(window, [window] { window->SetFocus(); });
}

HWND KestroTopDialog;
HWND KestroButtonlessDialog;

namespace {

bool is_combo(const tag_window *w) {
    return w->wndproc == KestroComboBoxProc || w->wndproc == KestroUDComboBoxProc;
}

// Window longs at byte offsets 0..19 of the window words: 32-bit words may
// overlap (the program uses offsets 0, 4 and 5), so they are copied bytewise.
uint32_t word_at(const tag_window *w, int index, int bytes) {
    uint32_t v = 0;
    int n = std::min(bytes, 20 - index);
    memcpy(&v, w->window_words + index, n);
    return v;
}
void set_word_at(tag_window *w, int index, uint32_t v) {
    int n = std::min(4, 20 - index);
    memcpy(w->window_words + index, &v, n);
}

}  // namespace

HWND KestroGetParent(HWND window) {
    ON_UI_THREAD(KestroGetParent, window);
    tag_window *w = window_record(window);
    return w ? w->parent : nullptr;
}

HWND KestroGetWindow(HWND window, UINT relation) {
    ON_UI_THREAD(KestroGetWindow, window, relation);
    tag_window *w = window_record(window);
    if (!w) return nullptr;
    return relation == GW_HWNDNEXT ? w->next_sibling : relation == GW_CHILD ? w->first_child : nullptr;
}

// Window words hold the owning module's per-window record, so a long here
// is pointer-sized at offset 0 and 32-bit elsewhere.
LRESULT KestroGetWindowLong(HWND window, int index) {
    ON_UI_THREAD(KestroGetWindowLong, window, index);
    tag_window *w = window_record(window);
    if (!w) return 0;
    switch (index) {
    case GWL_ID: return w->id;
    case GWL_WNDPROC: return (LRESULT)w->wndproc;
    case GWL_STYLE: return (LRESULT)w->style;
    }
    if (index == 0) return (LRESULT)w->window_word0;
    if (index > 0 && index < 20) return (LRESULT)word_at(w, index, 4);
    return 0;
}

LRESULT KestroSetWindowLong(HWND window, int index, LRESULT value) {
    ON_UI_THREAD(KestroSetWindowLong, window, index, value);
    tag_window *w = window_record(window);
    if (!w) return 0;
    LRESULT old = KestroGetWindowLong(window, index);
    switch (index) {
    case GWL_ID: return old;
    case GWL_WNDPROC: w->wndproc = (WNDPROC)value; return old;
    case GWL_STYLE: w->style = (uint32_t)value; return old;
    }
    if (index == 0) {
        w->window_word0 = (uintptr_t)value;
    } else if (index > 0 && index < 20) {
        set_word_at(w, index, (uint32_t)value);
    }
    return old;
}

int KestroGetWindowWord(HWND window, int index) {
    ON_UI_THREAD(KestroGetWindowWord, window, index);
    tag_window *w = window_record(window);
    if (!w) return 0;
    if (index > 0 && index < 20) return (int)(word_at(w, index, 2) & 0xFFFF);
    return (int)(KestroGetWindowLong(window, index) & 0xFFFF);
}

int KestroSetWindowWord(HWND window, int index, int value) {
    ON_UI_THREAD(KestroSetWindowWord, window, index, value);
    tag_window *w = window_record(window);
    if (!w) return 0;
    int old = KestroGetWindowWord(window, index);
    if (index > 0 && index < 20)
        set_word_at(w, index, (uint32_t)(value & 0xFFFF));
    else
        KestroSetWindowLong(window, index, value & 0xFFFF);
    return old;
}

int KestroIsWindowVisible(HWND window) {
    ON_UI_THREAD(KestroIsWindowVisible, window);
    tag_window *w = window_record(window);
    return w ? w->visible : 0;
}

int KestroGetClientRect(HWND window, RECT *rect) {
    ON_UI_THREAD(KestroGetClientRect, window, rect);
    tag_window *w = window_record(window);
    if (!w || !rect) return 0;
    *rect = RECT{0, 0, w->client_width, w->client_height};
    return 1;
}

int KestroGetWindowRect(HWND window, RECT *rect) {
    ON_UI_THREAD(KestroGetWindowRect, window, rect);
    tag_window *w = window_record(window);
    if (!w || !rect || !w->wx_window) return 0;
    // A hidden window of the container is where it will show again.
    if (!w->wx_window->IsShown() && home_rect(window, rect)) return 1;
    wxPoint p = reported_position(window);
    if (w->wx_window->IsTopLevel()) kept_place(w->wx_window, &p);
    *rect = RECT{p.x, p.y, p.x + w->width, p.y + (is_combo(w) ? 24 : w->height)};
    return 1;
}

int KestroGetFrameRect(HWND window, RECT *rect) {
    ON_UI_THREAD(KestroGetFrameRect, window, rect);
    tag_window *w = window_record(window);
    if (!w || !rect || !w->wx_window) return 0;
    if (!w->wx_window->IsTopLevel()) return KestroGetWindowRect(window, rect);
    // The toolkit places a frame by its outer corner and sizes it with its
    // decoration once the window manager has told it; the client area is
    // where the window really is. Their union is the frame. Until the
    // window manager has mapped the window the toolkit gives the client's
    // origin as the screen's corner (or nothing, for a hidden window): a
    // client up or left of the outer corner is not yet placed and counts
    // for nothing.
    wxRect outer(w->wx_window->GetPosition(), w->wx_window->GetSize());
    wxRect frame = outer;
    if (w->wx_window->IsShown()) {
        wxRect client(client_to_screen(w->wx_window, wxPoint(0, 0)), w->wx_window->GetClientSize());
        if (client.x >= outer.x && client.y >= outer.y) frame.Union(client);
    }
    *rect = RECT{frame.GetLeft(), frame.GetTop(), frame.GetRight() + 1, frame.GetBottom() + 1};
    return 1;
}

int KestroGetManagedFrameRect(HWND window, RECT *rect) {
    ON_UI_THREAD(KestroGetManagedFrameRect, window, rect);
    tag_window *w = window_record(window);
    if (!w || !rect || !w->wx_window) return 0;
    // The toolkit's own place for a frame is for a while its client area's
    // corner once a window of its kind has been framed again (the main
    // window so read as a box opened over it).
    wxRect framed;
    if (!w->wx_window->IsTopLevel() || !frame_on_screen(w->wx_window, &framed)) return KestroGetFrameRect(window, rect);
    *rect = RECT{framed.GetLeft(), framed.GetTop(), framed.GetRight() + 1, framed.GetBottom() + 1};
    return 1;
}

int KestroSetWindowPos(HWND window, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
    ON_UI_THREAD(KestroSetWindowPos, window, insert_after, x, y, cx, cy, flags);
    tag_window *w = window_record(window);
    if (!w || !w->wx_window) return 0;
    if (flags & SWP_NOMOVE) {
        x = y = -1;
    } else {
        int left, top;
        positioning_bounds(&left, &top);
        POINT origin{0, 0};
        if (is_container_frame(window) && KestroGetContainerOrigin(&origin)) {
            x += origin.x;
            y += origin.y;
        } else if (w->dialog_mode >= 2 || (w->dialog_mode && w->parent == KestroGetContainerWindow())) {
            x = std::max(x, left);
            y = std::max(y, top);
        }
    }
    if (flags & SWP_NOSIZE) {
        cx = w->width;
        cy = w->height;
    } else if (is_combo(w)) {
        cy = 24;
    }
    // A size below nothing (a layout worked out before its window had a
    // size) is none: the toolkit refuses it with a warning.
    cx = std::max(cx, 0);
    cy = std::max(cy, 0);
    if ((flags & (SWP_NOSIZE | SWP_NOMOVE)) != (SWP_NOSIZE | SWP_NOMOVE)) {
        if (w->wx_window->IsTopLevel() && (cx != w->width || cy != w->height))
            note_size_request(window, wxSize(w->width, w->height));
        w->width = cx;
        w->height = cy;
        if (!(flags & SWP_NOSIZE)) {
            // A size the program sets stands.
            w->client_fixes_left = 0;
        }
        // A move alone keeps the size the window has: the record's may be
        // one the window manager reported for a moment while it mapped the
        // window (a box re-centred by such a size stayed two pixels wide).
        const int wx_cx = (flags & SWP_NOSIZE) ? wxDefaultCoord : cx, wx_cy = (flags & SWP_NOSIZE) ? wxDefaultCoord : cy;
        const POINT corner{x, y};
        const SIZE size{cx, cy};
        note_program_place(window, (flags & SWP_NOMOVE) ? nullptr : &corner, (flags & SWP_NOSIZE) ? nullptr : &size);
        set_outer_rect(window, x, y, wx_cx, wx_cy);
        if (!(w = window_record(window)) || !w->wx_window) return 1;
        // A window of the container (or a panel) moved by the program stays
        // where it was put, whatever the window manager makes of the move.
        update_held_place(w->wx_window,
                          !(flags & SWP_NOMOVE) && (is_container_frame(window) || is_container_panel(window)));
        wxSize c = w->wx_window->GetClientSize();
        w->client_width = c.GetWidth();
        w->client_height = c.GetHeight();
    }
    if (!(flags & SWP_NOZORDER) && !insert_after) {
        // A hidden frame is not raised: GTK cannot present a window that
        // is not on the screen (it aborts for one that has an owner).
        raise_on_screen(w->wx_window);
        if (w->dialog_mode < 2) keep_modal_in_front(w->wx_window);
        if (!w->destroyed) window_move_front(window);
    } else if (!(flags & SWP_NOZORDER)) {
        // Behind a sibling: the order the program walks its windows in, and
        // the frames' order on the screen.
        window_move_after(window, insert_after);
        stack_behind_on_screen(window);
    }
    return 1;
}

int KestroClientToScreen(HWND window, POINT *point) {
    ON_UI_THREAD(KestroClientToScreen, window, point);
    wxWindow *wx = wx_of(window);
    if (!wx || !point) return 0;
    wxPoint p = client_to_screen(wx, wxPoint(point->x, point->y));
    *point = POINT{p.x, p.y};
    return 1;
}

int KestroScreenToClient(HWND window, POINT *point) {
    ON_UI_THREAD(KestroScreenToClient, window, point);
    wxWindow *wx = wx_of(window);
    if (!wx || !point) return 0;
    wxPoint p = screen_to_client(wx, wxPoint(point->x, point->y));
    *point = POINT{p.x, p.y};
    return 1;
}

int KestroInvalidateRect(HWND window, const RECT *rect, int erase) {
    ON_UI_THREAD(KestroInvalidateRect, window, rect, erase);
    tag_window *w = window_record(window);
    if (!w || !w->wx_window) return 0;
    w->overlay_active = 0;  // transient drawing goes with the repaint
    if (rect)
        w->wx_window->RefreshRect(wxRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top),
                                  erase != 0);
    else
        w->wx_window->Refresh(erase != 0);
    return 1;
}

int KestroUpdateWindow(HWND window) {
    ON_UI_THREAD(KestroUpdateWindow, window);
    wxWindow *wx = wx_of(window);
    if (!wx) return 0;
    wx->Update();
    return 1;
}

int KestroShowWindow(HWND window, int command) {
    ON_UI_THREAD(KestroShowWindow, window, command);
    tag_window *w = window_record(window);
    if (!w) return 0;
    if (w->main_frame) {
        for (HWND c = w->first_child; c; c = window_record(c)->next_sibling) {
            tag_window *cw = window_record(c);
            if (!cw->visible && !cw->main_frame) continue;
            if (command) {
                KestroShowWindow(c, SW_SHOW);
            } else {
                KestroShowWindow(c, SW_HIDE);
                cw->visible = 2;
            }
        }
        return 1;
    }
    w->visible = command ? 1 : 0;
    if (command == SW_SHOWNA) w->no_activate = 1;
    if (!w->wx_window) return 1;
    // Dialogs and the windows of the container keep the place the program
    // gives them (other frames are left to the toolkit).
    if (command && command != 3 && (w->dialog_mode || is_container_frame(window)) && !w->wx_window->IsShown())
        hold_place_when_shown(w->wx_window);
    if (w->dialog_mode >= 2) {
        w->wx_window->wxWindow::Show(command != 0);
        if (command) raise_on_screen(w->wx_window);
    } else if (auto *top = dynamic_cast<wxTopLevelWindow *>(w->wx_window); top && command == SW_SHOWNA) {
        // Shown without taking the focus: under a window manager a frame
        // that maps takes the keyboard, so a tip would steal the typing.
        top->ShowWithoutActivating();
    } else {
        w->wx_window->Show(command != 0);
        // A frame shown maximised (command 3) fills the work area.
        if (command == 3)
            if (auto *top = dynamic_cast<wxTopLevelWindow *>(w->wx_window)) top->Maximize(true);
        if (command) keep_modal_in_front(w->wx_window);
    }
    return 1;
}

int KestroSetForegroundWindow(HWND window) {
    ON_UI_THREAD(KestroSetForegroundWindow, window);
    tag_window *w = window_record(window);
    if (!w || !w->wx_window) return 0;
    raise_on_screen(w->wx_window);
    if (w->dialog_mode < 2) keep_modal_in_front(w->wx_window);
    if (!w->destroyed) window_move_front(window);
    return 1;
}

int KestroSetActiveWindow(HWND window) {
    ON_UI_THREAD(KestroSetActiveWindow, window);
    tag_window *w = window_record(window);
    if (w && w->wx_window && !w->main_frame) focus_on_screen(w->wx_window);
    return 0;
}

int kestro_window_activated(HWND window) {
    ON_UI_THREAD(kestro_window_activated, window);
    wxWindow *wx = wx_of(window);
    auto *top = wx ? dynamic_cast<wxTopLevelWindow *>(wxGetTopLevelParent(wx)) : nullptr;
    return top && top->IsActive() ? 1 : 0;
}

int kestro_frame_active_without_dialog() {
    ON_UI_THREAD(kestro_frame_active_without_dialog);
    for (wxWindow *w : wxTopLevelWindows) {
        auto *top = dynamic_cast<wxTopLevelWindow *>(w);
        if (!top || !top->IsActive()) continue;
        if (dynamic_cast<wxDialog *>(top)) return 0;
        HWND handle = handle_of(top);
        tag_window *record = handle ? window_record(handle) : nullptr;
        return record && record->dialog_mode ? 0 : 1;
    }
    return 0;
}

HWND KestroGetActiveWindow() {
    ON_UI_THREAD(KestroGetActiveWindow);
    tag_window *container = window_record(KestroGetContainerWindow());
    if (!container) return nullptr;
    HWND first_visible = nullptr;
    for (HWND c = container->first_child; c; c = window_record(c)->next_sibling) {
        tag_window *cw = window_record(c);
        if (!cw->visible) continue;
        if (cw->dialog_mode || (cw->style & KS_TOOL_FRAME)) return c;
        if (!first_visible) first_visible = c;
    }
    return first_visible ? first_visible : container->first_child;
}

int KestroEnableWindow(HWND window, int enable) {
    ON_UI_THREAD(KestroEnableWindow, window, enable);
    wxWindow *wx = wx_of(window);
    return wx && wx->Enable(enable != 0) ? 1 : 0;
}

HWND KestroSetFocus(HWND window) {
    ON_UI_THREAD(KestroSetFocus, window);
    tag_window *w = window_record(window);
    if (!KestroGetContainerWindow() || !w || !w->wx_window || !w->visible) return nullptr;
    focus_on_screen(w->wx_window);
    return window;
}

int vwx_frame_takes_keys(HWND frame) {
    ON_UI_THREAD(vwx_frame_takes_keys, frame);
    auto *top = dynamic_cast<wxTopLevelWindow *>(wx_of(frame));
    if (!top || !top->m_wxwindow) return 0;
    // wx keeps a frame's client area out of the focus, and has no call to
    // let it in; GTK is already loaded under wx.
    using Set_can_focus = void (*)(void *widget, int can_focus);
    static const auto set_can_focus = (Set_can_focus)dlsym(RTLD_DEFAULT, "gtk_widget_set_can_focus");
    if (!set_can_focus) return 0;
    set_can_focus(top->m_wxwindow, 1);
    return 1;
}

HWND KestroGetFocus() {
    ON_UI_THREAD(KestroGetFocus);
    if (!KestroGetContainerWindow()) return nullptr;
    wxWindow *focus = wxWindow::FindFocus();
    if (!focus) return KestroGetContainerWindow();
    return handle_of(focus);
}

HWND KestroSetCapture(HWND window) {
    ON_UI_THREAD(KestroSetCapture, window);
    wxWindow *wx = wx_of(window);
    if (!wx) return nullptr;
    if (wxWindow::GetCapture() == wx) return window;
    if (wxWindow *other = wxWindow::GetCapture()) other->ReleaseMouse();
    wx->CaptureMouse();
    return nullptr;
}

int KestroReleaseCapture() {
    ON_UI_THREAD(KestroReleaseCapture);
    if (wxWindow *captured = wxWindow::GetCapture()) captured->ReleaseMouse();
    return 0;
}

HWND KestroGetCapture() { return nullptr; }
int KestroIsZoomed(HWND) { return 0; }

int vwin_single_window_popup(HWND window) {
    ON_UI_THREAD(vwin_single_window_popup, window);
    tag_window *w = window_record(window);
    auto *dialog = w ? dynamic_cast<wxDialog *>(w->wx_window) : nullptr;
    if (!dialog) return 0;
    // Held weakly: the window that had the focus may go meanwhile.
    const wxWeakRef<wxWindow> focus(wxWindow::FindFocus());
    HWND saved_top = KestroTopDialog;
    KestroButtonlessDialog = window;
    KestroTopDialog = nullptr;
    int result = run_modal(dialog);
    KestroTopDialog = saved_top;
    KestroButtonlessDialog = nullptr;
    if (window_record(window)) KestroShowWindow(window, SW_HIDE);
    wxKestroSetFocusBack(focus.get());
    return result;
}

int get_window_text(HWND window, char *buffer, int size) {
    ON_UI_THREAD(get_window_text, window, buffer, size);
    tag_window *w = window_record(window);
    if (!w || !w->wx_window || !w->wndproc) return 0;
    return (int)w->wndproc(window, WM_GETTEXT, (WPARAM)size, (LPARAM)buffer);
}

int get_window_text_length(HWND window) {
    ON_UI_THREAD(get_window_text_length, window);
    tag_window *w = window_record(window);
    if (!w || !w->wx_window || !w->wndproc) return 0;
    return (int)w->wndproc(window, WM_GETTEXTLENGTH, 0, 0);
}

int vwx_set_window_text(HWND window, const char *text) {
    ON_UI_THREAD(vwx_set_window_text, window, text);
    if (!wx_of(window)) return 0;
    return (int)KestroSendMessage(window, WM_SETTEXT, 0, (LPARAM)text);
}
