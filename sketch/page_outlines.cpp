// Page outlines over a sketch. See page_outlines.h.
#include "sketch/page_outlines.h"

#include "dialogs/print_job.h"
#include "runtime/globals.h"
#include "sketch/sketch_window.h"

// A printer of 2550 by 3300 pixels at 300 dpi gives 2250 by 3000. A page no larger than the inch
// of margins also takes the fallback, which at 96 dpi is 691 by 931.
Page_size sketch_page_size(int printer_width, int printer_height, int printer_dpi, int screen_dpi) {
    if (printer_dpi <= 0 || printer_width <= printer_dpi || printer_height <= printer_dpi)
        return Page_size{screen_dpi * 72 / 10, screen_dpi * 97 / 10};
    return Page_size{printer_width - printer_dpi, printer_height - printer_dpi};
}

std::vector<int> page_outline_positions(int page_pixels, int origin, int extent) {
    std::vector<int> out;
    // Guards the division below and a loop that would otherwise not advance.
    if (page_pixels <= 0) return out;
    // The last page edge at or before the origin (division rounding down).
    long edge = (long)(origin >= 0 ? origin / page_pixels : -((-(long)origin + page_pixels - 1) / page_pixels)) *
                page_pixels;
    // With pages of 100, origin 250 and extent 300 the walk starts at 200, which is skipped, and
    // yields 50, 150 and 250. Origin -250 starts at -300.
    for (; edge < (long)origin + extent; edge += page_pixels)
        if (edge >= origin) out.push_back((int)(edge - origin));
    return out;
}

Page_size printer_page() {
    // Measured again when the print options choose another paper or turn.
    static Page_size page;
    static int measured_paper = -1, measured_landscape = -1;
    const int paper = chosen_paper().paper, landscape = print_landscape('P');
    // Width 0 marks a page not measured yet, as sketch_page_size returns positive widths here.
    if (page.width > 0 && paper == measured_paper && landscape == measured_landscape) return page;
    measured_paper = paper;
    measured_landscape = landscape;
    int width = 0, height = 0, dpi = 0;
    // Without a DC the three values stay 0, which selects the fallback size.
    if (HDC dc = printer_dc('P')) {
        width = KestroGetDeviceCaps(dc, HORZRES);
        height = KestroGetDeviceCaps(dc, VERTRES);
        dpi = KestroGetDeviceCaps(dc, LOGPIXELSX);
        KestroDeleteDC(dc);
    }
    page = sketch_page_size(width, height, dpi, 96);
    return page;
}

void draw_page_outlines(Sketch_frame *s, HDC dc) {
    if (!s->page_outlines || EV.app_mode) return;
    const Page_size page = printer_page();
    const Sketch_scale &z = s->w.scale;
    HPEN dotted = KestroCreatePen(PS_DOT, 1, 0);
    HGDIOBJ old = KestroSelectObject(dc, dotted);
    // Page lengths are scaled to window pixels, as the origin is: 691 at 50 % becomes 345.
    for (int x : page_outline_positions(page.width * z.zoom / 100, z.origin_x, s->w.client_width)) {
        KestroMoveToEx(dc, x, 0, nullptr);
        KestroLineTo(dc, x, s->w.client_height);
    }
    for (int y : page_outline_positions(page.height * z.zoom / 100, z.origin_y, s->w.client_height)) {
        KestroMoveToEx(dc, 0, y, nullptr);
        KestroLineTo(dc, s->w.client_width, y);
    }
    // The dotted pen must leave the DC before it is deleted.
    KestroSelectObject(dc, old);
    KestroDeleteObject(dotted);
}
