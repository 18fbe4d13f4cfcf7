// Pens, brushes and fonts, the stock objects, selecting objects into device
// contexts and deleting them, system colours and the font list.
#include "winapi/gdi_internal.h"

#include <string.h>

#include <wx/fontenum.h>
#include <wx/settings.h>


namespace {

// The stock objects live inside this static table rather than in allocated handle memory. It
// starts zeroed, and a null wx pointer or handle means "not made yet". Each object has its own
// slot in handles, 0 to 6; a new stock object needs a free slot and a longer array.
struct Stock_table {
    BrushObject white_brush, black_brush, null_brush;
    PenObject white_pen, black_pen, null_pen;
    FontObject system_font;
    HGDIOBJ handles[7];
};
Stock_table Stock;

// Fills in the header and registers the object on the first request for its slot; later requests
// return the same handle, so callers may compare stock handles.
template <class T>
HGDIOBJ stock_handle(int slot, T *object, uint32_t kind) {
    if (!Stock.handles[slot]) {
        object->header = ObjectHeader{kind, (uint32_t)sizeof(T), OBJECT_MAGIC};
        Stock.handles[slot] = v_handle_permanent(&object->header);
    }
    return Stock.handles[slot];
}

// The wx brush and the handle are checked separately, because stock_objects_release drops only the
// brush: the next request then puts a new brush behind the old handle. The stock mark makes
// KestroDeleteObject leave the object alone.
HGDIOBJ stock_brush(int slot, BrushObject *b, const wxBrush &brush) {
    if (!b->brush) {
        b->brush = new wxBrush(brush);
        b->stock = 1;
    }
    return stock_handle(slot, b, KIND_BRUSH);
}
HGDIOBJ stock_pen(int slot, PenObject *p, const wxPen &pen) {
    if (!p->pen) {
        p->pen = new wxPen(pen);
        p->stock = 1;
    }
    return stock_handle(slot, p, KIND_PEN);
}

// Styles without a case of their own become solid, and PS_DASHDOTDOT is drawn as short dashes.
wxPenStyle pen_style(int style) {
    switch (style) {
    case PS_DASH: return wxPENSTYLE_LONG_DASH;
    case PS_DOT: return wxPENSTYLE_DOT;
    case PS_DASHDOT: return wxPENSTYLE_DOT_DASH;
    case PS_DASHDOTDOT: return wxPENSTYLE_SHORT_DASH;
    case PS_NULL: return wxPENSTYLE_TRANSPARENT;
    default: return wxPENSTYLE_SOLID;
    }
}

// Puts a heap copy of the brush behind a new handle, which owns it until KestroDeleteObject.
// Returns null when no handle can be had, and then nothing has been allocated for the brush.
HBRUSH brush_object(const wxBrush &brush) {
    HBRUSH h = v_handle_alloc(sizeof(BrushObject), nullptr, KIND_BRUSH);
    if (h) handle_as<BrushObject>(h, KIND_BRUSH)->brush = new wxBrush(brush);
    return h;
}

}  // namespace

// The wx stock font is used only while the application runs; otherwise a 10 point sans-serif font
// is described from scratch.
wxFont default_font() {
    return kestro_app_running() ? *wxNORMAL_FONT : wxFont(wxFontInfo(10).Family(wxFONTFAMILY_SWISS));
}

HGDIOBJ KestroGetStockObject(int index) {
    ON_UI_THREAD(KestroGetStockObject, index);
    switch (index) {
    case WHITE_BRUSH: return stock_brush(0, &Stock.white_brush, *wxWHITE_BRUSH);
    case BLACK_BRUSH: return stock_brush(1, &Stock.black_brush, *wxBLACK_BRUSH);
    case NULL_BRUSH: return stock_brush(2, &Stock.null_brush, *wxTRANSPARENT_BRUSH);
    case WHITE_PEN: return stock_pen(3, &Stock.white_pen, *wxWHITE_PEN);
    case BLACK_PEN: return stock_pen(4, &Stock.black_pen, *wxBLACK_PEN);
    case NULL_PEN: return stock_pen(5, &Stock.null_pen, *wxTRANSPARENT_PEN);
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
        // The font carries no stock mark; KestroDeleteObject knows it by its address in the table.
        if (!Stock.system_font.font) Stock.system_font.font = new wxFont(default_font());
        return stock_handle(6, &Stock.system_font, KIND_FONT);
    default: return nullptr;
    }
}

// The wx objects of the stock table go with the wx application; the
// handles stay (they are permanent) and make new objects on next use.
void stock_objects_release() {
    for (BrushObject *b : {&Stock.white_brush, &Stock.black_brush, &Stock.null_brush}) {
        delete b->brush;
        // The null is what makes stock_brush build a new brush; a pointer left behind would be
        // handed out after its object was gone.
        b->brush = nullptr;
    }
    for (PenObject *p : {&Stock.white_pen, &Stock.black_pen, &Stock.null_pen}) {
        delete p->pen;
        p->pen = nullptr;
    }
    delete Stock.system_font.font;
    Stock.system_font.font = nullptr;
}

HPEN KestroCreatePen(int style, int width, COLORREF colour) {
    ON_UI_THREAD(KestroCreatePen, style, width, colour);
    HPEN h = v_handle_alloc(sizeof(PenObject), nullptr, KIND_PEN);
    // A width of 0 is drawn as 1.
    if (h) handle_as<PenObject>(h, KIND_PEN)->pen = new wxPen(colour_of(colour), width ? width : 1, pen_style(style));
    return h;
}

HBRUSH KestroCreateSolidBrush(COLORREF colour) {
    ON_UI_THREAD(KestroCreateSolidBrush, colour);
    return brush_object(wxBrush(colour_of(colour), wxBRUSHSTYLE_SOLID));
}

HBRUSH KestroCreateHatchBrush(int hatch, COLORREF colour) {
    ON_UI_THREAD(KestroCreateHatchBrush, hatch, colour);
    // Indexed directly by the HS_ constants, so the order must follow theirs, from HS_HORIZONTAL
    // (0) to HS_DIAGCROSS (5).
    static const wxBrushStyle styles[] = {wxBRUSHSTYLE_HORIZONTAL_HATCH, wxBRUSHSTYLE_VERTICAL_HATCH,
                                          wxBRUSHSTYLE_FDIAGONAL_HATCH,  wxBRUSHSTYLE_BDIAGONAL_HATCH,
                                          wxBRUSHSTYLE_CROSS_HATCH,      wxBRUSHSTYLE_CROSSDIAG_HATCH};
    if (hatch < 0 || hatch > HS_DIAGCROSS) return nullptr;
    return brush_object(wxBrush(colour_of(colour), styles[hatch]));
}

// A brush that tiles the bitmap; a one-bit bitmap tiles black and white.
HBRUSH KestroCreatePatternBrush(HBITMAP bitmap) {
    ON_UI_THREAD(KestroCreatePatternBrush, bitmap);
    auto *b = handle_as<BitmapObject>(bitmap, KIND_BITMAP);
    if (!b || !b->wx_bitmap || !b->wx_bitmap->IsOk()) return nullptr;
    // Going through an image turns the one-bit bitmap into an ordinary colour one, so the brush
    // does not treat it as a mask.
    wxBitmap tile = b->wx_bitmap->GetDepth() == 1 ? wxBitmap(b->wx_bitmap->ConvertToImage()) : *b->wx_bitmap;
    return brush_object(wxBrush(tile));
}

// Builds the wx font first and the handle second, so each failure has only the font to free. On
// success the handle owns the font.
HFONT KestroCreateFontIndirect(const tagKestroLOGFONT *lf) {
    ON_UI_THREAD(KestroCreateFontIndirect, lf);
    if (!lf) return nullptr;
    // A face name may fill all 32 bytes without a NUL; the extra byte ends it before strcmp and
    // the conversion read it.
    char face[33];
    memcpy(face, lf->lfFaceName, 32);
    face[32] = 0;
    wxString name = face[0] ? from_utf8(face) : wxString("Times");
    if (strcmp(face, "MS Sans Serif") == 0) name = "Helvetica";
    // A positive height is taken as points, 0 means 10 points, and a negative one is a pixel
    // height: -16 at 96 pixels per inch gives 16 * 72 / 96 = 12 points. Widening to 64 bits first
    // keeps the negation and the product from overflowing.
    int points = lf->lfHeight > 0 ? lf->lfHeight
                 : lf->lfHeight == 0 ? 10
                                     : (int)(-(int64_t)lf->lfHeight * 72 / vertical_screen_resolution());
    wxFontInfo info(points);
    // Only a weight of exactly 700 gives bold; other weights come out normal.
    info.FaceName(name).Bold(lf->lfWeight == 700).Italic(lf->lfItalic != 0);
    info.Underlined(lf->lfUnderline != 0).Strikethrough(lf->lfStrikeOut != 0);
    auto *font = new wxFont(info);
    if (!font->IsOk()) {
        delete font;
        return nullptr;
    }
    HFONT h = v_handle_alloc(sizeof(FontObject), nullptr, KIND_FONT);
    if (!h) {
        delete font;
        return nullptr;
    }
    auto *f = handle_as<FontObject>(h, KIND_FONT);
    f->font = font;
    // The wx font is not told of the escapement, so it is kept beside it in the object.
    f->escapement = lf->lfEscapement;
    return h;
}

// The size is passed as a positive height, which KestroCreateFontIndirect takes as points. The
// zeroed structure keeps a long face name, cut to 31 bytes, NUL-ended.
HFONT plain_font(const char *face, int points) {
    tagKestroLOGFONT f{};
    f.lfHeight = points;
    f.lfWeight = 400;
    strncpy(f.lfFaceName, face, sizeof f.lfFaceName - 1);
    return KestroCreateFontIndirect(&f);
}

// Does nothing for a context that is not a wxMemoryDC. A missing or unusable bitmap selects
// wxNullBitmap, which detaches the one selected before.
void memory_dc_select(tag_dc *d, HBITMAP bitmap) {
    auto *memory = dynamic_cast<wxMemoryDC *>(d->dc);
    if (!memory) return;
    auto *b = handle_as<BitmapObject>(bitmap, KIND_BITMAP);
    if (b && b->wx_bitmap && b->wx_bitmap->IsOk()) {
        memory->SelectObject(*b->wx_bitmap);
    } else {
        memory->SelectObject(wxNullBitmap);
    }
}

// The pointer still belongs to the bitmap object, so the caller must not delete it; it is null
// when the selected handle no longer leads to a usable bitmap.
wxBitmap *dc_selected_bitmap(const tag_dc *d) {
    auto *b = handle_as<BitmapObject>(d->bitmap, KIND_BITMAP);
    return b && b->wx_bitmap && b->wx_bitmap->IsOk() ? b->wx_bitmap : nullptr;
}

// Selecting: the previous object of the same kind, or the stock default
// when none (or a freed one) was selected. A memory DC draws on its bitmap
// from the moment the bitmap is selected.
HGDIOBJ KestroSelectObject(HDC dc, HGDIOBJ object) {
    ON_UI_THREAD(KestroSelectObject, dc, object);
    tag_dc *d = dc_record(dc);
    // The kind is not known yet: the lookup passes 0 and the switch reads it from the header.
    auto *header = (ObjectHeader *)v_handle_object(object, 0);
    if (!d || !header) return nullptr;
    HGDIOBJ previous;
    switch (header->kind) {
    case KIND_FONT:
        // The stored handle is looked up again because KestroDeleteObject does not clear it from
        // the contexts that had it selected.
        previous = v_handle_object(d->font, KIND_FONT) ? d->font : KestroGetStockObject(SYSTEM_FONT);
        d->font = object;
        d->dc->SetFont(*((FontObject *)header)->font);
        return previous;
    case KIND_PEN:
        previous = v_handle_object(d->pen, KIND_PEN) ? d->pen : KestroGetStockObject(BLACK_PEN);
        d->pen = object;
        d->dc->SetPen(*((PenObject *)header)->pen);
        return previous;
    case KIND_BRUSH:
        previous = v_handle_object(d->brush, KIND_BRUSH) ? d->brush : KestroGetStockObject(BLACK_BRUSH);
        d->brush = object;
        d->dc->SetBrush(*((BrushObject *)header)->brush);
        return previous;
    case KIND_BITMAP:
        // Bitmaps have no stock default, so the first selection can return null.
        previous = d->bitmap;
        d->bitmap = object;
        if (d->memory) memory_dc_select(d, object);
        return previous;
    default: return nullptr;
    }
}

// Frees the wx object behind the handle, then the handle itself. Stock objects report success and
// stay as they are, so a program may delete whatever KestroSelectObject gave back.
int KestroDeleteObject(HGDIOBJ object) {
    ON_UI_THREAD(KestroDeleteObject, object);
    auto *header = (ObjectHeader *)v_handle_object(object, 0);
    if (!header) return 0;
    switch (header->kind) {
    case KIND_FONT:
        if ((FontObject *)header == &Stock.system_font) return 1;
        delete ((FontObject *)header)->font;
        break;
    case KIND_BITMAP: delete ((BitmapObject *)header)->wx_bitmap; break;
    case KIND_PEN:
        if (((PenObject *)header)->stock) return 1;
        delete ((PenObject *)header)->pen;
        break;
    case KIND_BRUSH:
        if (((BrushObject *)header)->stock) return 1;
        delete ((BrushObject *)header)->brush;
        break;
    default: break;
    }
    // Comes last, because the header and the wx pointer are reached through the handle's object.
    v_handle_release(object);
    return 1;
}

// Answers for bitmaps only; other kinds return 0. A buffer smaller than BITMAP gets just its first
// size bytes, and success is 1, not a byte count.
int KestroGetObject(HGDIOBJ object, int size, void *buffer) {
    auto *b = handle_as<BitmapObject>(object, KIND_BITMAP);
    if (!b || !buffer || size <= 0) return 0;
    memcpy(buffer, &b->bitmap, (size_t)size < sizeof(BITMAP) ? (size_t)size : sizeof(BITMAP));
    return 1;
}

COLORREF KestroGetSysColor(int index) {
    ON_UI_THREAD(KestroGetSysColor, index);
    // With no application (pictures drawn headless) the desktop's theme
    // cannot be asked: the common light colours stand in.
    const bool asked = kestro_app_running();
    switch (index) {
    case 2: case 3: case 5: case 8: case 9: case 13: case 14: case 15: case 16: case 18: case 19: case 23:
        // The index can be cast because wxSystemColour uses the Win32 colour numbers; indexes
        // outside the list above return 0, black.
        if (asked) return colorref_of(wxSystemSettings::GetColour((wxSystemColour)index));
        switch (index) {
        case 5: case 14: return 0x00FFFFFF;
        // A COLORREF holds blue in its high byte: this is red 0x00, green 0x78, blue 0xD7.
        case 13: return 0x00D77800;
        case 15: return 0x00F0F0F0;
        case 16: return 0x00A0A0A0;
        case 2: return 0x00D1B499;
        case 3: return 0x00DBCDBF;
        default: return 0;
        }
    default: return 0;
    }
}

namespace {
// Adapts wx's virtual call per face name to a Win32-style callback with its data value.
class KestroFontEnumerator : public wxFontEnumerator {
public:
    KestroFontEnumerator(FONTENUMPROC f, LPARAM d) : callback(f), data(d) {}
    bool OnFacename(const wxString &face) override {
        // Both structures are cleared and last only for this call; just the face name is filled
        // in, so the callback finds zero in every other field.
        tagKestroLOGFONT lf{};
        tagKestroTEXTMETRIC tm{};
        wxScopedCharBuffer utf8 = face.utf8_str();
        size_t n = strlen(utf8.data());
        // Leaves room for the NUL in the 32-byte name.
        if (n > 31) n = 31;
        memcpy(lf.lfFaceName, utf8.data(), n);
        // A callback result of 0 becomes false, which ends the wx enumeration early.
        return callback(&lf, &tm, 0, data) != 0;
    }
    FONTENUMPROC callback;
    LPARAM data;
};
}  // namespace

int KestroEnumFontFamilies(HDC, const char *family, FONTENUMPROC callback, LPARAM data) {
    ON_UI_THREAD(KestroEnumFontFamilies, (HDC) nullptr, family, callback, data);
    // Only the listing of all families is answered; asking for a named family returns 0 without a
    // callback.
    if (family || !callback) return 0;
    KestroFontEnumerator e(callback, data);
    e.EnumerateFacenames();
    // Also returned when the callback stopped the listing early.
    return 1;
}

int KestroDeleteMetaFile(HANDLE metafile) {
    // The kind check keeps handles of other objects from being released here, where their wx parts
    // would not be freed.
    if (!v_handle_object(metafile, KIND_METAFILE)) return 0;
    v_handle_release(metafile);
    return 1;
}
