// Text on a device context, its measures and colours, the raster mode,
// rectangular clipping regions and the translucent highlights.
#include "winapi/gdi_internal.h"

#include <wx/overlay.h>

#include "winapi/drawing_helpers.h"

namespace {

// Wide text as the toolkit takes it: a value that is no character (above
// U+10FFFF, a surrogate, a byte widened with its sign) gives U+FFFD, which
// the toolkit can encode, rather than its assertion.
wxString wide_string(const wchar_t *text, int count) {
    if (!text || count <= 0) return wxString();
    // Exactly count characters are copied, so the caller's text needs no terminator.
    std::wstring w(text, (size_t)count);
    // Each bad value is replaced one for one, which keeps the length and so the index of every
    // character. A byte 0xE9 widened with its sign becomes 0xFFFFFFE9, which is above the limit
    // and turns into U+FFFD.
    for (wchar_t &c : w)
        if ((uint32_t)c > 0x10FFFF || ((uint32_t)c >= 0xD800 && (uint32_t)c <= 0xDFFF)) c = L'\uFFFD';
    return wxString(w);
}

}  // namespace

// Takes bytes rather than wide characters and ignores the font's escapement, so this text is drawn
// level. Empty text draws nothing and still counts as success.
int text_out(HDC dc, int x, int y, const char *text, int bytes) {
    ON_UI_THREAD(text_out, dc, x, y, text, bytes);
    tag_dc *d = dc_record(dc);
    if (!d) return 0;
    if (text && bytes > 0) d->dc->DrawText(from_utf8(text, bytes), x, y);
    return 1;
}

int KestroTextOut(HDC dc, int x, int y, const wchar_t *text, int count) {
    ON_UI_THREAD(KestroTextOut, dc, x, y, text, count);
    tag_dc *d = dc_record(dc);
    if (!d) return 0;
    wxString s = wide_string(text, count);
    auto *font = handle_as<FontObject>(d->font, KIND_FONT);
    if (font && font->escapement) {
        // The escapement is in tenths of a degree: 900 turns the text by 90.0 degrees.
        d->dc->DrawRotatedText(s, x, y, font->escapement / 10.0);
    } else {
        d->dc->DrawText(s, x, y);
    }
    return 1;
}

int KestroGetTextExtentPoint32(HDC dc, const wchar_t *text, int count, SIZE *size) {
    ON_UI_THREAD(KestroGetTextExtentPoint32, dc, text, count, size);
    tag_dc *d = dc_record(dc);
    if (!d || !size) return 0;
    wxSize extent = d->dc->GetTextExtent(wide_string(text, count));
    *size = SIZE{extent.x, extent.y};
    return 1;
}

int text_extent(HDC dc, const char *text, int bytes, SIZE *size) {
    ON_UI_THREAD(text_extent, dc, text, bytes, size);
    tag_dc *d = dc_record(dc);
    if (!d || !size) return 0;
    wxSize extent = d->dc->GetTextExtent(bytes > 0 ? from_utf8(text, bytes) : wxString());
    *size = SIZE{extent.x, extent.y};
    return 1;
}

// The limit on width and the count of fitting characters are not supported: the whole text is
// measured. extents, when given, must have room for count entries, each being the width from the
// start of the text to the end of that character.
int KestroGetTextExtentExPoint(HDC dc, const wchar_t *text, int count, int, int *, int *extents, SIZE *size) {
    ON_UI_THREAD(KestroGetTextExtentExPoint, dc, text, count, 0, (int *)nullptr, extents, size);
    tag_dc *d = dc_record(dc);
    if (!d || !size) return 0;
    wxString s = wide_string(text, count);
    wxSize extent = d->dc->GetTextExtent(s);
    *size = SIZE{extent.x, extent.y};
    if (extents && count > 0) {
        wxArrayInt widths;
        d->dc->GetPartialTextExtents(s, widths);
        // If the toolkit returns fewer widths than characters, the rest get the full width, so no
        // entry is left unset.
        for (int i = 0; i < count; i++) extents[i] = i < (int)widths.size() ? widths[i] : extent.x;
    }
    return 1;
}

int KestroGetTextMetrics(HDC dc, tagKestroTEXTMETRIC *metric) {
    ON_UI_THREAD(KestroGetTextMetrics, dc, metric);
    tag_dc *d = dc_record(dc);
    if (!d || !metric) return 0;
    wxCoord w, h, descent, leading, mw, mh;
    // The sample is both alphabets, 52 letters, measured in the font now set on the device
    // context, so metrics read before a font change no longer hold after it.
    d->dc->GetTextExtent("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", &w, &h, &descent, &leading);
    d->dc->GetTextExtent("MW", &mw, &mh);
    *metric = text_metrics_from(w, h, descent, leading, mw);
    return 1;
}

// Returns 0 whatever happens, not the previous colour, so a caller cannot restore the old colour
// from the result.
int KestroSetTextColor(HDC dc, COLORREF colour) {
    ON_UI_THREAD(KestroSetTextColor, dc, colour);
    if (tag_dc *d = dc_record(dc)) d->dc->SetTextForeground(colour_of(colour));
    return 0;
}

int KestroSetBkColor(HDC dc, COLORREF colour) {
    ON_UI_THREAD(KestroSetBkColor, dc, colour);
    if (tag_dc *d = dc_record(dc)) d->dc->SetTextBackground(colour_of(colour));
    return -1;
}

int KestroSetBkMode(HDC, int) { return 0; }

int KestroSetROP2(HDC dc, int mode) {
    ON_UI_THREAD(KestroSetROP2, dc, mode);
    tag_dc *d = dc_record(dc);
    if (!d) return 0;
    // With wxEQUIV, drawing the same shape twice brings the old pixels back, which suits
    // rubber-band lines. Modes other than the two named here draw as a plain copy.
    d->dc->SetLogicalFunction(mode == R2_NOTXORPEN ? wxEQUIV : mode == R2_NOP ? wxNO_OP : wxCOPY);
    return 1;
}

COLORREF KestroGetNearestColor(HDC, COLORREF colour) { return colour; }

// The right and bottom edges lie outside the region: left 10 and right 30 give a width of 20. The
// caller owns the handle.
HRGN KestroCreateRectRgn(int left, int top, int right, int bottom) {
    HRGN h = v_handle_alloc(sizeof(RegionObject), nullptr, KIND_REGION);
    if (!h) return nullptr;
    auto *r = handle_as<RegionObject>(h, KIND_REGION);
    r->x = left;
    r->y = top;
    r->width = right - left;
    r->height = bottom - top;
    return h;
}

int KestroSelectClipRgn(HDC dc, HRGN region) {
    ON_UI_THREAD(KestroSelectClipRgn, dc, region);
    tag_dc *d = dc_record(dc);
    if (!d) return 0;
    // SetClippingRegion intersects with the clipping already set, so the old one has to go first
    // or the area could only shrink. With a null region this alone runs and drawing is unclipped.
    d->dc->DestroyClippingRegion();
    if (auto *r = handle_as<RegionObject>(region, KIND_REGION)) d->dc->SetClippingRegion(r->x, r->y, r->width, r->height);
    return 1;
}

// Draws a tint on the window's overlay, apart from its content, so that it can be taken off again.
// Mode 0 removes it, mode 2 starts from a fresh overlay, and other modes draw on the overlay as it
// is.
void highlight_rect(HDC dc, const RECT *rect, int mode) {
    ON_UI_THREAD(highlight_rect, dc, rect, mode);
    tag_dc *d = dc_record(dc);
    tag_window *w = d ? window_record(d->owner) : nullptr;
    if (!w || !w->wx_window || !rect) return;
    if (!w->overlay) w->overlay = new wxOverlay;
    if (mode == 0) {
        KestroClearOverlay(d->owner);
        return;
    }
    // Reset drops what the overlay had saved without restoring it, so an outdated picture of the
    // window is not put back later.
    if (mode == 2) w->overlay->Reset();
    {
        // The inner block ends the life of this object, and with it the overlay drawing, before
        // the overlay is marked active.
        wxDCOverlay over(*w->overlay, d->dc);
        wxColour f = d->dc->GetTextForeground(), b = d->dc->GetTextBackground();
        // The tint lies midway between the text and background colours at about half opacity:
        // black on white gives 255 / 2 = 127 in each channel.
        wxColour mean((f.Red() + b.Red()) / 2, (f.Green() + b.Green()) / 2, (f.Blue() + b.Blue()) / 2, 128);
        d->dc->SetBrush(wxBrush(mean));
        d->dc->SetPen(*wxTRANSPARENT_PEN);
        d->dc->DrawRectangle(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
        d->dc->SetBrush(wxNullBrush);
        d->dc->SetPen(wxNullPen);
    }
    w->overlay_active = 1;
}

// Unlike highlight_rect, this paints straight onto the device context with no overlay, so the tint
// stays until the area is painted again. A context that belongs to no window is refused.
int KestroHighlightRect(HDC dc, const RECT *rect, int red, int green, int blue) {
    ON_UI_THREAD(KestroHighlightRect, dc, rect, red, green, blue);
    tag_dc *d = dc_record(dc);
    if (!d || !d->owner || !rect) return 0;
    wxColour colour((unsigned char)red, (unsigned char)green, (unsigned char)blue, 128);
    d->dc->SetBrush(wxBrush(colour));
    d->dc->SetPen(wxPen(colour, 1));
    d->dc->DrawRectangle(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    // The brush and pen are let go so that later drawing on this context does not inherit the
    // tint.
    d->dc->SetBrush(wxNullBrush);
    d->dc->SetPen(wxNullPen);
    return 1;
}
