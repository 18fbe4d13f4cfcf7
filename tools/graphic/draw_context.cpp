// The pool of drawing contexts, shared by every thread that draws: a
// mutex keeps two threads from taking the same record.
#include "tools/graphic/draw_context.h"

#include <mutex>

#include "runtime/errors.h"

namespace {

// Lends out records from a fixed array, each tying a DC to the way it must be given back.
// _v_get_dcc and v_begin_paint take a record through get_new_dcc and note the matching release in
// origin, which v_release_dcc follows before it frees the record. The mutex covers only taking,
// clearing and counting records; the other fields are used without it.
std::mutex Pool_mutex;
Draw_context Pool[DRAW_CONTEXT_POOL];

}  // namespace

Draw_context *get_new_dcc() {
    {
        std::lock_guard<std::mutex> lock(Pool_mutex);
        for (Draw_context &c : Pool)
            if (!c.in_use) {
                // Must come before the mark, as the fresh record has in_use 0.
                c = Draw_context();
                c.in_use = 1;
                return &c;
            }
    }
    // The lock has ended here; std::mutex is not recursive, so error reporting that drew would
    // otherwise deadlock.
    v_error(10, fsid2str(MSG_DCC_POOL_FULL), DRAW_CONTEXT_POOL);
    return nullptr;
}

int dcc_in_use() {
    std::lock_guard<std::mutex> lock(Pool_mutex);
    int n = 0;
    for (const Draw_context &c : Pool) n += c.in_use;
    return n;
}

Draw_context *_v_get_dcc(HWND window, HDC dc, HDC target) {
    Draw_context *c = get_new_dcc();
    if (!c) return nullptr;
    c->window = window;
    if (!dc) {
        c->dc = KestroGetDC(window);
        c->origin = 1;
    } else {
        c->dc = dc;
    }
    if (!c->dc) {
        v_release_dcc(c);
        return nullptr;
    }
    c->target_dc = target ? target : c->dc;
    return c;
}

Draw_context *v_begin_paint(HWND window) {
    Draw_context *c = get_new_dcc();
    if (!c) return nullptr;
    c->window = window;
    c->dc = c->target_dc = KestroBeginPaint(window, &c->paint);
    c->origin = 2;
    if (!c->dc) {
        // No paint began, so the release must not call EndPaint.
        c->origin = 0;
        v_release_dcc(c);
        return nullptr;
    }
    return c;
}

void _v_set_dcc_brush(Draw_context *c, int32_t colour) {
    if (!c || colour == c->brush_colour) return;
    HBRUSH made = colour == -1 ? nullptr : KestroCreateSolidBrush((COLORREF)colour);
    // The new brush is selected first, because GDI objects must not be deleted while selected.
    KestroSelectObject(c->dc, made ? made : KestroGetStockObject(NULL_BRUSH));
    if (c->created_brush) KestroDeleteObject(c->created_brush);
    c->created_brush = made;
    c->brush_colour = colour;
}

void v_release_dcc(Draw_context *c) {
    if (!c) return;
    if (c->dc && (c->created_brush || c->created_font)) {
        KestroSelectObject(c->dc, KestroGetStockObject(WHITE_BRUSH));
        KestroSelectObject(c->dc, KestroGetStockObject(SYSTEM_FONT));
    }
    if (c->created_brush) KestroDeleteObject(c->created_brush);
    if (c->created_font) KestroDeleteObject(c->created_font);
    switch (c->origin) {
    case 1: KestroReleaseDC(c->window, c->dc); break;
    case 2: KestroEndPaint(c->window, &c->paint); break;
    case 3: KestroReleaseDC(c->window, c->target_dc); break;
    default: break;
    }
    // Cleared last: until then in_use keeps other threads off the record.
    std::lock_guard<std::mutex> lock(Pool_mutex);
    *c = Draw_context();
}
