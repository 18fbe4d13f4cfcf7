// Window creation and destruction: from the class kind and the Win32 style
// the wx class and style are chosen, top-level windows are placed inside the
// screen's available area, the record is linked into its parent's child list
// and mapped back from its wx window, and WM_CREATE is sent. Destruction runs
// in the Win32 order: WM_DESTROY first, the children after.
#include <wx/display.h>
#include <wx/statline.h>

#include "runtime/errors.h"
#include "winapi/pure_helpers.h"
#include "winapi/wx_internal.h"

namespace {

bool Group_is_pending;
constexpr uint32_t ES_PASSWORD = 0x20;  // an edit box's style bit for a hidden text

wxWindow *make_control(tag_window *w, uint32_t kind, uint32_t style, wxWindow *parent, int id, const wxString &label,
                       wxPoint pos, wxSize size) {
    switch (kind) {
    case CLASS_BUTTON:
        switch (style & 15) {
        case BS_GROUPBOX:
            return new wxStaticBox(parent, id, label, pos, size, 0);
        case BS_AUTORADIOBUTTON: {
            long s = Group_is_pending ? wxRB_GROUP : 0;
            Group_is_pending = false;
            w->wndproc = KestroRadioButtonProc;
            return new wxRadioButton(parent, id, label, pos, size, s);
        }
        case BS_AUTOCHECKBOX:
            w->wndproc = KestroCheckBoxProc;
            return new wxCheckBox(parent, id, label, pos, size, 0);
        default: {
            auto *b = new wxButton(parent, id, label, pos, size, 0);
            if ((style & 15) == BS_DEFPUSHBUTTON) b->SetDefault();
            return b;
        }
        }
    case CLASS_STATIC:
        switch (style & 15) {
        case SS_BLACKFRAME:
            return new wxStaticBox(parent, id, label, pos, size, get_wx_toplevel_style(style | 0x46000000) | 1);
        case SS_CENTER:
            return new wxStaticText(parent, id, label, pos, size, 0x901);
        case SS_RIGHT:
            return new wxStaticText(parent, id, label, pos, size, 0x201);
        default:
            return new wxStaticText(parent, id, label, pos, size, 0x1);
        }
    default:
        return nullptr;
    }
}

}  // namespace

void positioning_bounds(int *left, int *top) {
    *left = *top = 0;
    if (!kestro_app_running() || wxDisplay::GetCount() == 0) return;
    wxRect area = wxDisplay((unsigned)0).GetClientArea();
    *left = (int16_t)area.GetLeft();
    *top = (int16_t)area.GetTop();
}

void window_link_front(HWND parent, HWND child) {
    tag_window *p = window_record(parent), *c = window_record(child);
    if (!p || !c) return;
    c->next_sibling = p->first_child;
    p->first_child = child;
}

void window_unlink(HWND parent, HWND child) {
    tag_window *p = window_record(parent);
    if (!p) return;
    HWND *link = &p->first_child;
    while (*link) {
        tag_window *c = window_record(*link);
        if (!c) return;
        if (*link == child) {
            *link = c->next_sibling;
            c->next_sibling = nullptr;
            return;
        }
        link = &c->next_sibling;
    }
}

void window_move_front(HWND window) {
    tag_window *w = window_record(window);
    if (!w || !window_record(w->parent)) return;
    window_unlink(w->parent, window);
    window_link_front(w->parent, window);
}

void window_move_after(HWND window, HWND after) {
    tag_window *w = window_record(window), *a = window_record(after);
    if (!w || !a || window == after || w->parent != a->parent || !window_record(w->parent)) return;
    window_unlink(w->parent, window);
    w->next_sibling = a->next_sibling;
    a->next_sibling = window;
}

// Shared by window and dialog creation: enters the wx window in the map and
// reads the client size back.
void window_attach_wx(HWND handle, wxWindow *wx) {
    tag_window *w = window_record(handle);
    w->wx_window = wx;
    KestroGetHWNDFromwxWin(wx, handle, 0);
    fit_new_frame(handle);
    wxSize c = wx->GetClientSize();
    w->client_width = c.GetWidth();
    w->client_height = c.GetHeight();
}

HWND KestroCreateWindowEx(uint32_t ex_style, const char *class_name, const char *window_name, uint32_t style, int x,
                          int y, int width, int height, HWND parent, intptr_t menu_or_id, HINSTANCE instance,
                          void *create_param) {
    ON_UI_THREAD(KestroCreateWindowEx, ex_style, class_name, window_name, style, x, y, width, height, parent,
                 menu_or_id, instance, create_param);
    if (!kestro_app_running()) {
        v_error(2, "No window can be made while the program runs without its windows");
        return nullptr;
    }
    if (x == CW_USEDEFAULT) {
        wxScreenDC screen;
        x = y = 0;
        width = screen.GetSize().GetWidth();
        height = screen.GetSize().GetHeight();
    }
    tagKestroWNDCLASS *cls = mw_find_class(class_name, nullptr);
    if (!cls) return nullptr;
    uint32_t kind = cls->class_kind;
    if (kind == CLASS_SCROLLBAR && (style & 0x10)) return nullptr;
    if (kind == CLASS_STATIC && (style & 0x1F) == SS_BITMAP) return nullptr;
    if (!window_name) window_name = "";
    tag_window *pw = window_record(parent);
    if (parent && !pw) return nullptr;

    HWND handle = v_handle_alloc(sizeof(tag_window), nullptr, KIND_WINDOW);
    if (!handle) return nullptr;
    tag_window *w = window_record(handle);
    w->style = style;
    w->ex_style = ex_style;
    w->parent = parent;
    w->id = menu_or_id;
    w->wndproc = cls->lpfnWndProc ? cls->lpfnWndProc : KestroDefWindowProc;
    w->background = cls->hbrBackground == 6 ? 0 : (uint32_t)cls->hbrBackground;
    w->class_kind = kind;

    int left, top;
    positioning_bounds(&left, &top);
    if (parent) {
        window_link_front(parent, handle);
        if (parent == KestroGetContainerWindow() && ((style & 0x26000) || !(style & WS_CHILD))) {
            if (style & KS_TOOL_FRAME) {
                // A tool frame is placed in the client coordinates of the
                // window the application names, else of the container.
                HWND visual = App_hooks.visual_container ? App_hooks.visual_container(KestroMenuFocusWindow) : nullptr;
                POINT origin{0, 0};
                if (wxWindow *v = wx_of(visual)) {
                    wxPoint p = client_to_screen(v, wxPoint(x, y));
                    x = p.x;
                    y = p.y;
                } else if (KestroGetContainerOrigin(&origin)) {
                    x += origin.x;
                    y += origin.y;
                } else {
                    x += left;
                    y += top;
                }
            } else {
                x = std::max(x, left);
                y = std::max(y, top);
            }
        }
    } else if (!(style & WS_CHILD) && !(style & KS_MAIN_FRAME)) {
        x += left;
        y += top;
    }
    if (kind == CLASS_BUTTON && (style & 15) <= 1) {
        width += 6;
        x -= 3;
    }
    // A drop-down combo box's height is that of its dropped list: the box
    // itself stands one line high, as the layer reports it, and does not
    // lie over the controls below it.
    const bool one_line_combo = kind == CLASS_COMBOBOX && (style & 3) >= CBS_DROPDOWN;
    if (one_line_combo) height = 24;
    w->width = width;
    w->height = height;
    if (style & WS_GROUP) Group_is_pending = true;

    wxWindow *wxparent = pw ? pw->wx_window : nullptr;
    wxString label = from_utf8(window_name);
    wxPoint pos(x, y);
    wxSize size(width, one_line_combo ? -1 : height);  // the toolkit's own height for a one-line box
    int id = (int)menu_or_id;
    wxWindow *wx = nullptr;
    switch (kind) {
    case CLASS_BUTTON:
    case CLASS_STATIC:
        wx = make_control(w, kind, style, wxparent, id, label, pos, size);
        break;
    case CLASS_EDIT: {
        // A one-line password box shows a mark for each character typed.
        const long kind_style = ((style & ES_MULTILINE) ? wxTE_MULTILINE : (style & ES_PASSWORD) ? wxTE_PASSWORD : 0) |
                                ((style & ES_READONLY) ? wxTE_READONLY : 0);
        auto *t = new KestroTextCtrl(handle, wxparent, id, label, pos, size, kind_style);
        bind_control_focus(t, t, EN_SETFOCUS, EN_KILLFOCUS);
        t->Bind(wxEVT_KEY_DOWN, [t](wxKeyEvent &e) { wxKestroKeyEvent(t->window, e, 0); });
        w->wndproc = KestroTextCtrlProc;
        wx = t;
        break;
    }
    case CLASS_LISTBOX:
        if (style & 0x30) {
            auto *l = new KestroUDListBox(handle, wxparent, id, pos, size, list_box_wx_style(style));
            bind_control_focus(l, l, LBN_SETFOCUS, LBN_KILLFOCUS);
            w->wndproc = KestroUDListBoxProc;
            wx = l;
        } else {
            auto *l = new KestroListBox(handle, wxparent, id, pos, size, 0, nullptr, list_box_wx_style(style));
            bind_control_focus(l, l, LBN_SETFOCUS, LBN_KILLFOCUS);
            w->wndproc = KestroListBoxProc;
            wx = l;
        }
        break;
    case CLASS_COMBOBOX: {
        long s = (style & 15) == CBS_DROPDOWN ? wxCB_DROPDOWN : wxCB_READONLY;
        if (style & CBS_OWNERDRAWVARIABLE) {
            auto *c = new KestroUDComboBox(handle, wxparent, id, pos, size, s);
            bind_control_focus(c, c, CBN_SETFOCUS, CBN_KILLFOCUS);
            w->wndproc = KestroUDComboBoxProc;
            wx = c;
        } else {
            auto *c = new KestroComboBox(handle, wxparent, id, wxString(), pos, size, 0, nullptr, s);
            bind_control_focus(c, c, CBN_SETFOCUS, CBN_KILLFOCUS);
            w->wndproc = KestroComboBoxProc;
            wx = c;
        }
        break;
    }
    case CLASS_TAB:
        wx = new KestroNotebookWindow(handle, wxparent, id, pos, size, 0);
        break;
    case CLASS_SCROLLBAR: {
        auto *s = new KestroScrollBar(handle, wxparent, id, pos, size, (style & SBS_VERT) ? wxSB_VERTICAL : wxSB_HORIZONTAL);
        bind_scroll_control(s, s);
        wx = s;
        break;
    }
    case CLASS_BITMAP:
        wx = new wxStaticBitmap(wxparent, 100, bitmap_of_handle((HANDLE)menu_or_id), pos, size, 0);
        break;
    default: {
        long s = get_wx_toplevel_style(style);
        if (style & KS_TOOL_FRAME) {
            // A tool frame has its close, minimise and maximise boxes in a
            // title bar, and stays above the window that owns it.
            s = (s & ~(long)wxBORDER_SIMPLE) | wxCAPTION | 0x1602;
            if (parent) s |= wxFRAME_FLOAT_ON_PARENT;
            auto *f = new KestroFrameWindow(handle, wxparent, -1, label, pos, size, s);
            bind_frame_events(f, f);
            wx = f;
        } else if (!parent || (style & (KS_MAIN_FRAME | KS_TOP_FRAME))) {
            // A frame with an owner stays above it (the main window never
            // hides the diagram or the graphs); only the owner-less frame
            // holds the menu bar, which so stays on the main window.
            if ((style & WS_POPUP) && parent) s |= wxFRAME_FLOAT_ON_PARENT;
            if (parent && parent == KestroGetContainerWindow()) s |= wxFRAME_FLOAT_ON_PARENT;
            if (!(s & wxCAPTION)) s |= 0x2;
            if ((style & WS_DLGFRAME) && !parent) w->menu_holder = 1;
            auto *f = new KestroFrameWindow(handle, wxparent, -1, label, pos, size, s);
            bind_frame_events(f, f);
            wx = f;
        } else {
            auto *c = new KestroChildWindow(handle, wxparent, -1, pos, size, s | 0x2);
            bind_frame_events(c, c);
            wx = c;
        }
        break;
    }
    }
    if (!wx) {
        window_unlink(parent, handle);
        v_handle_release(handle);
        return nullptr;
    }
    if (kind >= CLASS_FIRST_REGISTERED) wx->SetLabel(label);
    const wxIconBundle *icons = icons_of_handle(cls->hIcon);
    auto *frame = dynamic_cast<wxTopLevelWindow *>(wx);
    if (icons && frame) frame->SetIcons(*icons);
    window_attach_wx(handle, wx);
    // A frame of the container stands where it was made to, at the size
    // asked for, whatever size the toolkit gave it before the window
    // manager had framed a window of its kind.
    if (is_container_frame(handle)) {
        const POINT corner{pos.x, pos.y};
        const SIZE asked{width, height};
        note_program_place(handle, &corner, &asked);
    }

    CREATESTRUCT cs{};
    cs.lpCreateParams = create_param;
    cs.hMenu = menu_or_id;
    cs.style = style;
    cs.hwndParent = parent;
    cs.x = x;
    cs.y = y;
    cs.cx = width;
    cs.cy = height;
    cs.lpszName = window_name;
    cs.lpszClass = class_name;
    w->wndproc(handle, WM_CREATE, 0, (LPARAM)&cs);
    if (!(w = window_record(handle))) return nullptr;  // destroyed during its creation

    if (is_undecorated_frame(handle)) {
        // Its window is its client area: the size events take off the border
        // the toolkit counted for a frame the window manager may decorate.
        w->wanted_client_width = width;
        w->wanted_client_height = height;
        w->client_fixes_left = 3;
    }
    if (!(style & KS_MAIN_FRAME)) {
        wx->SetMinSize(wxDefaultSize);
        w->visible = (style & WS_VISIBLE) ? 1 : 0;
        wx->Show(w->visible != 0);
        if (w->visible) keep_modal_in_front(wx);
    } else {
        w->main_frame = 1;
        wx->Show(false);
    }
    return handle;
}

int KestroDestroyWindow(HWND window) {
    ON_UI_THREAD(KestroDestroyWindow, window);
    tag_window *w = window_record(window);
    if (!w || w->destroyed) return 0;
    w->destroyed = 1;
    menu_release_from(window);
    KestroSendMessage(window, WM_DESTROY, 0, 0);
    if (!(w = window_record(window))) return 0;
    delete w->overlay;
    w->overlay = nullptr;
    window_drawing_release(window);
    window_unlink(w->parent, window);
    for (HWND c = w->first_child; c;) {
        tag_window *cw = window_record(c);
        if (!cw) break;
        HWND next = cw->next_sibling;
        cw->parent = nullptr;
        KestroDestroyWindow(c);
        c = next;
    }
    w = window_record(window);
    if (!w) return 0;
    w->first_child = nullptr;
    menu_release_from(window);
    if (wxWindow *wx = w->wx_window) {
        // A dialog destroyed inside its own modal run ends the run first.
        if (auto *d = dynamic_cast<wxDialog *>(wx))
            if (d->IsModal()) d->EndModal(IDCANCEL);
        KestroGetHWNDFromwxWin(wx, window, 1);
        w->wx_window = nullptr;
        if (auto *link = dynamic_cast<Window_link *>(wx)) link->window = nullptr;
        if (auto *book = dynamic_cast<KestroNotebookWindow *>(wx))
            book->Destroy();
        else if (dynamic_cast<Window_link *>(wx))
            wx->Destroy();
        else
            link_destroy(wx, nullptr);
    }
    if (window == KestroGetContainerWindow()) KestroSetContainerWindow(nullptr);
    v_handle_release(window);
    return 1;
}
