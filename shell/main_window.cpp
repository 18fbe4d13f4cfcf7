#include "shell/main_window.h"

#include <stdio.h>
#include <algorithm>
#include <string.h>
#include <strings.h>

#include <string>

#include "dialogs/base_settings.h"
#include "dialogs/control_panel.h"
#include "dialogs/global_options.h"
#include "dialogs/little_table.h"
#include "dialogs/subscript_panel.h"
#include "dialogs/window_dialogs.h"
#include "dialogs/common/work_in_progress.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "shell/bottom_bar.h"
#include "shell/console.h"
#include "shell/data_commands.h"
#include "shell/live_sim.h"
#include "shell/main_menu.h"
#include "shell/menu_forms.h"
#include "shell/message_filter.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/plugin_queries.h"
#include "shell/selection_window.h"
#include "shell/sim_dispatch.h"
#include "shell/startup.h"
#include "shell/window_calls.h"
#include "shell/window_positions.h"
#include "shell/toolbar.h"
#include "shell/tooltips.h"
#include "shell/workbench.h"
#include "sketch/sketch.h"
#include "tools/graphic/custom_show.h"
#include "tools/graphic/error_list.h"
#include "tools/graphic/tool_instance.h"
#include "tools/graphic/tools_window.h"
#include "tools/graphic/tree_diagram.h"
#include "winapi/app_quit.h"
#include "winapi/winapi_gdi.h"

namespace {

enum {
    COMMAND_IGNORED = 522, FIRST_MAIN_COMMAND = 500, RUN_CONTROL_COMMAND = 537, CONSOLE_COMMAND = 565,
    SELECTION_COMMAND = 566,
};
enum {
    WM_CLOSE_MESSAGE = 16, WM_QUERYENDSESSION = 17, WM_NCACTIVATE = 134, WM_FOCUS_MARKED_SKETCH = 1024,
};
// How long quitting waits for a job on the worker once asked to stop.
const int QUIT_WAIT_MS = 10000;
// The settings rows of the selection window and the console among the
// remembered windows.
const int SELECTION_ROW = 2, CONSOLE_ROW = 3;

HWND Main_window;
HWND Container_window;
std::string Shown_title;
std::string Command_line;

// The main window and the container as the frame and its client on this
// desktop: the main window is a visible frame holding the menu bar.
const uint32_t MAIN_STYLE = WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
const uint32_t CONTAINER_STYLE = WS_CHILD | WS_VISIBLE;

int command_id(WPARAM wparam) { return (int)(int16_t)(wparam & 0xFFFF); }

void idle_work() {
    maintain();
    // The title follows the model once no read is under way on the worker.
    if (!Main_window || !wait_for_model_reads(0)) return;
    std::string title = main_title();
    if (title != Shown_title) _show_current_settings();
}

int start_hook(intptr_t, int, const char *) { return kestro_win_main(Command_line.c_str()); }

// While the UI thread waits for a job it still serves the job's window
// calls and the posted messages, so a job that asks something can end.
bool no_job() { return wait_for_model_reads(0) && EV.work_count == 0; }
int job_ended(void *) {
    if (no_job()) return 1;
    DispatchPostedMessages();
    serve_window_calls();
    return no_job();
}

void paint_top_rows(HWND window) {
    PAINTSTRUCT paint{};
    HDC dc = KestroBeginPaint(window, &paint);
    if (dc) {
        RECT r{};
        KestroGetClientRect(window, &r);
        HGDIOBJ old = KestroSelectObject(dc, KestroCreatePen(PS_SOLID, 1, KestroGetSysColor(COLOR_BTNSHADOW)));
        KestroMoveToEx(dc, 0, 0, nullptr);
        KestroLineTo(dc, r.right, 0);
        KestroDeleteObject(KestroSelectObject(dc, KestroGetStockObject(WHITE_PEN)));
        KestroMoveToEx(dc, 0, 1, nullptr);
        KestroLineTo(dc, r.right, 1);
        KestroSelectObject(dc, old);
    }
    KestroEndPaint(window, &paint);
}

LRESULT main_command(WPARAM wparam, LPARAM lparam) {
    // Work under way keeps the menu out, except what the worker posts and
    // the run control of a simulation under way.
    int id = command_id(wparam);
    if (EV.work_count != 0 && lparam != JOB_COMMAND_MARK && !(id == RUN_CONTROL_COMMAND && sim_dispatch_busy()))
        return 0;
    if (id == COMMAND_IGNORED) return 0;
    busy_count_add(1);
    if (id >= FIRST_MAIN_COMMAND)
        _do_main_menu(id);
    else if (HWND focus = focus_window())
        KestroSendMessage(focus, WM_COMMAND, wparam, lparam == JOB_COMMAND_MARK ? 0 : lparam);
    else
        report_unfocused_command(id);
    busy_count_add(-1);
    return 0;
}

// The first sketch window in the container takes the keyboard focus.
void focus_first_sketch() {
    if (!Container_window) return;
    for (HWND w = KestroGetWindow(Container_window, GW_CHILD); w; w = KestroGetWindow(w, GW_HWNDNEXT)) {
        char name[64] = {};
        get_class_name(w, name, sizeof name);
        if (!strcmp(name, SKETCH_FRAME_CLASS)) {
            KestroSetFocus(w);
            return;
        }
    }
}

void reopen_remembered_windows() {
    // The place is kept now; the window opens from the message loop, once
    // the window manager has framed the main window (before that the
    // toolkit knows no frame size for a new window, and its size and place
    // would be read in another form until the manager framed it too), so
    // that its place from the container's corner holds. The command is the
    // program's own: the model named on the command line is being read by
    // then, and the menu's commands are refused while work is under way.
    static bool selection_open, console_open;
    selection_open = console_open = false;
    _read_window_positions([](int row, const Window_pos &p) {
        if (row == SELECTION_ROW) {
            // The selection window opens only when it was open at exit.
            select_window(0, p.left, p.top, p.width, p.height);
            selection_open = p.visible == 1;
        } else if (row == CONSOLE_ROW) {
            open_console(0, p.left, p.top, p.width, p.height);
            console_open = true;
        }
    });
    if (!Main_window || !(selection_open || console_open)) return;
    KestroWhenFramed(Container_window, [] {
        if (!Main_window) return;
        if (selection_open) KestroPostMessage(Main_window, WM_COMMAND, SELECTION_COMMAND, JOB_COMMAND_MARK);
        if (console_open) KestroPostMessage(Main_window, WM_COMMAND, CONSOLE_COMMAND, JOB_COMMAND_MARK);
    });
}

// Where each remembered window is, for the settings written at the orderly
// stop: the selection window and the console here, the panels from the
// control panel.
bool remembered_window_position(int row, int *visible, int *x, int *y, int *w, int *h) {
    Window_pos p;
    if (row == SELECTION_ROW) {
        if (!selection_window_position(&p)) return false;
    } else if (row != CONSOLE_ROW) {
        return panel_window_position(row, visible, x, y, w, h);
    } else if (!console_position(&p)) {
        return false;
    }
    *visible = p.visible, *x = p.left, *y = p.top, *w = p.width, *h = p.height;
    return true;
}

}  // namespace

void raise_kept_open_windows() {
    raise_shown_panels();
    HWND pane = selection_text_window();
    for (HWND w : {console_window(), pane ? KestroGetParent(pane) : nullptr})
        if (w && KestroIsWindowVisible(w)) KestroSetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

HWND main_window() { return Main_window; }
HWND container_window() { return Container_window; }

int tools_window_right() {
    HWND container = KestroGetContainerWindow();
    if (!container) return 0;
    POINT corner{0, 0};
    KestroClientToScreen(container, &corner);
    int right = 0;
    for (HWND w = KestroGetWindow(container, GW_CHILD); w; w = KestroGetWindow(w, GW_HWNDNEXT)) {
        char name[32] = "";
        get_class_name(w, name, sizeof name);
        RECT r{};
        if (!strcmp(name, "Kestro_tools") && KestroIsWindowVisible(w) && KestroGetWindowRect(w, &r))
            right = std::max(right, (int)r.right - (int)corner.x);
    }
    return right;
}

int init_window_class() {
    static const struct {
        const char *name;
        WNDPROC proc;
    } classes[] = {{"Kestro_workbench", parent_proc}, {"Kestro_wip", wip_proc}, {"Kestro_container", container_proc}};
    int n = 0;
    for (const auto &c : classes) {
        n++;
        tagKestroWNDCLASS record{};
        record.lpszClassName = c.name;
        record.lpfnWndProc = c.proc;
        record.hbrBackground = 16;
        if (!mw_find_class(c.name, nullptr) && !KestroRegisterClass(&record)) return -n;
    }
    if (!register_bottom_class()) return -(n + 1);
    if (!register_little_table_class()) return -(n + 3);
    return register_console_class() ? 1 : -(n + 2);
}

void post_job_command(int command) {
    if (Main_window) KestroPostMessage(Main_window, WM_COMMAND, (WPARAM)command, JOB_COMMAND_MARK);
}

int _winstartup() {
    // As large as the screen, fitted to its work area when shown: the
    // diagram, the tools and the graphs share the room the screen has.
    Main_window = KestroCreateWindowEx(0, "Kestro_workbench", "Kestro", MAIN_STYLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                       CW_USEDEFAULT, CW_USEDEFAULT, nullptr, 0, nullptr, nullptr);
    if (!Main_window) return 0;
    // What a model read leaves to follow (a custom screen to show, the
    // end of the program) comes to the main window as a menu command.
    g_post_main_command = post_job_command;
    RECT client{};
    KestroGetClientRect(Main_window, &client);
    create_toolbar(Main_window);
    install_simulation_windows();
    install_exchange_questions();
    install_plugin_queries();
    Container_window = KestroCreateWindowEx(0, "Kestro_container", "", CONTAINER_STYLE, 0, TOOLBAR_HEIGHT,
                                            client.right, client.bottom - TOOLBAR_HEIGHT, Main_window, 0, nullptr,
                                            nullptr);
    if (!Container_window) return 0;
    KestroSetContainerWindow(Container_window);
    open_tools_window(Container_window, 0, 0);
    if (HMENU bar = v_load_menu(79, 1)) {
        remember_standard_menu(bar);
        vwx_set_menu(Main_window, bar);
        vwx_set_menu_raw(Main_window);
    }
    _show_current_settings();
    KestroShowWindow(Main_window, SW_SHOW);
    restore_control_panel();
    set_wip_owner(Main_window);
    work_in_progress(WIP_SPLASH, nullptr);
    return 1;
}

namespace {

bool no_model_open() { return !GV.model || model_origin((Block_slot)GV.model) == ORIGIN_EMPTY; }

}  // namespace

std::string title_variable() { return no_model_open() ? std::string() : _benchvar(); }

std::string main_title() {
    // A model without a file: no model at all, or one made from a run.
    const std::string &path = current_model_path();
    std::string model = !path.empty() ? path : fsid2str(no_model_open() ? 2231 : 2230);
    std::string bench = title_variable();
    char title[1200];
    snprintf(title, sizeof title, fsid2str(2233), model.c_str(), bench.c_str());
    std::string t = title;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

void _show_current_settings() {
    if (!Main_window) return;
    Shown_title = main_title();
    vwx_set_window_text(Main_window, Shown_title.c_str());
}

int shell_quit() {
    // Values typed in the set-up and live slider changes go with the
    // program: the user agrees first.
    if (GV.sim_phase != 0 && !stop_simprep(LEAVE_ASK_EXIT)) return 0;
    // A simulation uses the model: it ends before anything is freed.
    if (!end_simulations(QUIT_WAIT_MS)) return 0;
    // A job on the worker uses the model and the lists: it is asked to
    // stop and waited for; what it uses is never freed under it.
    if (!no_job()) {
        GV.stop_request = 1;
        if (!kestro_wait_serving(job_ended, nullptr, QUIT_WAIT_MS)) return 0;
    }
    if (!maintain_stop(QUIT_WAIT_MS)) return 0;
    control_startup(-1, 0, 0, 0, 0);
    subscript_startup(-1, 0, 0, 0, 0);
    close_console();
    wip_destroy();
    window_calls_close();
    forget_focus();
    HWND w = Main_window;
    Main_window = nullptr;
    Container_window = nullptr;
    Shown_title.clear();
    KestroSetContainerWindow(nullptr);
    if (w) KestroDestroyWindow(w);
    // Every window of the program is gone or hidden: the process ends.
    kestro_app_quit();
    return 1;
}

LRESULT parent_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SIZE:
        if (Container_window) {
            RECT client{};
            KestroGetClientRect(window, &client);
            KestroSetWindowPos(Container_window, nullptr, 0, TOOLBAR_HEIGHT, client.right,
                               client.bottom > TOOLBAR_HEIGHT ? client.bottom - TOOLBAR_HEIGHT : 0, 0);
            if (HWND toolbar = active_toolbar())
                KestroSetWindowPos(toolbar, nullptr, 0, 0, client.right, TOOLBAR_HEIGHT, SWP_NOZORDER);
        }
        return 0;
    case WM_PAINT:
        paint_top_rows(window);
        return 0;
    case WM_CLOSE_MESSAGE:
        shell_quit();
        return 0;
    case WM_QUERYENDSESSION:
        if (EV.work_count == 0) return shell_quit();
        KestroSetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return 0;
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_CLOSE) {
            shell_quit();
            return 0;
        }
        break;
    case WM_COMMAND:
        return main_command(wparam, lparam);
    case WM_INITMENUPOPUP:
        // A tip goes as a menu opens: it stood over the menu, the warning of
        // the run-name field too, which keys typed into the field keep.
        vtooltip_clear(1);
        if (HWND focus = focus_window()) KestroSendMessage(focus, message, wparam, lparam);
        break;
    case WM_FOCUS_MARKED_SKETCH:
        focus_first_sketch();
        return 0;
    case KM_REQUEST:
    case KM_WAKE:
        if (window_calls_pending()) serve_window_calls();
        if (g_main_update_flags != 0 || wip_state() != 0) mainthread_update();
        return 0;
    case KM_INVALIDATE:
        return run_invalidate_request(wparam, lparam);
    default:
        break;
    }
    return KestroDefWindowProc(window, message, wparam, lparam);
}

LRESULT container_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COMMAND && Main_window) return KestroSendMessage(Main_window, message, wparam, lparam);
    return KestroDefWindowProc(window, message, wparam, lparam);
}

int kestro_win_main(const char *command_line) {
    // The thread that starts the program is the UI thread: mutexes, the
    // worker's start event and the UI thread's id come first.
    setup_mutex();
    install_window_dialogs();
    install_password_prompt();
    install_code_page_question();
    install_base_settings_reload();
    install_error_list();
    install_user_tools();
    model_replaced = [](Block_slot old_model) { close_tools_of_model(old_model); };
    tree_link_attributes = get_link_attributes;
    route_message_boxes_through_window_calls();
    window_calls_open();
    Startup_hooks hooks;
    hooks.register_classes = init_window_class;
    hooks.open_main_window = _winstartup;
    hooks.reopen_windows = reopen_remembered_windows;
    set_window_position_source(remembered_window_position);
    int started = shell_start(command_line, hooks);
    if (started > 0) g_main_update_flags |= MAIN_UPDATE_STARTING;
    return started;
}

Kestro_app_hooks kestro_app_hooks(const char *command_line) {
    Command_line = command_line ? command_line : "";
    Kestro_app_hooks hooks{};
    hooks.win_main = start_hook;
    hooks.maintain = idle_work;
    hooks.process_message = inline_process_message;
    hooks.take_accelerator = take_accelerator;
    set_tool_key_runner(run_tool_of_row);
    hooks.open_model_file = kestro_open_model_file;
    return hooks;
}

void kestro_install_app(const char *command_line) {
    Kestro_app_hooks hooks = kestro_app_hooks(command_line);
    kestro_set_app_hooks(&hooks);
}

namespace {
bool settings_file_argument(const char *a) {
    const size_t n = strlen(a);
    return n > 4 && a[0] != '-' && strcasecmp(a + n - 4, ".ini") == 0;
}
}  // namespace

bool program_arguments(int argc, char **argv, std::vector<char *> *kept, std::string *script) {
    kept->clear();
    if (argc > 0) kept->push_back(argv[0]);
    bool settings = false, model = false;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (strcmp(a, "--commands") == 0 && i + 1 < argc) {
            *script = argv[++i];
            continue;
        }
        if (kept->size() == 1 && !settings && settings_file_argument(a)) {
            settings = true;
        } else if (!model && (a[0] != '-' || strcmp(a, "-N") == 0)) {
            model = true;
        } else {
            return false;
        }
        kept->push_back(argv[i]);
    }
    return true;
}

std::string command_line_of(int argc, char **argv) {
    std::string line;
    int i = 1;
    auto quoted = [](const std::string &arg) { return "\"" + arg + "\""; };
    // A settings file first, then the model or "-N".
    if (i < argc && argv[i]) {
        const std::string first = argv[i];
        if (first.size() > 4 && strcasecmp(first.c_str() + first.size() - 4, ".ini") == 0) {
            line = quoted(first);
            i++;
        }
    }
    if (i < argc && argv[i]) {
        const std::string arg = argv[i];
        if (!line.empty()) line += " ";
        line += !arg.empty() && arg[0] == '-' ? arg : quoted(arg);
    }
    return line;
}
