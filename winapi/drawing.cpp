// Shapes, lines, pattern fills and bit-block copies on a device context.
// Coordinates go to wx as they are; outlines use the DC's pen, fills its
// brush.
#include "winapi/gdi_internal.h"

#include <wx/dcscreen.h>
#include <wx/image.h>

#include <stdlib.h>
#include <string.h>

#include <vector>


namespace {

// The points as wx points, in a buffer kept between calls.
const wxPoint *wx_points(const POINT *points, int count) {
    // The pointer returned is good until the next call on the same thread, which may move or
    // overwrite the buffer; callers pass it straight to one drawing call.
    static thread_local std::vector<wxPoint> buffer;
    buffer.resize((size_t)count);
    for (int i = 0; i < count; i++) buffer[i] = wxPoint(points[i].x, points[i].y);
    return buffer.data();
}

}  // namespace

// The edges become a size, so right and bottom lie outside: left 10 and right 30 give a width of
// 20.
int KestroRectangle(HDC dc, int left, int top, int right, int bottom) {
    ON_UI_THREAD(KestroRectangle, dc, left, top, right, bottom);
    tag_dc *d = dc_record(dc);
    if (!d) return 0;
    d->dc->DrawRectangle(left, top, right - left, bottom - top);
    return 1;
}

// The rectangle (right and bottom edges outside) filled with the brush,
// no outline.
int KestroFillRect(HDC dc, const RECT *rect, HBRUSH brush) {
    if (!rect || !brush) return 0;
    HGDIOBJ old_brush = KestroSelectObject(dc, brush);
    // The null pen keeps KestroRectangle from drawing an outline. Pen and brush are both put back
    // before returning, even when the drawing failed.
    HGDIOBJ old_pen = KestroSelectObject(dc, KestroGetStockObject(NULL_PEN));
    int r = KestroRectangle(dc, rect->left, rect->top, rect->right, rect->bottom);
    KestroSelectObject(dc, old_pen);
    KestroSelectObject(dc, old_brush);
    return r;
}

int KestroEllipse(HDC dc, int left, int top, int right, int bottom) {
    ON_UI_THREAD(KestroEllipse, dc, left, top, right, bottom);
    tag_dc *d = dc_record(dc);
    if (!d) return 0;
    d->dc->DrawEllipse(left, top, right - left, bottom - top);
    return 1;
}

int KestroArc(HDC dc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) {
    ON_UI_THREAD(KestroArc, dc, left, top, right, bottom, x1, y1, x2, y2);
    tag_dc *d = dc_record(dc);
    if (!d) return 0;
    wxBrush saved = d->dc->GetBrush();
    // wx fills the wedge between an arc and its centre with the current brush; a transparent one
    // leaves the curve alone.
    d->dc->SetBrush(*wxTRANSPARENT_BRUSH);
    // The box supplies only the centre: 0, 0, 100, 60 gives (50, 30). The curve runs from the
    // first point to the second.
    d->dc->DrawArc(x1, y1, x2, y2, (left + right) / 2, (top + bottom) / 2);
    d->dc->SetBrush(saved);
    return 1;
}

int KestroPolygon(HDC dc, const POINT *points, int count) {
    ON_UI_THREAD(KestroPolygon, dc, points, count);
    tag_dc *d = dc_record(dc);
    if (!d || !points || count < 2) return 0;
    // Under the odd-even rule, an area the outline encloses twice stays unfilled. wx joins the
    // last point to the first by itself.
    d->dc->DrawPolygon(count, wx_points(points, count), 0, 0, wxODDEVEN_RULE);
    return 1;
}

int KestroPolyline(HDC dc, const POINT *points, int count) {
    ON_UI_THREAD(KestroPolyline, dc, points, count);
    tag_dc *d = dc_record(dc);
    if (!d || !points || count < 2) return 0;
    // Unlike the polygon, the line stays open and nothing is filled.
    d->dc->DrawLines(count, wx_points(points, count));
    return 1;
}

// Only the record changes, as wx has no current position; KestroLineTo reads it as its start. The
// previous position is not reported through the last argument.
int KestroMoveToEx(HDC dc, int x, int y, POINT *) {
    tag_dc *d = dc_record(dc);
    if (!d) return 0;
    d->x = x;
    d->y = y;
    return 1;
}

int KestroLineTo(HDC dc, int x, int y) {
    ON_UI_THREAD(KestroLineTo, dc, x, y);
    tag_dc *d = dc_record(dc);
    if (!d) return 0;
    d->dc->DrawLine(d->x, d->y, x, y);
    // The end becomes the next start, so a move to (0, 0) and lines to (10, 0) and (10, 10) draw
    // two joined sides.
    d->x = x;
    d->y = y;
    return 1;
}

int KestroPatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    ON_UI_THREAD(KestroPatBlt, dc, x, y, width, height, rop);
    tag_dc *d = dc_record(dc);
    if (!d) return 0;
    wxDC *wx = d->dc;
    // Copies of the wx pen and brush, since the cases below replace them on the DC without telling
    // the record.
    wxPen saved_pen = wx->GetPen();
    wxBrush saved_brush = wx->GetBrush();
    switch (rop) {
    case PATINVERT:
        wx->SetLogicalFunction(wxINVERT);
        wx->DrawRectangle(x, y, width, height);
        // The logical function stays on the DC until changed; left at wxINVERT, later drawing
        // would invert too.
        wx->SetLogicalFunction(wxCOPY);
        break;
    case BLACKNESS:
        wx->SetPen(*wxBLACK_PEN);
        wx->SetBrush(*wxBLACK_BRUSH);
        wx->DrawRectangle(x, y, width, height);
        break;
    case PATCOPY:
        // With no brush selected in the record, the fill takes the system's window background
        // colour rather than whatever brush wx holds.
        if (!v_handle_object(d->brush, KIND_BRUSH))
            wx->SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
        wx->SetPen(*wxTRANSPARENT_PEN);
        wx->DrawRectangle(x, y, width, height);
        break;
    case WHITENESS:
        wx->SetPen(*wxWHITE_PEN);
        wx->SetBrush(*wxWHITE_BRUSH);
        wx->DrawRectangle(x, y, width, height);
        break;
    // Other codes draw a plain rectangle with the current pen and brush, outline included.
    default: wx->DrawRectangle(x, y, width, height); break;
    }
    wx->SetPen(saved_pen);
    wx->SetBrush(saved_brush);
    return 1;
}

// A memory destination copies from the source's bitmap or, without one,
// from the source DC; any other destination needs the source's bitmap.
int KestroBitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD) {
    ON_UI_THREAD(KestroBitBlt, dest, x, y, width, height, source, sx, sy, (DWORD)0);
    tag_dc *d = dc_record(dest), *s = dc_record(source);
    if (!d || !s || width <= 0 || height <= 0) return 0;
    wxBitmap *bitmap = dc_selected_bitmap(s);
    // Past this point a missing bitmap implies a memory destination, which both the display read
    // and the final Blit rely on.
    if (!bitmap && !d->memory) return 0;
    // From the display: its pixels as they stand now.
    if (!bitmap && dynamic_cast<wxScreenDC *>(s->dc)) {
        // The result has the full size asked for, with parts off the display white, so it needs no
        // clipping here. It is invalid when the display cannot be read or the rectangle lies
        // wholly outside it.
        wxBitmap shown = read_display_pixels(sx, sy, width, height);
        if (!shown.IsOk()) return 0;
        d->dc->DrawBitmap(shown, x, y, false);
        return 1;
    }
    if (bitmap) {
        // Clipped to what the bitmap holds: 50 columns asked for from column 80 of a bitmap 100
        // wide leave 20.
        int w = std::min(width, bitmap->GetWidth() - sx), h = std::min(height, bitmap->GetHeight() - sy);
        // Having nothing to copy counts as success, and so does a negative source origin, which
        // copies nothing.
        if (sx < 0 || sy < 0 || w <= 0 || h <= 0) return 1;
        // A copy of the entire bitmap is drawn directly, which saves making a sub-bitmap.
        if (sx == 0 && sy == 0 && w == bitmap->GetWidth() && h == bitmap->GetHeight()) {
            d->dc->DrawBitmap(*bitmap, x, y, false);
        } else {
            d->dc->DrawBitmap(bitmap->GetSubBitmap(wxRect(sx, sy, w, h)), x, y, false);
        }
        return 1;
    }
    d->dc->Blit(x, y, width, height, s->dc, sx, sy, wxCOPY, false);
    return 1;
}

int KestroStretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int swidth,
                     int sheight, DWORD) {
    ON_UI_THREAD(KestroStretchBlt, dest, x, y, width, height, source, sx, sy, swidth, sheight, (DWORD)0);
    tag_dc *d = dc_record(dest), *s = dc_record(source);
    if (!d || !s || width <= 0 || height <= 0) return 0;
    wxBitmap *bitmap = dc_selected_bitmap(s);
    if (!bitmap) return 0;
    // GetSubBitmap needs a rectangle inside the bitmap, so the source part is cut to its bounds
    // first; a part wholly outside draws nothing and still returns 1.
    wxRect part = wxRect(sx, sy, swidth, sheight).Intersect(wxRect(0, 0, bitmap->GetWidth(), bitmap->GetHeight()));
    if (part.IsEmpty()) return 1;
    // Scaling is done on a wxImage, so the pixels go from bitmap to image and back.
    wxImage image = bitmap->GetSubBitmap(part).ConvertToImage();
    image.Rescale(width, height, wxIMAGE_QUALITY_NORMAL);
    d->dc->DrawBitmap(wxBitmap(image), x, y, false);
    return 1;
}

int kestro_draw_bitmap(HDC dest, HBITMAP bitmap, int x, int y, int width, int height) {
    ON_UI_THREAD(kestro_draw_bitmap, dest, bitmap, x, y, width, height);
    tag_dc *d = dc_record(dest);
    auto *b = handle_as<BitmapObject>(bitmap, KIND_BITMAP);
    if (!d || !b || !b->wx_bitmap || !b->wx_bitmap->IsOk() || width <= 0 || height <= 0) return 0;
    // The image is a copy, so the scaling leaves the caller's bitmap at its own size. The whole
    // bitmap is stretched to the given width and height.
    wxImage image = b->wx_bitmap->ConvertToImage();
    image.Rescale(width, height, wxIMAGE_QUALITY_NORMAL);
    d->dc->DrawBitmap(wxBitmap(image), x, y, false);
    return 1;
}

// Returns a malloc'd block that the caller must free, or null for a DC that is not a memory DC or
// has no bitmap. Width and height are written only on success.
unsigned char *kestro_dc_pixels(HDC dc, int *width, int *height) {
    ON_UI_THREAD(kestro_dc_pixels, dc, width, height);
    tag_dc *d = dc_record(dc);
    if (!d || !d->memory || !dc_selected_bitmap(d)) return nullptr;
    HBITMAP bitmap = d->bitmap;
    // The bitmap is taken out of the wx DC while its pixels are read.
    memory_dc_select(d, nullptr);
    wxImage image = dc_selected_bitmap(d)->ConvertToImage();
    // Selected again before the result is tested, so a failed conversion still leaves the DC with
    // its bitmap.
    memory_dc_select(d, bitmap);
    if (!image.IsOk()) return nullptr;
    // Three bytes a pixel, red, green, blue, with no padding between rows: 100 by 50 takes 15000.
    // The cast comes first so that the product is worked out in size_t, not int.
    size_t bytes = (size_t)image.GetWidth() * image.GetHeight() * 3;
    auto *out = (unsigned char *)malloc(bytes + 1);
    if (!out) return nullptr;
    memcpy(out, image.GetData(), bytes);
    *width = image.GetWidth();
    *height = image.GetHeight();
    return out;
}
