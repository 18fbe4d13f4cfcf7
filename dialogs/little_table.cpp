/*
 * Shows one lookup as a small graph in a window of its own and passes a click or key on to
 * _get_1tab_change. The window's title names the lookup; painting and editing both go by that
 * text, and the points are fetched again at each paint instead of being kept. Each window has its
 * own Little_table, reached through the window's extra bytes, so the class must be registered with
 * room for that pointer before a window is created. quickgraph draws from a plan made by
 * quickgraph_plan and needs just a device context and points, not the window.
 */
#include "dialogs/little_table.h"

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "dialogs/interactive_changes.h"
#include "dialogs/lookup_editor.h"
#include "model/model.h"
#include "runtime/globals.h"
#include "runtime/utf8.h"
#include "shell/window_positions.h"
#include "winapi/winapi_gdi.h"

namespace {

// Owned by its window: made on WM_CREATE, deleted on WM_DESTROY. Outside that span table_of gives
// null, so handlers test for it.
struct Little_table {
    LilGraph graph{};
    bool focused = false;
};

Little_table *table_of(HWND window) { return (Little_table *)KestroGetWindowLong(window, 0); }

std::string title_of(HWND window) {
    char text[512] = "";
    get_window_text(window, text, sizeof text);
    return text;
}

void line(HDC dc, int x0, int y0, int x1, int y1) {
    KestroMoveToEx(dc, x0, y0, nullptr);
    KestroLineTo(dc, x1, y1);
}

void paint(HWND window, Little_table *t) {
    PAINTSTRUCT ps{};
    HDC dc = KestroBeginPaint(window, &ps);
    if (!dc) return;
    RECT client{};
    KestroGetClientRect(window, &client);
    // A copy, so fitting the graph to the client area leaves the stored one alone. The client's
    // right and bottom lie just outside it: a width of 100 makes g.right 99.
    LilGraph g = t->graph;
    g.left = 0;
    g.top = 0;
    g.right = client.right - 1;
    g.bottom = client.bottom - 1;
    std::vector<float> x, y;
    if (little_table_points(title_of(window).c_str(), &x, &y)) {
        quickgraph(dc, g, x.data(), y.data(), (int)x.size());
    } else {
        // No such lookup (or no working values): a cross.
        line(dc, g.right, g.bottom, 0, 0);
        line(dc, 0, g.bottom, g.right, 0);
    }
    // In a client area of 200 by 100 the mark runs from 50, 25 to 150, 75. The three KestroLineTo
    // calls go on from where line() left the pen position.
    if (t->focused) {
        // The focus mark stands where a caret would: the middle half.
        RECT mark{client.right / 4, client.bottom / 4, client.right * 3 / 4, client.bottom * 3 / 4};
        HPEN pen = KestroCreatePen(PS_DOT, 1, RGB(0, 0, 0));
        HGDIOBJ old = KestroSelectObject(dc, pen);
        line(dc, mark.left, mark.top, mark.right, mark.top);
        KestroLineTo(dc, mark.right, mark.bottom);
        KestroLineTo(dc, mark.left, mark.bottom);
        KestroLineTo(dc, mark.left, mark.top);
        KestroSelectObject(dc, old);
        KestroDeleteObject(pen);
    }
    KestroEndPaint(window, &ps);
}

// The labels' font as the graph describes it.
HFONT label_font(const Font_desc &desc) {
    const Font_request r = font_request(desc, 100);
    tagKestroLOGFONT f{};
    f.lfHeight = r.height > 0 ? r.height : 8;
    f.lfWeight = r.weight;
    f.lfItalic = r.italic;
    f.lfUnderline = r.underline;
    f.lfStrikeOut = r.strike_out;
    f.lfEscapement = r.escapement;
    snprintf(f.lfFaceName, sizeof f.lfFaceName, "%s", r.face.c_str());
    return KestroCreateFontIndirect(&f);
}

bool takes_input(const Little_table *t) { return t && !t->graph.in_place && GV.game_state == 0; }

}  // namespace

// The first lookup element whose name matches decides. It must have at least two points, as one
// makes no line; a shorter one gives false although x and y have been filled.
bool little_table_points(const char *name, std::vector<float> *x, std::vector<float> *y) {
    Block_slot st = (Block_slot)GV.model;
    if (!name || !*name || !st || !*st || !GV.mod_lookups) return false;
    for (const Change_element &e : lookup_elements(st, 0))
        if (str_nc_cmp(e.name.c_str(), name) == 0) return level_lookup_points((int)e.offset, x, y) && x->size() > 1;
    return false;
}

void quickgraph(HDC dc, const LilGraph &graph, const float *x, const float *y, int count) {
    if (!x || !y) return;
    HFONT font = nullptr;
    HGDIOBJ old_font = nullptr;
    int text_height = 0;
    if (graph.x_labels || graph.y_labels) {
        font = label_font(graph.font);
        // Selected before anything is measured, because text extents depend on the font in the
        // device context, and the plan places the labels by these sizes.
        if (font) old_font = KestroSelectObject(dc, font);
        SIZE size{0, 0};
        text_extent(dc, "W", 1, &size);
        text_height = size.cy;
    }
    auto width_of = [&](const std::string &text) {
        SIZE size{0, 0};
        text_extent(dc, text.c_str(), (int)text.size(), &size);
        return (int)size.cx;
    };
    const Quick_graph_plan plan = quickgraph_plan(graph, x, y, count, width_of, text_height);
    if (plan.draw) {
        KestroSetBkMode(dc, TRANSPARENT);
        for (const Quick_label &l : plan.labels) text_out(dc, l.x, l.y, l.text.c_str(), (int)l.text.size());
        if (plan.axes) {
            line(dc, plan.axis_x, graph.top, plan.axis_x, plan.axis_y);
            KestroLineTo(dc, graph.right, plan.axis_y);
            for (size_t i = 0; i < plan.points.size(); i++) {
                if (i == 0)
                    KestroMoveToEx(dc, plan.points[i].first, plan.points[i].second, nullptr);
                else
                    KestroLineTo(dc, plan.points[i].first, plan.points[i].second);
            }
        }
    }
    // The old font goes back first: a font must not be deleted while it is selected.
    if (font) {
        KestroSelectObject(dc, old_font);
        KestroDeleteObject(font);
    }
}

LRESULT liltable_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Little_table *t = table_of(window);
    switch (message) {
    case WM_CREATE: {
        auto made = std::make_unique<Little_table>();
        const CREATESTRUCT *create = (const CREATESTRUCT *)lparam;
        // The graph is copied, so the creator's LilGraph need not outlive the creation call.
        if (create && create->lpCreateParams) made->graph = *(const LilGraph *)create->lpCreateParams;
        KestroSetWindowLong(window, 0, (LRESULT)made.release());
        return 0;
    }
    case WM_DESTROY:
        delete t;
        KestroSetWindowLong(window, 0, 0);
        return 0;
    case WM_SETFOCUS:
        if (takes_input(t)) {
            // The screen hears that its control was chosen.
            KestroSendMessage(KestroGetParent(window), WM_COMMAND, (WPARAM)KestroGetDlgCtrlID(window),
                              (LPARAM)window);
            t->focused = true;
            KestroInvalidateRect(window, nullptr, 1);
        }
        return 0;
    case WM_KILLFOCUS:
        // Tests the mark and not takes_input: if GV.game_state changed while the window had the
        // focus, the mark must still go.
        if (t && t->focused) {
            t->focused = false;
            KestroInvalidateRect(window, nullptr, 1);
        }
        return 0;
    case WM_PAINT:
        if (t) paint(window, t);
        return 0;
    case WM_CHAR:
    case WM_LBUTTONUP:
        if (takes_input(t)) {
            // The repaint asked for below reads the level again, so points changed by this call
            // show at once.
            _get_1tab_change(title_of(window).c_str());
            KestroSetFocus(window);
            KestroInvalidateRect(window, nullptr, 1);
        }
        return 0;
    default:
        return KestroDefWindowProc(window, message, wparam, lparam);
    }
}

int register_little_table_class() {
    // A class that is already there counts as success, so calling this again does no harm.
    if (mw_find_class("Kestro_liltable", nullptr)) return 1;
    tagKestroWNDCLASS record{};
    record.lpszClassName = "Kestro_liltable";
    record.lpfnWndProc = liltable_proc;
    // Room for the one pointer that table_of reads at offset 0.
    record.cbWndExtra = (int)sizeof(void *);
    record.hbrBackground = COLOR_WINDOW + 1;
    return KestroRegisterClass(&record) ? 1 : 0;
}
