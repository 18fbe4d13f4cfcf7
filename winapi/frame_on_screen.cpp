// Where the window manager has a top-level window's frame, read from the X
// server. The toolkit's own answer is not one form: it takes the place the
// manager reports for the client area less the frame size it last knew for
// windows of that kind, and forgets that size as a window of the kind is
// framed again (a panel shown again, a box opened over it), so that for a
// while it gives the client area's corner, or before the manager has framed
// the window the corner asked for less a frame. The X server has the frame
// window itself: its outer corner and size are the place and size in the
// one form the program keeps. The frames' stacking is read from there too,
// and a frame is raised there without being activated.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "winapi/wx_internal.h"

namespace {

using Get_window = void *(*)(void *);
using Get_display = void *(*)(void *);
using Get_xid = unsigned long (*)(void *);
using Get_xdisplay = Display *(*)(void *);
using Trap_push = void (*)(void *);
using Trap_pop = void (*)(void *);
using Get_type = unsigned long (*)();
using Default_screen = void *(*)();
using Manager_name = const char *(*)(void *);
using Is_a = int (*)(void *, unsigned long);
using Scale = int (*)(void *);
using Raise = void (*)(void *);

struct Gdk_calls {
    Get_window window = nullptr;
    Get_display display = nullptr;
    Get_xid xid = nullptr;
    Get_xdisplay xdisplay = nullptr;
    Trap_push push = nullptr;
    Trap_pop pop = nullptr;
    Get_type x11_display_type = nullptr;
    Is_a is_a = nullptr;
    Scale scale = nullptr;
    Default_screen default_screen = nullptr;
    Manager_name manager = nullptr;
    Raise raise = nullptr;
    bool all() const {
        return window && display && xid && xdisplay && push && pop && x11_display_type && is_a &&
               scale;
    }
};

const Gdk_calls &gdk() {
    static const Gdk_calls calls = [] {
        Gdk_calls c;
        c.window = (Get_window)dlsym(RTLD_DEFAULT, "gtk_widget_get_window");
        c.display = (Get_display)dlsym(RTLD_DEFAULT, "gdk_window_get_display");
        c.xid = (Get_xid)dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid");
        c.xdisplay = (Get_xdisplay)dlsym(RTLD_DEFAULT, "gdk_x11_display_get_xdisplay");
        c.push = (Trap_push)dlsym(RTLD_DEFAULT, "gdk_x11_display_error_trap_push");
        c.pop = (Trap_pop)dlsym(RTLD_DEFAULT, "gdk_x11_display_error_trap_pop_ignored");
        c.x11_display_type = (Get_type)dlsym(RTLD_DEFAULT, "gdk_x11_display_get_type");
        c.is_a = (Is_a)dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a");
        c.scale = (Scale)dlsym(RTLD_DEFAULT, "gdk_window_get_scale_factor");
        c.default_screen = (Default_screen)dlsym(RTLD_DEFAULT, "gdk_screen_get_default");
        c.manager = (Manager_name)dlsym(RTLD_DEFAULT, "gdk_x11_screen_get_window_manager_name");
        c.raise = (Raise)dlsym(RTLD_DEFAULT, "gdk_window_raise");
        return c;
    }();
    return calls;
}

// The window whose parent is the root: the manager's frame round the
// window, or the window itself while no manager has taken it in.
bool top_of(Display *display, Window window, Window *top, Window *root) {
    for (int depth = 0; depth < 16; depth++) {
        Window parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        if (!parent || parent == *root) {
            *top = window;
            return true;
        }
        window = parent;
    }
    return false;
}

// Whether a window manager manages the window (its state is normal).
bool managed(Display *display, Window window) {
    static Atom state = None;
    if (state == None) state = XInternAtom(display, "WM_STATE", True);
    if (state == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    const bool read = XGetWindowProperty(display, window, state, 0, 2, False, state, &type, &format, &count, &after,
                                         &data) == Success;
    const bool normal = read && data && format == 32 && count >= 1 && ((unsigned long *)data)[0] == NormalState;
    if (data) XFree(data);
    return normal;
}

// The X display and the window of a shown top-level window, or false (no
// X display, not shown).
bool x_window_of(wxWindow *top, void **gdk_window, void **display, Display **x, Window *own) {
    const Gdk_calls &g = gdk();
    if (!top || !top->IsTopLevel() || !top->IsShown() || !top->GetHandle() || !g.all()) return false;
    *gdk_window = g.window(top->GetHandle());
    *display = *gdk_window ? g.display(*gdk_window) : nullptr;
    if (!*display || !g.is_a(*display, g.x11_display_type())) return false;
    *x = g.xdisplay(*display);
    *own = (Window)g.xid(*gdk_window);
    return *x && *own;
}

}  // namespace

bool frame_on_screen(wxWindow *top, wxRect *out, wxSize *client) {
    const Gdk_calls &g = gdk();
    void *window = nullptr, *display = nullptr;
    Display *x = nullptr;
    Window own = 0;
    if (!x_window_of(top, &window, &display, &x, &own)) return false;
    g.push(display);
    Window frame = 0, root = 0;
    int left = 0, top_y = 0;  // the outer corner (the border's) from the root's
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    bool known = top_of(x, own, &frame, &root) && XGetGeometry(x, frame, &root, &left, &top_y, &width, &height,
                                                                &border, &depth);
    // A window no manager has taken in has no frame yet (nor one to know
    // with no manager running), unless a manager that draws no frame of its
    // own manages it where it stands.
    if (known && frame == own) known = managed(x, own);
    Window client_root = 0;
    int client_x = 0, client_y = 0;
    unsigned int client_width = 0, client_height = 0, client_border = 0, client_depth = 0;
    if (known && client)
        known = XGetGeometry(x, own, &client_root, &client_x, &client_y, &client_width, &client_height, &client_border,
                             &client_depth);
    g.pop(display);
    if (!known) return false;
    const int scale = std::max(1, g.scale(window));
    if (client) *client = wxSize((int)client_width / scale, (int)client_height / scale);
    *out = wxRect(left / scale, top_y / scale, (int)(width + 2 * border) / scale, (int)(height + 2 * border) / scale);
    return true;
}

bool window_manager_running() {
    const Gdk_calls &g = gdk();
    void *screen = g.default_screen && g.manager ? g.default_screen() : nullptr;
    const char *name = screen ? g.manager(screen) : nullptr;
    return name && strcmp(name, "unknown") != 0;
}

bool stacking_on_screen(const std::vector<wxWindow *> &tops, std::vector<int> *places) {
    places->assign(tops.size(), -1);
    const Gdk_calls &g = gdk();
    void *display = nullptr;
    Display *x = nullptr;
    std::vector<Window> frames(tops.size(), 0);
    for (size_t i = 0; i < tops.size(); i++) {
        void *window = nullptr, *shown_display = nullptr;
        Display *shown_x = nullptr;
        Window own = 0, root = 0;
        if (!x_window_of(tops[i], &window, &shown_display, &shown_x, &own)) continue;
        display = shown_display;
        x = shown_x;
        g.push(display);
        if (!top_of(x, own, &frames[i], &root)) frames[i] = 0;
        g.pop(display);
    }
    if (!x) return false;
    // The root's children come bottom first.
    g.push(display);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    const bool read = XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count);
    for (unsigned int k = 0; read && k < count; k++)
        for (size_t i = 0; i < tops.size(); i++)
            if (frames[i] && frames[i] == children[k]) (*places)[i] = (int)k;
    if (children) XFree(children);
    g.pop(display);
    return read;
}

void raise_without_activating(wxWindow *top) {
    void *window = nullptr, *display = nullptr;
    Display *x = nullptr;
    Window own = 0;
    if (!gdk().raise || !x_window_of(top, &window, &display, &x, &own)) {
        raise_on_screen(top);
        return;
    }
    gdk().raise(window);
}
