#include "shell/main_window.h"

#include <stdio.h>

#include <string>

#include "dialogs/window_dialogs.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/sim_dispatch.h"
#include "shell/startup.h"
#include "shell/toolbar.h"
#include "shell/workbench.h"

namespace {

enum { COMMAND_EXIT = 526, COMMAND_EXIT_APPLICATION = 593, COMMAND_IGNORED = 522 };
// How long quitting waits for a model read on the worker.
const int QUIT_WAIT_MS = 10000;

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
    // The title follows the model once no read is under way on the worker.
    if (!Main_window || !wait_for_model_reads(0)) return;
    std::string title = main_title();
    if (title != Shown_title) _show_current_settings();
}

int start_hook(intptr_t, int, const char *) { return kestro_win_main(Command_line.c_str()); }

}  // namespace

HWND main_window() { return Main_window; }
HWND container_window() { return Container_window; }

int init_window_class() {
    static const struct {
        const char *name;
        WNDPROC proc;
    } classes[] = {{"Kestro_workbench", parent_proc}, {"Kestro_container", container_proc}};
    int n = 0;
    for (const auto &c : classes) {
        n++;
        tagKestroWNDCLASS record{};
        record.lpszClassName = c.name;
        record.lpfnWndProc = c.proc;
        record.hbrBackground = 16;
        if (!mw_find_class(c.name, nullptr) && !KestroRegisterClass(&record)) return -n;
    }
    return 1;
}

int _winstartup() {
    Main_window = KestroCreateWindowEx(0, "Kestro_workbench", "Kestro", MAIN_STYLE, 40, 40, 900, 600, nullptr, 0,
                                       nullptr, nullptr);
    if (!Main_window) return 0;
    RECT client{};
    KestroGetClientRect(Main_window, &client);
    create_toolbar(Main_window);
    install_simulation_windows();
    Container_window = KestroCreateWindowEx(0, "Kestro_container", "", CONTAINER_STYLE, 0, TOOLBAR_HEIGHT,
                                            client.right, client.bottom - TOOLBAR_HEIGHT, Main_window, 0, nullptr,
                                            nullptr);
    if (!Container_window) return 0;
    KestroSetContainerWindow(Container_window);
    if (HMENU bar = v_load_menu(79, 1)) {
        vwx_set_menu(Main_window, bar);
        vwx_set_menu_raw(Main_window);
    }
    _show_current_settings();
    KestroShowWindow(Main_window, SW_SHOW);
    return 1;
}

std::string main_title() {
    const std::string &path = current_model_path();
    std::string model = path.empty() ? fsid2str(2231) : path;
    std::string bench = _benchvar();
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
    // A simulation uses the model: it ends before anything is freed.
    if (!end_simulations(QUIT_WAIT_MS)) return 0;
    if (!maintain_stop(QUIT_WAIT_MS)) return 0;
    HWND w = Main_window;
    Main_window = nullptr;
    Container_window = nullptr;
    Shown_title.clear();
    KestroSetContainerWindow(nullptr);
    if (w) KestroDestroyWindow(w);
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
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_CLOSE) {
            shell_quit();
            return 0;
        }
        break;
    case WM_COMMAND: {
        int id = command_id(wparam);
        if (id == COMMAND_IGNORED) return 0;
        if (id == COMMAND_EXIT || id == COMMAND_EXIT_APPLICATION) {
            shell_quit();
            return 0;
        }
        if (is_simulation_command(id)) {
            if (GV.running) return 0;
            get_set_tbrunname(0);  // the run name typed in the toolbar
            return _do_sim_menu(id, 1, 0, 1);
        }
        return 0;
    }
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
    install_window_dialogs();
    Startup_hooks hooks;
    hooks.register_classes = init_window_class;
    hooks.open_main_window = _winstartup;
    return shell_start(command_line, hooks);
}

Kestro_app_hooks kestro_app_hooks(const char *command_line) {
    Command_line = command_line ? command_line : "";
    Kestro_app_hooks hooks{};
    hooks.win_main = start_hook;
    hooks.maintain = idle_work;
    return hooks;
}

void kestro_install_app(const char *command_line) {
    Kestro_app_hooks hooks = kestro_app_hooks(command_line);
    kestro_set_app_hooks(&hooks);
}

std::string command_line_of(int argc, char **argv) {
    if (argc < 2 || !argv[1]) return std::string();
    std::string first = argv[1];
    if (!first.empty() && first[0] == '-') return first;
    return "\"" + first + "\"";
}
