// The own wx classes: their shared virtuals and the event bindings that hand
// wx events to the translators. Frame-type windows get every input event;
// dialog-type windows leave painting, mouse, focus and key down/up of their
// own surface to wx and hear only their controls, closing, sizing,
// activation, scrolling and characters.
#include "winapi/wx_internal.h"

// A window without a record refuses the focus, and so does one marked no_activate, which
// KestroShowWindow sets for SW_SHOWNA.
bool link_accepts_focus(const Window_link *link) {
    tag_window *w = window_record(link->window);
    return w && !w->no_activate;
}

// The wx object is queued on wxPendingDelete, which wx empties at idle time, so handlers of this
// window still on the stack can finish. The Member test keeps a second call from queueing, and so
// deleting, it twice.
bool link_destroy(wxWindow *self, Window_link *link) {
    if (!wxPendingDelete.Member(self)) wxPendingDelete.Append(self);
    HWND handle = link ? link->window : nullptr;
    // Emptied before the record is destroyed, so a nested call through the same link finds no
    // handle and does not destroy the record again.
    if (link) link->window = nullptr;
    if (handle) KestroDestroyWindow(handle);
    // The object lives on until the pending list is emptied, so it has to leave the screen now.
    self->Show(false);
    return true;
}

namespace {

// A wx window deleted by wx itself (with its wx parent) takes its record along.
void bind_destroy(wxWindow *self, Window_link *link) {
    self->Bind(wxEVT_DESTROY, [self, link](wxWindowDestroyEvent &e) {
        e.Skip();
        // Destroy events travel up from child windows, so a dying child is reported here too;
        // without this test it would take its parent's record with it.
        if (e.GetEventObject() != self) return;
        HWND handle = link->window;
        link->window = nullptr;
        tag_window *w = window_record(handle);
        if (!w) return;
        KestroGetHWNDFromwxWin(self, handle, 1);
        // Menu bars are the program's, destroyed by it: wx would delete the
        // bar a frame holds along with the frame. (The frame is no longer a
        // wxFrame here, only its base.)
        if (auto *frame = dynamic_cast<wxFrameBase *>(self))
            if (frame->GetMenuBar()) frame->SetMenuBar(nullptr);
        // wx is already deleting the object, so the record lets go of it before
        // KestroDestroyWindow runs and cannot reach it from there.
        w->wx_window = nullptr;
        KestroDestroyWindow(handle);
    });
}

void bind_commands(wxWindow *self, Window_link *link) {
    // Makes a handler for one notification code: the code goes above bit 16 of WPARAM and the
    // control's id in the low 16 bits, so code 1 from control 18 arrives as 0x10012. LPARAM is 0,
    // so the receiver must find the control by its id.
    auto command = [link](int code) {
        return [link, code](wxCommandEvent &e) {
            KestroSendMessage(link->window, WM_COMMAND, ((WPARAM)code << 16) | (e.GetId() & 0xFFFF), 0);
        };
    };
    self->Bind(wxEVT_BUTTON, command(BN_CLICKED), 0, 9999);
    self->Bind(wxEVT_CHECKBOX, command(BN_CLICKED), 0, 9999);
    self->Bind(wxEVT_RADIOBUTTON, command(BN_CLICKED), 0, 9999);
    self->Bind(wxEVT_CHOICE, command(BN_CLICKED), 0, 9999);
    self->Bind(wxEVT_TEXT, [link](wxCommandEvent &e) { KestroSendEditChangeMessage(link->window, e.GetId()); },
               0, 9999);
    self->Bind(wxEVT_LISTBOX, command(LBN_SELCHANGE), 0, 9999);
    self->Bind(wxEVT_COMBOBOX, command(CBN_SELCHANGE), 0, 9999);
    self->Bind(wxEVT_LISTBOX_DCLICK, command(LBN_DBLCLK), 0, 9999);
}

void bind_common_tail(wxWindow *self, Window_link *link) {
    // The window procedure decides what closing means. The veto tells wx that the window stays;
    // where wx allows none, the message is still sent.
    self->Bind(wxEVT_CLOSE_WINDOW, [link](wxCloseEvent &e) {
        KestroSendMessage(link->window, WM_SYSCOMMAND, SC_CLOSE, 0);
        if (e.CanVeto()) e.Veto();
    });
    self->Bind(wxEVT_SIZE, [link](wxSizeEvent &e) { wxKestroSize(link->window, e); });
    self->Bind(wxEVT_ACTIVATE, [link](wxActivateEvent &e) { wxKestroActivate(link->window, e); });
    static const struct {
        wxEventType type;
        int code;
    } scrolls[] = {
        {wxEVT_SCROLLWIN_LINEUP, SB_LINEUP},           {wxEVT_SCROLLWIN_LINEDOWN, SB_LINEDOWN},
        {wxEVT_SCROLLWIN_PAGEUP, SB_PAGEUP},           {wxEVT_SCROLLWIN_PAGEDOWN, SB_PAGEDOWN},
        {wxEVT_SCROLLWIN_THUMBRELEASE, SB_THUMBPOSITION}, {wxEVT_SCROLLWIN_THUMBTRACK, SB_THUMBTRACK},
    };
    for (const auto &s : scrolls) {
        int code = s.code;
        // The table keeps plain event types, which have lost their event class; the tag gives it
        // back, as Bind needs it to match the handler's argument.
        self->Bind(wxEventTypeTag<wxScrollWinEvent>(s.type),
                   [link, code](wxScrollWinEvent &e) { wxKestroScrollWinEvent(link->window, e, code); });
    }
    // wx asserts when a window that captured the mouse leaves this event unhandled, so it is taken
    // even though nothing has to be done.
    self->Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent &) {});
}

}  // namespace

void bind_frame_events(wxWindow *self, Window_link *link) {
    bind_destroy(self, link);
    bind_commands(self, link);
    self->Bind(wxEVT_PAINT, [self, link](wxPaintEvent &) {
        // An unchanged count after WM_PAINT is taken to mean that no paint context was made, and
        // an empty one is made instead. This also covers a link whose window is already gone.
        int painted = Paint_dcs_made;
        if (link->window) KestroSendMessage(link->window, WM_PAINT, 0, 0);
        if (Paint_dcs_made == painted) wxPaintDC satisfy(self);  // the paint request is always met
    });
    bind_common_tail(self, link);
    // Menu ids 0 to 1000 belong to this window; 4999 to 5999 go to special_command without a
    // window. Both ends are included, and ids between the ranges match neither handler.
    self->Bind(wxEVT_MENU, [link](wxCommandEvent &e) { menu_command(link->window, e.GetId()); }, 0, 1000);
    self->Bind(wxEVT_MENU, [](wxCommandEvent &e) { special_command(e.GetId()); }, 4999, 5999);
    self->Bind(wxEVT_MENU_OPEN, [link](wxMenuEvent &) { KestroSendMessage(link->window, WM_INITMENUPOPUP, 0, 0); });
    self->Bind(wxEVT_ERASE_BACKGROUND, [link](wxEraseEvent &e) {
        // Without a device-context record the erase goes to wx's default.
        e.Skip();
        // The event itself travels in LPARAM, so its device context can be reached, but only while
        // the message is being handled.
        KestroSendMessage(link->window, WM_ERASEBKGND, 0, (LPARAM)&e);
    });
    // Entering and leaving are sent as WM_MOUSEMOVE too; KestroMouseEvent also gets the wx event
    // and can tell them apart by it.
    static const struct {
        wxEventType type;
        UINT message;
    } mice[] = {
        {wxEVT_LEFT_DOWN, WM_LBUTTONDOWN},     {wxEVT_LEFT_UP, WM_LBUTTONUP},
        {wxEVT_MIDDLE_DOWN, WM_MBUTTONDOWN},   {wxEVT_MIDDLE_UP, WM_MBUTTONUP},
        {wxEVT_RIGHT_DOWN, WM_RBUTTONDOWN},    {wxEVT_RIGHT_UP, WM_RBUTTONUP},
        {wxEVT_MOTION, WM_MOUSEMOVE},          {wxEVT_LEFT_DCLICK, WM_LBUTTONDBLCLK},
        {wxEVT_MIDDLE_DCLICK, WM_MBUTTONDBLCLK}, {wxEVT_LEAVE_WINDOW, WM_MOUSEMOVE},
        {wxEVT_ENTER_WINDOW, WM_MOUSEMOVE},
    };
    for (const auto &m : mice) {
        UINT message = m.message;
        self->Bind(wxEventTypeTag<wxMouseEvent>(m.type),
                   [link, message](wxMouseEvent &e) { KestroMouseEvent(link->window, message, e); });
    }
    // Taken without Skip, so wx looks no further for a handler.
    self->Bind(wxEVT_RIGHT_DCLICK, [](wxMouseEvent &) {});
    self->Bind(wxEVT_MOUSEWHEEL, [link](wxMouseEvent &e) {
        // Points at wx's own event, so it holds only during the send below and is cleared straight
        // after.
        Last_wxmouse = &e;
        int mk = (e.LeftIsDown() ? MK_LBUTTON : 0) | (e.RightIsDown() ? MK_RBUTTON : 0) |
                 (e.MiddleIsDown() ? MK_MBUTTON : 0) | (wxGetKeyState(WXK_SHIFT) ? MK_SHIFT : 0) |
                 (wxGetKeyState(WXK_CONTROL) ? MK_CONTROL : 0);
        // A sideways wheel (or tilt) is a message of its own.
        const UINT message = e.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL;
        // The rotation is cut to 16 bits: -120 becomes 0xFF88 in the high word, and a reader must
        // take that word as signed to get -120 back. The position is in client coordinates, as wx
        // gives it.
        KestroSendMessage(link->window, message, (WPARAM)(mk | ((e.GetWheelRotation() & 0xFFFF) << 16)),
                          ((LPARAM)e.GetY() << 16) | (e.GetX() & 0xFFFF));
        Last_wxmouse = nullptr;
    });
    self->Bind(wxEVT_SET_FOCUS, [link](wxFocusEvent &e) { wxKestroSetFocus(link->window, e); });
    self->Bind(wxEVT_KILL_FOCUS, [link](wxFocusEvent &e) { wxKestroKillFocus(link->window, e); });
    // The last argument tells the shared translator which event it has: 0 for key down, 1 for key
    // up, 2 for a character.
    self->Bind(wxEVT_KEY_DOWN, [link](wxKeyEvent &e) { wxKestroKeyEvent(link->window, e, 0); });
    self->Bind(wxEVT_KEY_UP, [link](wxKeyEvent &e) { wxKestroKeyEvent(link->window, e, 1); });
    self->Bind(wxEVT_CHAR, [link](wxKeyEvent &e) { wxKestroKeyEvent(link->window, e, 2); });
}

void bind_dialog_events(wxWindow *self, Window_link *link) {
    bind_destroy(self, link);
    bind_commands(self, link);
    bind_common_tail(self, link);
    self->Bind(wxEVT_CHAR, [link](wxKeyEvent &e) { wxKestroDialogKeyEvent(link->window, e); });
    // wx sends the character hook to the top-level window before the focused control sees the key,
    // so Escape is noticed even while a child has the focus.
    self->Bind(wxEVT_CHAR_HOOK, [link](wxKeyEvent &e) { wxKestroDialogEscape(link->window, e); });
}

// The parent hears of the focus change first, under the codes the caller chose. Skip then lets the
// native control do its own focus work, such as showing its caret.
void bind_control_focus(wxWindow *self, Window_link *link, int gained_code, int lost_code) {
    bind_destroy(self, link);
    self->Bind(wxEVT_SET_FOCUS, [link, gained_code](wxFocusEvent &e) {
        wxKestroSendParentCommand(link->window, gained_code);
        e.Skip();
    });
    self->Bind(wxEVT_KILL_FOCUS, [link, lost_code](wxFocusEvent &e) {
        wxKestroSendParentCommand(link->window, lost_code);
        e.Skip();
    });
}

// Scroll controls send wxScrollEvent, a different class from the wxScrollWinEvent of a window's
// own scroll bars, hence a second table leading to the same SB_ codes.
void bind_scroll_control(wxWindow *self, Window_link *link) {
    bind_destroy(self, link);
    static const struct {
        wxEventType type;
        int code;
    } scrolls[] = {
        {wxEVT_SCROLL_LINEUP, SB_LINEUP},           {wxEVT_SCROLL_LINEDOWN, SB_LINEDOWN},
        {wxEVT_SCROLL_PAGEUP, SB_PAGEUP},           {wxEVT_SCROLL_PAGEDOWN, SB_PAGEDOWN},
        {wxEVT_SCROLL_THUMBRELEASE, SB_THUMBPOSITION}, {wxEVT_SCROLL_THUMBTRACK, SB_THUMBTRACK},
    };
    for (const auto &s : scrolls) {
        int code = s.code;
        self->Bind(wxEventTypeTag<wxScrollEvent>(s.type),
                   [link, code](wxScrollEvent &e) { wxKestroScrollEvent(link->window, e, code); });
    }
}

// Null for an unknown handle, and also for a record whose wx object has gone, since bind_destroy
// clears the pointer.
wxWindow *wx_of(HWND window) {
    tag_window *w = window_record(window);
    return w ? w->wx_window : nullptr;
}

wxPoint reported_position(HWND window) {
    tag_window *w = window_record(window);
    if (!w || !w->wx_window) return wxPoint(0, 0);
    wxPoint p = w->wx_window->GetPosition();
    tag_window *pw = window_record(w->parent);
    // wx places a child relative to its parent, a top-level window on the screen, so only the
    // child is converted. A child at (10, 5) in a client area starting at (200, 100) gives (210,
    // 105); while the parent is not on the screen it stays (10, 5).
    if (pw && !pw->main_frame && !w->dialog_mode && !w->wx_window->IsTopLevel() && pw->wx_window)
        p = client_to_screen(pw->wx_window, p);
    return p;
}

bool is_container_frame(HWND window) {
    tag_window *w = window_record(window);
    // The parent is tested for null first: a window without a parent would otherwise match when
    // there is no container.
    return w && w->wx_window && w->parent && w->parent == KestroGetContainerWindow() && !w->dialog_mode &&
           w->wx_window->IsTopLevel() && wx_of(w->parent);
}

bool is_container_panel(HWND window) {
    tag_window *w = window_record(window);
    // Differs from is_container_frame only in asking for dialog_mode 1 instead of 0, so no window
    // is both. KestroSetWindowPos holds the place of either but adds the container's origin only
    // for frames.
    return w && w->wx_window && w->parent && w->parent == KestroGetContainerWindow() && w->dialog_mode == 1 &&
           w->wx_window->IsTopLevel() && wx_of(w->parent);
}

bool is_undecorated_frame(HWND window) {
    tag_window *w = window_record(window);
    // The whole WS_CAPTION mask is compared, so a style with only part of its bits still counts as
    // having no caption.
    return w && w->wx_window && w->wx_window->IsTopLevel() && !w->dialog_mode && !w->main_frame &&
           (w->style & WS_CAPTION) != WS_CAPTION && !(w->style & KS_TOOL_FRAME);
}

HWND handle_of(wxWindow *window) { return KestroGetHWNDFromwxWin(window, nullptr, 0); }
