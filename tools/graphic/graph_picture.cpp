// Pictures, transfer files and printed pages of a drawing, all replaying
// the same display list.
#include "tools/graphic/graph_picture.h"

#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <time.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "runtime/errors.h"
#include "runtime/file_replace.h"
#include "tools/graphic/draw_styles.h"
#include "tools/graphic/graph.h"

Picture_format picture_format_of(const char *path) {
    const char *dot = path ? strrchr(path, '.') : nullptr;
    if (dot && strcasecmp(dot, ".gtx") == 0) return PICTURE_GTX;
    if (dot && strcasecmp(dot, ".pdf") == 0) return PICTURE_PDF;
    return PICTURE_PNG;
}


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
    RECT size{0, 0, (int)((int64_t)width * 2540 / dpi), (int)((int64_t)height * 2540 / dpi)};
    HDC picture = create_enh_meta_file(nullptr, nullptr, &size);
    if (picture) KestroSetWindowExtEx(picture, width, height, nullptr);
    return picture;
}

}  // namespace

bool lay_out_drawing(const Draw_fn &draw, int width, int height, int dpi, const Graph_look &look, Display_list *out,
                     bool printing) {
    *out = Display_list();
    if (width < 1 || height < 1 || dpi < 1) return false;
    HDC picture = open_picture(width, height, dpi);
    if (!picture) return false;
    {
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
    if (!KestroCloseEnhMetaFile(picture)) {
        KestroDeleteEnhMetaFile(picture);
        return nullptr;
    }
    return picture;
}

namespace {

bool export_gtx(const Draw_fn &draw, int width, int height, int dpi, const char *path, const Graph_look &look) {
    Display_list list;
    bool ok = lay_out_drawing(draw, width, height, dpi, look, &list) && write_gtx_file(list, dpi, dpi, path);
    if (!ok) v_error(8, fsid2str(MSG_EXPORT_GTX_FAILED), path);
    return ok;
}

}  // namespace

bool export_drawing(const Draw_fn &draw, int width, int height, int dpi, const char *path, const Graph_look &look) {
    Picture_format format = picture_format_of(path);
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

// One drawing on its own page: centred on the paper, no larger than it,
// laid out as its pictures are, with the label and the time stamp below it.
bool print_page(HDC printer, const Printed_drawing &d) {
    int page_w = KestroGetDeviceCaps(printer, HORZRES), page_h = KestroGetDeviceCaps(printer, VERTRES);
    int width = std::min(d.width, page_w), height = std::min(d.height, page_h);
    int left = (page_w - width) / 2, top = (page_h - height) / 2;
    Display_list list;
    bool drawn = lay_out_drawing(d.draw, width, height, KestroGetDeviceCaps(printer, LOGPIXELSY), d.look, &list, true);
    KestroStartPage(printer);
    if (drawn) {
        Dc_fonts fonts(printer, d.look);
        KestroSetViewportOrgEx(printer, left, top, nullptr);
        replay_display_list(printer, list, fonts, d.look, Replay_options());
        KestroSetViewportOrgEx(printer, 0, 0, nullptr);
        std::string footer = d.label;
        if (!footer.empty()) footer += "  ";
        footer += _setup_time_str(time(nullptr));
        std::wstring w = wide_text(footer.c_str());
        fonts.select(GRAPH_FONT_STAMP, false);
        KestroSetTextColor(printer, d.look.text);
        KestroTextOut(printer, left, top + height + fonts.text_height(GRAPH_FONT_STAMP) / 2, w.c_str(),
                      (int)w.size());
    }
    KestroEndPage(printer);
    return drawn;
}

}  // namespace

bool print_drawings(const std::vector<Printed_drawing> &pages, const char *pdf_path) {
    kestro_set_print_file(pdf_path);
    HDC printer = create_dc();
    if (!printer) {
        v_error(8, "%s", fsid2str(MSG_PRINT_FAILED));
        return false;
    }
    DOCINFO doc{sizeof(DOCINFO), "Kestro", pdf_path};
    if (KestroStartDoc(printer, &doc) <= 0) {
        KestroDeleteDC(printer);
        v_error(8, "%s", fsid2str(MSG_PRINT_START_FAILED));
        return false;
    }
    bool drawn = !pages.empty();
    for (const Printed_drawing &d : pages) drawn = print_page(printer, d) && drawn;
    bool ended = KestroEndDoc(printer) > 0;
    KestroDeleteDC(printer);
    if (!drawn) v_error(8, "%s", fsid2str(MSG_PRINT_FAILED));
    else if (!ended) v_error(8, fsid2str(MSG_PRINT_END_FAILED), 0);
    return drawn && ended;
}

bool print_drawing(const Draw_fn &draw, int width, int height, const char *pdf_path, const char *label,
                   const Graph_look &look) {
    return print_drawings({Printed_drawing{draw, width, height, label ? label : "", look}}, pdf_path);
}
