// Dialogs: a dialog is a window record with a dialog mode (-1 page, 1
// modeless, 2 modal) shown by a wx panel, frame or dialog; its controls are
// its children, found by id. The modal run nests a wx event loop, so timers,
// posted messages and handed-over calls go on while it runs.
#include <stdio.h>

#include <wx/display.h>
#include <wx/weakref.h>

#include "runtime/errors.h"
#include "winapi/pure_helpers.h"
#include "winapi/wx_internal.h"

void window_attach_wx(HWND handle, wxWindow *wx);

namespace {

HWND item_of(HWND dialog, int id) {
    tag_window *d = window_record(dialog);
    if (!d) return nullptr;
    for (HWND c = d->first_child; c; c = window_record(c)->next_sibling)
        if (window_record(c)->id == id) return c;
    return nullptr;
}

// The dialog's first control, in the template's order, that the Tab key
// stops at and that can take the keyboard focus now; null when none can.
wxWindow *first_tab_stop(wxWindow *dialog) {
    for (wxWindow *child : dialog->GetChildren()) {
        const tag_window *c = window_record(handle_of(child));
        if (c && (c->style & WS_TABSTOP) && child->IsShown() && child->IsEnabled() && child->AcceptsFocus())
            return child;
    }
    return nullptr;
}

}  // namespace

HWND vwin_create_empty_dialog(int page_index, HWND parent, WNDPROC proc, uint32_t style, const char *title, int x,
                              int y, int width, int height, int mode) {
    ON_UI_THREAD(vwin_create_empty_dialog, page_index, parent, proc, style, title, x, y, width, height, mode);
    if (!kestro_app_running()) {
        v_error(2, "No dialog can be made while the program runs without its windows");
        return nullptr;
    }
    tag_window *pw = window_record(parent);
    if (parent && !pw) return nullptr;
    HWND handle = v_handle_alloc(sizeof(tag_window), nullptr, KIND_WINDOW);
    if (!handle) return nullptr;
    tag_window *w = window_record(handle);
    w->parent = parent;
    w->wndproc = proc ? proc : KestroDefWindowProc;
    w->style = style;
    w->dialog_mode = mode < 0 ? -1 : mode <= 1 ? 1 : 2;
    if (parent) window_link_front(parent, handle);
    w->width = width;
    w->height = height;
    long wx_style = (get_wx_toplevel_style(style) & ~(long)wxCLOSE_BOX) | wxFRAME_NO_TASKBAR;
    if (mode >= 0) wx_style |= wxFRAME_FLOAT_ON_PARENT;
    wxWindow *wxparent = pw ? pw->wx_window : nullptr;
    wxString label = from_utf8(title ? title : "");
    wxWindow *wx;
    if (mode < 0) {
        if (page_index >= 0) {
            auto *book = dynamic_cast<KestroNotebookWindow *>(wxparent);
            wxparent = book && page_index < book->page_count() ? book->page_window(page_index) : nullptr;
        }
        auto *p = new KestroPanelWindow(handle, wxparent, -1, wxPoint(x, y), wxSize(width, height),
                                        wxTAB_TRAVERSAL | wxBORDER_NONE);
        p->SetLabel(label);
        bind_dialog_events(p, p);
        wx = p;
    } else {
        int left, top;
        positioning_bounds(&left, &top);
        wxPoint pos(std::max(x, left), std::max(y, top));
        if (mode <= 1) {
            auto *f = new KestroModelessDialogWindow(handle, wxparent, -1, label, pos, wxSize(width, height), wx_style);
            bind_dialog_events(f, f);
            wx = f;
        } else {
            auto *d = new KestroDialogWindow(handle, wxparent, -1, label, pos, wxSize(width, height), wx_style);
            bind_dialog_events(d, d);
            wx = d;
        }
    }
    window_attach_wx(handle, wx);
    if (mode < 1) {
        w->visible = (style & WS_VISIBLE) ? 1 : 0;
        if (w->visible) {
            hold_place_when_shown(wx);
            wx->Show(true);
        }
    }
    return handle;
}

HWND vwin_add_dialog_element(HWND dialog, const char *class_name, uint32_t style, const char *text, int id, int x,
                             int y, int width, int height) {
    return KestroCreateWindowEx(0, class_name, text, style, x, y, width, height, dialog, id, nullptr, nullptr);
}

int vwin_dialog_box(HWND dialog) {
    ON_UI_THREAD(vwin_dialog_box, dialog);
    tag_window *w = window_record(dialog);
    auto *d = w ? dynamic_cast<wxDialog *>(w->wx_window) : nullptr;
    if (!d) return -1;
    // The window that had the focus may go while the dialog is up (a tool
    // window closed, a run's window replaced): held weakly.
    const wxWeakRef<wxWindow> focus(wxWindow::FindFocus());
    // A procedure that answers 1 leaves the focus to the dialog: it starts
    // in the first control the Tab key stops at (an edit before its Browse
    // button), so Return there presses the default button.
    const LRESULT default_focus = KestroSendMessage(dialog, WM_INITDIALOG, 0, 0);
    if (!(w = window_record(dialog))) return -1;
    if (default_focus)
        if (wxWindow *first = first_tab_stop(d)) first->SetFocus();
    w->visible = 1;
    KestroSendMessage(dialog, WM_SIZE, 0, 0);
    if (!(w = window_record(dialog))) return -1;
    // A dialog of fixed size has the client area it was given as its least
    // size too: the size hints the window manager reads before it maps the
    // dialog never let it come up smaller than its controls.
    if (!(w->style & WS_THICKFRAME) && w->wanted_client_width > 0 && w->wanted_client_height > 0)
        d->SetMinClientSize(wxSize(w->wanted_client_width, w->wanted_client_height));
    raise_on_screen(d);
    if (!w->destroyed && w->parent) window_move_front(dialog);
    HWND saved = KestroTopDialog;
    KestroTopDialog = dialog;
    hold_place_when_shown(d);
    int result = run_modal(d);
    if ((w = window_record(dialog))) w->visible = 0;
    KestroTopDialog = saved;
    wxKestroSetFocusBack(focus.get());
    return dialog_result(result);
}

int vwin_set_client_size(HWND window, int cx, int cy) {
    ON_UI_THREAD(vwin_set_client_size, window, cx, cy);
    tag_window *w = window_record(window);
    if (!w || !w->wx_window || cx < 0 || cy < 0) return 0;
    RECT outer, client;
    if (!KestroGetWindowRect(window, &outer) || !KestroGetClientRect(window, &client)) return 0;
    int width = outer.right - outer.left + cx - (client.right - client.left);
    int height = outer.bottom - outer.top + cy - (client.bottom - client.top);
    KestroSetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    note_client_size_asked(window, cx, cy);
    // Before the first window shows, wx does not know the frame's size and
    // keeps the outer size when it learns it, so the client area loses the
    // title bar's height: the size events make up for it (wxKestroSize).
    if (!(w = window_record(window))) return 0;
    if (dynamic_cast<wxTopLevelWindow *>(w->wx_window)) {
        w->wanted_client_width = cx;
        w->wanted_client_height = cy;
        w->client_fixes_left = 3;
    }
    return 1;
}

int vwin_centre_on_screen(HWND window) {
    ON_UI_THREAD(vwin_centre_on_screen, window);
    tag_window *w = window_record(window);
    if (!w || !w->wx_window || !w->wx_window->IsTopLevel()) return 0;
    const int display = wxDisplay::GetFromWindow(w->wx_window);
    const wxRect a = wxDisplay((unsigned)(display == wxNOT_FOUND ? 0 : display)).GetClientArea();
    const wxSize client = w->wanted_client_width > 0 ? wxSize(w->wanted_client_width, w->wanted_client_height)
                                                     : w->wx_window->GetClientSize();
    const Screen_box at = centred_over(client.x, client.y, Screen_box{a.x, a.y, a.width, a.height},
                                       Screen_box{a.x, a.y, a.width, a.height});
    return KestroSetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

int KestroEndDialog(HWND dialog, int result) {
    ON_UI_THREAD(KestroEndDialog, dialog, result);
    KestroButtonlessDialog = nullptr;
    tag_window *w = window_record(dialog);
    if (!w) return 0;
    if (auto *d = dynamic_cast<wxDialog *>(w->wx_window))
        if (d->IsModal()) d->EndModal(result);
    delete w->overlay;
    w->overlay = nullptr;
    return 1;
}

HWND KestroGetDlgItem(HWND dialog, int id) {
    ON_UI_THREAD(KestroGetDlgItem, dialog, id);
    return item_of(dialog, id);
}

int KestroGetDlgCtrlID(HWND window) {
    ON_UI_THREAD(KestroGetDlgCtrlID, window);
    tag_window *w = window_record(window);
    return w ? (int)w->id : 0;
}

LRESULT KestroSendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
    ON_UI_THREAD(KestroSendDlgItemMessage, dialog, id, message, wparam, lparam);
    if (!window_record(dialog)) return 0;
    HWND item = item_of(dialog, id);
    if (!item) return -1;
    return KestroSendMessage(item, message, wparam, lparam);
}

namespace {
// The check box or radio button of an item; NULL for other controls.
wxControl *checkable(HWND item) {
    wxWindow *wx = wx_of(item);
    if (auto *c = dynamic_cast<wxCheckBox *>(wx)) return c;
    if (auto *r = dynamic_cast<wxRadioButton *>(wx)) return r;
    return nullptr;
}
bool checked(wxControl *c) {
    if (auto *b = dynamic_cast<wxCheckBox *>(c)) return b->GetValue();
    return static_cast<wxRadioButton *>(c)->GetValue();
}
}  // namespace

int KestroIsDlgButtonChecked(HWND dialog, int id) {
    ON_UI_THREAD(KestroIsDlgButtonChecked, dialog, id);
    wxControl *c = checkable(item_of(dialog, id));
    return c && checked(c) ? 1 : 0;
}

int KestroCheckDlgButton(HWND dialog, int id, int state) {
    ON_UI_THREAD(KestroCheckDlgButton, dialog, id, state);
    HWND item = item_of(dialog, id);
    if (!item) return -1;
    wxControl *c = checkable(item);
    if (!c) return 0;
    int previous = checked(c) ? 1 : 0;
    if (auto *b = dynamic_cast<wxCheckBox *>(c))
        b->SetValue(state != 0);
    else
        static_cast<wxRadioButton *>(c)->SetValue(state != 0);
    return previous;
}

int get_dlg_item_text(HWND dialog, int id, char *buffer, int size) {
    ON_UI_THREAD(get_dlg_item_text, dialog, id, buffer, size);
    HWND item = item_of(dialog, id);
    tag_window *w = window_record(item);
    if (!w || !w->wx_window) return 0;
    return (int)w->wndproc(item, WM_GETTEXT, (WPARAM)size, (LPARAM)buffer);
}

int vwx_set_dlg_item_text(HWND dialog, int id, const char *text) {
    ON_UI_THREAD(vwx_set_dlg_item_text, dialog, id, text);
    HWND item = id == 0 ? dialog : item_of(dialog, id);
    if (!wx_of(item)) return 0;
    return (int)KestroSendMessage(item, WM_SETTEXT, 0, (LPARAM)text);
}

int KestroSetDlgItemInt(HWND dialog, int id, unsigned value, int is_signed) {
    char text[16];
    if (is_signed)
        snprintf(text, sizeof text, "%d", (int)value);
    else
        snprintf(text, sizeof text, "%u", value);
    vwx_set_dlg_item_text(dialog, id, text);
    return 1;
}

int KestroIsDialogMessage(const WinMessage *) { return 0; }

void wxKestroDialogKeyEvent(HWND dialog, wxKeyEvent &event) {
    (void)dialog;
    if (event.GetKeyCode() != WXK_RETURN) {
        event.Skip();
        return;
    }
    auto *top = dynamic_cast<wxTopLevelWindow *>(wx_of(dialog));
    auto *button = top ? dynamic_cast<wxButton *>(top->GetDefaultItem()) : nullptr;
    if (!button || !button->IsEnabled()) {
        event.Skip();
        return;
    }
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->Command(click);
}

// A window's key with Control held goes to the application's accelerators
// before the focused control sees it, whatever the control (list boxes,
// buttons and check boxes hand no keys on); taken, it goes no further.
bool offer_accelerator(HWND window, wxKeyEvent &event) {
    const bool control = event.ControlDown() || event.RawControlDown();
    if (!control || event.AltDown() || !App_hooks.take_accelerator) return false;
    uintptr_t wparam = 0;
    if (translate_key(event.GetKeyCode(), true, 0, &wparam) == KEY_SKIP) return false;
    HWND focused = handle_of(wxWindow::FindFocus());
    WinMessage m{focused ? focused : window, WM_KEYDOWN, wparam, 0, &event};
    // The key state the accelerators read is this event's.
    wxKeyEvent *outer = Last_wxkey;
    Last_wxkey = &event;
    const bool taken = App_hooks.take_accelerator(&m);
    Last_wxkey = outer;
    return taken;
}

namespace {

// The button Escape presses: Cancel; else OK when it is the dialog's only
// shown push button (a box whose one answer is OK). OK among other buttons
// is an action ("Start", "Install"), never the way out. Null: none.
HWND escape_button(HWND dialog) {
    if (HWND cancel = item_of(dialog, IDCANCEL); cancel && wx_of(cancel)) return cancel;
    HWND ok = item_of(dialog, IDOK);
    if (!ok || !wx_of(ok)) return nullptr;
    for (HWND c = window_record(dialog)->first_child; c; c = window_record(c)->next_sibling) {
        wxWindow *b = wx_of(c);
        if (c != ok && b && b->IsShown() && dynamic_cast<wxButton *>(b)) return nullptr;
    }
    return ok;
}

}  // namespace

// Escape closes a dialog: through its Cancel button, else through a lone
// OK button, else (a dialog with neither, such as a modeless panel with a
// Close button of its own, or a page whose OK starts something) as its
// frame's close box would. A page inside another dialog hands the key on
// to that dialog.
void wxKestroDialogEscape(HWND dialog, wxKeyEvent &event) {
    if (offer_accelerator(dialog, event)) return;
    if (event.GetKeyCode() != WXK_ESCAPE || event.HasAnyModifiers() || !window_record(dialog)) {
        event.Skip();
        return;
    }
    if (HWND item = escape_button(dialog)) {
        if (wx_of(item)->IsEnabled())
            KestroSendMessage(dialog, WM_COMMAND, (WPARAM)KestroGetDlgCtrlID(item), (LPARAM)item);
        else
            event.Skip();
        return;
    }
    tag_window *w = window_record(dialog);
    if (!w || (w->style & WS_CHILD)) {
        event.Skip();
        return;
    }
    KestroSendMessage(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
}
