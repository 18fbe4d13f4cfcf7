// Translation of wx events into window messages, and the default window
// procedure. Input goes through the application's message handling
// (process_message); everything else is sent straight to the procedure.
#include "winapi/pure_helpers.h"
#include "winapi/gdi_internal.h"
#include "winapi/key_focus.h"

wxKeyEvent *Last_wxkey;
wxMouseEvent *Last_wxmouse;

namespace {

// The key message from the keyboard being handled (null between keys).
const WinMessage *Current_key;

int mk_flags(const wxMouseEvent &e) {
    return (e.LeftIsDown() ? MK_LBUTTON : 0) | (e.RightIsDown() ? MK_RBUTTON : 0) |
           (e.MiddleIsDown() ? MK_MBUTTON : 0) | (wxGetKeyState(WXK_SHIFT) ? MK_SHIFT : 0) |
           (wxGetKeyState(WXK_CONTROL) ? MK_CONTROL : 0);
}

LPARAM point_param(int x, int y) { return ((LPARAM)(y & 0xFFFF) << 16) | (x & 0xFFFF); }

bool is_child_of(HWND child, HWND parent) {
    tag_window *w = window_record(child);
    return w && w->parent == parent;
}

// The deepest child under a screen point, front first; the point comes back
// in that window's client coordinates.
HWND FindChildFromLocation(HWND window, int *x, int *y) {
    tag_window *w = window_record(window);
    if (!w) return nullptr;
    for (HWND c = w->first_child; c; c = window_record(c)->next_sibling) {
        tag_window *cw = window_record(c);
        if (!cw->wx_window || !cw->wx_window->IsShown()) continue;
        wxPoint p = reported_position(c);
        if (*x >= p.x && *x <= p.x + cw->width && *y >= p.y && *y <= p.y + cw->height)
            return FindChildFromLocation(c, x, y);
    }
    if (w->wx_window) {
        wxPoint p = screen_to_client(w->wx_window, wxPoint(*x, *y));
        *x = p.x;
        *y = p.y;
    }
    return window;
}

}  // namespace

void wxKestroKeyEvent(HWND window, wxKeyEvent &event, int kind) {
    uintptr_t wparam;
    bool control = event.ControlDown() || event.MetaDown() || event.RawControlDown();
    Key_kind k = translate_key(event.GetKeyCode(), control, kind, &wparam);
    if (event.GetKeyCode() == WXK_ESCAPE && KestroButtonlessDialog) KestroEndDialog(KestroButtonlessDialog, 0);
    if (k == KEY_SKIP) {
        event.Skip();
        return;
    }
    if (kind == 2) {
        if (k == KEY_SPECIAL) return;
        wparam = event.GetUnicodeKey() != WXK_NONE ? (uintptr_t)event.GetUnicodeKey() : (uintptr_t)event.GetKeyCode();
    }
    Last_wxkey = &event;
    WinMessage m{window, (UINT)(WM_KEYDOWN + kind), wparam, 0, &event};
    const WinMessage *outer = Current_key;
    Current_key = &m;
    process_message(&m);
    Current_key = outer;
    Last_wxkey = nullptr;
}

void KestroMouseEvent(HWND window, UINT message, wxMouseEvent &event) {
    if (KestroButtonlessDialog) {
        if (window != KestroButtonlessDialog && !is_child_of(window, KestroButtonlessDialog) &&
            message != WM_MOUSEMOVE) {
            KestroEndDialog(KestroButtonlessDialog, 0);
            KestroButtonlessDialog = nullptr;
        }
    }
    Last_wxmouse = &event;
    WinMessage m{window, message, (WPARAM)mk_flags(event), point_param(event.GetX(), event.GetY()), &event};
    process_message(&m);
    Last_wxmouse = nullptr;
}

void wxKestroActivate(HWND window, wxActivateEvent &event) {
    // Another window of the program activated (a window manager focuses a
    // frame it maps) while a modal dialog waits: the dialog comes back over it.
    wxWindow *modal = modal_in_front();
    tag_window *activated = window_record(window);
    if (modal && event.GetActive() && activated && activated->wx_window != modal) {
        raise_on_screen(modal);
        focus_on_screen(modal);
    }
    tag_window *w = window_record(window);
    if (w && event.GetActive()) {
        if (!w->destroyed) window_move_front(window);
        if (w->menu_holder) vwx_set_menu_raw(window);
        // Tool frames report their activation too: the application then
        // knows which window its window commands (close, copy, print) are for.
        bool tool_frame = (w->style & KS_TOOL_FRAME) != 0;
        if (w->dialog_mode || tool_frame || ((w->style & KS_TOP_FRAME) && (w->style & WS_DLGFRAME))) {
            WinMessage m{window, WM_ACTIVATE, 1, 0, &event};
            process_message(&m);
            wxMouseState mouse = wxGetMouseState();
            if (!tool_frame && mouse.LeftIsDown()) {
                int x = mouse.GetX(), y = mouse.GetY();
                HWND child = FindChildFromLocation(window, &x, &y);
                WinMessage click{child, WM_LBUTTONDOWN, MK_LBUTTON, point_param(x, y), nullptr};
                process_message(&click);
            }
        }
    }
    if (!event.GetActive() && window && window == KestroButtonlessDialog) KestroEndDialog(window, 0);
    event.Skip();
}

void wxKestroSize(HWND window, wxSizeEvent &event) {
    tag_window *w = window_record(window);
    if (!w) {
        event.Skip();
        return;
    }
    // A top-level window that a window manager is taking over reports a
    // client area of a pixel or so for a moment before its own size: that
    // is no size the program gave it, and its place and layout keep the one
    // they have (a box moved by such a size stayed two pixels wide).
    if ((is_undecorated_frame(window) || (w->wx_window && w->wx_window->IsTopLevel())) && w->width > 8 &&
        w->height > 8) {
        wxSize c = w->wx_window->GetClientSize();
        if (c.GetWidth() <= 2 || c.GetHeight() <= 2) {
            event.Skip();
            return;
        }
    }
    note_frame_size(window);
    const wxSize outer = outer_size(window, event.GetSize());
    // The size a window had before the program's last request, reported
    // late, is not its size: laid out at it, a panel made smaller grew back
    // for a moment.
    if (w->wx_window && w->wx_window->IsTopLevel() && size_before_request(window, outer)) {
        event.Skip();
        return;
    }
    w->width = outer.GetWidth();
    w->height = outer.GetHeight();
    if (is_undecorated_frame(window) && w->wx_window) {
        wxSize c = w->wx_window->GetClientSize();
        w->width = c.GetWidth();
        w->height = c.GetHeight();
    }
    if (w->wx_window) {
        wxSize c = w->wx_window->GetClientSize();
        w->client_width = c.GetWidth();
        w->client_height = c.GetHeight();
    }
    if (w->client_fixes_left && w->wx_window) {
        int dx = w->wanted_client_width - w->client_width, dy = w->wanted_client_height - w->client_height;
        if (dx || dy) {
            w->client_fixes_left--;
            w->wx_window->SetSize(w->width + dx, w->height + dy);
            event.Skip();
            return;  // the size event of the corrected size follows
        }
        if (w->wx_window->IsShownOnScreen()) w->client_fixes_left = 0;
    }
    KestroSendMessage(window, WM_SIZE, 0, ((LPARAM)(w->client_height & 0xFFFF) << 16) | (w->client_width & 0xFFFF));
    // Lets wx lay out children it manages itself (notebook pages); a tool
    // frame places its one child below its strip itself, where wx would
    // stretch it over the whole frame.
    if (!(w->style & KS_TOOL_FRAME)) event.Skip();
}

void wxKestroSetFocus(HWND window, wxFocusEvent &event) {
    if (wxWindow *captured = wxWindow::GetCapture()) captured->ReleaseMouse();
    HWND other = handle_of(event.GetWindow());
    tag_window *w = window_record(window);
    if (!w || other == window || w->no_activate) return;
    if (KestroSendMessage(window, WM_SETFOCUS, (WPARAM)other, 0)) event.Skip();
}

void wxKestroKillFocus(HWND window, wxFocusEvent &event) {
    HWND other = handle_of(event.GetWindow());
    tag_window *o = window_record(other);
    if ((o && o->no_activate) || other == window) return;
    KestroSendMessage(window, WM_KILLFOCUS, (WPARAM)other, 0);
}

void wxKestroSetFocusBack(wxWindow *window) {
    wxWindow *container = wx_of(KestroGetContainerWindow());
    for (wxWindow *w = window; w && container; w = w->GetParent()) {
        if (w->GetParent() == container) {
            w->SetFocus();
            HWND h = handle_of(w);
            KestroSendMessage(h, WM_SETFOCUS, (WPARAM)h, 0);
            return;
        }
    }
}

void wxKestroSendParentCommand(HWND control, int code) {
    tag_window *w = window_record(control);
    if (!w) return;
    KestroSendMessage(w->parent, WM_COMMAND, ((WPARAM)code << 16) | (w->id & 0xFFFF), 0);
}

void KestroSendEditChangeMessage(HWND window, int id) {
    tag_window *w = window_record(window);
    if (!w) return;
    for (HWND c = w->first_child; c; c = window_record(c)->next_sibling) {
        tag_window *cw = window_record(c);
        if (cw->id != id) continue;
        int code = cw->class_kind == CLASS_COMBOBOX ? CBN_EDITCHANGE : EN_CHANGE;
        KestroSendMessage(window, WM_COMMAND, ((WPARAM)code << 16) | (id & 0xFFFF), 0);
        return;
    }
}

void menu_command(HWND window, int id) {
    if (KestroInPopup) {
        KestroInPopupReturn = id;
        return;
    }
    // A frame with a bar of its own carries out its commands itself.
    tag_window *w = window_record(window);
    KestroSendMessage(w && w->own_menu ? window : KestroGetContainerWindow(), WM_COMMAND, (WPARAM)id, 0);
}

void special_command(int id) {
    int command = id == wxID_ABOUT ? 518 : id == wxID_EXIT ? 526 : id == wxID_PREFERENCES ? 529 : id;
    if (KestroInPopup) {
        KestroInPopupReturn = command;
        return;
    }
    KestroSendMessage(KestroGetContainerWindow(), WM_COMMAND, (WPARAM)command, 0);
}

int KestroTranslateMessage(const WinMessage *message) {
    ON_UI_THREAD(KestroTranslateMessage, message);
    if (message && message->wx_event) ((wxEvent *)message->wx_event)->Skip();
    return 1;
}

int KestroTranslateCurrentKey() {
    if (ui_handover_needed() || !Current_key || Current_key->message != WM_KEYDOWN) return 0;
    return KestroTranslateMessage(Current_key);
}

int wxstr2utf8(const wxString &text, int size, char *buffer) {
    wxScopedCharBuffer utf8 = text.utf8_str();
    return copy_text_out(utf8.data(), (int)utf8.length(), size, buffer);
}

LRESULT tab_control_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

LRESULT KestroDefWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    ON_UI_THREAD(KestroDefWindowProc, window, message, wparam, lparam);
    if (!window) {
        if (message == WM_TIMER && lparam) ((TIMERPROC)lparam)(nullptr, WM_TIMER, wparam, lparam);
        return 0;
    }
    tag_window *w = window_record(window);
    if (!w) return 0;
    wxWindow *wx = w->wx_window;
    switch (message) {
    case WM_SETFOCUS:
        return 1;
    case WM_SETTEXT:
        if (!wx) return 0;
        if ((w->style & KS_TOP_FRAME) || w->dialog_mode >= 1) {
            if (auto *top = dynamic_cast<wxTopLevelWindow *>(wx)) top->SetTitle(from_utf8((const char *)lparam));
        } else {
            wx->SetLabel(from_utf8((const char *)lparam));
        }
        return 1;
    case WM_GETTEXT:
        if (!wx || wparam < 1) return 0;
        return wxstr2utf8(wx->GetLabel(), (int)wparam, (char *)lparam);
    case WM_GETTEXTLENGTH:
        return wx ? wxstr2utf8(wx->GetLabel(), 0, nullptr) : 0;
    case WM_SETFONT: {
        LRESULT previous = (LRESULT)w->font;
        w->font = (HFONT)wparam;
        auto *font = handle_as<FontObject>((HFONT)wparam, KIND_FONT);
        const wxFont &wx_font = font ? *font->font : *wxNORMAL_FONT;
        if (wx && wx->SetFont(wx_font)) wx->SetOwnFont(wx_font);
        return previous;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        if (KestroBeginPaint(window, &ps)) KestroEndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        auto *e = (wxEraseEvent *)lparam;
        if (!e || !e->GetDC()) return 0;
        e->Skip(false);
        wxSystemColour colour = w->background == 16   ? wxSYS_COLOUR_BTNFACE
                                : w->background == 25 ? wxSYS_COLOUR_INFOBK
                                                      : wxSYS_COLOUR_WINDOW;
        wxDC *dc = e->GetDC();
        dc->SetBackground(wxBrush(wxSystemSettings::GetColour(colour)));
        dc->Clear();
        return 0;
    }
    case WM_GETFONT:
        return (LRESULT)w->font;
    case BM_SETSTYLE:
        if (w->class_kind != CLASS_BUTTON) return 0;
        if (wparam == BS_DEFPUSHBUTTON)
            if (auto *b = dynamic_cast<wxButton *>(wx)) b->SetDefault();
        return 1;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
        if (Last_wxkey) Last_wxkey->Skip();
        return 0;
    case KM_REQUEST:
        for (HWND c = w->first_child; c; c = window_record(c)->next_sibling) {
            tag_window *cw = window_record(c);
            if ((WPARAM)cw->id != wparam) continue;
            if (auto *b = dynamic_cast<wxButton *>(cw->wx_window)) b->SetDefault();
            break;
        }
        return 0;
    case TCM_SETITEM:
    case TCM_INSERTITEM:
    case TCM_GETCURSEL:
    case TCM_SETCURSEL:
    case TCM_ADJUSTRECT:
        return tab_control_message(window, message, wparam, lparam);
    default:
        if (((message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL) || message == WM_MOUSEHWHEEL) && Last_wxmouse)
            Last_wxmouse->Skip();
        return 0;
    }
}
