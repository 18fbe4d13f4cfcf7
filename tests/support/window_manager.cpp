// Test support: the window manager under the window tests (see
// window_manager.h).
#include "tests/support/window_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace {

struct Connection {
    Display *d = XOpenDisplay(nullptr);
    ~Connection() {
        if (d) XCloseDisplay(d);
    }
};

std::vector<unsigned long> property_words(Display *d, Window w, const char *name, Atom type) {
    std::vector<unsigned long> out;
    Atom atom = XInternAtom(d, name, True);
    if (atom == None) return out;
    Atom got;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(d, w, atom, 0, 4096, False, type, &got, &format, &n, &after, &data) == Success && data &&
        format == 32)
        for (unsigned long i = 0; i < n; i++) out.push_back(((unsigned long *)data)[i]);
    if (data) XFree(data);
    return out;
}

std::string property_text(Display *d, Window w, const char *name) {
    Atom atom = XInternAtom(d, name, True), utf8 = XInternAtom(d, "UTF8_STRING", False);
    if (atom == None) return std::string();
    Atom got;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, atom, 0, 1024, False, utf8, &got, &format, &n, &after, &data) == Success && data &&
        format == 8)
        out.assign((const char *)data, n);
    if (data) XFree(data);
    return out;
}

bool wm_running(Display *d) {
    Window root = DefaultRootWindow(d);
    std::vector<unsigned long> check = property_words(d, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.size() != 1) return false;
    // The check window names itself too while its manager lives.
    std::vector<unsigned long> self = property_words(d, check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    return self.size() == 1 && self[0] == check[0];
}

int ignore_errors(Display *, XErrorEvent *) { return 0; }

bool openbox_installed() {
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/openbox";
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// openbox in a session of its own, not a child of this process: it stays
// for the display's life (it ends with the display's server) and holds none
// of this process's files, so that a test runner waiting for the test's
// output is not kept waiting for it.
// The openbox this process started (0 none).
pid_t Started_manager = 0;

void start_openbox() {
    int pid_pipe[2];
    if (pipe(pid_pipe) != 0) return;
    pid_t child = fork();
    if (child < 0) {
        close(pid_pipe[0]);
        close(pid_pipe[1]);
        return;
    }
    if (child == 0) {
        setsid();
        close(pid_pipe[0]);
        const pid_t manager = fork();
        if (manager != 0) {
            // The manager's pid, for a test that holds it (see hold_window_manager).
            if (manager > 0 && write(pid_pipe[1], &manager, sizeof manager) != (ssize_t)sizeof manager) _exit(1);
            _exit(0);
        }
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        for (int fd = 3; fd < 1024; fd++) close(fd);
        execlp("openbox", "openbox", "--sm-disable", (char *)nullptr);
        _exit(127);
    }
    close(pid_pipe[1]);
    pid_t manager = 0;
    if (read(pid_pipe[0], &manager, sizeof manager) == (ssize_t)sizeof manager) Started_manager = manager;
    close(pid_pipe[0]);
    waitpid(child, nullptr, 0);
}

// Processes sharing a display take turns at starting its manager.
struct Start_lock {
    int fd = -1;
    Start_lock() {
        const char *display = getenv("DISPLAY");
        std::string path = std::string("/tmp/kestro-wm-") + (display ? display : "none") + ".lock";
        fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) flock(fd, LOCK_EX);
    }
    ~Start_lock() {
        if (fd >= 0) close(fd);
    }
};

bool wait_for_manager(Display *d, int timeout_ms) {
    for (int waited = 0;; waited += 20) {
        if (wm_running(d)) return true;
        if (waited >= timeout_ms) return false;
        struct timespec pause = {0, 20 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

bool ensure_window_manager(int timeout_ms) {
    Connection c;
    if (!c.d) return false;
    if (wm_running(c.d)) return true;
    if (!openbox_installed()) return false;
    Start_lock turn;
    if (wm_running(c.d)) return true;  // started while this process waited
    start_openbox();
    return wait_for_manager(c.d, timeout_ms);
}

void require_window_manager() {
    if (ensure_window_manager()) return;
    const char *display = getenv("DISPLAY");
    if (!display || !*display)
        fprintf(stderr, "window tests need a display (run them under xvfb-run -a)\n");
    else if (!openbox_installed())
        fprintf(stderr, "window tests need a window manager: openbox is not installed (scripts/install-deps --test installs it)\n");
    else
        fprintf(stderr, "window tests need a window manager: openbox did not take display %s\n", display);
    exit(1);
}

namespace {

// What /proc says of a process: its command name.
std::string process_name(pid_t pid) {
    char comm[64] = "";
    if (FILE *f = fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "r")) {
        if (!fgets(comm, sizeof comm, f)) comm[0] = 0;
        fclose(f);
    }
    std::string name = comm;
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// The window manager of this display: the openbox this process started,
// or else the one that names itself on the display's root window (openbox
// keeps its pid there); 0 when neither runs. Only that process: another
// openbox whose DISPLAY reads the same (on another server that had the
// number, or left from an earlier run) is none of this test's.
pid_t display_manager() {
    if (Started_manager > 0 && kill(Started_manager, 0) == 0 && process_name(Started_manager) == "openbox")
        return Started_manager;
    Connection c;
    if (!c.d || !wm_running(c.d)) return 0;
    const std::vector<unsigned long> named = property_words(c.d, DefaultRootWindow(c.d), "_OPENBOX_PID", XA_CARDINAL);
    if (named.size() != 1) return 0;
    const pid_t pid = (pid_t)named[0];
    return pid > 0 && kill(pid, 0) == 0 && process_name(pid) == "openbox" ? pid : 0;
}

}  // namespace

bool hold_window_manager(int ms) {
    const pid_t manager = display_manager();
    if (manager <= 0) return false;
    kill(manager, SIGSTOP);
    const pid_t child = fork();
    if (child == 0) {
        if (fork() == 0) {
            setsid();
            struct timespec pause = {ms / 1000, (long)(ms % 1000) * 1000000L};
            nanosleep(&pause, nullptr);
            kill(manager, SIGCONT);
        }
        _exit(0);
    }
    if (child < 0) {
        kill(manager, SIGCONT);
        return false;
    }
    waitpid(child, nullptr, 0);
    return true;
}

bool window_manager_running() {
    Connection c;
    return c.d && wm_running(c.d);
}

std::vector<Managed_window> managed_windows(pid_t pid) {
    std::vector<Managed_window> out;
    Connection c;
    if (!c.d) return out;
    XErrorHandler old = XSetErrorHandler(ignore_errors);  // a window may go while it is read
    Window root = DefaultRootWindow(c.d);
    for (unsigned long id : property_words(c.d, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) {
        Managed_window m;
        m.id = id;
        std::vector<unsigned long> p = property_words(c.d, id, "_NET_WM_PID", XA_CARDINAL);
        m.pid = p.empty() ? 0 : (pid_t)p[0];
        if (pid && m.pid != pid) continue;
        m.title = property_text(c.d, id, "_NET_WM_NAME");
        Window owner = 0;
        if (XGetTransientForHint(c.d, id, &owner)) m.transient_for = owner;
        std::vector<unsigned long> e = property_words(c.d, id, "_NET_FRAME_EXTENTS", XA_CARDINAL);
        if (e.size() == 4) m.frame_left = (int)e[0], m.frame_right = (int)e[1], m.frame_top = (int)e[2], m.frame_bottom = (int)e[3];
        std::vector<unsigned long> hints = property_words(c.d, id, "_MOTIF_WM_HINTS", AnyPropertyType);
        m.decorated_off = hints.size() >= 3 && (hints[0] & 2) && hints[2] == 0;
        XWindowAttributes a{};
        if (XGetWindowAttributes(c.d, id, &a)) {
            Window child;
            XTranslateCoordinates(c.d, id, root, 0, 0, &m.x, &m.y, &child);
            m.width = a.width;
            m.height = a.height;
            m.viewable = a.map_state == IsViewable;
        }
        out.push_back(m);
    }
    XSync(c.d, False);
    XSetErrorHandler(old);
    return out;
}

Frame_rect outer_frame(const Managed_window &m) {
    return Frame_rect{m.x - m.frame_left, m.y - m.frame_top, m.x + m.width + m.frame_right,
                      m.y + m.height + m.frame_bottom};
}

bool own_frame(const std::string &title, Frame_rect *out) {
    for (const Managed_window &m : managed_windows(getpid()))
        if (m.viewable && m.title.rfind(title, 0) == 0) {
            *out = outer_frame(m);
            return true;
        }
    return false;
}

unsigned long focused_window() {
    Connection c;
    if (!c.d) return 0;
    Window w = 0;
    int revert = 0;
    XGetInputFocus(c.d, &w, &revert);
    return w;
}

bool focus_within(unsigned long window) {
    Connection c;
    if (!c.d || !window) return false;
    XErrorHandler old = XSetErrorHandler(ignore_errors);  // a window may go while it is read
    Window w = 0;
    int revert = 0;
    XGetInputFocus(c.d, &w, &revert);
    // The toolkit puts the focus on a window of its own inside the frame's.
    bool within = false;
    for (int depth = 0; w && w != PointerRoot && depth < 64 && !within; depth++) {
        within = w == window;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(c.d, w, &root, &parent, &children, &n)) break;
        if (children) XFree(children);
        if (parent == root) break;
        w = parent;
    }
    XSync(c.d, False);
    XSetErrorHandler(old);
    return within;
}

bool menu_shown(pid_t pid) {
    Connection c;
    if (!c.d) return false;
    XErrorHandler old = XSetErrorHandler(ignore_errors);
    const Atom dropdown = XInternAtom(c.d, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", False),
               popup = XInternAtom(c.d, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False),
               menu = XInternAtom(c.d, "_NET_WM_WINDOW_TYPE_MENU", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    bool shown = false;
    // Menus are not managed: they stand over the root on their own.
    if (XQueryTree(c.d, DefaultRootWindow(c.d), &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !shown; i++) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(c.d, children[i], &a) || a.map_state != IsViewable || !a.override_redirect) continue;
            if (pid) {
                const std::vector<unsigned long> p = property_words(c.d, children[i], "_NET_WM_PID", XA_CARDINAL);
                if (p.empty() || (pid_t)p[0] != pid) continue;
            }
            for (unsigned long type : property_words(c.d, children[i], "_NET_WM_WINDOW_TYPE", XA_ATOM))
                shown = shown || type == dropdown || type == popup || type == menu;
        }
        if (children) XFree(children);
    }
    XSync(c.d, False);
    XSetErrorHandler(old);
    return shown;
}

bool ask_to_close(unsigned long window) {
    Connection c;
    if (!c.d || !window) return false;
    // What a click on the frame's close box does: the manager is asked to
    // close the window, and it asks the window.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(c.d, "_NET_CLOSE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 2;  // a pager or the like: the user's request
    const bool sent = XSendEvent(c.d, DefaultRootWindow(c.d), False,
                                 SubstructureRedirectMask | SubstructureNotifyMask, &e) != 0;
    XFlush(c.d);
    return sent;
}

namespace {

// A client message to the window manager about window, as pagers and
// tools like wmctrl send it (source 2: on the user's behalf).
bool ask_manager(const char *message, unsigned long window, const long (&data)[5]) {
    Connection c;
    if (!c.d || !window) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(c.d, message, False);
    e.xclient.format = 32;
    for (int i = 0; i < 5; i++) e.xclient.data.l[i] = data[i];
    const bool sent = XSendEvent(c.d, DefaultRootWindow(c.d), False,
                                 SubstructureRedirectMask | SubstructureNotifyMask, &e) != 0;
    XFlush(c.d);
    return sent;
}

}  // namespace

bool ask_to_resize(unsigned long window, int width, int height) {
    // Gravity 0 (the window's own), width and height given, source 2.
    constexpr long WIDTH_GIVEN = 1L << 10, HEIGHT_GIVEN = 1L << 11, FROM_USER = 2L << 12;
    return ask_manager("_NET_MOVERESIZE_WINDOW", window, {WIDTH_GIVEN | HEIGHT_GIVEN | FROM_USER, 0, 0, width, height});
}

bool ask_to_maximise(unsigned long window, bool on) {
    Connection c;
    if (!c.d) return false;
    const long vertical = (long)XInternAtom(c.d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const long horizontal = (long)XInternAtom(c.d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    return ask_manager("_NET_WM_STATE", window, {on ? 1L : 0L, vertical, horizontal, 2, 0});
}

Frame_rect work_area() {
    Connection c;
    Frame_rect r;
    if (!c.d) return r;
    Window root = DefaultRootWindow(c.d);
    const std::vector<unsigned long> area = property_words(c.d, root, "_NET_WORKAREA", XA_CARDINAL);
    if (area.size() >= 4) return Frame_rect{(int)area[0], (int)area[1], (int)(area[0] + area[2]), (int)(area[1] + area[3])};
    return Frame_rect{0, 0, DisplayWidth(c.d, DefaultScreen(c.d)), DisplayHeight(c.d, DefaultScreen(c.d))};
}

std::vector<std::string> stacked_titles(pid_t pid) {
    std::vector<std::string> titles;
    for (const Managed_window &m : managed_windows(pid))
        if (m.viewable) titles.push_back(m.title);
    return titles;
}

bool stands_above(pid_t pid, const std::string &upper, const std::string &lower) {
    const std::vector<std::string> stack = stacked_titles(pid);
    const auto low = std::find(stack.begin(), stack.end(), lower), up = std::find(stack.begin(), stack.end(), upper);
    return low != stack.end() && up != stack.end() && up > low;
}
