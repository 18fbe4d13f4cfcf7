// Sketch windows: creation, layout, title, scroll bars, painting, zoom and
// fit, and the frame's commands.
#include "sketch/sketch_window.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/common/file_dialog.h"
#include "dialogs/control_panel.h"
#include "dialogs/option_dialogs.h"
#include "dialogs/print_choices.h"
#include "dialogs/window_dialogs.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "runtime/trust.h"
#include "shell/live_sim.h"
#include "shell/main_window.h"
#include "shell/message_filter.h"
#include "shell/window_calls.h"
#include "shell/window_menu.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/workbench.h"
#include "shell/bitmap_file.h"
#include "sketch/sketch_draw.h"
#include "sketch/sketch_picture.h"
#include "sketch/windowed_words.h"
#include "shell/bottom_bar.h"
#include "sketch/sketch_status.h"
#include "tools/graphic/custom_defs.h"
#include "tools/graphic/graphics_window.h"
#include "tools/graphic/tool_instance.h"
#include "tools/text/text_tools.h"
#include "tools/text/var_tree.h"

LRESULT sketch_area_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

namespace {
constexpr int MSG_NO_DIAGRAM = 1691;  // the note on a model without a diagram
}  // namespace

namespace {

std::vector<std::unique_ptr<Sketch_frame>> Sketches;
// The model whose diagram was last opened by following the current model:
// once its window is closed it is not opened again. Cleared when the model
// is freed, since a model read later may take its slot.
Block_slot Followed_model = nullptr;

// The sketch menus in the main window's bar and where their commands go.
HWND Active_sketch = nullptr;      // the frame of the sketch last used
HWND Filtered_main = nullptr;      // the main window whose commands are looked at
WNDPROC Main_proc = nullptr;       // its own procedure
HMENU Sketch_menus[3] = {};

void take_down_sketch(std::vector<std::unique_ptr<Sketch_frame>>::iterator it);
void drop_destroyed_sketch(Sketch_frame *s);

// Where the list holds the record; its end when it holds none.
std::vector<std::unique_ptr<Sketch_frame>>::iterator record_of(const Sketch_frame *s) {
    return std::find_if(Sketches.begin(), Sketches.end(), [s](const auto &p) { return p.get() == s; });
}

// A record whose window could not be made goes; the others stay.
void forget_sketch_record(Sketch_frame *s) {
    auto it = record_of(s);
    if (it != Sketches.end()) Sketches.erase(it);
}

bool focused_window_command(int id) {
    return id == SKC_PRINT || id == SKC_COPY || id == SKC_CLOSE || id == SKC_EXPORT || id == SKC_EXPORT_PICTURE;
}

bool is_sketch_command(int id) {
    return id == SKC_SELECT_ALL || (id >= SKC_CHOOSE_VIEW && id <= SKC_NEXT_VIEW) || id == SKC_SELECT_VISIBLE ||
           id == SKC_SELECT_PRIMARY || (id >= SKC_FIND_VARIABLE && id <= SKC_FIND_NEXT) || id == SKC_REDRAW ||
           (id >= SKC_ZOOM_200 && id <= SKC_PAGE_OUTLINES) || (id >= SKC_LEVEL_0 && id <= SKC_SHOW_LESS) ||
           (id >= SKC_SELECT_AUXILIARIES && id <= SKC_SELECT_SHADOWS) || focused_window_command(id);
}

// Print, copy, export and close belong to the focused window: a tool
// window that has the focus takes them, not the diagram.
bool focused_tool_takes(int id) {
    if (!focused_window_command(id)) return false;
    HWND focus = focus_window();
    return focus && !sketch_of(focus);
}

// The main window's commands: the sketch's go to the sketch last used.
LRESULT main_command_filter(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    int id = (int)(wparam & 0xFFFF);
    if (message == WM_COMMAND && is_sketch_command(id) && sketch_of(Active_sketch) && !focused_tool_takes(id))
        return do_sketch_menu(Active_sketch, id, lparam);
    return Main_proc ? Main_proc(window, message, wparam, lparam) : KestroDefWindowProc(window, message, wparam, lparam);
}

uint32_t next_owner_key() {
    static uint32_t keys;
    return ++keys;
}

// The diagram that comes to the front makes the model it keeps current
// again (another diagram's model, or the empty one left when that diagram
// closed, may be current since). A model read that waits for its diagram
// stays current. Live simulation or the set-up of the model current now
// ends first; while it stays, so does that model.
void make_own_model_current(Sketch_frame *s) {
    if (!s->owns_model || !s->w.model || !*s->w.model || s->w.model == (Block_slot)GV.model) return;
    const Model_origin current = model_origin((Block_slot)GV.model);
    if (current != ORIGIN_SKETCH && current != ORIGIN_EMPTY) return;
    if (GV.sim_phase != 0 && !stop_simprep(1)) return;
    _activate_model(s->w.model, next_owner_key(), ORIGIN_SKETCH, s->folder.c_str(), s->path.c_str());
}

// Puts the sketch menus into the main window's bar (positions 1 to 3) and
// makes the sketch the one its commands go to.
void add_sketch_menu(Sketch_frame *s) {
    // A sketch in a box of an application screen leaves the menus alone:
    // the screen's menu bar holds only what the screen defines.
    if (s->hosted) return;
    make_own_model_current(s);
    Active_sketch = s->frame;
    HWND main = main_window();
    if (!main) return;
    if (Filtered_main != main) {
        Main_proc = (WNDPROC)KestroSetWindowLong(main, GWL_WNDPROC, (LRESULT)main_command_filter);
        Filtered_main = main;
    }
    HMENU bar = KestroGetMenu(main);
    if (!bar || Sketch_menus[0]) return;
    static const int numbers[3] = {86, 90, 99}, titles[3] = {1356, 1357, 1359};
    for (int i = 0; i < 3; i++) {
        Sketch_menus[i] = v_load_menu(numbers[i], 0);
        if (Sketch_menus[i] &&
            !vwx_insert_menu(bar, 1 + i, MF_BYPOSITION | MF_POPUP, (uintptr_t)Sketch_menus[i], fsid2str(titles[i]))) {
            KestroDestroyMenu(Sketch_menus[i]);
            Sketch_menus[i] = nullptr;
        }
        if (!Sketch_menus[i]) break;
    }
    KestroDrawMenuBar(main);
}

// The last sketch went: its menus leave the bar.
void remove_sketch_menu() {
    Active_sketch = nullptr;
    HMENU bar = main_window() ? KestroGetMenu(main_window()) : nullptr;
    for (HMENU &m : Sketch_menus) {
        if (!m) continue;
        if (bar) vwx_remove_menu(bar, 1, MF_BYPOSITION);
        KestroDestroyMenu(m);
        m = nullptr;
    }
    if (main_window()) KestroDrawMenuBar(main_window());
}

LRESULT sketch_parent_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Sketch_frame *s = sketch_of(window);
    switch (message) {
    case WM_SIZE:
        if (s && s->area) {
            RECT r{};
            KestroGetClientRect(window, &r);
            const int bar = s->bottom ? BAR_HEIGHT : 0;
            const int area = std::max(0, (int)r.bottom - bar);
            KestroSetWindowPos(s->area, nullptr, 0, 0, r.right, area, SWP_NOZORDER);
            if (s->bottom) KestroSetWindowPos(s->bottom, nullptr, 0, area, r.right, bar, SWP_NOZORDER);
        }
        return 0;
    case WM_SETFOCUS:
        if (s) add_sketch_menu(s);
        if (s && s->area) KestroSetFocus(s->area);
        return 0;
    case WM_ACTIVATE:
        if (s && (wparam & 0xFFFF)) add_sketch_menu(s);
        break;
    case WM_KEYDOWN:
        if (s) {
            int command = sketch_key_command((int)wparam, KestroGetKeyState(VK_CONTROL) < 0);
            if (command) do_sketch_menu(window, command, 0);
        }
        return 0;
    case WM_COMMAND:
        if (s) do_sketch_menu(window, (int)(wparam & 0xFFFF), lparam);
        return 0;
    case WM_DESTROY:
        // Destroyed from outside (the program ending): the window's record,
        // its Windows menu entry and the model it owns go with it.
        if (s) drop_destroyed_sketch(s);
        break;
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_CLOSE && s) {
            do_sketch_menu(window, SKC_CLOSE, JOB_COMMAND_MARK);
            return 0;
        }
        break;
    default:
        break;
    }
    return KestroDefWindowProc(window, message, wparam, lparam);
}

const char *view_name(const Sketch_frame *s) {
    return s->w.view.name[0] ? s->w.view.name : "";
}

// The variables of the current model's first diagram window, each once in
// the order of its words: the selected ones, or all.
std::vector<std::string> view_variables(bool selected_only) {
    std::vector<std::string> out;
    for (auto &s : Sketches) {
        if (!s->w.model || s->w.model != (Block_slot)GV.model) continue;
        for (const Sketch_item &o : s->w.items) {
            if (o.type != SKO_VARIABLE || (selected_only && !(o.flags & SKF_SELECTED))) continue;
            std::string name = tree_name(s->w.model, o.ref);
            if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
        }
        break;
    }
    return out;
}

// The diagram windows of a model being closed close with it; the one that
// owns it goes last, as it frees the model. A window the user keeps (a
// cancelled question) keeps the model open.
// Boxes on application screens go too. Each pass looks the windows up
// again, as closing one may take others with it.
int close_windows_of_model(Block_slot model) {
    for (;;) {
        Sketch_frame *next = nullptr;
        for (auto &s : Sketches)
            if (s->w.model == model && (!next || next->owns_model)) next = s.get();
        if (!next) return 1;
        if (!close_a_sketch(next)) return 0;
    }
}

// The windows of a model being freed, taken down without asking: none may
// keep drawing it.
void drop_windows_of_model(Block_slot model) {
    run_on_window_thread([model] {
        for (;;) {
            auto it = std::find_if(Sketches.begin(), Sketches.end(),
                                   [model](const auto &s) { return s->w.model == model; });
            if (it == Sketches.end()) break;
            (*it)->owns_model = false;  // the model is being freed by its caller
            take_down_sketch(it);
        }
        if (Followed_model == model) Followed_model = nullptr;
    });
}

}  // namespace

bool init_sketch_classes() {
    close_model_windows = close_windows_of_model;
    drop_model_windows = drop_windows_of_model;
    // The screens put their own hook here, which does this too.
    if (!tools_runs_changed) tools_runs_changed = redo_graphs_onscreen;
    view_variable_names = view_variables;
    static const struct {
        const char *name;
        WNDPROC proc;
    } classes[] = {{SKETCH_FRAME_CLASS, sketch_parent_proc},
                   {"Kestro_sketch_area", sketch_area_proc}};
    register_bottom_class();
    for (const auto &c : classes) {
        if (mw_find_class(c.name, nullptr)) continue;
        tagKestroWNDCLASS record{};
        record.lpszClassName = c.name;
        record.lpfnWndProc = c.proc;
        record.hbrBackground = 6;
        if (!KestroRegisterClass(&record)) return false;
    }
    install_sketch_live_hooks();
    install_sketch_failure_marks();
    install_sketch_tips();
    return true;
}

Sketch_frame *sketch_of(HWND window) {
    if (!window) return nullptr;
    for (auto &s : Sketches)
        if (s->frame == window || s->area == window) return s.get();
    return nullptr;
}

int sketch_frame_count() { return (int)Sketches.size(); }
HWND sketch_frame_at(int index) {
    return index >= 0 && index < (int)Sketches.size() ? Sketches[index]->frame : nullptr;
}

namespace {

// The drawing area's size taken, the view loaded and the window unlocked.
void load_first_view(Sketch_frame *s, int view) {
    RECT client{};
    KestroGetClientRect(s->area, &client);
    s->w.client_width = client.right;
    s->w.client_height = client.bottom;
    Block_slot model = s->w.model;
    model2view(s->w, model && *model && model_header(model)->view_count > view ? view : -1, 0, 0, 0, 0, s->opt);
    _rebound_sketch(s);
    s->locked = false;
}

}  // namespace

HWND _do_sketch(Block_slot model, const char *path, int x, int y, int width, int height) {
    if (!init_sketch_classes()) return nullptr;
    HWND container = KestroGetContainerWindow();
    if (width <= 0 || height <= 0) {
        RECT r{0, 0, 900, 600};
        if (container) KestroGetClientRect(container, &r);
        width = std::max(200, r.right * 5 / 6);
        height = std::max(150, r.bottom * 5 / 6);
        x = y = 0;
    }
    // Frames in the container are placed in screen coordinates.
    POINT corner{x, y};
    if (container) KestroClientToScreen(container, &corner);
    auto owned = std::make_unique<Sketch_frame>();
    Sketch_frame *s = owned.get();
    s->w.model = model;
    s->path = path ? path : "";
    if (model && model == (Block_slot)GV.model) {
        // The window keeps the current model: it is not freed when another
        // model becomes current.
        s->folder = current_model_dir();
        _activate_model(model, next_owner_key(), ORIGIN_SKETCH, s->folder.c_str(), s->path.c_str());
        s->owns_model = true;
    }
    s->w.shown_level = SK_LEVEL_MAX;
    s->scroll_step = std::max(8, KestroGetSystemMetrics(SM_CXVSCROLL));
    Sketches.push_back(std::move(owned));
    const uint32_t style = KS_TOP_FRAME | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    s->frame = KestroCreateWindowEx(0, SKETCH_FRAME_CLASS, "sketch", style, corner.x, corner.y, width, height, container, 0, nullptr,
                                    nullptr);
    if (s->frame) {
        RECT r{};
        KestroGetClientRect(s->frame, &r);
        // The third "Screen_Options" value hides the bottom bar, the
        // frame's font and status bar.
        const int bar = EV.screen_options[2] ? 0 : BAR_HEIGHT;
        const int w = r.right > 0 ? r.right : width,
                  h = std::max(0, (r.bottom > 0 ? (int)r.bottom : height) - bar);
        s->area = KestroCreateWindowEx(0, "Kestro_sketch_area", "", WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL,
                                       0, 0, w, h, s->frame, 0, nullptr, nullptr);
        vwx_fixed_scroll_bars(s->area);
        if (bar) {
            s->bottom = KestroCreateWindowEx(0, "Kestro_bottom", "", WS_CHILD | WS_VISIBLE, 0, h, w, bar, s->frame, 0,
                                             nullptr, nullptr);
            if (s->bottom) {
                KestroSendMessage(s->bottom, WM_SIZE, 0, 0);
                set_bottom_menu(bottom_bar_of(s->bottom), 2, nullptr, 0);
            }
        }
    }
    if (!s->frame || !s->area) {
        // The frame's destruction takes its record down; without a frame
        // the record is dropped here.
        if (s->frame) KestroDestroyWindow(s->frame);
        forget_sketch_record(s);
        return nullptr;
    }
    load_first_view(s, 0);
    set_sketch_title(s);
    add_sketch_menu(s);
    KestroShowWindow(s->frame, SW_SHOW);
    KestroSetFocus(s->area);
    KestroInvalidateRect(s->area, nullptr, 1);
    return s->frame;
}

HWND sketch_in_box(HWND parent, int view, int x, int y, int width, int height, int zoom, bool scroll_bars,
                   bool hidden) {
    Block_slot model = (Block_slot)GV.model;
    if (!parent || !model || !*model || !init_sketch_classes()) return nullptr;
    const int views = (int)model_header(model)->view_count;
    if (view < 0 || view >= views) return nullptr;
    width = std::max(1, width);
    height = std::max(1, height);
    auto owned = std::make_unique<Sketch_frame>();
    Sketch_frame *s = owned.get();
    s->w.model = model;
    s->path = current_model_path();
    s->hosted = true;
    s->w.shown_level = SK_LEVEL_MAX;
    s->scroll_step = std::max(8, KestroGetSystemMetrics(SM_CXVSCROLL));
    Sketches.push_back(std::move(owned));
    s->frame = KestroCreateWindowEx(0, SKETCH_FRAME_CLASS, "", WS_CHILD | WS_CLIPSIBLINGS, x, y, width, height,
                                    parent, 0, nullptr, nullptr);
    if (s->frame)
        s->area = KestroCreateWindowEx(0, "Kestro_sketch_area", "",
                                       WS_CHILD | WS_VISIBLE | (scroll_bars ? WS_HSCROLL | WS_VSCROLL : 0), 0, 0,
                                       width, height, s->frame, 0, nullptr, nullptr);
    if (s->area && scroll_bars) vwx_fixed_scroll_bars(s->area);
    if (!s->frame || !s->area) {
        // The frame's destruction takes its record down; without a frame
        // the record is dropped here.
        if (s->frame) KestroDestroyWindow(s->frame);
        forget_sketch_record(s);
        return nullptr;
    }
    load_first_view(s, view);
    if (zoom == 5 || (zoom >= 10 && zoom <= 500)) sketch_zoom(s, zoom, nullptr);
    if (!hidden) KestroShowWindow(s->frame, SW_SHOW);
    KestroInvalidateRect(s->area, nullptr, 1);
    return s->frame;
}

namespace {

// The window and its record go; a model the window owns is freed after it.
void take_down_sketch(std::vector<std::unique_ptr<Sketch_frame>>::iterator it) {
    Sketch_frame *s = it->get();
    sketch_live_forget(s);
    sketch_edit_forget(s);
    std::unique_ptr<Sketch_frame> owned = std::move(*it);
    Sketches.erase(it);
    remove_build_window(owned->frame);
    if (KestroIsWindow(owned->frame)) KestroDestroyWindow(owned->frame);
    if (owned->owns_model && owned->w.model) {
        if ((Block_slot)GV.model == owned->w.model) _activate_model(nullptr, 0, ORIGIN_EMPTY, nullptr, nullptr);
        if (Followed_model == owned->w.model) Followed_model = nullptr;
        free_model(owned->w.model);
    }
    if (Active_sketch == owned->frame) Active_sketch = Sketches.empty() ? nullptr : Sketches.back()->frame;
    if (Sketches.empty()) remove_sketch_menu();
}

// A window already being destroyed cannot stay, whatever is answered: no
// question may keep its record (nor its Windows menu entry) alive. Its
// model is freed unless live simulation still runs it.
void drop_destroyed_sketch(Sketch_frame *s) {
    auto it = record_of(s);
    if (it == Sketches.end()) return;
    if (s->w.model && s->w.model == (Block_slot)GV.model && !live_end_for_model_change()) s->owns_model = false;
    if (s->owns_model) offer_model_graphs_save(s->w.model, false);
    take_down_sketch(it);
}

}  // namespace

int close_a_sketch(Sketch_frame *s) {
    auto it = record_of(s);
    if (it == Sketches.end()) return 0;
    // Live simulation runs the current model: it ends before its window
    // closes, or the window stays.
    if (s->w.model && s->w.model == (Block_slot)GV.model && !live_end_for_model_change()) return 0;
    // A model whose custom graphs were put in a new order: the user says
    // whether the order goes into its file, or the window stays.
    if (s->owns_model && !offer_model_graphs_save(s->w.model, true)) return 0;
    take_down_sketch(it);
    return 1;
}

int close_sketch_asking(Sketch_frame *s) {
    if (s && s->w.model && s->w.model == (Block_slot)GV.model && GV.sim_phase != 0 && !stop_simprep(LEAVE_ASK_CLOSE))
        return 0;
    return close_a_sketch(s);
}

void set_sketch_title(Sketch_frame *s) {
    std::string name = s->path;
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (name.empty()) name = fsid2str(1654);
    char title[600];
    snprintf(title, sizeof title, fsid2str(s->w.model ? 1659 : 1655), name.c_str(), view_name(s));
    if (s->hosted) return;  // a box of another window: neither titled nor listed
    vwx_set_window_text(s->frame, title);
    add_build_window(s->frame);
    show_bottom_fields(s);
}

std::string sketch_level_label(int level) {
    if (level <= 0) return fsid2str(1697);
    if (level >= SK_LEVEL_MAX) return fsid2str(1698);
    char text[200];
    snprintf(text, sizeof text, fsid2str(1699), level);
    return text;
}

void show_bottom_fields(Sketch_frame *s) {
    Bottom_bar *bar = s->bottom ? bottom_bar_of(s->bottom) : nullptr;
    if (!bar) return;
    fill_sketch_bar(*bar, s->w, s->opt);
    KestroInvalidateRect(s->bottom, nullptr, 1);
}

int _update_scroll_bars(Sketch_frame *s, bool clamp) {
    if (!s->area) return -1;
    Sketch_bounds b = s->w.bounds;
    if (b.empty()) b.min_x = b.min_y = b.max_x = b.max_y = 0;
    Scroll_axis h = scroll_axis(s->scroll_step, s->w.scale.zoom, s->w.scale.origin_x, s->w.client_width, b.min_x,
                                b.max_x, clamp);
    Scroll_axis v = scroll_axis(s->scroll_step, s->w.scale.zoom, s->w.scale.origin_y, s->w.client_height, b.min_y,
                                b.max_y, clamp);
    s->w.scale.origin_x = h.origin;
    s->w.scale.origin_y = v.origin;
    vwx_set_scrollbar(s->area, SB_HORZ, h.pos, h.page, h.minimum, h.range_max, 1);
    vwx_set_scrollbar(s->area, SB_VERT, v.pos, v.page, v.minimum, v.range_max, 1);
    return 0;
}

void _rebound_sketch(Sketch_frame *s) {
    s->w.bounds = view_bounds(s->w.items);
    _update_scroll_bars(s, false);
    KestroInvalidateRect(s->area, nullptr, 1);
}

void fit_sketch_to_screen(Sketch_frame *s) {
    s->w.fit = true;
    s->w.scale = fit_sketch(s->w.bounds, s->w.client_width, s->w.client_height, s->w.common_number > 0);
    _update_scroll_bars(s, true);
    KestroInvalidateRect(s->area, nullptr, 1);
}

void sketch_zoom(Sketch_frame *s, int percent, const int *anchor) {
    if (percent == 5) {
        fit_sketch_to_screen(s);
        return;
    }
    s->w.fit = false;
    s->w.scale = anchor ? zoom_sketch_at(s->w.scale, percent, anchor[0], anchor[1], anchor[2], anchor[3])
                        : zoom_sketch(s->w.scale, percent);
    _update_scroll_bars(s, anchor == nullptr);
    KestroInvalidateRect(s->area, nullptr, 1);
}

std::string sketch_no_diagram_note(const Sketch_frame &s) {
    if (s.hosted || s.w.view_index >= 0 || !s.w.model || !*s.w.model) return std::string();
    for (const std::string &name : sketch_view_names(s.w.model))
        if (!name.empty()) return std::string();
    return fsid2str(MSG_NO_DIAGRAM);
}

void sketch_load_view(Sketch_frame *s, int view, int step) {
    stop_sked(s, 2);  // the edited word goes with the view
    // The print header named the view shown before: none until the print
    // options set one again.
    free(g_print_header);
    g_print_header = nullptr;
    s->selection = SEL_NONE;
    delete_windowed_words(s);  // the controls belong to the old view's words
    model2view(s->w, view, step, 0, 0, 0, s->opt);
    s->w.bounds = view_bounds(s->w.items);
    if (s->w.fit)
        fit_sketch_to_screen(s);
    else
        _rebound_sketch(s);
    set_sketch_title(s);
    live_visible_view_changed(s);
    if (s->live) create_windowed_words(s, false);
}

namespace {

// Edit > Export with the diagram focused: the shown view, whole, into a
// picture file the user names (PNG, or PDF by its ending).
void export_sketch_view(Sketch_frame *s) {
    char *path = get_file_name(fsid2str(MSG_EXPORT_TITLE), "", FILE_SAVE, FILTER_PICTURES, 0, FILTER_PICTURES, 0,
                               nullptr, "png");
    if (!path || !*path || refuse_output_over_input(path, current_work_files())) return;
    std::string error;
    if (write_view_picture(s->w, s->opt, path, &error)) return;
    if (error.empty())
        v_error(8, "%s", fsid2str(1360));
    else
        v_error(8, fsid2str(MSG_EXPORT_PICTURE_FAILED), path);
}


constexpr int MSG_CHOOSE_LEVEL = 2214;  // the title of the detail-level list
constexpr int MSG_NEW_VIEW = 1690;      // the view list's last entry
constexpr int MSG_ZOOM_TO = 3725;       // the menu text of the typed zoom ("Zoom to...")

void show_level(Sketch_frame *s, int level) {
    s->w.shown_level = (uint8_t)std::min(std::max(level, 0), (int)SK_LEVEL_MAX);
    live_visible_view_changed(s);
    KestroInvalidateRect(s->area, nullptr, 1);
    show_bottom_fields(s);
}

// A message goes to the bottom bar for a second.
void bottom_message(Sketch_frame *s, int message) {
    if (s->bottom) set_bottom_menu(bottom_bar_of(s->bottom), 0, fsid2str(message), -1);
}

void change_zoom(Sketch_frame *s, int percent) {
    if (percent == 5 || percent != s->w.scale.zoom || s->w.fit) sketch_zoom(s, percent, nullptr);
}

void typed_zoom(Sketch_frame *s) {
    char current[16];
    snprintf(current, sizeof current, "%d", s->w.scale.zoom);
    char prompt[200];
    snprintf(prompt, sizeof prompt, fsid2str(1676), s->w.scale.zoom);
    // The box is named as its command in the diagram's menu.
    char *answer = _get_user_text(s->frame, prompt, current, nullptr, menu_item_name(fsid2str(MSG_ZOOM_TO)).c_str());
    if (!answer || !*answer) return;
    char *end = nullptr;
    long v = strtol(answer, &end, 10);
    while (end && *end == ' ') end++;
    if (end == answer || (end && *end) || v < 10 || v > 500) {
        v_error(8, fsid2str(1677), answer);
        return;
    }
    change_zoom(s, (int)v);
}

// A new view: an empty page in the font of the view shown before (its
// face, size, style and text colour). It lives in the window only: the
// model's views stay as they were.
void new_view(Sketch_frame *s) {
    const Sketch_view_header font = s->w.view;
    sketch_load_view(s, -1, 0);
    Sketch_view_header &v = s->w.view;
    memcpy(v.face, font.face, sizeof v.face);
    v.point_size = font.point_size;
    v.style_bits = font.style_bits;
    v.text_colour = font.text_colour;
    show_bottom_fields(s);
}

// The model's named views, then "**New**".
void choose_view(Sketch_frame *s) {
    std::vector<std::string> names = sketch_view_names(s->w.model);
    std::vector<const char *> list;
    std::vector<int> slots;
    for (size_t i = 0; i < names.size(); i++)
        if (!names[i].empty()) {
            list.push_back(names[i].c_str());
            slots.push_back((int)i);
        }
    const int new_entry = (int)list.size();
    list.push_back(fsid2str(MSG_NEW_VIEW));
    int initial = (int)(std::find(slots.begin(), slots.end(), s->w.view_index) - slots.begin());
    int chosen = _get_one_from_list(fsid2str(1664), list.data(), (int)list.size(), initial);
    if (chosen == new_entry)
        new_view(s);
    else if (chosen >= 0 && chosen < new_entry)
        sketch_load_view(s, slots[chosen], 0);
}

// The detail level chosen from a list (all levels, 0 to 17) is shown.
void choose_level(Sketch_frame *s) {
    std::vector<std::string> names;
    for (int level = 0; level <= SK_LEVEL_MAX; level++) names.push_back(sketch_level_label(level));
    std::vector<const char *> list;
    for (const std::string &n : names) list.push_back(n.c_str());
    int chosen = _get_one_from_list(fsid2str(MSG_CHOOSE_LEVEL), list.data(), (int)list.size(), s->w.shown_level);
    if (chosen >= 0 && chosen <= SK_LEVEL_MAX) KestroPostMessage(s->frame, WM_COMMAND, SKC_LEVEL_0 + chosen, 0);
}

// Scrolls so that the word in slot shows in the window.
void scroll_into_view(Sketch_frame *s, int slot) {
    const Sketch_item &w = s->w.items[slot];
    Sketch_scale &z = s->w.scale;
    int l = (w.x - w.half_width) * z.zoom / 100, r = (w.x + w.half_width) * z.zoom / 100;
    int t = (w.y - w.half_height) * z.zoom / 100, b = (w.y + w.half_height) * z.zoom / 100;
    if (l < z.origin_x) z.origin_x = l;
    else if (r > z.origin_x + s->w.client_width) z.origin_x = r - s->w.client_width;
    if (t < z.origin_y) z.origin_y = t;
    else if (b > z.origin_y + s->w.client_height) z.origin_y = b - s->w.client_height;
    _update_scroll_bars(s, false);
}

// Finds the next word of the variable: after the current slot in this
// view, then in the following views in turn (wrapping round); selects it
// and brings it into sight. Message 1672 when no view has it.
void find_variable(Sketch_frame *s, uint32_t symbol) {
    clear_selection(s->w.items);
    s->selection = SEL_NONE;
    int slot = find_variable_word(s->w.items, symbol, s->current_slot);
    if (!slot) {
        std::vector<std::string> names = sketch_view_names(s->w.model);
        int count = (int)names.size();
        std::vector<Sketch_item> stored;
        for (int k = 1; k <= count && !slot; k++) {
            int view = ((s->w.view_index < 0 ? 0 : s->w.view_index) + k) % count;
            if (names[view].empty() || !sketch_view_items(s->w.model, view, &stored)) continue;
            if (!find_variable_word(stored, symbol, 0)) continue;
            if (view != s->w.view_index) sketch_load_view(s, view, 0);
            slot = find_variable_word(s->w.items, symbol, 0);
        }
    }
    if (!slot) {
        const char *name = sym_ok(s->w.model, symbol) ? symbol_name(s->w.model, symbol) : "";
        v_error(8, fsid2str(1672), name ? name : "");
        KestroInvalidateRect(s->area, nullptr, 1);
        return;
    }
    select_word(s->w.items, slot);
    s->current_slot = slot;
    s->selection = SEL_CLICK;
    scroll_into_view(s, slot);
    KestroInvalidateRect(s->area, nullptr, 1);
}

// The variable to find, picked from the model's variables (by name
// pattern or type) in a dialog placed at window point (x, y) of the
// drawing area: its symbol, 0 when the name picked is no variable of the
// model. *picked gets the name, empty when the pick was cancelled.
uint32_t sketch_get_one_var(Sketch_frame *s, int x, int y, std::string *picked) {
    picked->clear();
    Block_slot st = s->w.model;
    if (!st || !*st) return 0;
    POINT at{x ? x : 1, y ? y : 1};
    KestroClientToScreen(s->area, &at);
    set_target_dialog_pos(&at);
    std::string chosen;
    const bool got = _get_one_var(fsid2str(1671), nullptr, 0, 0, 0, nullptr, &chosen);
    set_target_dialog_pos(nullptr);
    if (!got || chosen.empty()) return 0;
    *picked = chosen;
    return _hfind(st, &chosen[0]);
}

void find_command(Sketch_frame *s, int command) {
    Block_slot st = s->w.model;
    if (!st || !*st) return;
    uint32_t symbol = 0;
    std::string asked;  // the name typed, for the message when the model has no such variable
    if (command == SKC_FIND_VARIABLE) {
        symbol = sketch_get_one_var(s, 0, 0, &asked);
        if (asked.empty()) return;
        s->current_slot = 0;
    } else if (command == SKC_FIND_WORKBENCH) {
        std::string bench = _benchvar();
        size_t bracket = bench.find('[');
        if (bracket != std::string::npos) bench.resize(bracket);
        if (bench.empty()) return;
        symbol = _hfind(st, &bench[0]);
        s->current_slot = 0;
    } else {
        // The next occurrence of the one selected variable word.
        int selected = 0;
        for (size_t i = 1; i < s->w.items.size(); i++)
            if ((s->w.items[i].flags & SKF_SELECTED) && s->w.items[i].is_word()) {
                if (selected || s->w.items[i].type != SKO_VARIABLE) return;
                selected = (int)i;
            }
        if (!selected) return;
        symbol = s->w.items[selected].ref;
        s->current_slot = selected;
    }
    if (!symbol) {
        v_error(8, fsid2str(1672), asked.c_str());
        return;
    }
    find_variable(s, symbol);
}

// Copies the one selected object when it copies itself: a picture goes
// to the clipboard as its bitmap, a windowed word's tool window is asked to
// copy itself. 1 when done; 0 for nothing, several objects or another kind.
int check_oneword_export(Sketch_frame *s) {
    int slot = 0;
    for (size_t i = 1; i < s->w.items.size(); i++)
        if (s->w.items[i].flags & SKF_SELECTED) {
            if (slot) return 0;
            slot = (int)i;
        }
    if (!slot || !s->w.items[(size_t)slot].is_word()) return 0;
    const Sketch_item &o = s->w.items[(size_t)slot];
    if (o.is_picture()) {
        Bitmap_file_view view;
        if (!read_bitmap_file(o.picture.data(), o.picture.size(), &view)) return 0;
        HBITMAP bitmap = bitmap_of_file_view(view);
        if (!bitmap) return 0;
        int done = 0;
        if (KestroOpenClipboard(s->frame)) {
            KestroEmptyClipboard();
            done = KestroSetClipboardData(CF_BITMAP, bitmap);
            KestroCloseClipboard();
        }
        if (!done) KestroDeleteObject(bitmap);
        return done;
    }
    if (o.type != SKO_COMMENT || !(o.word_flags & SKW_WINDOW) || o.text_position == WW_SLIDER) return 0;
    HWND control = windowed_word_control(s, slot);
    if (!control) return 0;
    KestroSendMessage(control, WM_COMMAND, SKC_COPY, 0);
    return 1;
}

void step_to_view(Sketch_frame *s, int step) {
    const int next = view_step_start(s->w, step);
    if (next >= 0) sketch_load_view(s, next, step);
}

}  // namespace

int do_sketch_menu(HWND frame, int command, LPARAM lparam) {
    Sketch_frame *s = sketch_of(frame);
    if (!s) return 0;
    if (EV.work_count != 0 && lparam != JOB_COMMAND_MARK) return 0;
    if (select_by_kind(s->w.items, command)) {
        s->selection = SEL_BY_KIND;
        s->w.bounds = view_bounds(s->w.items);
        s->box = Sketch_rect{s->w.bounds.min_x, s->w.bounds.min_y, s->w.bounds.max_x, s->w.bounds.max_y};
        KestroInvalidateRect(s->area, nullptr, 1);
        return 1;
    }
    if (command >= SKC_LEVEL_0 && command <= SKC_LEVEL_17) {
        show_level(s, command - SKC_LEVEL_0);
        return 1;
    }
    switch (command) {
    case SKC_CHOOSE_VIEW:
        choose_view(s);
        break;
    case SKC_LEVEL_LIST:
        choose_level(s);
        break;
    case SKC_PREVIOUS_VIEW:
        step_to_view(s, -1);
        break;
    case SKC_NEXT_VIEW:
        step_to_view(s, 1);
        break;
    case SKC_SELECT_VISIBLE: {
        const Sketch_scale &z = s->w.scale;
        Sketch_rect r{z.origin_x * 100 / z.zoom, z.origin_y * 100 / z.zoom,
                      (z.origin_x + s->w.client_width) * 100 / z.zoom, (z.origin_y + s->w.client_height) * 100 / z.zoom};
        clear_selection(s->w.items);
        s->box = r;
        s->selection = select_in_rect(s->w.items, r) ? SEL_RECTANGLE : SEL_NONE;
        KestroInvalidateRect(s->area, nullptr, 1);
        break;
    }
    case SKC_FIND_VARIABLE:
    case SKC_FIND_WORKBENCH:
    case SKC_FIND_NEXT:
        find_command(s, command);
        break;
    case SKC_REDRAW:
        KestroInvalidateRect(s->area, nullptr, 1);
        KestroUpdateWindow(s->area);
        break;
    case SKC_ZOOM_200:
    case SKC_ZOOM_100:
    case SKC_ZOOM_75:
    case SKC_ZOOM_50:
    case SKC_ZOOM_FIT: {
        static const int percent[] = {200, 100, 75, 50, 5};  // 5: fit to the window
        change_zoom(s, percent[command - SKC_ZOOM_200]);
        break;
    }
    case SKC_ZOOM_TYPED:
        typed_zoom(s);
        break;
    case SKC_SHOW_MORE:
        if (s->w.shown_level >= SK_LEVEL_MAX)
            bottom_message(s, 1687);
        else
            show_level(s, next_detail_level(s->w.items, s->w.shown_level, true));
        break;
    case SKC_SHOW_LESS:
        if (s->w.shown_level == 0)
            bottom_message(s, 1688);
        else
            show_level(s, next_detail_level(s->w.items, s->w.shown_level, false));
        break;
    case SKC_PAGE_OUTLINES:
        s->page_outlines = !s->page_outlines;
        KestroInvalidateRect(s->area, nullptr, 1);
        break;
    case SKC_PRINT: {
        // The print options say what is printed (this view, the selection or
        // every view); printing makes a PDF document where the user says.
        // The header offered: the model's file and the view.
        char header[600];
        snprintf(header, sizeof header, fsid2str(670), s->path.c_str(), view_name(s));
        g_print_header_offer = header;
        const Print_target_info target = sketch_print_target(s);
        const int chosen = _print_options(s->frame, &target);
        g_print_header_offer.clear();
        if (chosen != 1) break;
        char title[256] = {};
        get_window_text(s->frame, title, sizeof title);
        std::string path = ask_print_file(title);
        if (!path.empty() && print_export_sketch(s, 0, path.c_str()))
            v_error(6, fsid2str(MSG_PRINTED_TO), path.c_str());
        break;
    }
    case SKC_COPY:
        // One selected picture or windowed tool copies itself; an
        // application's diagram copies whole.
        if (check_oneword_export(s))
            break;
        if (s->selection == SEL_RECTANGLE || s->selection == SEL_CLICK)
            print_export_sketch(s, 1, nullptr);
        else if (s->selection == SEL_BY_KIND || EV.app_mode)
            print_export_sketch(s, 2, nullptr);
        else
            v_error(8, "%s", fsid2str(1686));
        break;
    case SKC_EXPORT_PICTURE:
    case SKC_EXPORT: export_sketch_view(s); break;
    case SKC_CLOSE:
        close_sketch_asking(s);
        return 0;
    default:
        break;
    }
    return 1;
}

int sketch_show_hidden(HWND frame, int level, int direction) {
    if (!sketch_of(frame)) return 0;
    const int command = direction >= 1  ? SKC_SHOW_MORE
                        : direction < 0 ? SKC_SHOW_LESS
                                        : SKC_LEVEL_0 + std::min(std::max(level, 0), (int)SK_LEVEL_MAX);
    do_sketch_menu(frame, command, JOB_COMMAND_MARK);
    return 1;
}

HWND active_sketch_frame() { return sketch_of(Active_sketch) ? Active_sketch : nullptr; }

int sketch_visible_sim(HWND frame) {
    if (!sketch_of(frame)) return 0;
    do_sketch_menu(frame, SKC_VISIBLE_SIM, JOB_COMMAND_MARK);
    return 1;
}

Sketch_place first_sketch_place(int container_width, int container_height, int tools_width) {
    constexpr int MIN_WIDTH = 80, MIN_HEIGHT = 60;
    Sketch_place p;
    p.x = std::max(0, tools_width);
    p.width = container_width - p.x;
    p.height = container_height;
    p.usable = p.width >= MIN_WIDTH && p.height >= MIN_HEIGHT;
    return p;
}

void sketch_follow_current_model() {
    sketch_follow_runs();
    Block_slot model = (Block_slot)GV.model;
    if (!model || !*model || !current_model_wants_diagram() || !wait_for_model_reads(0)) return;
    if (!container_window()) return;
    for (auto &s : Sketches)
        if (s->w.model == model) return;
    if (model == Followed_model) return;  // its window was closed: it stays closed
    // The tools window stands at the container's left edge: the diagram
    // opens beside it, so that its buttons stay in reach.
    const int left = tools_window_right();
    // The diagram fills the container beside the tools window. While the
    // main window is still being laid out its client area passes through
    // sizes of a pixel or two: the diagram waits for a real one.
    RECT c{};
    KestroGetClientRect(container_window(), &c);
    const Sketch_place place = first_sketch_place(c.right, c.bottom, left);
    if (!place.usable) return;
    Followed_model = model;
    _do_sketch(model, current_model_path().c_str(), place.x, place.y, place.width, place.height);
}
