// The screen window: its controls, its painting and what the user does in
// it. Everything here runs on the UI thread.
#include "screens/screen_window.h"

#include <ctype.h>
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/common/file_dialog.h"
#include "dialogs/control_panel.h"
#include "dialogs/window_dialogs.h"
#include "dialogs/interactive_changes.h"
#include "dialogs/little_table.h"
#include "dialogs/print_job.h"
#include "dialogs/common/questions.h"
#include "engine/run_inputs.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/handle_ids.h"
#include "runtime/numtext.h"
#include "runtime/threads.h"
#include "screens/command_thread.h"
#include "screens/screen_bitmap.h"
#include "screens/custom_timers.h"
#include "screens/dispatcher.h"
#include "screens/screen_file.h"
#include "screens/screen_internal.h"
#include "screens/screen_keys.h"
#include "screens/screen_layout.h"
#include "screens/screen_lock.h"
#include "screens/screen_tools.h"
#include "screens/screen_values.h"
#include "winapi/key_focus.h"
#include "shell/main_menu.h"
#include "shell/main_window.h"
#include "shell/message_filter.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/sim_dispatch.h"
#include "shell/text_forms.h"
#include "shell/toolbar.h"
#include "shell/window_calls.h"
#include "sketch/sketch_window.h"

int screen_title_mode = 0;

namespace {

HWND Window = nullptr;
constexpr const char *SCREEN_CLASS = "Kestro_application";
constexpr int SCREEN_MENU = 80;  // the menu bar of the screen window
constexpr uint32_t CONTROL_STYLE = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_BORDER;

struct Control {
    uint32_t object;
    long offset;     // the constant it shows, -1 none
    int32_t screen;  // the screen whose object it is
};
std::map<HWND, Control> Controls;
std::map<uint32_t, HFONT> Object_fonts;
std::map<uint32_t, std::shared_ptr<Screen_picture>> Pictures;  // of BITMAP objects
HFONT Screen_font = nullptr;
// The model's diagrams an application's screen hid: they come back with
// the main window when the screens end.
std::vector<HWND> Hidden_diagrams;
// The main window's frames that showed as the screens started, front first:
// shown again, the main window and the diagrams come above all of them, so
// they are put back in that order when the screens end.
std::vector<HWND> Stacked_before;
int screen_controls_first(HWND, const WinMessage *m);
bool edit_box_passes_key(uint32_t index, WPARAM key);
uint32_t highlighted_entry(CustomScreen *screen);

// The commands of the screen window's menu bar.
constexpr int MENU_EXIT_APPLICATION = 593, MENU_EXIT = 526;
bool is_screen_menu_command(int id) { return id == MENU_EXIT_APPLICATION || id == 599 || id == 518; }

HFONT font_of(const Font_desc *f) {
    tagKestroLOGFONT lf{};
    lf.lfHeight = -(f->point_size ? f->point_size : 10) * 96 / 72;
    lf.lfWeight = (f->style & 1) ? 700 : 400;
    lf.lfItalic = (f->style & 2) ? 1 : 0;
    lf.lfUnderline = (f->style & 4) ? 1 : 0;
    snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", f->face[0] ? f->face : "Sans");
    return KestroCreateFontIndirect(&lf);
}

const Font_desc *object_font(Block_slot objects, const ScreenObject &o) {
    if (!o.font) return nullptr;
    if (o.font < BLOCK_HEADER_WORDS || (uint64_t)o.font + 10 > block_header(objects)->capacity) return nullptr;
    return (const Font_desc *)(*objects + o.font);
}

COLORREF background(const CustomScreen &s) {
    if (s.bg_color == -2) return KestroGetSysColor(COLOR_BTNFACE);
    if (s.bg_color < 0) return KestroGetSysColor(COLOR_WINDOW);
    return (COLORREF)s.bg_color;
}

SIZE text_size(HDC dc, const std::string &text) {
    SIZE s{};
    std::wstring w = wide_text(text.empty() ? " " : text.c_str());
    KestroGetTextExtentPoint32(dc, w.c_str(), (int)w.size(), &s);
    if (text.empty()) s.cx = 0;
    return s;
}

// The text an object shows when painted, and whether it has one.
bool painted_text(const ScreenObject &o, uint32_t index, Block_slot objects, std::string *out) {
    switch (o.type) {
    case SO_TEXTONLY: case SO_PROMPT: case SO_TEXTMENU: *out = screen_text(objects, o.text); return true;
    case SO_RUNNAME: case SO_SHOWVAR: case SO_WBVAR: case SO_SHOWDATEVAR: case SO_SHOWEDATEVAR: {
        auto it = SS_shown.prepared.find(index);
        *out = it == SS_shown.prepared.end() ? std::string() : it->second.text;
        return true;
    }
    case SO_TIMER: *out = get_custom_timer_str(index, nullptr); return true;
    case SO_SHOWUSER: *out = getenv("USER") ? getenv("USER") : ""; return true;
    case SO_SHOWCOMPANY: *out = std::string(); return true;
    default: return false;
    }
}

// The rectangle of a painted text (measured in the font the object uses).
RECT text_rect(HDC dc, const CustomScreen &screen, const ScreenObject &o, const std::string &text, int W, int H,
               bool *boxed) {
    SIZE s = text_size(dc, text);
    Screen_box b;
    *boxed = text_place(screen, o, W, H, s.cx, s.cy, &b);
    return RECT{b.x, b.y, b.x + b.width, b.y + b.height};
}

// A small graph (a variable's, or a lookup drawn in place) as the quick
// graph its value text asks for, in the object's font over its box; NA
// points are left out.
void draw_graph(HDC dc, const Screen_box &b, const Prepared_object &p, const char *value, const Font_desc &font) {
    if (p.graph_values.empty() && !p.text.empty()) {
        // No run to draw from: the graph's frame with the word that says so.
        HGDIOBJ old_brush = KestroSelectObject(dc, KestroGetStockObject(NULL_BRUSH));
        KestroRectangle(dc, b.x, b.y, b.x + b.width, b.y + b.height);
        KestroSelectObject(dc, old_brush);
        const SIZE s = text_size(dc, p.text);
        const std::wstring w = wide_text(p.text.c_str());
        KestroTextOut(dc, b.x + (b.width - s.cx) / 2, b.y + (b.height - s.cy) / 2, w.c_str(), (int)w.size());
        return;
    }
    std::vector<float> x, y;
    for (size_t k = 0; k < p.graph_values.size() && k < p.graph_times.size(); k++)
        if (p.graph_values[k] != NA && p.graph_times[k] != NA) {
            x.push_back(p.graph_times[k]);
            y.push_back(p.graph_values[k]);
        }
    LilGraph g{};
    accel2lilgraph(value, &g);
    g.font = font;
    g.left = b.x;
    g.top = b.y;
    g.right = b.x + b.width;
    g.bottom = b.y + b.height;
    quickgraph(dc, g, x.data(), y.data(), (int)x.size());
}

}  // namespace

// Draws every object without a control of its own into dc (the window,
// a printed page or a picture) over an area of W by H.
void paint_screen_objects(HDC dc, int W, int H) {
    CustomScreen *screen = current_screen();
    if (!screen) return;
    RECT all{0, 0, W, H};
    HBRUSH back = KestroCreateSolidBrush(background(*screen));
    KestroFillRect(dc, &all, back);
    KestroDeleteObject(back);
    const Font_desc *sf = (const Font_desc *)screen->font;
    if (Screen_font) KestroSelectObject(dc, Screen_font);
    each_object(screen, [&](uint32_t i, ScreenObject &o, Block_slot objects) {
        if (o.hidden) return;
        const Font_desc *of = object_font(objects, o);
        const int32_t colour = of ? of->colour : sf->colour;
        KestroSetTextColor(dc, colour < 0 ? RGB(0, 0, 0) : (COLORREF)colour);
        KestroSetBkMode(dc, TRANSPARENT);
        HGDIOBJ old_font = nullptr;
        if (of) {
            auto it = Object_fonts.find(i);
            if (it != Object_fonts.end()) old_font = KestroSelectObject(dc, it->second);
        }
        std::string text;
        if (painted_text(o, i, objects, &text)) {
            bool boxed = false;
            RECT r = text_rect(dc, *screen, o, text, W, H, &boxed);
            std::wstring w = wide_text(text.c_str());
            KestroTextOut(dc, r.left, r.top, w.c_str(), (int)w.size());
            if (o.type == SO_TEXTMENU && o.selected) KestroHighlightRect(dc, &r, 0, 0, 128);
        } else if (o.type == SO_LINE || o.type == SO_RECTANGLE) {
            Screen_box b = object_box(*screen, o, W, H);
            HPEN pen = KestroCreatePen(0, 1, of ? (COLORREF)std::max(0, of->colour) : RGB(0, 0, 0));
            HGDIOBJ old_pen = KestroSelectObject(dc, pen);
            if (o.type == SO_LINE) {
                KestroMoveToEx(dc, b.x, b.y, nullptr);
                KestroLineTo(dc, b.x + b.width, b.y + b.height);
            } else {
                HGDIOBJ old_brush = KestroSelectObject(dc, KestroGetStockObject(NULL_BRUSH));
                KestroRectangle(dc, b.x, b.y, b.x + b.width, b.y + b.height);
                KestroSelectObject(dc, old_brush);
            }
            KestroSelectObject(dc, old_pen);
            KestroDeleteObject(pen);
        } else if (o.type == SO_BITMAP) {
            auto it = Pictures.find(i);
            if (it != Pictures.end()) {
                Screen_box b = object_box(*screen, o, W, H);
                draw_screen_picture(dc, *it->second, b.x, b.y, b.width > 0 ? b.width : it->second->width,
                                    b.height > 0 ? b.height : it->second->height);
            }
        } else if (o.type == SO_SKETCH && toupper(o.key) == 'B' && o.window) {
            // A background sketch: its window stays hidden, the screen paints it.
            const Screen_box b = window_object_box(*screen, o, W, H);
            sketch_foreign_paint((HWND)handle_id_get(o.window), dc, b.x, b.y);
        } else if (o.type == SO_GRAPHVAR || o.type == SO_MODTABLE) {
            auto it = SS_shown.prepared.find(i);
            if (it != SS_shown.prepared.end())
                draw_graph(dc, object_box(*screen, o, W, H), it->second, screen_text(objects, o.value), of ? *of : *sf);
        }
        if (old_font) KestroSelectObject(dc, old_font);
    });
}

namespace {

void paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = KestroBeginPaint(window, &ps);
    if (!dc) return;
    RECT r{};
    KestroGetClientRect(window, &r);
    Screen_lock lock(0);
    if (!lock.held() || !current_screen()) {
        HBRUSH b = KestroCreateSolidBrush(KestroGetSysColor(COLOR_WINDOW));
        KestroFillRect(dc, &r, b);
        KestroDeleteObject(b);
    } else {
        paint_screen_objects(dc, r.right, r.bottom);
    }
    KestroEndPaint(window, &ps);
}

void destroy_controls() {
    gauges_follow_runs({});
    for (auto &c : Controls) {
        // The object of the screen the control was made for: the screen
        // shown next is current already, and its objects lie elsewhere.
        const int k = c.second.screen;
        CustomScreen *made_for = CV.screens && k >= 0 && k < CV.screen_count ? &CV.screens[k] : nullptr;
        if (ScreenObject *o = screen_object(screen_objects(made_for), c.second.object)) o->window = 0;
        KestroDestroyWindow(c.first);
    }
    Controls.clear();
    for (auto &f : Object_fonts) KestroDeleteObject(f.second);
    Object_fonts.clear();
    Pictures.clear();
    if (Screen_font) KestroDeleteObject(Screen_font);
    Screen_font = nullptr;
}

}  // namespace

void adopt_object_window(uint32_t index, ScreenObject &o, HWND window) {
    if (!window) return;
    Controls[window] = Control{index, -1, CV.current_screen};
    o.window = handle_id_put(window);
}

void drop_object_window(ScreenObject &o) {
    HWND window = object_control(&o);
    o.window = 0;
    if (!window) return;
    Controls.erase(window);
    if (KestroIsWindow(window)) KestroDestroyWindow(window);
}

namespace {

HWND make_control(const char *cls, const char *text, uint32_t style, const Screen_box &b, uint32_t index,
                  long offset, const void *create_param = nullptr) {
    if ((style & 15) != BS_AUTORADIOBUTTON || strcmp(cls, "Button") != 0) style |= WS_GROUP;
    HWND c = KestroCreateWindowEx(0, cls, text, style, b.x, b.y, std::max(1, b.width), std::max(1, b.height), Window,
                                  (intptr_t)(index & 0xFFFF), nullptr, (void *)create_param);
    if (!c) return nullptr;
    Controls[c] = Control{index, offset, CV.current_screen};
    auto f = Object_fonts.find(index);
    if (f != Object_fonts.end()) KestroSendMessage(c, WM_SETFONT, (WPARAM)f->second, 0);
    else if (Screen_font) KestroSendMessage(c, WM_SETFONT, (WPARAM)Screen_font, 0);
    return c;
}

std::string value_text(float v, const char *accel) {
    if (v == NA) return "NA";
    const char *t = _formatted_num(nullptr, accel && accel[0] == '%' ? 1 : 0, v);
    return t ? t : "";
}

// A screen's slider: its constant, range and increment, the ends of the
// range it shows, its number format and the labels of its ends.
void set_up_slider(HWND c, const CustomScreen &screen, long offset, float v, const char *accel, int fields,
                   float low, float high, float third, float fourth, float fifth) {
    if (offset >= 0 && GV.mod_values) KestroSendMessage(c, VSLIDER_BIND, 0, (LPARAM)offset);
    if (fields > 0) {
        KestroSendMessage(c, VSLIDER_MINIMUM, 0, (LPARAM)&low);
        KestroSendMessage(c, VSLIDER_MAXIMUM, 0, (LPARAM)&high);
        float inc = third == NA ? 0 : third;
        KestroSendMessage(c, VSLIDER_INCREMENT, 0, (LPARAM)&inc);
    }
    if (fields > 3 && fourth != NA) KestroSendMessage(c, VSLIDER_DISPLAY_MIN, 0, (LPARAM)&fourth);
    if (fields > 4 && fifth != NA) KestroSendMessage(c, VSLIDER_DISPLAY_MAX, 0, (LPARAM)&fifth);
    float now = v;
    if (now != NA) KestroSendMessage(c, VSLIDER_SET_VALUE, 0, (LPARAM)&now);
    KestroSendMessage(c, VSLIDER_BACKGROUND, 0, (LPARAM)background(screen));
    const Slider_options options = slider_options(accel);
    if (options.labels) {
        KestroSendMessage(c, VSLIDER_LOW_LABEL, 1, (LPARAM)options.low.c_str());
        KestroSendMessage(c, VSLIDER_HIGH_LABEL, 1, (LPARAM)options.high.c_str());
    }
    if (!options.font.empty()) {
        Font_desc f{};
        if (_str2font(&f, options.font.c_str(), (const Font_desc *)screen.font, nullptr))
            KestroSendMessage(c, VSLIDER_FONT, (WPARAM)font_of(&f), 0);
    }
    KestroSendMessage(c, VSLIDER_SHOW_LABELS, 1, 0);
    if (options.plain_number) KestroSendMessage(c, VSLIDER_NUMBER_FORMAT, 1, 0);
}

// A tie of the last sliders before the object: they keep the tie's total.
void tie_sliders(CustomScreen *screen, uint32_t tie_index, const char *text) {
    const Slider_tie tie = parse_slider_tie(text);
    if (tie.message > 0) v_error(8, fsid2str(tie.message), tie.number);
    else if (tie.message < 0) v_error(8, "No search order");
    std::vector<HWND> sliders;
    if (tie.message == 0) {
        each_object(screen, [&](uint32_t i, ScreenObject &o, Block_slot) {
            if (i == tie_index) tie_index = 0;  // the sliders after the tie do not count
            if (tie_index && !o.hidden && o.type == SO_SLIDEVAR) sliders.push_back(object_control(&o));
        });
        if ((int)sliders.size() < tie.count) {
            v_error(8, fsid2str(280), (int)sliders.size(), tie.count);
        } else {
            sliders.erase(sliders.begin(), sliders.end() - tie.count);
            for (size_t k = 0; k < sliders.size(); k++)
                if (!sliders[k]) {
                    v_error(8, fsid2str(281), (int)k + 1);
                    sliders.resize(k);
                    break;
                }
            std::vector<std::vector<int>> orders(tie.orders.begin(), tie.orders.begin() + sliders.size());
            if (sliders.size() > 1 && vslider_link_group(sliders, tie.total, orders)) return;
        }
    }
    v_error(8, "Expected \"#=#,#|#...,#|#...,...\" Found \"%s\"", text);
}

void make_object_control(CustomScreen *screen, uint32_t i, ScreenObject &o, Block_slot objects, HDC dc, int W,
                         int H) {
    const char *text = screen_text(objects, o.text);
    const char *value = screen_text(objects, o.value);
    tagKestroTEXTMETRIC tm{};
    KestroGetTextMetrics(dc, &tm);
    auto box_for = [&](const std::string &caption) {
        return control_box(*screen, o, W, H, text_size(dc, caption).cx, std::max(1, (int)tm.tmAveCharWidth),
                           tm.tmHeight);
    };
    HWND c = nullptr;
    switch (o.type) {
    case SO_BUTTON: {
        const int key = toupper(o.key);
        uint32_t style = 0x44800000 | WS_VISIBLE;
        if (key == 'B' || key == 'K' || key == 'Q') style |= 0x100;
        else if (key == 'D' || key == 'M' || key == 'S') style |= 0x200;
        c = make_control("Button", text, style, box_for(text), i, -1);
        break;
    }
    case SO_MODRUNNAME: {
        const std::string name = effective_run_name();
        c = make_control("Edit", name.c_str(), CONTROL_STYLE | 0x80, box_for(name), i, -1);
        break;
    }
    case SO_MODVAR: case SO_DATEVAR: case SO_EDATEVAR: case SO_SLIDEVAR: case SO_SWITCHVAR: case SO_RADIOVAR:
    case SO_RADIO1VAR: case SO_LISTVAR: {
        const long offset = GV.mod_values || GV.values ? constant_offset(text) : -1;
        const float v = constant_value(offset);
        o.display = offset < 0 ? -2 : 0;
        const bool date = o.type == SO_DATEVAR || o.type == SO_EDATEVAR;
        std::string start = offset < 0 ? std::string(GV.game_state ? "" : "error")
                            : date && v != NA ? time2date(value, o.type == SO_EDATEVAR, v)
                                              : value_text(v, value);
        if (offset < 0 && !GV.game_state && constant_offset(text) < 0) start = "error";
        float low = -FLT_MAX, high = FLT_MAX, third = NA, fourth = NA, fifth = NA;
        const int fields = accel2minmax(value, &low, &high, &third, &fourth, &fifth);
        if (o.type == SO_MODVAR || o.type == SO_DATEVAR || o.type == SO_EDATEVAR) {
            const int key = toupper(o.key);
            const uint32_t align = key == 'C' ? 0x5 : key == 'R' ? 0x6 : 0x80;
            c = make_control("Edit", start.c_str(), CONTROL_STYLE | align, box_for(start), i, offset);
        } else if (o.type == SO_SLIDEVAR) {
            c = make_control("Kestro_vslider", start.c_str(), CONTROL_STYLE | (o.key == 'V' ? 1 : 0), box_for(start),
                             i, offset);
            if (c) set_up_slider(c, *screen, offset, v, value, fields, low, high, third, fourth, fifth);
        } else if (o.type == SO_LISTVAR) {
            c = make_control("Combobox", "", CONTROL_STYLE | CBS_DROPDOWNLIST, box_for(start), i, offset);
            if (c) {
                // Entries after the bracketed part: label or label=value.
                std::string entries = value;
                size_t close = entries.find(']');
                if (close != std::string::npos) entries = entries.substr(close + 1);
                int index = 0, chosen = -1;
                size_t start_at = 0;
                while (start_at <= entries.size()) {
                    size_t bar = entries.find('|', start_at);
                    std::string e = entries.substr(start_at, bar == std::string::npos ? std::string::npos : bar - start_at);
                    if (e.empty()) break;
                    size_t eq = e.find('=');
                    std::string label = eq == std::string::npos ? e : e.substr(0, eq);
                    std::string number = eq == std::string::npos ? e : e.substr(eq + 1);
                    KestroSendMessage(c, CB_ADDSTRING, 0, (LPARAM)label.c_str());
                    float ev = NA;
                    if (_pstring2num(&number[0], &ev, 0) && chosen < 0 && v != NA && near_value(v, ev)) chosen = index;
                    index++;
                    if (bar == std::string::npos) break;
                    start_at = bar + 1;
                }
                if (chosen >= 0) KestroSendMessage(c, CB_SETCURSEL, (WPARAM)chosen, 0);
                o.display = chosen;
            }
        } else {
            const char *caption = screen_text(objects, o.command);
            if (!*caption) caption = " ";
            // Check boxes, and radio buttons whose groups the screen keeps
            // itself (a RADIO1VAR and the RADIOVARs after it).
            uint32_t style = o.type == SO_SWITCHVAR ? 0x44020003 : o.type == SO_RADIO1VAR ? 0x44010009 : 0x44000009;
            if (offset < 0) style = 0x44020003;
            c = make_control("Button", caption, style | WS_VISIBLE, box_for(caption), i, offset);
            if (c) {
                int state = 0;
                if (offset < 0) {
                    state = 2;
                    KestroEnableWindow(c, 0);
                } else if (o.type == SO_SWITCHVAR) {
                    state = fields >= 2 ? (v != NA && near_value(v, high)) : (v != 0);
                } else if (fields >= 1) {
                    state = v != NA && near_value(v, low);
                }
                o.display = state;
                KestroSendMessage(c, BM_SETCHECK, (WPARAM)state, 0);
            }
        }
        break;
    }
    case SO_SLIDEVARTIE: tie_sliders(screen, i, text); return;
    case SO_MODTABLE: {
        // The lookup of the working copy: drawn in place with R in the
        // value text, else a little table that shows it as a quick graph
        // and opens the lookup editor on it.
        LilGraph graph{};
        accel2lilgraph(value, &graph);
        if (graph.in_place) {
            const long record = lookup_record_of(text);
            std::vector<float> x, y;
            if (record < 0 || !level_lookup_points((int)record, &x, &y) || x.empty()) return;
            Prepared_object &p = SS_shown.prepared[i];
            p.graph_times = x;
            p.graph_values = y;
            return;
        }
        const Font_desc *f = object_font(objects, o);
        graph.font = f ? *f : *(const Font_desc *)screen->font;
        Screen_box b = object_box(*screen, o, W, H);
        if (b.width <= 0) b.width = 15 * std::max(1, (int)tm.tmAveCharWidth);
        if (b.height <= 0) b.height = 8 * std::max(1, (int)tm.tmHeight);
        c = make_control("Kestro_liltable", text, WS_CHILD | WS_CLIPSIBLINGS, b, i, lookup_record_of(text), &graph);
        o.key = 0;
        break;
    }
    case SO_BITMAP: {
        // A file missing or no bitmap draws nothing.
        auto it = SS_shown.prepared.find(i);
        if (it != SS_shown.prepared.end())
            if (auto picture = load_screen_picture(it->second.text)) Pictures[i] = picture;
        return;
    }
    case SO_GAUGE: {
        // The dial's control id says which gauge record it draws, and by its
        // sign whether the dial is full or half.
        Gauge_record g = gauge_for_object(i, o.key, value);
        auto it = SS_shown.prepared.find(i);
        if (it != SS_shown.prepared.end()) g.value = it->second.number;
        const Screen_box b = gauge_box(*screen, o, W, H);
        c = KestroCreateWindowEx(0, "Kestro_guage", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, b.x, b.y, b.width,
                                 b.height, Window, (intptr_t)g.id, nullptr, nullptr);
        if (!c) return;
        Controls[c] = Control{i, -1, CV.current_screen};
        set_gauge_record(g.id, &g);
        set_gauge_background(c, screen->bg_color);
        break;
    }
    case SO_COLORCIRCLE: case SO_COLORRECT: {
        Screen_box b = object_box(*screen, o, W, H);
        c = make_control("Kestro_colorcircle", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, b, i, -1);
        auto it = SS_shown.prepared.find(i);
        if (c && it != SS_shown.prepared.end()) set_colour_cells(c, it->second.cells);
        break;
    }
    default: return;
    }
    if (c) {
        o.window = handle_id_put(c);
        KestroShowWindow(c, SW_SHOW);
    }
}

constexpr const char *DEFAULT_TITLE = "Kestro Application Environment";

// With screens shown by number the title names the screen; otherwise it
// stays what the window was given (the default, or SPECIAL>SETTITLE's).
void set_screen_title(const CustomScreen &s) {
    if (!screen_title_mode) return;
    char name[15] = {};
    memcpy(name, s.name, 14);
    char title[128];
    snprintf(title, sizeof title, ":SCREEN %s (%d/%d)- PgUp/PgDn to move", name, CV.current_screen + 1,
             CV.screen_count);
    vwx_set_window_text(Window, title);
}

LRESULT screen_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

bool register_screen_class() {
    if (!register_gauge_classes()) return false;
    if (!mw_find_class("Kestro_vslider", nullptr)) {
        tagKestroWNDCLASS slider{};
        slider.lpszClassName = "Kestro_vslider";
        slider.lpfnWndProc = vslider_proc;
        slider.hbrBackground = COLOR_WINDOW + 1;
        if (!KestroRegisterClass(&slider)) return false;
    }
    if (mw_find_class(SCREEN_CLASS, nullptr)) return true;
    tagKestroWNDCLASS record{};
    record.lpszClassName = SCREEN_CLASS;
    record.lpfnWndProc = screen_proc;
    record.hbrBackground = COLOR_WINDOW + 1;
    return KestroRegisterClass(&record) != 0;
}

}  // namespace

intptr_t build_screen_controls(int index, bool maximise) {
    if (index < 0 || index >= CV.screen_count) return 0;
    if (!register_screen_class()) return 0;
    if (!Window) {
        const int w = std::max(640, KestroGetSystemMetrics(SM_CXFULLSCREEN) * 2 / 3);
        const int h = std::max(480, KestroGetSystemMetrics(SM_CYFULLSCREEN) * 2 / 3);
        Window = KestroCreateWindowEx(0, SCREEN_CLASS, DEFAULT_TITLE, 0x02CF0000 | KS_TOP_FRAME,
                                      0, 0, w, h, nullptr, 0, nullptr, nullptr);
        if (!Window) return 0;
        vwx_frame_takes_keys(Window);
        add_special_window(Window, screen_controls_first, true);
    }
    // The screen's menu bar holds only what the screens define.
    static HMENU Screen_menu = v_load_menu(SCREEN_MENU, 1);
    if (Screen_menu && KestroGetMenu(Window) != Screen_menu) vwx_set_own_menu(Window, Screen_menu);
    destroy_controls();
    CustomScreen *screen = &CV.screens[index];
    set_screen_title(*screen);
    Screen_font = font_of((const Font_desc *)screen->font);
    RECT r{};
    KestroGetClientRect(Window, &r);
    HDC dc = KestroGetDC(Window);
    each_object(screen, [&](uint32_t i, ScreenObject &o, Block_slot objects) {
        if (o.hidden) return;
        if (const Font_desc *f = object_font(objects, o)) Object_fonts[i] = font_of(f);
        HGDIOBJ old = nullptr;
        auto it = Object_fonts.find(i);
        if (it != Object_fonts.end()) old = KestroSelectObject(dc, it->second);
        else if (Screen_font) old = KestroSelectObject(dc, Screen_font);
        make_object_control(screen, i, o, objects, dc, r.right, r.bottom);
        if (old) KestroSelectObject(dc, old);
    });
    KestroReleaseDC(Window, dc);
    if (HWND main = main_window()) {
        if (EV.app_mode) {
            // An application shows its screens alone: the main window and
            // the diagrams the model opened with go until a command shows them.
            if (KestroIsWindowVisible(main)) {
                Stacked_before.clear();
                HWND container = KestroGetContainerWindow();
                for (HWND c = container ? KestroGetWindow(container, GW_CHILD) : nullptr; c;
                     c = KestroGetWindow(c, GW_HWNDNEXT))
                    if (KestroIsWindowVisible(c)) Stacked_before.push_back(c);
            }
            KestroShowWindow(main, SW_HIDE);
            for (int k = 0; k < sketch_frame_count(); k++) {
                HWND frame = sketch_frame_at(k);
                if (!KestroIsWindowVisible(frame)) continue;
                KestroShowWindow(frame, SW_HIDE);
                Hidden_diagrams.push_back(frame);
            }
        }
    }
    // The gauges follow the runs the screen makes.
    std::vector<Followed_gauge> gauges;
    each_object(screen, [&](uint32_t, ScreenObject &o, Block_slot objects) {
        if (!o.hidden && o.type == SO_GAUGE && object_control(&o))
            gauges.push_back(Followed_gauge{KestroGetDlgCtrlID(object_control(&o)), screen_text(objects, o.text)});
    });
    gauges_follow_runs(std::move(gauges));
    // Diagram views and output tools in their boxes, once the screen's own
    // controls are up.
    follow_runs_on_screen();
    open_object_windows(screen);
    // Screens started without a number, and the first of those started
    // with one, fill the display.
    KestroShowWindow(Window, maximise ? 3 : SW_SHOW);  // 3: maximised
    KestroSetForegroundWindow(Window);
    KestroInvalidateRect(Window, nullptr, 1);
    // The first input object gets the focus.
    std::vector<std::pair<uint32_t, int>> order;
    each_object(screen, [&](uint32_t i, ScreenObject &o, Block_slot) {
        if (!o.hidden && o.window) order.push_back({i, o.type});
    });
    HWND first_control = nullptr;
    if (uint32_t first = next_focus(order, 0, false, EV.button_focus != 0))
        first_control = object_control(screen_object(screen_objects(screen), first));
    // With no input object the screen window takes the keys itself.
    KestroSetFocus(first_control ? first_control : Window);
    return 1;
}

intptr_t refresh_screen_controls() {
    if (!Window) return 0;
    CustomScreen *screen = current_screen();
    if (!screen) return 0;
    each_object(screen, [&](uint32_t i, ScreenObject &o, Block_slot) {
        if (o.hidden || !o.window) return;
        auto it = SS_shown.prepared.find(i);
        if (it == SS_shown.prepared.end()) return;
        if (o.type == SO_COLORCIRCLE || o.type == SO_COLORRECT) set_colour_cells(object_control(&o), it->second.cells);
        if (o.type == SO_GAUGE) feed_gauge(KestroGetDlgCtrlID(object_control(&o)), it->second.number);
    });
    KestroInvalidateRect(Window, nullptr, 1);
    return 1;
}

intptr_t focus_nth_object(int n) {
    CustomScreen *screen = current_screen();
    if (!screen || n < 1) return 0;
    int k = 0;
    intptr_t done = 0;
    each_object(screen, [&](uint32_t, ScreenObject &o, Block_slot) {
        if (++k == n && o.window) {
            KestroSetFocus(object_control(&o));
            done = 1;
        }
    });
    return done;
}

HWND custom_screen_window() { return Window; }

void follow_model_under_screen() {
    // An application shows its screens alone: its diagram opens only when
    // a command or a SKETCH object shows it.
    // While a screen is being shown (and its application mode set) the
    // model is followed at a later idle time.
    bool application = false;
    {
        Screen_lock lock(0);
        if (!lock.held()) return;
        application = EV.app_mode != 0;
    }
    HWND main = main_window();
    if (Window && KestroIsWindowVisible(Window) && application && main && !KestroIsWindowVisible(main)) return;
    const int before = sketch_frame_count();
    sketch_follow_current_model();
    // The diagram opened for the model by itself goes under a shown
    // screen and under the panels kept open; one a command asks for opens
    // elsewhere and comes to the top.
    if (sketch_frame_count() > before) raise_kept_open_windows();
    if (sketch_frame_count() > before && Window && KestroIsWindowVisible(Window)) KestroSetForegroundWindow(Window);
}

HWND object_control(const ScreenObject *o) { return o && o->window ? (HWND)handle_id_get(o->window) : nullptr; }

namespace {

struct Read_request {
    uint32_t object;
    int quiet;
};

intptr_t read_on_ui(intptr_t arg) {
    const Read_request &r = *(const Read_request *)arg;
    CustomScreen *screen = current_screen();
    if (!screen) return 1;
    const bool validate = r.object != 0;
    int good = 1;
    bool stored = false;
    each_object(screen, [&](uint32_t i, ScreenObject &o, Block_slot objects) {
        if (!good || o.hidden || (validate && i != r.object)) return;
        HWND c = object_control(&o);
        if (!c) return;
        const char *name = screen_text(objects, o.text);
        const char *accel = screen_text(objects, o.value);
        const long offset = constant_offset(name);
        float *target = GV.sim_phase <= 3 ? GV.mod_values : GV.values;
        float low = -FLT_MAX, high = FLT_MAX;
        const int fields = accel2minmax(accel, &low, &high, nullptr, nullptr, nullptr);
        // Into the working copy of the constants, which the next run
        // starts from; while a simulation runs, into its values too.
        auto store = [&](float v) {
            if (validate || offset < 0 || !target || !GV.mod_values) return;
            mod_level_set((uint32_t)offset, v);
            if (GV.sim_phase > 3 && GV.values && GV.values != GV.mod_values) {
                Mod_level_hold hold;  // a live re-run copies the values on its own thread
                GV.values[offset] = v;
            }
            stored = true;
        };
        switch (o.type) {
        case SO_DATEVAR: case SO_EDATEVAR: {
            if (o.display != 0) return;
            char typed[32] = {};
            get_window_text(c, typed, sizeof typed);
            Typed_date t = typed_date(typed, accel, o.type == SO_EDATEVAR);
            if (t.message) {
                if (!r.quiet) {
                    if (t.message == 290) v_error(8, fsid2str(290), typed, t.low_text.c_str(), t.high_text.c_str());
                    else v_error(8, fsid2str(291), typed);
                    KestroSetFocus(c);
                }
                good = 0;
                return;
            }
            store((float)t.value);
            break;
        }
        case SO_MODVAR: {
            if (o.display != 0) return;
            char typed[32] = {};
            get_window_text(c, typed, sizeof typed);
            Typed_value t = typed_number(typed, accel);
            if (t.message) {
                if (!r.quiet) {
                    if (t.message == 292) v_error(8, fsid2str(292), typed, (double)t.low, (double)t.high);
                    else v_error(8, fsid2str(293), typed);
                    KestroSetFocus(c);
                }
                good = 0;
                return;
            }
            store(t.value);
            break;
        }
        case SO_SLIDEVAR: {
            if (o.display != 0) return;
            float v = NA;
            if (!KestroSendMessage(c, VSLIDER_GET_VALUE, 0, (LPARAM)&v)) return;
            if (fields > 0 && (v == NA || v < low || v > high)) {
                if (!r.quiet) {
                    if (v == NA) v_error(8, "%s", fsid2str(288));
                    else v_error(8, fsid2str(289), (double)v, (double)low, (double)high);
                }
                good = 0;
                return;
            }
            store(v);
            break;
        }
        case SO_SWITCHVAR:
            if (validate || o.display == 2) return;
            store(KestroSendMessage(c, BM_GETCHECK, 0, 0) ? (fields >= 2 ? high : 1) : (fields >= 1 ? low : 0));
            break;
        case SO_RADIOVAR: case SO_RADIO1VAR:
            if (validate) return;
            if (KestroSendMessage(c, BM_GETCHECK, 0, 0) == 1) store(fields >= 1 ? low : 0);
            break;
        case SO_LISTVAR: {
            if (o.display == -2) return;
            const int at = (int)KestroSendMessage(c, CB_GETCURSEL, 0, 0);
            std::string entries = accel;
            size_t close = entries.find(']');
            if (close != std::string::npos) entries = entries.substr(close + 1);
            int k = 0;
            size_t s = 0;
            while (at >= 0 && s <= entries.size()) {
                size_t bar = entries.find('|', s);
                std::string e = entries.substr(s, bar == std::string::npos ? std::string::npos : bar - s);
                if (k++ == at) {
                    size_t eq = e.find('=');
                    std::string number = eq == std::string::npos ? e : e.substr(eq + 1);
                    float v = NA;
                    if (!number.empty() && _pstring2num(&number[0], &v, 0)) store(v);
                    break;
                }
                if (bar == std::string::npos) break;
                s = bar + 1;
            }
            break;
        }
        case SO_MODTABLE:
            // The lookup editor the little table opens changed the working
            // copy itself: the run starts from it.
            if (!validate && lookup_record_of(name) >= 0) stored = true;
            break;
        case SO_MODRUNNAME: {
            if (validate) return;
            char typed[32] = {};
            get_window_text(c, typed, sizeof typed);
            current_run_setup().run_name = typed;
            get_set_tbrunname(1);
            break;
        }
        default: break;
        }
    });
    if (stored) current_run_setup().from_level = true;
    return good;
}

// The input objects show the working values of their constants (only
// those of the constant at offset `only` when it is 0 or more; the object
// `except` is passed over).
void show_working_values(CustomScreen *screen, long only, uint32_t except) {
    each_object(screen, [&](uint32_t i, ScreenObject &o, Block_slot objects) {
        HWND c = object_control(&o);
        if (o.hidden || !c || i == except) return;
        const long offset = constant_offset(screen_text(objects, o.text));
        if (offset < 0 || (only >= 0 && offset != only)) return;
        float v = constant_value(offset);
        const char *accel = screen_text(objects, o.value);
        float low = -FLT_MAX, high = FLT_MAX;
        const int fields = accel2minmax(accel, &low, &high, nullptr, nullptr, nullptr);
        switch (o.type) {
        case SO_MODVAR:
            vwx_set_window_text(c, value_text(v, accel).c_str());
            break;
        case SO_DATEVAR: case SO_EDATEVAR:
            vwx_set_window_text(c, v == NA ? "NA" : time2date(accel, o.type == SO_EDATEVAR, v).c_str());
            break;
        case SO_SLIDEVAR: KestroSendMessage(c, VSLIDER_SET_VALUE, 0, (LPARAM)&v); break;
        case SO_SWITCHVAR:
            KestroSendMessage(c, BM_SETCHECK, (WPARAM)(near_value(v, fields >= 2 ? high : 1) ? 1 : 0), 0);
            break;
        case SO_RADIOVAR: case SO_RADIO1VAR:
            KestroSendMessage(c, BM_SETCHECK, (WPARAM)(fields >= 1 && near_value(v, low) ? 1 : 0), 0);
            break;
        default: break;
        }
    });
}

intptr_t reset_on_ui(intptr_t) {
    CustomScreen *screen = current_screen();
    if (!screen || !GV.mod_values) return 0;
    show_working_values(screen, -1, 0);
    return 1;
}

// A switch clicked: its value goes into the working copy at once and the
// other inputs of its constant (a slider, a field) show it, so that the
// next run, which reads every input, takes the switch's value.
void switch_clicked(CustomScreen *screen, uint32_t index, ScreenObject *o) {
    Block_slot objects = screen_objects(screen);
    const long offset = constant_offset(screen_text(objects, o->text));
    if (offset < 0 || (!GV.mod_values && !ready_interactive_changes(0, 1)) || !GV.mod_values) return;
    float low = -FLT_MAX, high = FLT_MAX;
    const int fields = accel2minmax(screen_text(objects, o->value), &low, &high, nullptr, nullptr, nullptr);
    mod_level_set((uint32_t)offset, o->display == 1 ? (fields >= 2 ? high : 1) : (fields >= 1 ? low : 0));
    current_run_setup().from_level = true;
    show_working_values(screen, offset, index);
}

intptr_t takedown_on_ui(intptr_t release) {
    CustomScreen *screen = current_screen();
    if (screen)
        each_object(screen, [&](uint32_t, ScreenObject &o, Block_slot objects) {
            if (o.type == SO_TIMER) delete_custom_timer(screen_text(objects, o.text), 0);
            o.display = 0;
        });
    close_extra_windows();
    destroy_controls();
    SS_shown.prepared.clear();
    if (release) {
        delete_custom_timer(nullptr, 1);
        EV.button_focus = 0;
        if (Window) {
            KestroShowWindow(Window, SW_HIDE);
            vwx_set_window_text(Window, DEFAULT_TITLE);  // the next screens start without this one's
        }
        EV.app_mode = 0;
        // The model the screens took over is current again, with its runs.
        give_back_set_aside_model();
        if (HWND main = main_window()) {
            KestroShowWindow(main, SW_SHOW);
            KestroSetFocus(main);
        }
        for (int k = 0; k < sketch_frame_count(); k++) {
            HWND frame = sketch_frame_at(k);
            if (std::find(Hidden_diagrams.begin(), Hidden_diagrams.end(), frame) != Hidden_diagrams.end())
                KestroShowWindow(frame, SW_SHOW);
        }
        Hidden_diagrams.clear();
        for (auto it = Stacked_before.rbegin(); it != Stacked_before.rend(); ++it)
            if (KestroIsWindow(*it) && KestroIsWindowVisible(*it))
                KestroSetWindowPos(*it, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        Stacked_before.clear();
        // Screens the program was started on end it with them.
        if (g_model_open_flag == OPEN_FLAG_SCREENS && g_post_main_command) g_post_main_command(MENU_EXIT);
    }
    return 1;
}

// A radio group is a RADIO1VAR and the RADIOVAR objects after it: checking
// one unchecks the others.
void check_radio(CustomScreen *screen, uint32_t clicked) {
    std::vector<std::pair<uint32_t, ScreenObject *>> group;
    bool found = false;
    each_object(screen, [&](uint32_t i, ScreenObject &o, Block_slot) {
        if (o.hidden || found) return;
        if (o.type == SO_RADIO1VAR) group.clear();
        if (o.type == SO_RADIO1VAR || o.type == SO_RADIOVAR) group.push_back({i, &o});
        else group.clear();
        if (i == clicked) found = true;
    });
    if (!found) return;
    // The rest of the group after the clicked one.
    bool after = false;
    each_object(screen, [&](uint32_t i, ScreenObject &o, Block_slot) {
        if (i == clicked) {
            after = true;
            return;
        }
        if (!after) return;
        if (o.type == SO_RADIOVAR && !o.hidden) group.push_back({i, &o});
        else after = false;
    });
    for (auto &g : group) {
        const int state = g.first == clicked;
        g.second->display = state;
        KestroSendMessage(object_control(g.second), BM_SETCHECK, (WPARAM)state, 0);
    }
}

void activate(CustomScreen *screen, uint32_t object, int flag) {
    do_screen_menu(Window, screen, screen_objects(screen), object, flag);
}

// The key filter of the screen's controls: Tab typed in a control moves
// the focus to the next input object, as the screen window does with it
// (the key is used up, going down and up).
int screen_controls_first(HWND, const WinMessage *m) {
    if ((m->message != WM_KEYDOWN && m->message != WM_KEYUP) || !Window || m->window == Window) return 0;
    auto control = Controls.find(m->window);
    if (control == Controls.end()) control = Controls.find(KestroGetParent(m->window));
    if (control == Controls.end()) return 0;
    if (m->wparam == VK_TAB) {
        if (m->message == WM_KEYDOWN) KestroSendMessage(Window, WM_KEYDOWN, VK_TAB, 0);
        return 1;
    }
    return m->message == WM_KEYDOWN && edit_box_passes_key(control->second.object, m->wparam);
}

// An edit box keeps the keys typed into it, but Return, Escape and
// letters with Alt are the screen's: they run the button or text-menu
// entry that names them (Return with none named: the highlighted entry).
// True when the key ran one.
bool edit_box_passes_key(uint32_t index, WPARAM key) {
    Screen_lock lock(0);
    CustomScreen *screen = lock.held() ? current_screen() : nullptr;
    const ScreenObject *o = screen ? screen_object(screen_objects(screen), index) : nullptr;
    if (!o || screen->menu_highlight == -1) return false;
    if (o->type != SO_MODRUNNAME && o->type != SO_MODVAR && o->type != SO_DATEVAR && o->type != SO_EDATEVAR) return false;
    const int c = edit_box_key_char(key, KestroGetKeyState(VK_MENU) < 0, KestroGetKeyState(VK_SHIFT) < 0);
    uint32_t hit = c ? object_for_char(screen, c, false) : 0;
    if (!hit && c == '\r') hit = highlighted_entry(screen);
    if (!hit) return false;
    activate(screen, hit, 0);
    return true;
}

// The control of the screen's focus object, null when it has none.
HWND highlighted_control(CustomScreen *screen) {
    ScreenObject *o = screen->highlighted ? screen_object(screen_objects(screen), screen->highlighted) : nullptr;
    HWND c = o && !o->hidden ? object_control(o) : nullptr;
    return c && KestroIsWindowVisible(c) ? c : nullptr;
}

// Whether the keyboard focus is on an input object of the screen.
bool focus_on_input(CustomScreen *screen) {
    HWND f = KestroGetFocus();
    if (!f || f == Window) return false;
    bool found = false;
    each_object(screen, [&](uint32_t, ScreenObject &o, Block_slot) {
        HWND c = object_control(&o);
        if (c && (c == f || KestroGetParent(f) == c) && o.type != SO_BUTTON) found = true;
    });
    return found;
}

// Gives the keys back to the screen: to its focus object, else to the
// screen window itself, whose procedure then takes the menu and button
// characters.
void focus_back(CustomScreen *screen) {
    HWND c = highlighted_control(screen);
    KestroSetFocus(c ? c : Window);
}

void on_command(CustomScreen *screen, HWND control, int id, int code) {
    // The control, by its handle when the message names it, else by its id
    // (the low half of its object's index).
    auto it = Controls.find(control);
    if (it == Controls.end())
        for (it = Controls.begin(); it != Controls.end(); ++it)
            if ((int)(it->second.object & 0xFFFF) == id) break;
    if (it == Controls.end() || CV.dispatch_count.load() != 0) return;
    control = it->first;
    const uint32_t index = it->second.object;
    ScreenObject *o = screen_object(screen_objects(screen), index);
    if (!o) return;
    switch (o->type) {
    case SO_BUTTON:
        activate(screen, index, 1);
        // Buttons outside the focus cycle do not keep the keys a click
        // gave them.
        if (!EV.button_focus) focus_back(screen);
        break;
    case SO_MODVAR: case SO_MODRUNNAME: case SO_DATEVAR: case SO_EDATEVAR:
        if (code == EN_SETFOCUS) screen->highlighted = index;
        if (code == EN_KILLFOCUS) {
            Read_request r{index, 1};
            bad_input_object = read_on_ui((intptr_t)&r) ? 0 : index;
        }
        break;
    case SO_SWITCHVAR:
        if (code == BN_CLICKED) {
            o->display = (int)KestroSendMessage(control, BM_GETCHECK, 0, 0);
            switch_clicked(screen, index, o);
        }
        screen->highlighted = index;
        break;
    case SO_RADIOVAR: case SO_RADIO1VAR:
        if (code == BN_CLICKED) check_radio(screen, index);
        screen->highlighted = index;
        break;
    case SO_LISTVAR:
        if (code == CBN_SELCHANGE) o->display = (int)KestroSendMessage(control, CB_GETCURSEL, 0, 0);
        break;
    default: break;
    }
}

// The text-menu entry under a point, 0 when none.
uint32_t menu_entry_at(CustomScreen *screen, int x, int y) {
    RECT cr{};
    KestroGetClientRect(Window, &cr);
    HDC dc = KestroGetDC(Window);
    if (Screen_font) KestroSelectObject(dc, Screen_font);
    uint32_t hit = 0;
    each_object(screen, [&](uint32_t i, ScreenObject &o, Block_slot objects) {
        if (hit || o.hidden || o.type != SO_TEXTMENU) return;
        bool boxed;
        RECT r = text_rect(dc, *screen, o, screen_text(objects, o.text), cr.right, cr.bottom, &boxed);
        if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) hit = i;
    });
    KestroReleaseDC(Window, dc);
    return hit;
}

void highlight_entry(CustomScreen *screen, uint32_t entry) {
    each_object(screen, [&](uint32_t i, ScreenObject &o, Block_slot) {
        if (o.type == SO_TEXTMENU) o.selected = i == entry;
    });
    screen->menu_highlight = (int32_t)entry;
    KestroInvalidateRect(Window, nullptr, 1);
}

uint32_t highlighted_entry(CustomScreen *screen) {
    uint32_t found = 0;
    each_object(screen, [&](uint32_t i, ScreenObject &o, Block_slot) {
        if (!found && !o.hidden && o.type == SO_TEXTMENU && o.selected) found = i;
    });
    return found;
}

void step_menu(CustomScreen *screen, int direction) {
    const uint32_t now = highlighted_entry(screen);
    std::vector<uint32_t> entries;
    each_object(screen, [&](uint32_t i, ScreenObject &o, Block_slot objects) {
        if (!o.hidden && o.type == SO_TEXTMENU && *screen_text(objects, o.text)) entries.push_back(i);
    });
    auto at = std::find(entries.begin(), entries.end(), now);
    if (at == entries.end()) return;
    if (direction > 0 && at + 1 != entries.end()) highlight_entry(screen, *(at + 1));
    if (direction < 0 && at != entries.begin()) highlight_entry(screen, *(at - 1));
}

constexpr UINT RELAYOUT_AGAIN = 0x8001;  // private: lay the controls out again
constexpr UINT FOCUS_BACK = 0x8002;      // private: the focus to the focus object

// The controls moved to the window's new size: the object's size, or the
// control's own when the object gives none, placed by the key character.
void relayout(CustomScreen *screen) {
    RECT cr{};
    KestroGetClientRect(Window, &cr);
    Block_slot objects = screen_objects(screen);
    for (auto &c : Controls) {
        ScreenObject *o = screen_object(objects, c.second.object);
        if (!o || o->hidden) continue;
        if (is_window_object(o->type)) {
            const Screen_box b = window_object_box(*screen, *o, cr.right, cr.bottom);
            KestroSetWindowPos(c.first, nullptr, b.x, b.y, b.width, b.height, SWP_NOZORDER);
            continue;
        }
        Screen_box b = object_box(*screen, *o, cr.right, cr.bottom);
        RECT wr{};
        KestroGetWindowRect(c.first, &wr);
        if (b.width <= 0) b.width = wr.right - wr.left;
        if (b.height <= 0) b.height = wr.bottom - wr.top;
        const int key = toupper(o->key);
        if (o->type != SO_SLIDEVAR && (key == 'B' || key == 'C' || key == 'D')) b.x -= b.width / 2;
        else if (o->type != SO_SLIDEVAR && (key == 'Q' || key == 'R' || key == 'S')) b.x -= b.width;
        KestroSetWindowPos(c.first, nullptr, b.x, b.y, b.width, b.height, SWP_NOZORDER);
        KestroInvalidateRect(c.first, nullptr, 1);
    }
}

// While another thread prepares a screen the window shows its background;
// what the screen owes (a repaint, a layout) is tried again on a timer.
constexpr uintptr_t RETRY_TIMER = 0x8003;
constexpr UINT RETRY_MS = 50;
bool Relayout_owed = false;

LRESULT while_screen_busy(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_PAINT: paint(window); break;
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: case RELAYOUT_AGAIN: Relayout_owed = true; break;
    case WM_TIMER: return 0;
    // Keys, clicks and the controls' notices wait for no one: the screen
    // they were meant for is being replaced.
    case WM_SETFOCUS: case FOCUS_BACK: case WM_COMMAND: case WM_CHAR: case WM_KEYDOWN: case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: return 0;
    default: return KestroDefWindowProc(window, message, wparam, lparam);
    }
    KestroSetTimer(window, RETRY_TIMER, RETRY_MS, nullptr);
    return 0;
}

// What the window was owed while busy, made good now that it has the lock.
void settle_owed(HWND window, CustomScreen *screen) {
    KestroKillTimer(window, RETRY_TIMER);
    if (Relayout_owed && screen && !screen->pixel_pos) relayout(screen);
    Relayout_owed = false;
    KestroInvalidateRect(window, nullptr, 1);
}

// The window's close box and its menu bar: a question or a dialog may stay
// up for long, so they are asked without the screen lock.
LRESULT screen_close_or_menu(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    int title_mode = 0;
    {
        Screen_lock lock(0);
        if (!lock.held()) return 0;
        if (!current_screen()) return KestroDefWindowProc(window, message, wparam, lparam);
        title_mode = screen_title_mode;
    }
    const int id = (int)(wparam & 0xFFFF);
    if (message == WM_COMMAND && id != MENU_EXIT_APPLICATION) {
        _do_main_menu(id);  // help and about are the main menu's
        return 0;
    }
    // Screens started without a screen number ask before they end; Exit
    // application ends the screens (and the program, when it was started
    // on them).
    if (message == WM_SYSCOMMAND && !title_mode && !ask_yes_or_no("%s", fsid2str(MSG_SCREEN_CLOSE_QUESTION)))
        return 0;
    takedown_screen(1, 0);
    return 0;
}

LRESULT screen_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The screen window's procedure: everything it reads of the screen is read
// under the screen lock.
LRESULT screen_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if ((message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_CLOSE) ||
        (message == WM_COMMAND && lparam == 0 && is_screen_menu_command((int)(wparam & 0xFFFF))))
        return screen_close_or_menu(window, message, wparam, lparam);
    Screen_lock lock(0);
    if (!lock.held()) return while_screen_busy(window, message, wparam, lparam);
    return screen_message(window, message, wparam, lparam);
}

LRESULT screen_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    CustomScreen *screen = current_screen();
    if (message == WM_TIMER && wparam == RETRY_TIMER) {
        settle_owed(window, screen);
        return 0;
    }
    if (!screen) return KestroDefWindowProc(window, message, wparam, lparam);
    switch (message) {
    case WM_PAINT: paint(window); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: {
        // Percent positions follow the window's size: the screen is laid out
        // again, and once more after the window layer's own layout (which
        // stretches a frame's only child over it).
        if (!screen->pixel_pos) relayout(screen);
        KestroPostMessage(window, RELAYOUT_AGAIN, 0, 0);
        KestroInvalidateRect(window, nullptr, 1);
        return 0;
    }
    case RELAYOUT_AGAIN: relayout(screen); return 0;
    case WM_SETFOCUS:
        // The screen window passes the focus on to its focus object; with
        // none it keeps the keys itself.
        if (highlighted_control(screen)) KestroPostMessage(window, FOCUS_BACK, 0, 0);
        return 0;
    case FOCUS_BACK:
        if (KestroGetFocus() == window) focus_back(screen);
        return 0;
    case WM_ACTIVATE:
        if ((wparam & 0xFFFF) && !focus_on_input(screen)) focus_back(screen);
        return KestroDefWindowProc(window, message, wparam, lparam);
    case WM_COMMAND:
        on_command(screen, (HWND)lparam, (int)(wparam & 0xFFFF), (int)((wparam >> 16) & 0xFFFF)); return 0;
    case WM_CHAR: {
        if (screen->menu_highlight == -1) return 0;
        if (uint32_t hit = wparam < 256 ? object_for_char(screen, (int)wparam, true) : 0) activate(screen, hit, 0);
        return 0;
    }
    case WM_KEYDOWN:
        if (wparam == VK_RIGHT || wparam == VK_DOWN) step_menu(screen, 1);
        else if (wparam == VK_LEFT || wparam == VK_UP) step_menu(screen, -1);
        else if (wparam == VK_RETURN) {
            if (uint32_t entry = highlighted_entry(screen)) activate(screen, entry, 0);
        } else if (wparam == VK_TAB) {
            // Tab moves the focus itself: the toolkit's own focus step is
            // not taken.
            std::vector<std::pair<uint32_t, int>> order;
            uint32_t focused = 0;
            HWND f = KestroGetFocus();
            each_object(screen, [&](uint32_t i, ScreenObject &o, Block_slot) {
                if (!o.hidden && o.window) order.push_back({i, o.type});
                if (object_control(&o) == f) focused = i;
            });
            if (uint32_t next = next_focus(order, focused, false, EV.button_focus != 0))
                KestroSetFocus(object_control(screen_object(screen_objects(screen), next)));
        }
        // The key's character follows as WM_CHAR (a key sent by a program,
        // not typed, gives its own code).
        if (wparam != VK_TAB && !KestroTranslateCurrentKey() && wparam < 256)
            KestroSendMessage(window, WM_CHAR, wparam, lparam);
        return 0;
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: {
        // A click on the screen's background leaves an input object its
        // focus, and otherwise gives the keys to the screen.
        if (message == WM_LBUTTONDOWN && !focus_on_input(screen)) focus_back(screen);
        const int x = (int16_t)(lparam & 0xFFFF), y = (int16_t)((lparam >> 16) & 0xFFFF);
        const uint32_t entry = menu_entry_at(screen, x, y);
        if (entry) {
            if (message == WM_LBUTTONDOWN) highlight_entry(screen, entry);
            else if (entry == highlighted_entry(screen)) activate(screen, entry, 0);
        } else if (message == WM_LBUTTONUP && !highlighted_entry(screen)) {
            uint32_t any = 0;
            each_object(screen, [&](uint32_t i, ScreenObject &o, Block_slot) {
                if (!any && !o.hidden && o.type == SO_ANYKEY) any = i;
            });
            if (any) activate(screen, any, 0);
        }
        return 0;
    }
    default: return KestroDefWindowProc(window, message, wparam, lparam);
    }
}

}  // namespace

int read_screen(uint32_t object, int quiet) {
    Read_request r{object, quiet};
    if (!object && !GV.mod_values && !ready_interactive_changes(0, 1)) return 1;
    return (int)screen_ui_call(read_on_ui, (intptr_t)&r);
}

void reset_modvar() { screen_ui_call(reset_on_ui, 0); }

void takedown_screen(int release, int) { screen_ui_call(takedown_on_ui, release); }

namespace {

// The rectangle an object of the current screen takes in the window: its
// text's, measured in its font, or its box.
intptr_t invalidate_object_on_ui(intptr_t index) {
    CustomScreen *screen = current_screen();
    Block_slot objects = screen ? screen_objects(screen) : nullptr;
    const ScreenObject *o = objects ? screen_object(objects, (uint32_t)index) : nullptr;
    if (!Window || !o || o->hidden) return 1;
    RECT cr{};
    KestroGetClientRect(Window, &cr);
    const Screen_box b = object_box(*screen, *o, cr.right, cr.bottom);
    RECT box{b.x, b.y, b.x + b.width, b.y + b.height};
    std::string text;
    if (painted_text(*o, (uint32_t)index, objects, &text)) {
        HDC dc = KestroGetDC(Window);
        auto font = Object_fonts.find((uint32_t)index);
        HGDIOBJ old = font != Object_fonts.end() ? KestroSelectObject(dc, font->second)
                      : Screen_font              ? KestroSelectObject(dc, Screen_font)
                                                 : nullptr;
        bool boxed = false;
        box = text_rect(dc, *screen, *o, text, cr.right, cr.bottom, &boxed);
        if (old) KestroSelectObject(dc, old);
        KestroReleaseDC(Window, dc);
        // A text shown before may have been a character wider (10:00, 9:59).
        if (!boxed) {
            box.left -= box.bottom - box.top;
            box.right += box.bottom - box.top;
        }
    }
    KestroInvalidateRect(Window, &box, 1);
    return 1;
}

struct Highlight_request {
    CustomScreen *screen;
    uint32_t object;
};

// A text-menu entry run takes the highlight; a button run takes it from
// the text menu.
intptr_t highlight_on_ui(intptr_t arg) {
    const Highlight_request &r = *(const Highlight_request *)arg;
    CustomScreen *screen = current_screen();
    const ScreenObject *o = screen == r.screen && screen ? screen_object(screen_objects(screen), r.object) : nullptr;
    if (!Window || !o) return 0;
    highlight_entry(screen, o->type == SO_TEXTMENU ? r.object : 0);
    return 1;
}

intptr_t title_on_ui(intptr_t title) {
    if (Window) vwx_set_window_text(Window, (const char *)title);
    return 1;
}

// The name of the view the screen's first diagram box shows, "" when none.
intptr_t box_view_on_ui(intptr_t out) {
    CustomScreen *screen = current_screen();
    bool found = false;
    if (screen)
        each_object(screen, [&](uint32_t, ScreenObject &o, Block_slot) {
            const Sketch_frame *s = !found && o.type == SO_SKETCH ? sketch_of(object_control(&o)) : nullptr;
            if (!s) return;
            found = true;
            const std::vector<std::string> names = sketch_view_names(s->w.model);
            if (s->w.view_index >= 0 && s->w.view_index < (int)names.size())
                *(std::string *)out = names[(size_t)s->w.view_index];
        });
    return 1;
}

}  // namespace

void invalidate_custom_control(uint32_t object) {
    // Without the screen lock (another thread is showing a screen) the
    // whole window is painted again.
    if (!screen_ui_call(invalidate_object_on_ui, object, 0) && Window) KestroInvalidateRect(Window, nullptr, 1);
}

uint32_t change_tmenu_highlight(HWND, CustomScreen *screen, Block_slot, uint32_t object) {
    Highlight_request r{screen, object};
    screen_ui_call(highlight_on_ui, (intptr_t)&r);
    return object;
}

void set_screen_window_title(const char *title) { screen_ui_call(title_on_ui, (intptr_t)title); }

std::string screen_box_view_name() {
    std::string name;
    screen_ui_call(box_view_on_ui, (intptr_t)&name);
    return name;
}

namespace {

struct Print_request {
    int print, whole;
};

// The frame drawn around the screen's picture of the whole window.
int frame_border() { return std::max(1, KestroGetSystemMetrics(SM_CXFRAME)); }
int frame_caption() { return std::max(16, KestroGetSystemMetrics(SM_CYCAPTION)); }

SIZE screen_picture_size(int width, int height, int whole) {
    if (!whole) return SIZE{width, height};
    return SIZE{width + 2 * frame_border(), height + frame_caption() + 2 * frame_border()};
}

// The frame and title bar of the window's picture, drawn over the
// rectangle (x, y, width, height) that a picture of natural size outer
// fills; frame widths scale with it.
void paint_window_frame(HDC dc, int x, int y, int width, int height, SIZE outer) {
    const int border = std::max(1, (int)((int64_t)frame_border() * width / std::max<int>(1, outer.cx)));
    const int caption = (int)((int64_t)frame_caption() * height / std::max<int>(1, outer.cy));
    RECT frame{x, y, x + width, y + height};
    HBRUSH face = KestroCreateSolidBrush(KestroGetSysColor(COLOR_BTNFACE));
    KestroFillRect(dc, &frame, face);
    KestroDeleteObject(face);
    RECT bar{x + border, y + border, x + width - border, y + border + caption};
    HBRUSH title_brush = KestroCreateSolidBrush(KestroGetSysColor(COLOR_ACTIVECAPTION));
    KestroFillRect(dc, &bar, title_brush);
    KestroDeleteObject(title_brush);
    char title[256] = {};
    get_window_text(Window, title, sizeof title);
    const std::wstring t = wide_text(title);
    KestroSetBkMode(dc, TRANSPARENT);
    KestroSetTextColor(dc, KestroGetSysColor(COLOR_CAPTIONTEXT));
    KestroTextOut(dc, x + border + 4, y + border + 1, t.c_str(), (int)t.size());
    KestroSetTextColor(dc, 0);
}

// The screen as drawn for a picture or a page, from (0, 0): its client
// area, or with whole the window with a frame and a title bar holding its
// title around it.
void paint_screen_picture(HDC dc, int width, int height, int whole) {
    if (!whole) {
        paint_screen_objects(dc, width, height);
        paint_screen_controls(dc);
        return;
    }
    const SIZE outer = screen_picture_size(width, height, whole);
    paint_window_frame(dc, 0, 0, outer.cx, outer.cy, outer);
    // The client area inside the frame, from wherever the origin stood.
    POINT old{};
    KestroSetViewportOrgEx(dc, 0, 0, &old);
    KestroSetViewportOrgEx(dc, old.x + frame_border(), old.y + frame_border() + frame_caption(), nullptr);
    paint_screen_objects(dc, width, height);
    paint_screen_controls(dc);
    KestroSetViewportOrgEx(dc, old.x, old.y, nullptr);
}

// The screen window's client area as it stands on the display, its
// controls and all, in a memory context (null when the display cannot be
// read; the caller ends it with end_capture). width and height are the
// picture's: with whole, the client area inside a drawn frame and title.
struct Capture {
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    int width = 0, height = 0;
    int client_width = 0, client_height = 0, whole = 0;
};

Capture capture_screen_window(int whole) {
    Capture c;
    RECT area{};
    KestroGetClientRect(Window, &area);
    POINT origin{0, 0};
    KestroClientToScreen(Window, &origin);
    area = RECT{origin.x, origin.y, origin.x + area.right, origin.y + area.bottom};
    c.client_width = area.right - area.left;
    c.client_height = area.bottom - area.top;
    c.whole = whole;
    const SIZE size = screen_picture_size(c.client_width, c.client_height, whole);
    c.width = size.cx;
    c.height = size.cy;
    HDC display = c.client_width > 0 && c.client_height > 0 ? KestroGetDC(nullptr) : nullptr;
    if (!display) return c;
    c.memory = KestroCreateCompatibleDC(display);
    c.bitmap = c.memory ? KestroCreateCompatibleBitmap(display, c.client_width, c.client_height) : nullptr;
    if (c.bitmap) {
        c.old = KestroSelectObject(c.memory, c.bitmap);
        if (!KestroBitBlt(c.memory, 0, 0, c.client_width, c.client_height, display, area.left, area.top, SRCCOPY)) {
            KestroSelectObject(c.memory, c.old);
            KestroDeleteObject(c.bitmap);
            c.bitmap = nullptr;
        }
    }
    KestroReleaseDC(nullptr, display);
    return c;
}

void end_capture(Capture &c) {
    if (c.bitmap) {
        KestroSelectObject(c.memory, c.old);
        KestroDeleteObject(c.bitmap);
    }
    if (c.memory) KestroDeleteDC(c.memory);
    c = Capture{};
}

// The screen drawn into dc at width by height: its picture when the
// display could be read (inside the drawn frame with whole), else its
// objects with the controls as frames.
void draw_capture(HDC dc, const Capture &c, int x, int y, int width, int height) {
    if (!c.bitmap) {
        KestroSetViewportOrgEx(dc, x, y, nullptr);
        paint_screen_picture(dc, c.client_width, c.client_height, c.whole);
        return;
    }
    int cx = x, cy = y, cw = width, ch = height;
    if (c.whole) {
        paint_window_frame(dc, x, y, width, height, SIZE{c.width, c.height});
        cx = x + (int)((int64_t)frame_border() * width / c.width);
        cy = y + (int)((int64_t)(frame_border() + frame_caption()) * height / c.height);
        cw = (int)((int64_t)c.client_width * width / c.width);
        ch = (int)((int64_t)c.client_height * height / c.height);
    }
    KestroStretchBlt(dc, cx, cy, cw, ch, c.memory, 0, 0, c.client_width, c.client_height, SRCCOPY);
}

intptr_t print_on_ui(intptr_t arg) {
    const Print_request &p = *(const Print_request *)arg;
    if (!Window) return 1;
    Capture shot = capture_screen_window(p.whole);
    if (shot.width <= 0 || shot.height <= 0) {
        end_capture(shot);
        return 1;
    }
    if (p.print) {
        // A landscape page unless the print options turn every page; the
        // page less an inch each way, the picture's proportions kept,
        // centred.
        Print_job job;
        if (start_print_job(&job, "screen", Window, 'L', nullptr)) {
            int w = std::max(1, job.page_width - job.dpi), h = std::max(1, job.page_height - job.dpi);
            if ((int64_t)h * shot.width > (int64_t)w * shot.height) h = (int)((int64_t)w * shot.height / shot.width);
            else w = (int)((int64_t)h * shot.width / shot.height);
            const RECT r{(job.page_width - w) / 2, (job.page_height - h) / 2, (job.page_width + w) / 2,
                         (job.page_height + h) / 2};
            KestroStartPage(job.dc);
            draw_capture(job.dc, shot, r.left, r.top, w, h);
            mark_print(job, r);
            KestroEndPage(job.dc);
            end_print_job(&job, true);
        }
        end_capture(shot);
        return 1;
    }
    RECT frame{0, 0, shot.width * 2540 / 96, shot.height * 2540 / 96};
    HDC dc = create_enh_meta_file(nullptr, nullptr, &frame);
    if (!dc) {
        end_capture(shot);
        return 1;
    }
    KestroSetWindowExtEx(dc, shot.width, shot.height, nullptr);
    draw_capture(dc, shot, 0, 0, shot.width, shot.height);
    end_capture(shot);
    HANDLE picture = KestroCloseEnhMetaFile(dc);
    if (!picture) return 1;
    int done = 0;
    if (KestroOpenClipboard(Window)) {
        KestroEmptyClipboard();
        done = KestroSetClipboardData(CF_ENHMETAFILE, picture) ? 1 : 0;
        KestroCloseClipboard();
    }
    if (!done) KestroDeleteEnhMetaFile(picture);
    return 1;
}

}  // namespace

// The controls drawn as the user sees them, for pictures and pages: a frame
// with the control's text.
void paint_screen_controls(HDC dc) {
    HGDIOBJ old_brush = KestroSelectObject(dc, KestroGetStockObject(WHITE_BRUSH));
    for (auto &c : Controls) {
        RECT wr{};
        KestroGetWindowRect(c.first, &wr);
        POINT corner{wr.left, wr.top};
        KestroScreenToClient(Window, &corner);
        const int w = wr.right - wr.left, h = wr.bottom - wr.top;
        KestroRectangle(dc, corner.x, corner.y, corner.x + w, corner.y + h);
        char text[64] = {};
        get_window_text(c.first, text, sizeof text);
        std::wstring t = wide_text(text);
        KestroSetBkMode(dc, TRANSPARENT);
        KestroTextOut(dc, corner.x + 3, corner.y + 2, t.c_str(), (int)t.size());
    }
    KestroSelectObject(dc, old_brush);
}

int print_export_cur_screen(int print, int whole) {
    Print_request p{print, whole};
    screen_ui_call(print_on_ui, (intptr_t)&p);
    return 1;
}
