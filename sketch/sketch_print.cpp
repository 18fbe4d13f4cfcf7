// Printing a sketch view to PDF (tiled over pages when it does not fit
// one) and copying it, whole or its selected rectangle, to the clipboard
// as a picture.
#include <string.h>

#include <algorithm>

#include "dialogs/option_dialogs.h"
#include "dialogs/print_choices.h"
#include "dialogs/print_job.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "sketch/print_markings.h"
#include "sketch/sketch_draw.h"
#include "sketch/sketch_picture.h"
#include "sketch/sketch_window.h"

namespace {

using Output_area = Sketch_area;

bool output_area(const Sketch_frame *s, int kind, Output_area *a) {
    if (kind != 1) return whole_sketch_area(s->w, s->opt, a);
    Sketch_rect r = s->box;
    r.order();
    if (s->selection == SEL_CLICK) {
        Sketch_bounds b = selection_box(s->w.items, s->opt.text_height);
        r = Sketch_rect{b.min_x, b.min_y, b.max_x, b.max_y};
    }
    *a = Output_area{r.left, r.top, r.right - r.left, r.bottom - r.top, true};
    return a->width > 0 && a->height > 0;
}

// A print job on one PDF document: pages are added view after view.
struct Sketch_print_job {
    HDC dc = nullptr;
    int dpi = 96, page_w = 0, page_h = 0;
};

// turn: the view's own orientation ('L' wider than high), which the print
// options may overrule.
bool start_job(Sketch_print_job *job, const char *pdf_path, char turn) {
    kestro_set_print_file(pdf_path);
    job->dc = printer_dc(turn);
    if (!job->dc) return false;
    job->dpi = std::max(1, KestroGetDeviceCaps(job->dc, LOGPIXELSX));
    // Half an inch of margin all round.
    job->page_w = KestroGetDeviceCaps(job->dc, HORZRES) - job->dpi;
    job->page_h = KestroGetDeviceCaps(job->dc, VERTRES) - job->dpi;
    DOCINFO info{sizeof(DOCINFO), "Sketch", nullptr};
    if (job->page_w < 1 || job->page_h < 1) {
        v_error(8, "%s", fsid2str(1361));
    } else if (KestroStartDoc(job->dc, &info) > 0) {
        return true;
    }
    KestroDeleteDC(job->dc);
    job->dc = nullptr;
    return false;
}

constexpr int SCREEN_DPI = 96;
constexpr int SCALE_STEPS = 16;  // the mapping's fraction of a device dot per inch

// The area at its true size, scaled as the print options say, on as many
// pages as it takes, centred when it fits one.
void print_pages(const Sketch_print_job &job, Sketch_frame *s, const Output_area &a) {
    Sketch_painter p = sketch_area_painter(s->w, s->opt, job.dc, a);
    const int export_w = (int)((long)a.width * job.dpi / SCREEN_DPI),
              export_h = (int)((long)a.height * job.dpi / SCREEN_DPI);
    const double scale = sketch_print_scale(EV.size_options[2], g_print_percent, EV.print_dimensions, job.page_w + job.dpi,
                                            job.page_h + job.dpi, job.dpi, export_w, export_h);
    p.map.screen_dpi = SCREEN_DPI * SCALE_STEPS;
    p.map.device_dpi = std::max(1, (int)(job.dpi * scale * SCALE_STEPS));
    const int printed_w = (int)(export_w * scale), printed_h = (int)(export_h * scale);
    // A page's width and height in diagram units; a direction that fits
    // takes one page.
    const int step_x = printed_w <= job.page_w ? a.width
                                               : std::max(1, (int)((long)job.page_w * p.map.screen_dpi / p.map.device_dpi)),
              step_y = printed_h <= job.page_h ? a.height
                                               : std::max(1, (int)((long)job.page_h * p.map.screen_dpi / p.map.device_dpi));
    const int off_x = printed_w <= job.page_w ? (job.page_w - printed_w) / 2 + job.dpi / 2 : job.dpi / 2;
    const int off_y = printed_h <= job.page_h ? (job.page_h - printed_h) / 2 + job.dpi / 2 : job.dpi / 2;
    for (int ty = 0; ty < a.height; ty += step_y)
        for (int tx = 0; tx < a.width; tx += step_x) {
            KestroStartPage(job.dc);
            KestroSetViewportOrgEx(job.dc, off_x, off_y, nullptr);
            p.map.origin_x = a.left + tx;
            p.map.origin_y = a.top + ty;
            draw_sketch(p);
            // The header and footer go on the view's first page.
            if (tx == 0 && ty == 0) {
                const Sketch_view_header &v = s->w.view;
                print_sketch_markings(job.dc, job.page_w + job.dpi, job.page_h + job.dpi, job.dpi,
                                      std::string(v.name, strnlen(v.name, sizeof v.name)));
            }
            KestroEndPage(job.dc);
        }
}

int end_job(Sketch_print_job *job) {
    int ok = KestroEndDoc(job->dc);
    KestroDeleteDC(job->dc);
    job->dc = nullptr;
    return ok > 0 ? 1 : 0;
}

int print_sketch(Sketch_frame *s, const Output_area &a, const char *pdf_path) {
    Sketch_print_job job;
    if (!start_job(&job, pdf_path, a.width > a.height ? 'L' : 'P')) return 0;
    print_pages(job, s, a);
    return end_job(&job);
}

// Every named view of the model, one after the other, into one document;
// the view shown before is shown again. 0 when no view had anything to print.
int print_all_views(Sketch_frame *s, const char *pdf_path) {
    std::vector<std::string> names = sketch_view_names(s->w.model);
    const int shown = s->w.view_index;
    const Sketch_scale scale = s->w.scale;
    Sketch_print_job job;
    int printed = 0;
    for (size_t v = 0; v < names.size(); v++) {
        if (names[v].empty()) continue;
        model2view(s->w, (int)v, 0, 0, 0, 0, s->opt);
        Output_area a{};
        if (!output_area(s, 0, &a)) continue;
        if (!job.dc && !start_job(&job, pdf_path, a.width > a.height ? 'L' : 'P')) break;
        print_pages(job, s, a);
        printed++;
    }
    model2view(s->w, shown, 0, 0, 0, 0, s->opt);
    s->w.bounds = view_bounds(s->w.items);
    s->w.scale = scale;
    if (!job.dc) {
        if (!printed) v_error(8, "%s", fsid2str(1360));
        return 0;
    }
    return end_job(&job);
}

int copy_sketch(Sketch_frame *s, const Output_area &a) {
    HANDLE picture = sketch_area_picture(s->w, s->opt, a);
    if (!picture) return 0;
    int done = 0;
    if (KestroOpenClipboard(s->frame)) {
        KestroEmptyClipboard();
        done = KestroSetClipboardData(CF_ENHMETAFILE, picture) ? 1 : 0;
        KestroCloseClipboard();
    }
    if (!done) KestroDeleteEnhMetaFile(picture);
    return done;
}

}  // namespace

double sketch_print_scale(unsigned bits, int percent, const float inches[2], int page_width, int page_height,
                          int dpi, int export_width, int export_height) {
    double fx = 0, fy = 0;
    if (export_width <= 0 || export_height <= 0) return 1.0;
    if (bits & (4 | 8)) {
        fx = (double)(page_width - dpi) / export_width;
        fy = (double)(page_height - dpi) / export_height;
        if (!(bits & 8)) {
            fx = std::min(fx, 1.0);
            fy = std::min(fy, 1.0);
        }
    } else if ((bits & 16) && percent >= 6) {
        fx = fy = percent / 100.0;
    } else {
        if (bits & 1) fx = (double)(int)(inches[0] * dpi) / export_width;
        if (bits & 2) fy = (double)(int)(inches[1] * dpi) / export_height;
    }
    if (fx > 0 && fy > 0) return std::min(fx, fy);
    if (fx > 0) return fx;
    if (fy > 0) return fy;
    return 1.0;
}

int print_export_sketch(Sketch_frame *s, int kind, const char *pdf_path) {
    if (kind == 0 && g_print_mode == PRINT_MODE_ALL_VIEWS) {
        s->printing = true;
        int done = print_all_views(s, pdf_path);
        s->printing = false;
        if (s->area) KestroInvalidateRect(s->area, nullptr, 1);
        return done;
    }
    // Printing the selection prints the selected rectangle.
    const int area_kind = kind == 0 && g_print_mode == PRINT_MODE_SELECTION &&
                                    (s->selection == SEL_RECTANGLE || s->selection == SEL_CLICK) ? 1 : kind;
    Output_area a{};
    if (!output_area(s, area_kind, &a)) {
        v_error(8, "%s", fsid2str(1360));
        return 0;
    }
    s->printing = true;
    int done = kind == 0 ? print_sketch(s, a, pdf_path) : copy_sketch(s, a);
    s->printing = false;
    KestroInvalidateRect(s->area, nullptr, 1);
    return done;
}

Print_target_info sketch_print_target(const Sketch_frame *s) {
    Print_target_info info;
    info.kind = PRINT_TARGET_SKETCH;
    const double dpi = 96;  // the screen's, as the page outlines take it
    Output_area a{};
    if (output_area(s, 0, &a)) {
        info.width = a.width / dpi;
        info.height = a.height / dpi;
    }
    if ((s->selection == SEL_RECTANGLE || s->selection == SEL_CLICK) && output_area(s, 1, &a)) {
        info.selection = true;
        info.selection_width = a.width / dpi;
        info.selection_height = a.height / dpi;
    }
    for (const std::string &name : sketch_view_names(s->w.model)) info.views += !name.empty();
    return info;
}
