// The drawing area of a sketch window: painting, scrolling, the wheel and
// the mouse (click selection, rubber band, pan and zoom drags, links).
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "model/model.h"
#include "runtime/globals.h"
#include "shell/tooltips.h"
#include "shell/workbench.h"
#include "sketch/page_outlines.h"
#include "sketch/sketch_draw.h"
#include "sketch/sketch_layout.h"
#include "sketch/sketch_links.h"
#include "sketch/sketch_status.h"
#include "sketch/sketch_window.h"
#include "tools/graphic/graph_wip.h"

namespace {

// Other values of the drag field used here: 0 no drag, 1 a plain left press (click or rubber
// band), 2 a right or Ctrl press that has not moved yet, 8 zooming, 9 panning. While it is 10,
// button_down ignores presses.
constexpr int SLIDER_DRAG = 11;   // drag code of a slider's value box
constexpr int SLIDER_CLICK = 12;  // a press on a slider outside its value box

// The halves are read as signed, because a captured mouse can be left of or above the window:
// 0xFFFF is -1.
int16_t low(LPARAM v) { return (int16_t)(v & 0xFFFF); }
int16_t high(LPARAM v) { return (int16_t)((v >> 16) & 0xFFFF); }

// The painter of the window's diagram at its scale into dc.
Sketch_painter painter_of(Sketch_frame *s, HDC dc) {
    // The painter points into the frame's window and options rather than copying them, so it must
    // not outlive the frame.
    Sketch_painter p;
    p.dc = dc;
    p.w = &s->w;
    p.opt = &s->opt;
    p.map.zoom = s->w.scale.zoom;
    p.map.origin_x = s->w.scale.origin_x;
    p.map.origin_y = s->w.scale.origin_y;
    p.device_width = s->w.client_width;
    p.device_height = s->w.client_height;
    return p;
}

// The note on the empty page of a model without a diagram, in lines that
// fit the window, centred.
void draw_no_diagram_note(Sketch_frame *s, HDC dc) {
    const std::string note = sketch_no_diagram_note(*s);
    if (note.empty()) return;
    // Made once and shared by later paints, so it is not deleted here.
    static HFONT font;
    if (!font) font = plain_font("Helvetica", 12);
    HGDIOBJ old = font ? KestroSelectObject(dc, font) : nullptr;
    auto width_of = [dc](const std::string &text) {
        SIZE size{0, 0};
        text_extent(dc, text.c_str(), (int)text.size(), &size);
        return (int)size.cx;
    };
    SIZE line{0, 0};
    KestroGetTextExtentPoint32(dc, L"Ag", 2, &line);
    const int margin = 20, width = std::max(s->w.client_width - 2 * margin, 40);
    // A window 300 wide wraps at 260, one 1000 wide at 480; very narrow windows still get 40.
    const std::vector<std::string> lines = wrap_text(note, std::min(width, 480), width_of);
    const int height = (int)line.cy + 2;
    // A note taller than the window starts at the margin instead of above the top edge.
    int y = std::max(margin, (s->w.client_height - (int)lines.size() * height) / 2);
    KestroSetBkMode(dc, TRANSPARENT);
    KestroSetTextColor(dc, KestroGetSysColor(COLOR_WINDOWTEXT));
    for (const std::string &l : lines) {
        text_out(dc, std::max(0, (s->w.client_width - width_of(l)) / 2), y, l.c_str(), (int)l.size());
        y += height;
    }
    if (old) KestroSelectObject(dc, old);
}

// Paints back to front: background, diagram, note, page outlines, live sliders, rubber band.
// Controls are placed before the diagram is drawn. While the frame is locked or printing nothing
// is drawn, but BeginPaint and EndPaint still run, because they validate the area and stop further
// WM_PAINT messages.
void paint(Sketch_frame *s, HWND window) {
    PAINTSTRUCT ps;
    HDC dc = KestroBeginPaint(window, &ps);
    if (!dc) return;
    if (!s->locked && !s->printing) {
        HBRUSH back = KestroCreateSolidBrush(sketch_background(s->w));
        HGDIOBJ old = KestroSelectObject(dc, back);
        KestroSelectObject(dc, KestroGetStockObject(NULL_PEN));
        // With the null pen a rectangle ends one pixel short at the right and bottom, hence the
        // added 1.
        KestroRectangle(dc, 0, 0, s->w.client_width + 1, s->w.client_height + 1);
        KestroSelectObject(dc, old);
        KestroDeleteObject(back);
        Sketch_painter p = painter_of(s, dc);
        if (s->live || s->behaviour) p.graphs = &s->graphs;
        const int phase = GV.sim_phase;
        // The phase is handed on only if this sketch shows the model in GV.model; a sketch of
        // another model is drawn without it.
        if ((phase == 2 || phase == 3) && s->w.model == (Block_slot)GV.model) p.setup_phase = phase;
        // Windowed words' controls: made when the view shows them (sliders
        // only in live simulation), made again at a new zoom or scroll. A
        // diagram without windowed words has none to make: placing the
        // sliders again on every paint would ask for the next paint.
        bool tools = s->w.windowed_words && s->w.model == (Block_slot)GV.model;
        if (s->live || tools) {
            const Sketch_scale &z = s->w.scale;
            const bool moved =
                z.zoom != s->placed.zoom || z.origin_x != s->placed.origin_x || z.origin_y != s->placed.origin_y;
            if (moved || (tools && !s->windowed_created)) {
                // Noted before the controls are placed, so that the next paint finds no move and
                // does not place them again.
                s->placed = z;
                if (s->live && moved) manage_sliders(s, 0);
                create_windowed_words(s, false);
            }
        }
        draw_sketch(p);
        draw_no_diagram_note(s, dc);
        draw_page_outlines(s, dc);
        if (s->live) draw_sliders(s, dc);
        if (s->band) {
            // Only the copy is ordered. s->box has to keep the press point in left and top, as
            // mouse_move goes on writing right and bottom.
            Sketch_rect r = s->box;
            r.order();
            HPEN dotted = KestroCreatePen(PS_DOT, 1, KestroGetSysColor(COLOR_WINDOWTEXT));
            KestroSelectObject(dc, dotted);
            KestroSelectObject(dc, KestroGetStockObject(NULL_BRUSH));
            KestroRectangle(dc, p.map.x(r.left), p.map.y(r.top), p.map.x(r.right), p.map.y(r.bottom));
            // Selecting a stock pen frees the dotted one for deletion.
            KestroSelectObject(dc, KestroGetStockObject(BLACK_PEN));
            KestroDeleteObject(dotted);
        }
    }
    KestroEndPaint(window, &ps);
}

void scroll(Sketch_frame *s, int bar, int code, int thumb) {
    int step = s->scroll_step;
    // A reference, so that the assignment at the end moves the window's own origin.
    int &origin = bar == SB_HORZ ? s->w.scale.origin_x : s->w.scale.origin_y;
    int client = bar == SB_HORZ ? s->w.client_width : s->w.client_height;
    // Copied, so that replacing empty bounds by a single point at 0 leaves the window's bounds
    // alone.
    Sketch_bounds b = s->w.bounds;
    if (b.empty()) b.min_x = b.min_y = b.max_x = b.max_y = 0;
    Scroll_axis axis = bar == SB_HORZ ? scroll_axis(step, s->w.scale.zoom, origin, client, b.min_x, b.max_x, false)
                                      : scroll_axis(step, s->w.scale.zoom, origin, client, b.min_y, b.max_y, false);
    // Scroll positions count steps, not pixels. With step 20 and origin 205 the position is 10,
    // and a line down gives 11 and origin 220: the origin lands on a multiple of the step.
    int pos = origin / step;
    int page = std::max((client - 1) / step, 1);
    switch (code) {
    case SB_LINEUP: pos -= 1; break;
    case SB_LINEDOWN: pos += 1; break;
    case SB_PAGEUP: pos -= page; break;
    case SB_PAGEDOWN: pos += page; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: pos = thumb; break;
    // Other codes, such as SB_ENDSCROLL, leave the origin as it is.
    default: return;
    }
    pos = std::max(axis.minimum, std::min(pos, axis.maximum));
    origin = pos * step;
    KestroSetScrollPos(s->area, bar, pos, 1);
    KestroInvalidateRect(s->area, nullptr, 1);
}

void diagram_point(const Sketch_frame *s, int x, int y, int *dx, int *dy) {
    window_to_diagram(s->w.scale, x, y, dx, dy);
}

// Follows a word's navigation link; true when a view was loaded.
bool follow_link(Sketch_frame *s, int slot) {
    const Sketch_item &o = s->w.items[slot];
    if (o.link == 0 || (o.flags & SKF_COMMON)) return false;
    if (o.link == 0xFDFD) {
        // The folder part of the model's path keeps its final slash. Without a slash, npos + 1
        // wraps to 0 and the folder is empty.
        Text_link link = sketch_text_link(o.text, s->path.substr(0, s->path.find_last_of('/') + 1));
        if (link.kind == LINK_NONE) return false;
        follow_text_link(link);
        return true;
    }
    int count = s->w.model && *s->w.model ? model_header(s->w.model)->view_count : 0;
    int target = link_target_view(o.link, s->w.view_index, count);
    if (target < 0) return false;
    sketch_load_view(s, target, 0);
    return true;
}

// Makes the word's variable the workbench item, but only for a sketch of the model in GV.model;
// other words and models are passed over.
void set_workbench(Sketch_frame *s, int slot) {
    const Sketch_item &o = s->w.items[slot];
    if (o.type != SKO_VARIABLE || !s->w.model) return;
    const char *name = symbol_name(s->w.model, o.ref);
    if (name && *name && s->w.model == (Block_slot)GV.model) _set_wb_item(name, 0, (int)strlen(name), 0, nullptr);
}

// Offers the press first to live sliders, then to an open edit, then to the Shift selection; what
// is left starts a drag whose meaning mouse_move and button_up settle.
void button_down(Sketch_frame *s, UINT message, WPARAM keys, int x, int y) {
    if (s->drag == 10) return;
    if (s->live && message == WM_LBUTTONDOWN) {
        int slider = slider_at(s, x, y);
        if (slider >= 0) {
            KestroSetFocus(s->area);
            KestroSetCapture(s->area);
            {
                const Sketch_slider &k = s->sliders[slider];
                POINT corner{k.x, k.y}, end{k.x + SLIDER_WIDTH, k.y + SLIDER_HEIGHT};
                KestroClientToScreen(s->area, &corner);
                KestroClientToScreen(s->area, &end);
                raise_live_followers(RECT{corner.x, corner.y, end.x, end.y});
            }
            const Slider_part part = slider_part_at(x - s->sliders[slider].x, s->sliders[slider].scale.position);
            // slider_press is asked before the part is looked at: if it accepts the press, the
            // value box is being dragged and mouse moves go to slider_motion.
            if (slider_press(s, slider, x)) {
                s->drag = SLIDER_DRAG;
            } else if (part == SLIDER_PART_LESS || part == SLIDER_PART_MORE) {
                // The arrow heads step the slider, as the arrow keys do.
                KestroReleaseCapture();
                move_active_slider(s, part == SLIDER_PART_LESS ? SLIDER_DOWN : SLIDER_UP, false);
            } else {
                // The settings wait for the button's release; button_up opens them for the slider
                // remembered here.
                s->drag = SLIDER_CLICK;
                s->slider_clicked = slider;
            }
            return;
        }
    }
    // A press ends an in-place edit first; a refused value keeps the box.
    if (!stop_sked(s, 0)) return;
    int dx, dy;
    diagram_point(s, x, y, &dx, &dy);
    bool left = message == WM_LBUTTONDOWN;
    // Shift adds or removes a word only while something is selected. Otherwise, or beside a word,
    // the press goes on as an ordinary one.
    if (s->selection != SEL_NONE && left && (keys & MK_SHIFT)) {
        int slot = find_word(s->w.items, dx, dy, s->w.shown_level, false);
        if (slot > 0) {
            toggle_word(s->w.items, slot);
            s->selection = selected_count(s->w.items) ? SEL_CLICK : SEL_NONE;
            KestroInvalidateRect(s->area, nullptr, 1);
            return;
        }
    }
    if (s->selection != SEL_NONE) {
        clear_selection(s->w.items);
        s->selection = SEL_NONE;
        KestroInvalidateRect(s->area, nullptr, 1);
    }
    KestroSetCapture(s->area);
    KestroSetFocus(s->area);
    s->drag = left && !(keys & MK_CONTROL) ? 1 : 2;
    s->drag_started = false;
    // The press is kept in diagram units for the band and in window pixels for pan and zoom, which
    // change the scale that diagram units depend on.
    s->press_x = dx;
    s->press_y = dy;
    s->press_wx = x;
    s->press_wy = y;
    // Pan and zoom work from this starting scale on each move, so rounding does not add up along
    // the drag.
    s->start_zoom = s->w.scale.zoom;
    s->start_ox = s->w.scale.origin_x;
    s->start_oy = s->w.scale.origin_y;
    s->start_shift = (keys & MK_SHIFT) != 0;
    s->current_slot = find_word(s->w.items, dx, dy, s->w.shown_level, true);
    // The link is followed on the press. Clearing the drag makes button_up ignore the release,
    // which would otherwise select a word in the view just loaded.
    if (s->current_slot > 0 && s->drag == 1 && follow_link(s, s->current_slot)) {
        s->drag = 0;
        KestroReleaseCapture();
    }
}

void button_up(Sketch_frame *s, int x, int y) {
    if (!s->drag) return;
    if (s->drag == SLIDER_DRAG) {
        s->drag = 0;
        KestroReleaseCapture();
        slider_release(s);
        return;
    }
    if (s->drag == SLIDER_CLICK) {
        s->drag = 0;
        KestroReleaseCapture();
        // Copied because the field is reset first: drag and capture are already cleared when
        // slider_settings runs.
        const int clicked = s->slider_clicked;
        s->slider_clicked = -1;
        slider_settings(s, clicked);
        return;
    }
    int dx, dy;
    diagram_point(s, x, y, &dx, &dy);
    if (s->band) {
        s->band = false;
        s->box.right = dx;
        // The corners are ordered before the selection, since the band may have been pulled up or
        // to the left. A band that catches no word leaves nothing selected.
        s->box.bottom = dy;
        s->box.order();
        clear_selection(s->w.items);
        s->selection = select_in_rect(s->w.items, s->box) ? SEL_RECTANGLE : SEL_NONE;
        KestroInvalidateRect(s->area, nullptr, 1);
    } else if (s->drag == 1 && !s->drag_started) {
        // A left press that never passed the drag threshold is a click. button_down has already
        // cleared the selection, so this word becomes the only one selected.
        int slot = find_word(s->w.items, dx, dy, s->w.shown_level, false);
        if (slot > 0 && sketch_setup_click(s, slot)) {
            // the set-up took the click (value entry or workbench variable)
        } else if (slot > 0) {
            select_word(s->w.items, slot);
            s->selection = SEL_CLICK;
            s->current_slot = slot;
            s->w.bounds = view_bounds(s->w.items);
            set_workbench(s, slot);
            KestroInvalidateRect(s->area, nullptr, 1);
        }
    }
    s->drag = 0;
    s->drag_started = false;
    KestroReleaseCapture();
}

void mouse_move(Sketch_frame *s, int x, int y) {
    if (s->drag == SLIDER_DRAG) {
        slider_motion(s, x);
        return;
    }
    if (!s->drag) {
        if (!s->locked) sketch_hover(s, x, y);
        return;
    }
    if (s->locked) return;
    int dx, dy;
    diagram_point(s, x, y, &dx, &dy);
    if (!s->drag_started) {
        // The threshold is in diagram units: from a press at 100, 104 still counts as a click and
        // 105 starts the drag.
        if (abs(dx - s->press_x) <= 4 && abs(dy - s->press_y) <= 4) return;
        s->drag_started = true;
        // Shift at the time of the press, not now, decides between zoom (8) and pan (9).
        if (s->drag == 2) s->drag = s->start_shift ? 8 : 9;
        if (s->drag == 1) {
            if (s->current_slot > 0) {
                // Pulling at a word starts no band and cancels the click too, as button_up finds
                // no drag.
                s->drag = 0;
                KestroReleaseCapture();
                return;
            }
            s->band = true;
            s->box = Sketch_rect{s->press_x, s->press_y, dx, dy};
        }
    }
    if (s->drag == 8) {
        // Ten pixels upward add 10 %: 37 pixels up from 100 % give 130 %. The integer division
        // leaves the zoom alone for moves under ten pixels, and the result stays within 10 to 500.
        int zoom = std::max(10, std::min(500, s->start_zoom + (s->press_wy - y) / 10 * 10));
        if (zoom != s->w.scale.zoom) {
            Sketch_scale start{s->start_zoom, s->start_ox, s->start_oy};
            int ax, ay;
            // The anchor pairs the diagram point under the press, found with the starting scale,
            // with its window position.
            window_to_diagram(start, s->press_wx, s->press_wy, &ax, &ay);
            int anchor[4] = {ax, ay, s->press_wx, s->press_wy};
            sketch_zoom(s, zoom, anchor);
        }
    } else if (s->drag == 9) {
        // Moving the mouse 30 pixels right lowers the origin by 30, so the drawing follows the
        // pointer.
        s->w.scale.origin_x = s->start_ox - (x - s->press_wx);
        s->w.scale.origin_y = s->start_oy - (y - s->press_wy);
        _update_scroll_bars(s, false);
        KestroInvalidateRect(s->area, nullptr, 1);
    } else if (s->band) {
        s->box.right = dx;
        s->box.bottom = dy;
        KestroInvalidateRect(s->area, nullptr, 1);
    }
}

void wheel(Sketch_frame *s, WPARAM wparam) {
    int turn = (int16_t)((wparam >> 16) & 0xFFFF);
    // One wheel notch is 120: -240 gives two steps back, while 60 gives none and is ignored.
    int steps = turn / 120;
    if (!steps) return;
    if (wparam & MK_CONTROL) {
        int zoom = std::max(10, std::min(500, s->w.scale.zoom + 10 * steps));
        if (zoom == s->w.scale.zoom) return;
        int cx = s->w.client_width / 2, cy = s->w.client_height / 2, ax, ay;
        // The wheel zooms about the middle of the window, unlike the zoom drag, which uses the
        // press point.
        window_to_diagram(s->w.scale, cx, cy, &ax, &ay);
        int anchor[4] = {ax, ay, cx, cy};
        sketch_zoom(s, zoom, anchor);
        return;
    }
    int bar = (wparam & MK_SHIFT) ? SB_HORZ : SB_VERT;
    // Turning away from the user scrolls up, or left with Shift, one line per notch.
    for (int i = 0; i < abs(steps); i++) scroll(s, bar, steps > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
}

}  // namespace

LRESULT sketch_area_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Sketch_frame *s = sketch_of(window);
    // Messages can arrive while no frame belongs to the window, such as during its creation; they
    // get the default handling.
    if (!s) return KestroDefWindowProc(window, message, wparam, lparam);
    switch (message) {
    case WM_PAINT:
        paint(s, window);
        return 0;
    case WM_ERASEBKGND:
        // Reports the background as erased, because paint fills it itself; erasing here as well
        // would flicker.
        return 1;
    case SKETCH_LIVE_RESULTS:
        sketch_live_results(s);
        return 0;
    case SKETCH_FAILURE_MARK:
        sketch_take_failure_mark();
        return 0;
    case SKETCH_SLIDER_COMMAND:
        // Commands that arrive outside live simulation are dropped.
        if (s->live) move_active_slider(s, (int)wparam, false);
        return 0;
    case SKETCH_SLIDER_MOVED:
        slider_moved(s);
        return 0;
    case TOOLTIP_REQUEST:
        return sketch_tip_request(s, (Tooltip_request *)lparam);
    case WM_SIZE:
        // The new size is stored first, since fitting and the scroll bars are worked out from it.
        s->w.client_width = low(lparam);
        s->w.client_height = high(lparam);
        if (s->w.fit && !s->locked)
            fit_sketch_to_screen(s);
        else
            _update_scroll_bars(s, false);
        KestroInvalidateRect(window, nullptr, 1);
        return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
        // The thumb position is read as signed because origins may be negative: 0xFFF6 is -10.
        scroll(s, message == WM_HSCROLL ? SB_HORZ : SB_VERT, (int)(wparam & 0xFFFF), (int16_t)(wparam >> 16));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        button_down(s, message, wparam, low(lparam), high(lparam));
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        button_up(s, low(lparam), high(lparam));
        return 0;
    case WM_LBUTTONDBLCLK: {
        // During an in-place edit a double click leaves selection and view alone.
        if (s->edit_slot) return 0;
        int dx, dy;
        diagram_point(s, low(lparam), high(lparam), &dx, &dy);
        int slot = find_word(s->w.items, dx, dy, s->w.shown_level, false);
        if (slot > 0) {
            if (s->w.items[slot].type == SKO_VARIABLE)
                set_workbench(s, slot);
            else
                follow_link(s, slot);
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        mouse_move(s, low(lparam), high(lparam));
        return 0;
    case WM_MOUSEWHEEL:
        wheel(s, wparam);
        return 0;
    case WM_KEYDOWN: {
        // Keys go to the live sliders first, then to menu commands, then to Escape and the arrows,
        // so a slider that takes an arrow key keeps the view from scrolling.
        if (s->live && slider_key(s, (int)wparam, KestroGetKeyState(VK_SHIFT) < 0)) return 0;
        int command = sketch_key_command((int)wparam, KestroGetKeyState(VK_CONTROL) < 0);
        if (command) {
            do_sketch_menu(s->frame, command, 0);
        } else if ((int)wparam == VK_ESCAPE && s->selection != SEL_NONE) {
            clear_selection(s->w.items);
            s->selection = SEL_NONE;
            KestroInvalidateRect(window, nullptr, 1);
        } else if (wparam >= VK_LEFT && wparam <= VK_DOWN) {
            bool across = wparam == VK_LEFT || wparam == VK_RIGHT;
            scroll(s, across ? SB_HORZ : SB_VERT, (wparam == VK_LEFT || wparam == VK_UP) ? SB_LINEUP : SB_LINEDOWN,
                   0);
        }
        return 0;
    }
    default:
        return KestroDefWindowProc(window, message, wparam, lparam);
    }
}

// Draws just the diagram into a DC supplied by the caller, with its window origin at x, y. The
// viewport origin is put back afterwards, so the caller's own drawing is not shifted.
void sketch_foreign_paint(HWND frame, HDC dc, int x, int y) {
    Sketch_frame *s = sketch_of(frame);
    if (!s || s->locked || !dc) return;
    POINT old{};
    KestroSetViewportOrgEx(dc, x, y, &old);
    draw_sketch(painter_of(s, dc));
    KestroSetViewportOrgEx(dc, old.x, old.y, nullptr);
}
