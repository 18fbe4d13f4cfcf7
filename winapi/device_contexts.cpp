// Device contexts: the record over a wx DC, the window's shared client and
// paint DC, memory and overlay DCs, the mapping values and the device
// capabilities.
#include "winapi/gdi_internal.h"

#include <wx/dcclient.h>
#include <wx/dcscreen.h>
#include <wx/overlay.h>


// Hands out device contexts as handles over wx DCs and takes them back; the mapping setters store
// values in the same records and KestroGetDeviceCaps works its figures out from them. dc_wrap
// notes whether the wx DC is the record's to delete; when it gets no handle it deletes an owned
// one itself, so callers just return. A window shares one client or paint DC under a count:
// KestroGetDC and KestroBeginPaint raise it, KestroReleaseDC and KestroEndPaint lower it, and
// dc_free runs at the last release. Memory and overlay DCs stay outside that count.
HDC dc_wrap(wxDC *dc, bool owned) {
    HDC h = v_handle_alloc(sizeof(tag_dc), nullptr, KIND_DC);
    if (!h) {
        if (owned) delete dc;
        return nullptr;
    }
    tag_dc *d = dc_record(h);
    d->dc = dc;
    d->not_owned = owned ? 0 : 1;
    return h;
}

namespace {

// Frees the record and, when it owns one, its wx DC.
void dc_free(HDC dc) {
    tag_dc *d = dc_record(dc);
    // The bitmap is taken out of the memory DC while that DC still exists.
    if (d->memory && d->bitmap) memory_dc_select(d, nullptr);
    // The overlay draws through the wx DC, so it has to go before that DC is deleted below.
    if (d->overlay) {
        delete d->overlay;
        d->overlay = nullptr;
    }
    delete d->target;  // printer and picture DCs: the DC belongs to the target
    if (!d->target && !d->not_owned) delete d->dc;
    v_handle_release(dc);
}

wxDC *window_wx_dc(tag_window *w, bool paint) {
    if (paint) {
        // Here the caret field holds a wx DC made elsewhere, which is handed back as it is.
        // kestro_get_dc_raw repeats this test to mark the record as not owning it; if the two
        // tests differed, that DC would be deleted on release or a new one would leak.
        if (w->paint_redirect && w->caret) return (wxDC *)w->caret;
        return new wxPaintDC(w->wx_window);
    }
    return new wxClientDC(w->wx_window);
}

}  // namespace

HDC kestro_get_dc_raw(HWND window, int paint, wxDC *given) {
    tag_window *w = window_record(window);
    // While a DC is out, a further request gets the same handle, whatever paint and given say. The
    // record is looked up as well because KestroDeleteDC can free the DC without clearing
    // client_dc; a handle that no longer resolves leads to a new DC.
    if (w && w->client_dc && dc_record(w->client_dc)) {
        w->client_dc_refs++;
        return w->client_dc;
    }
    bool redirect = w && paint && w->paint_redirect && w->caret;
    wxDC *dc = given;
    if (!dc) {
        if (w && w->wx_window) {
            dc = window_wx_dc(w, paint != 0);
        } else {
            // With no window to draw on, the DC is the whole screen's, which needs the application
            // running.
            if (!kestro_app_running()) return nullptr;
            dc = new wxScreenDC;
        }
    }
    // Only a DC made in this call belongs to the record; one passed in or redirected stays with
    // its maker.
    HDC h = dc_wrap(dc, !given && !redirect);
    if (!h) return nullptr;
    tag_dc *d = dc_record(h);
    d->owner = w ? window : nullptr;
    if (w) {
        w->client_dc = h;
        w->client_dc_refs = 1;
    }
    if (!given && !redirect && w && w->wx_window && (w->style & WS_BORDER)) {
        dc->SetDeviceOrigin(2, paint ? 2 : -2);
    }
    return h;
}

int kestro_release_dc_raw(HWND window, HDC dc) {
    tag_dc *d = dc_record(dc);
    if (!d) return 0;
    // Overlay DCs are never stored as the window's client DC, and a null window means an outright
    // delete, so neither touches the count.
    if (d->overlay_dc || !window) {
        dc_free(dc);
        return 1;
    }
    tag_window *w = window_record(window);
    if (!w || w->client_dc != dc) {
        dc_free(dc);
        return 1;
    }
    // After two gets the count is 2: the first release lowers it to 1 and leaves the DC usable,
    // the second frees it.
    if (w->client_dc_refs > 1) {
        w->client_dc_refs--;
        return 1;
    }
    w->client_dc_refs = 0;
    w->client_dc = nullptr;
    // Both of the window's references are cleared before the record goes, so KestroEndPaint cannot
    // release it a second time.
    if (w->paint_dc == dc) w->paint_dc = nullptr;
    dc_free(dc);
    return 1;
}

HDC KestroGetDC(HWND window) {
    ON_UI_THREAD(KestroGetDC, window);
    return kestro_get_dc_raw(window, 0, nullptr);
}
// Shares the handle and the count of the client DC, so it is given back through KestroReleaseDC
// like any other.
HDC KestroGetWindowDC(HWND window) { return KestroGetDC(window); }
int KestroReleaseDC(HWND window, HDC dc) {
    ON_UI_THREAD(KestroReleaseDC, window, dc);
    return kestro_release_dc_raw(window, dc);
}
// Passing no window frees the DC at once, even if it is a shared one with other gets outstanding.
int KestroDeleteDC(HDC dc) {
    ON_UI_THREAD(KestroDeleteDC, dc);
    return kestro_release_dc_raw(nullptr, dc);
}

int Paint_dcs_made;  // read by the paint handler: did WM_PAINT begin a paint?

HDC KestroBeginPaint(HWND window, PAINTSTRUCT *paint) {
    ON_UI_THREAD(KestroBeginPaint, window, paint);
    tag_window *w = window_record(window);
    if (!w) return nullptr;
    HDC dc = kestro_get_dc_raw(window, 1, nullptr);
    if (!dc) return nullptr;
    Paint_dcs_made++;
    w->paint_dc = dc;
    // The whole client area is reported as needing paint, whatever part was exposed. The other
    // fields are left alone, so the DC must be taken from the return value.
    if (paint) paint->rcPaint = RECT{0, 0, w->client_width, w->client_height};
    return dc;
}

int KestroEndPaint(HWND window, const PAINTSTRUCT *) {
    ON_UI_THREAD(KestroEndPaint, window, (const PAINTSTRUCT *)nullptr);
    tag_window *w = window_record(window);
    // The DC comes from the window, not from the PAINTSTRUCT, so an end without a begin finds none
    // and returns 0.
    if (!w || !w->paint_dc) return 0;
    return kestro_release_dc_raw(window, w->paint_dc);
}

HDC KestroCreateCompatibleDC(HDC) {
    ON_UI_THREAD(KestroCreateCompatibleDC, (HDC) nullptr);
    HDC h = dc_wrap(new wxMemoryDC, true);
    // The mark makes dc_free take out a selected bitmap first and lets KestroBitBlt copy into this
    // DC from a source without a bitmap.
    if (h) dc_record(h)->memory = 1;
    return h;
}

HDC KestroGetOverlayDC(HWND window, int reset) {
    ON_UI_THREAD(KestroGetOverlayDC, window, reset);
    tag_window *w = window_record(window);
    if (!w || !w->wx_window) return nullptr;
    // The wxOverlay stays with the window between calls, since it holds the saved background; the
    // DC and wxDCOverlay are new each time.
    if (!w->overlay) w->overlay = new wxOverlay;
    auto *dc = new wxClientDC(w->wx_window);
    HDC h = dc_wrap(dc, true);
    if (!h) return nullptr;
    tag_dc *d = dc_record(h);
    d->owner = window;
    d->overlay_dc = 1;
    w->overlay_active = 1;
    // The reset must come before the wxDCOverlay is made: its constructor saves the window's
    // present content only when the overlay holds none.
    if (reset) w->overlay->Reset();
    d->overlay = new wxDCOverlay(*w->overlay, dc);
    return h;
}

int KestroClearOverlay(HWND window) {
    ON_UI_THREAD(KestroClearOverlay, window);
    tag_window *w = window_record(window);
    if (!w || !w->overlay || !w->wx_window) return 0;
    w->overlay_active = 0;
    // A DC of its own, used for this call alone; it is declared before the wxDCOverlay so that it
    // outlives it.
    wxClientDC dc(w->wx_window);
    wxDCOverlay over(*w->overlay, &dc);
    over.Clear();
    return 1;
}

int KestroSetViewportOrgEx(HDC dc, int x, int y, POINT *) {
    tag_dc *d = dc_record(dc);
    if (!d) return 0;
    d->viewport_x = x;
    d->viewport_y = y;
    if (d->printer) {
        double sx, sy;
        d->dc->GetUserScale(&sx, &sy);
        // A printer's origin is set in device units, rounded by adding a half: x = 3 at a scale of
        // 2.5 gives 7.5, then 8. Other DCs only record the value.
        d->dc->SetDeviceOrigin((wxCoord)(x * sx + 0.5), (wxCoord)(y * sy + 0.5));
    }
    return 1;
}
int KestroSetViewportExtEx(HDC dc, int x, int y, SIZE *) {
    tag_dc *d = dc_record(dc);
    if (!d) return 0;
    d->viewport_cx = x;
    d->viewport_cy = y;
    return 1;
}
void picture_set_window_ext(tag_dc *d, int x, int y);
int KestroSetWindowOrgEx(HDC dc, int x, int y, POINT *) {
    tag_dc *d = dc_record(dc);
    if (!d) return 0;
    d->window_x = x;
    d->window_y = y;
    return 1;
}
int KestroSetWindowExtEx(HDC dc, int x, int y, SIZE *) {
    tag_dc *d = dc_record(dc);
    if (!d) return 0;
    d->window_cx = x;
    d->window_cy = y;
    if (d->metafile) picture_set_window_ext(d, x, y);
    return 1;
}

int KestroGetDeviceCaps(HDC dc, int index) {
    ON_UI_THREAD(KestroGetDeviceCaps, dc, index);
    tag_dc *d = dc_record(dc);
    if (!d || index < HORZSIZE || index > LOGPIXELSY) return 0;
    int w, h, ppi_x, ppi_y;
    if (d->target) {  // cairo surfaces: their page, at the DC's resolution
        ppi_x = ppi_y = d->ppi;
        // Page sizes count 72 to the inch: a width of 595 at 300 ppi gives 2479 pixels.
        w = (int)(d->target->page_width * ppi_x / 72);
        h = (int)(d->target->page_height * ppi_y / 72);
    } else {
        d->dc->GetSize(&w, &h);
        wxSize ppi = d->dc->GetPPI();
        // A resolution of zero would divide by zero below, so 96 stands in.
        ppi_x = ppi.x > 0 ? ppi.x : 96;
        ppi_y = ppi.y > 0 ? ppi.y : 96;
    }
    int vsr = vertical_screen_resolution();
    switch (index) {
    // Millimetres, in whole-number steps: 1920 pixels at 96 ppi give 5080 tenths, then 508.
    case HORZSIZE: return w * 254 / ppi_x / 10;
    case VERTSIZE: return h * 254 / ppi_y / 10;
    // Printers report their size as if at the screen's vertical resolution: 4960 dots at 600 ppi
    // with a screen value of 96 give 793. LOGPIXELSX and LOGPIXELSY are scaled by the same ratio,
    // so size and resolution stay consistent.
    case HORZRES: return d->printer ? w * vsr / ppi_y : w;
    case VERTRES: return d->printer ? h * vsr / ppi_y : h;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return 256;
    case LOGPIXELSX: return d->printer ? ppi_x * vsr / ppi_y : ppi_x;
    case LOGPIXELSY: return d->printer ? vsr : ppi_y;
    default: return 0;
    }
}

long KestroGetDialogBaseUnits() {
    ON_UI_THREAD(KestroGetDialogBaseUnits);
    HDC dc = KestroGetDC(nullptr);
    if (!dc) return (16L << 16) | 7;  // no display: a typical screen font
    tagKestroTEXTMETRIC tm;
    KestroGetTextMetrics(dc, &tm);
    KestroReleaseDC(nullptr, dc);
    // Height in the high word, average width in the low one: 16 and 7 make 1048583.
    return ((long)tm.tmHeight << 16) | tm.tmAveCharWidth;
}

// One static record serves all calls, so a handle from an earlier call now draws on the newest DC.
// It must not be kept beyond the item being drawn.
HDC draw_item_dc(wxDC *dc) {
    static tag_dc record;
    static HDC handle;
    if (!handle) {
        record.header = ObjectHeader{KIND_DC, (uint32_t)sizeof(tag_dc), OBJECT_MAGIC};
        record.not_owned = 1;
        handle = v_handle_permanent(&record.header);
    }
    record.dc = dc;
    // Selections left from the previous item belonged to another wx DC and must not carry over.
    record.font = record.pen = record.brush = record.bitmap = nullptr;
    return handle;
}
