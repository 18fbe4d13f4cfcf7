// Pictures: a picture DC records the program's drawing on a cairo
// recording surface of the asked size; closing it makes the one-page PDF
// that the clipboard carries. A closed picture plays into any DC, fitted
// into a rectangle with its aspect ratio kept.
#include "winapi/gdi_internal.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <wx/graphics.h>

#include <stdlib.h>
#include <string.h>

#include <string>


namespace {

class Picture_target : public Cairo_target {
public:
    double window_cx = 0, window_cy = 0;
    bool closed = false;
    std::string pdf;
};

Picture_target *picture_of(HANDLE picture) {
    tag_dc *d = dc_record(picture);
    return d && d->metafile ? (Picture_target *)d->target : nullptr;
}

}  // namespace

HDC create_enh_meta_file(HDC, const char *, const RECT *rect) {
    ON_UI_THREAD(create_enh_meta_file, (HDC) nullptr, (const char *)nullptr, rect);
    if (!rect) return nullptr;
    auto *target = new Picture_target;
    target->page_width = (rect->right - rect->left) / 2540.0 * 72;
    target->page_height = (rect->bottom - rect->top) / 2540.0 * 72;
    if (target->page_width < 1 || target->page_height < 1) {
        delete target;
        return nullptr;
    }
    target->window_cx = target->page_width;
    target->window_cy = target->page_height;
    cairo_rectangle_t extents = {0, 0, target->page_width, target->page_height};
    HDC h = target_dc(target, cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents), 1.0, 72);
    if (h) dc_record(h)->metafile = 1;
    return h;
}

// A drawing of x by y logical units fills the page; calls compound.
void picture_set_window_ext(tag_dc *d, int x, int y) {
    auto *t = (Picture_target *)d->target;
    if (!t || !t->dc || x <= 0 || y <= 0) return;
    double sx, sy;
    t->dc->GetUserScale(&sx, &sy);
    t->dc->SetUserScale(sx * t->page_width / x, sy * t->page_height / y);
    t->window_cx = x;
    t->window_cy = y;
}

HANDLE KestroCloseEnhMetaFile(HDC picture) {
    ON_UI_THREAD(KestroCloseEnhMetaFile, picture);
    Picture_target *t = picture_of(picture);
    if (!t) return nullptr;
    if (t->closed) return picture;
    t->dc->GetGraphicsContext()->Flush();
    // The record keeps a wx DC to answer queries; it no longer records.
    cairo_surface_flush(t->surface);
    cairo_surface_t *pdf = cairo_pdf_surface_create_for_stream((cairo_write_func_t)cairo_append_to_string, &t->pdf, t->page_width, t->page_height);
    cairo_t *cr = cairo_create(pdf);
    cairo_set_source_surface(cr, t->surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_finish(pdf);
    if (cairo_surface_status(pdf) != CAIRO_STATUS_SUCCESS) t->pdf.clear();
    cairo_surface_destroy(pdf);
    t->closed = true;
    return picture;
}

int KestroDeleteEnhMetaFile(HANDLE picture) {
    ON_UI_THREAD(KestroDeleteEnhMetaFile, picture);
    if (picture_of(picture)) KestroDeleteDC(picture);
    return 0;
}

const unsigned char *kestro_picture_pdf(HANDLE picture, size_t *bytes) {
    Picture_target *t = picture_of(picture);
    if (!t || !t->closed || t->pdf.empty()) {
        if (bytes) *bytes = 0;
        return nullptr;
    }
    if (bytes) *bytes = t->pdf.size();
    return (const unsigned char *)t->pdf.data();
}

namespace {

// The closed picture's page drawn on white into an image of w x h pixels.
cairo_surface_t *render_picture(Picture_target *t, int w, int h) {
    cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t *cr = cairo_create(image);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, w / t->page_width, h / t->page_height);
    cairo_set_source_surface(cr, t->surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(image);
    return image;
}

// The pixels of an RGB image surface as red, green, blue bytes, top row
// first, into out (width x height x 3 bytes).
void surface_rgb(cairo_surface_t *image, unsigned char *out) {
    int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    int stride = cairo_image_surface_get_stride(image);
    const unsigned char *data = cairo_image_surface_get_data(image);
    for (int y = 0; data && y < h; y++) {
        const uint32_t *row = (const uint32_t *)(data + (size_t)y * stride);
        for (int x = 0; x < w; x++, out += 3) {
            out[0] = (row[x] >> 16) & 255;
            out[1] = (row[x] >> 8) & 255;
            out[2] = row[x] & 255;
        }
    }
}

}  // namespace

// Renders a closed picture to an image of its page at the given scale
// (pixels per point); invalid when the picture is open or empty.
wxImage picture_image(HANDLE picture, double scale) {
    Picture_target *t = picture_of(picture);
    if (!t || !t->closed) return wxImage();
    int w = (int)(t->page_width * scale + 0.5), h = (int)(t->page_height * scale + 0.5);
    cairo_surface_t *image = render_picture(t, w, h);
    wxImage out(w, h, false);
    surface_rgb(image, out.GetData());
    cairo_surface_destroy(image);
    return out;
}

unsigned char *kestro_picture_png(HANDLE picture, int width, int height, size_t *bytes) {
    if (bytes) *bytes = 0;
    Picture_target *t = picture_of(picture);
    if (!t || !t->closed || width < 1 || height < 1 || width > 30000 || height > 30000) return nullptr;
    cairo_surface_t *image = render_picture(t, width, height);
    std::string png;
    cairo_status_t status = cairo_surface_write_to_png_stream(image, (cairo_write_func_t)cairo_append_to_string, &png);
    cairo_surface_destroy(image);
    if (status != CAIRO_STATUS_SUCCESS || png.empty()) return nullptr;
    auto *out = (unsigned char *)malloc(png.size());
    if (!out) return nullptr;
    memcpy(out, png.data(), png.size());
    if (bytes) *bytes = png.size();
    return out;
}

unsigned char *kestro_read_png(const char *path, int *width, int *height) {
    cairo_surface_t *image = cairo_image_surface_create_from_png(path);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return nullptr;
    }
    int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    auto *out = (unsigned char *)malloc((size_t)w * h * 3 + 1);
    if (out) surface_rgb(image, out);
    cairo_surface_destroy(image);
    if (out) {
        *width = w;
        *height = h;
    }
    return out;
}

// Plays the picture into the rectangle (moved by the target's viewport
// origin less its window origin), fitted with its aspect ratio kept and
// centred.
int KestroPlayEnhMetaFile(HDC dc, HANDLE picture, const RECT *rect) {
    ON_UI_THREAD(KestroPlayEnhMetaFile, dc, picture, rect);
    tag_dc *d = dc_record(dc);
    Picture_target *t = picture_of(picture);
    if (!d || !t || !rect || !t->closed || t->pdf.empty()) return 0;
    wxGraphicsContext *gc = d->dc->GetGraphicsContext();
    auto *cr = gc ? (cairo_t *)gc->GetNativeContext() : nullptr;
    if (!cr) return 1;
    gc->Flush();
    double x = rect->left + d->viewport_x - d->window_x, y = rect->top + d->viewport_y - d->window_y;
    double w = rect->right - rect->left, h = rect->bottom - rect->top;
    if (w <= 0 || h <= 0) return 1;
    double scale = std::min(w / t->page_width, h / t->page_height);
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_translate(cr, x + (w - t->page_width * scale) / 2, y + (h - t->page_height * scale) / 2);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, t->surface, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    return 1;
}
