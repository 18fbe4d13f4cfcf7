// Pictures, transfer files and printed pages of a drawing, all replaying
// the same display list.
#include "tools/graphic/graph_picture.h"

#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "runtime/errors.h"
#include "runtime/file_replace.h"
#include "tools/graphic/draw_styles.h"
#include "tools/graphic/graph.h"

Picture_format picture_format_of(const char *path) {
    // Only what follows the last dot counts, so plot.pdf.old is a PNG, as are a null path and a
    // name without a dot.
    const char *dot = path ? strrchr(path, '.') : nullptr;
    if (dot && strcasecmp(dot, ".gtx") == 0) return PICTURE_GTX;
    if (dot && strcasecmp(dot, ".pdf") == 0) return PICTURE_PDF;
    return PICTURE_PNG;
}


// Any ending but .pdf gives a PNG here, .gtx too, so export_drawing has to branch off transfer
// files first. The PNG bytes are freed here, the PDF bytes are not.
bool write_picture_file(HANDLE picture, int width, int height, const char *path) {
    if (picture_format_of(path) == PICTURE_PDF) {
        size_t bytes = 0;
        const unsigned char *pdf = kestro_picture_pdf(picture, &bytes);
        return pdf && replace_with_bytes(path, pdf, bytes);
    }
    size_t bytes = 0;
    unsigned char *png = kestro_picture_png(picture, width, height, &bytes);
    bool ok = png && replace_with_bytes(path, png, bytes);
    free(png);
    return ok;
}

namespace {

// A picture DC of width x height pixels at dpi (open).
HDC open_picture(int width, int height, int dpi) {
    // The frame is in hundredths of a millimetre, 2540 to the inch: 600 pixels at 96 dpi make
    // 15875. The 64-bit product keeps large sizes from overflowing, and callers must have ruled
    // out a dpi of zero.
    RECT size{0, 0, (int)((int64_t)width * 2540 / dpi), (int)((int64_t)height * 2540 / dpi)};
    HDC picture = create_enh_meta_file(nullptr, nullptr, &size);
    if (picture) KestroSetWindowExtEx(picture, width, height, nullptr);
    return picture;
}

}  // namespace

// The picture serves only to measure text and is deleted without being drawn on. The list is
// cleared first, so a failure leaves it empty; sizes or a dpi below 1 fail too.
bool lay_out_drawing(const Draw_fn &draw, int width, int height, int dpi, const Graph_look &look, Display_list *out,
                     bool printing) {
    *out = Display_list();
    if (width < 1 || height < 1 || dpi < 1) return false;
    HDC picture = open_picture(width, height, dpi);
    if (!picture) return false;
    {
        // The inner block ends the fonts' life before the picture they were made on is deleted.
        Dc_fonts fonts(picture, look);
        fonts.printing = printing;
        draw(fonts, width, height, out);
    }
    KestroDeleteEnhMetaFile(picture);
    return true;
}

HDC record_picture(const Draw_fn &draw, int width, int height, int dpi, const Graph_look &look) {
    if (width < 1 || height < 1 || dpi < 1) return nullptr;
    HDC picture = open_picture(width, height, dpi);
    if (!picture) return nullptr;
    {
        Dc_fonts fonts(picture, look);
        Display_list list;
        draw(fonts, width, height, &list);
        replay_display_list(picture, list, fonts, look, Replay_options());
    }
    // A picture that can't be closed is deleted here, so the caller owns one only when the result
    // is not null.
    if (!KestroCloseEnhMetaFile(picture)) {
        KestroDeleteEnhMetaFile(picture);
        return nullptr;
    }
    return picture;
}

namespace {

bool export_gtx(const Draw_fn &draw, int width, int height, int dpi, const char *path, const Graph_look &look) {
    Display_list list;
    // Nothing is written when the layout fails, and both failures give the same message.
    bool ok = lay_out_drawing(draw, width, height, dpi, look, &list) && write_gtx_file(list, dpi, dpi, path);
    if (!ok) v_error(8, fsid2str(MSG_EXPORT_GTX_FAILED), path);
    return ok;
}

}  // namespace

bool export_drawing(const Draw_fn &draw, int width, int height, int dpi, const char *path, const Graph_look &look) {
    Picture_format format = picture_format_of(path);
    // Transfer files are written from the display list itself, with no recorded picture, and
    // export_gtx reports its own failure.
    if (format == PICTURE_GTX) return export_gtx(draw, width, height, dpi, path, look);
    bool ok = false;
    if (HDC picture = record_picture(draw, width, height, dpi, look)) {
        ok = write_picture_file(picture, width, height, path);
        KestroDeleteEnhMetaFile(picture);
    }
    if (!ok) v_error(8, fsid2str(MSG_EXPORT_PICTURE_FAILED), path ? path : "");
    return ok;
}

namespace {

// One drawing on its own page of the job: laid out at its printed size as
// its pictures are, centred on the paper, the options' footer below it.
bool print_page(Print_job *job, const Printed_drawing &d) {
    int width = 0, height = 0;
    printed_size(*job, d.width, d.height, &width, &height);
    // The margins are split evenly: a drawing 4000 wide on a page of 4960 starts at 480.
    const int left = (job->page_width - width) / 2, top = (job->page_height - height) / 2;
    Display_list list;
    // The printing flag is what makes graph_draw add its footer and stamp.
    bool drawn = lay_out_drawing(d.draw, width, height, job->dpi, d.look, &list, true);
    // The page is started and ended even when the layout failed, so a failed drawing leaves a page
    // without its picture and the later ones keep their places.
    KestroStartPage(job->dc);
    if (drawn) {
        Dc_fonts fonts(job->dc, d.look);
        // The list counts from its own corner at 0, 0, so the origin is moved for the replay. It
        // must be back at 0, 0 before mark_print, whose rectangle already includes left and top.
        KestroSetViewportOrgEx(job->dc, left, top, nullptr);
        replay_display_list(job->dc, list, fonts, d.look, Replay_options());
        KestroSetViewportOrgEx(job->dc, 0, 0, nullptr);
        mark_print(*job, RECT{left, top, left + width, top + height});
    }
    KestroEndPage(job->dc);
    return drawn;
}

}  // namespace

bool print_drawings(Print_job *job, const std::vector<Printed_drawing> &pages) {
    bool drawn = !pages.empty();
    // print_page stands first in the condition so that the remaining pages are printed after one
    // fails. An empty list counts as a failure.
    for (const Printed_drawing &d : pages) drawn = print_page(job, d) && drawn;
    if (!drawn) v_error(8, "%s", fsid2str(MSG_PRINT_FAILED));
    return drawn;
}

bool print_drawings(const std::vector<Printed_drawing> &pages, void *target, const char *name, const char *pdf_path) {
    // A drawing wider than high goes on a landscape page unless the
    // options turn every page.
    const char turn = !pages.empty() && pages[0].width > pages[0].height ? 'L' : 'P';
    Print_job job;
    if (!start_print_job(&job, name, target, turn, pdf_path)) return false;
    const bool drawn = print_drawings(&job, pages);
    // A started job is ended even when drawing failed, and is told the outcome.
    const bool ended = end_print_job(&job, drawn);
    return drawn && ended;
}

bool print_drawing(const Draw_fn &draw, int width, int height, const char *pdf_path, const Graph_look &look) {
    return print_drawings({Printed_drawing{draw, width, height, look}}, nullptr, "", pdf_path);
}
