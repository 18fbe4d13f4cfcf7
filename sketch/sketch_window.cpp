// Sketch windows: creation, layout, title, scroll bars, painting, zoom and
// fit, and the frame's commands.
#include "sketch/sketch_window.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "dialogs/dialog_hooks.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/main_window.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "sketch/sketch_draw.h"

LRESULT sketch_area_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

namespace {

std::vector<std::unique_ptr<Sketch_frame>> Sketches;

LRESULT sketch_parent_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Sketch_frame *s = sketch_of(window);
    switch (message) {
    case WM_SIZE:
        if (s && s->area) {
            RECT r{};
            KestroGetClientRect(window, &r);
            KestroSetWindowPos(s->area, nullptr, 0, 0, r.right, r.bottom, SWP_NOZORDER);
        }
        return 0;
    case WM_SETFOCUS:
        if (s && s->area) KestroSetFocus(s->area);
        return 0;
    case WM_KEYDOWN:
        if (s) {
            int command = sketch_key_command((int)wparam, KestroGetKeyState(VK_CONTROL) < 0);
            if (command) do_sketch_menu(window, command, 0);
        }
        return 0;
    case WM_COMMAND:
        if (s) do_sketch_menu(window, (int)(wparam & 0xFFFF), lparam);
        return 0;
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_CLOSE && s) {
            do_sketch_menu(window, SKC_CLOSE, -1);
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

}  // namespace

bool init_sketch_classes() {
    static const struct {
        const char *name;
        WNDPROC proc;
    } classes[] = {{"Kestro_sketch", sketch_parent_proc}, {"Kestro_sketch_area", sketch_area_proc}};
    for (const auto &c : classes) {
        if (mw_find_class(c.name, nullptr)) continue;
        tagKestroWNDCLASS record{};
        record.lpszClassName = c.name;
        record.lpfnWndProc = c.proc;
        record.hbrBackground = 6;
        if (!KestroRegisterClass(&record)) return false;
    }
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
    s->w.shown_level = SK_LEVEL_MAX;
    s->scroll_step = std::max(8, KestroGetSystemMetrics(SM_CXVSCROLL));
    Sketches.push_back(std::move(owned));
    const uint32_t style = KS_TOP_FRAME | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    s->frame = KestroCreateWindowEx(0, "Kestro_sketch", "sketch", style, corner.x, corner.y, width, height, container, 0, nullptr,
                                    nullptr);
    if (s->frame) {
        RECT r{};
        KestroGetClientRect(s->frame, &r);
        s->area = KestroCreateWindowEx(0, "Kestro_sketch_area", "", WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL,
                                       0, 0, r.right > 0 ? r.right : width, r.bottom > 0 ? r.bottom : height,
                                       s->frame, 0, nullptr, nullptr);
    }
    if (!s->frame || !s->area) {
        if (s->frame) KestroDestroyWindow(s->frame);
        Sketches.pop_back();
        return nullptr;
    }
    RECT client{};
    KestroGetClientRect(s->area, &client);
    s->w.client_width = client.right;
    s->w.client_height = client.bottom;
    model2view(s->w, model && *model && model_header(model)->view_count > 0 ? 0 : -1, 0, 0, 0, 0, s->opt);
    _rebound_sketch(s);
    s->locked = false;
    set_sketch_title(s);
    KestroShowWindow(s->frame, SW_SHOW);
    KestroSetFocus(s->area);
    KestroInvalidateRect(s->area, nullptr, 1);
    return s->frame;
}

int close_a_sketch(Sketch_frame *s) {
    auto it = std::find_if(Sketches.begin(), Sketches.end(), [s](const auto &p) { return p.get() == s; });
    if (it == Sketches.end()) return 0;
    std::unique_ptr<Sketch_frame> owned = std::move(*it);
    Sketches.erase(it);
    if (KestroIsWindow(owned->frame)) KestroDestroyWindow(owned->frame);
    return 1;
}

void set_sketch_title(Sketch_frame *s) {
    std::string name = s->path;
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (name.empty()) name = fsid2str(1654);
    char title[600];
    snprintf(title, sizeof title, fsid2str(s->w.model ? 1659 : 1655), name.c_str(), view_name(s));
    vwx_set_window_text(s->frame, title);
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

void sketch_load_view(Sketch_frame *s, int view, int step) {
    s->selection = SEL_NONE;
    model2view(s->w, view, step, 0, 0, 0, s->opt);
    s->w.bounds = view_bounds(s->w.items);
    if (s->w.fit)
        fit_sketch_to_screen(s);
    else
        _rebound_sketch(s);
    set_sketch_title(s);
}

namespace {

void show_level(Sketch_frame *s, int level) {
    s->w.shown_level = (uint8_t)std::min(std::max(level, 0), (int)SK_LEVEL_MAX);
    KestroInvalidateRect(s->area, nullptr, 1);
}

void change_zoom(Sketch_frame *s, int percent) {
    if (percent == 5 || percent != s->w.scale.zoom || s->w.fit) sketch_zoom(s, percent, nullptr);
}

void typed_zoom(Sketch_frame *s) {
    char current[16];
    snprintf(current, sizeof current, "%d", s->w.scale.zoom);
    char prompt[200];
    snprintf(prompt, sizeof prompt, fsid2str(1676), s->w.scale.zoom);
    char *answer = _get_user_text(s->frame, prompt, current, nullptr);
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

void choose_view(Sketch_frame *s) {
    std::vector<std::string> names = sketch_view_names(s->w.model);
    std::vector<const char *> list;
    std::vector<int> slots;
    for (size_t i = 0; i < names.size(); i++)
        if (!names[i].empty()) {
            list.push_back(names[i].c_str());
            slots.push_back((int)i);
        }
    if (list.empty()) return;
    int initial = (int)(std::find(slots.begin(), slots.end(), s->w.view_index) - slots.begin());
    int chosen = _get_one_from_list(fsid2str(1356), list.data(), (int)list.size(),
                                    initial < (int)slots.size() ? initial : 0);
    if (chosen >= 0 && chosen < (int)slots.size()) sketch_load_view(s, slots[chosen], 0);
}

void step_to_view(Sketch_frame *s, int step) {
    int count = s->w.model && *s->w.model ? model_header(s->w.model)->view_count : 0;
    int next = s->w.view_index + step;
    if (s->w.view_index < 0 || next < 0 || next >= count) return;
    sketch_load_view(s, next, step);
}

}  // namespace

int do_sketch_menu(HWND frame, int command, LPARAM lparam) {
    (void)lparam;
    Sketch_frame *s = sketch_of(frame);
    if (!s) return 0;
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
            v_error(8, "%s", fsid2str(1687));
        else
            show_level(s, next_detail_level(s->w.items, s->w.shown_level, true));
        break;
    case SKC_SHOW_LESS:
        if (s->w.shown_level == 0)
            v_error(8, "%s", fsid2str(1688));
        else
            show_level(s, next_detail_level(s->w.items, s->w.shown_level, false));
        break;
    case SKC_PRINT:
        print_export_sketch(s, 0, nullptr);
        break;
    case SKC_COPY:
        if (s->selection == SEL_RECTANGLE || s->selection == SEL_CLICK)
            print_export_sketch(s, 1, nullptr);
        else if (s->selection == SEL_BY_KIND)
            print_export_sketch(s, 2, nullptr);
        else
            v_error(8, "%s", fsid2str(1686));
        break;
    case SKC_CLOSE:
        close_a_sketch(s);
        return 0;
    default:
        break;
    }
    return 1;
}

void sketch_follow_current_model() {
    Block_slot model = (Block_slot)GV.model;
    if (!model || !*model || current_model_path().empty() || !wait_for_model_reads(0)) return;
    if (!container_window()) return;
    for (auto &s : Sketches)
        if (s->w.model == model) return;
    static Block_slot shown = nullptr;
    if (model == shown) return;  // its window was closed: it stays closed
    shown = model;
    _do_sketch(model, current_model_path().c_str(), 0, 0, 0, 0);
}
