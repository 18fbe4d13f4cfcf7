// Bitmaps, icons and cursors made from resource bits, the window cursor and
// the caret.
#include "winapi/gdi_internal.h"

#include <string.h>

#include <wx/caret.h>
#include <wx/iconbndl.h>
#include <wx/image.h>

#include "winapi/drawing_helpers.h"

namespace {

// A wx image over a copy of the converted pixels; invalid when the
// description is unusable.
wxImage image_from_bits(const BMDATA_INFO &info) {
    std::vector<unsigned char> rgb = bitmap_to_rgb(info);
    if (rgb.empty()) return wxImage();
    // The image is created uncleared because the copy below overwrites its pixels. That copy is
    // sized by rgb, so rgb must hold exactly width * height * 3 bytes: 768 for a 16 x 16 picture.
    wxImage image(info.width, info.height, false);
    memcpy(image.GetData(), rgb.data(), rgb.size());
    return image;
}

}  // namespace

// The device context is ignored: the bitmap is described as 32 bits per pixel whatever context is
// passed. Its pixels are not initialised, so draw on all of it before reading it.
HBITMAP KestroCreateCompatibleBitmap(HDC, int width, int height) {
    ON_UI_THREAD(KestroCreateCompatibleBitmap, (HDC) nullptr, width, height);
    if (width <= 0 || height <= 0) return nullptr;
    HBITMAP h = v_handle_alloc(sizeof(BitmapObject), nullptr, KIND_BITMAP);
    if (!h) return nullptr;
    auto *b = handle_as<BitmapObject>(h, KIND_BITMAP);
    b->wx_bitmap = new wxBitmap(width, height);
    b->bitmap = BITMAP{0, width, height, bitmap_row_bytes(width, 32), 1, 32, nullptr};
    return h;
}

HBITMAP v_create_bitmap_from_bits(const BMDATA_INFO *info) {
    ON_UI_THREAD(v_create_bitmap_from_bits, info);
    if (!info) return nullptr;
    wxImage image = image_from_bits(*info);
    if (!image.IsOk()) return nullptr;
    HBITMAP h = v_handle_alloc(sizeof(BitmapObject), nullptr, KIND_BITMAP);
    if (!h) return nullptr;
    auto *b = handle_as<BitmapObject>(h, KIND_BITMAP);
    // A one-bit source stays monochrome; any other depth becomes a bitmap of the display's depth
    // (-1).
    b->wx_bitmap = new wxBitmap(image, info->bits_per_pixel == 1 ? 1 : -1);
    int32_t words[7] = {info->width, info->height, info->highest_index, info->bits_per_pixel, info->unused, 0, 0};
    memcpy(b->info, words, sizeof words);
    // Describes the source's depth and row size, which may differ from those of the wx bitmap made
    // above. The bits pointer stays null because the pixels are held by wx_bitmap.
    b->bitmap = BITMAP{0, info->width, info->height, bitmap_row_bytes(info->width, info->bits_per_pixel), 1,
                       (uint16_t)info->bits_per_pixel, nullptr};
    return h;
}

// The colour image, then its one-bit mask right after it (white is
// transparent); each call adds one size to the icon.
HICON v_create_icon_from_file(HICON icon, const BMDATA_INFO *info) {
    // Any early return for unusable input hands back the icon unchanged, so the sizes added by
    // earlier calls survive.
    ON_UI_THREAD(v_create_icon_from_file, icon, info);
    if (!info) return icon;
    wxImage image = image_from_bits(*info);
    if (!image.IsOk()) return icon;
    BMDATA_INFO mask_info = *info;
    // Skips the colour rows to reach the mask. For 32 x 32 pixels at 4 bits, with rows of 16
    // bytes, the mask starts at byte 512. The caller's buffer must therefore hold both pictures.
    mask_info.bits = info->bits + (size_t)bitmap_row_bytes(info->width, info->bits_per_pixel) * info->height;
    mask_info.bits_per_pixel = 1;
    wxImage mask = image_from_bits(mask_info);
    wxBitmap bitmap(image);
    // The bitmap takes ownership of the wxMask. Without a usable mask the icon is still made, but
    // opaque.
    if (mask.IsOk()) bitmap.SetMask(new wxMask(wxBitmap(mask, 1), *wxWHITE));
    wxIcon wx_icon;
    wx_icon.CopyFromBitmap(bitmap);
    // A null handle, or one that is no icon, starts a new icon, so the caller must keep the
    // returned handle rather than the one passed in.
    auto *object = handle_as<IconObject>(icon, KIND_ICON);
    if (!object) {
        icon = v_handle_alloc(sizeof(IconObject), nullptr, KIND_ICON);
        if (!icon) return nullptr;
        object = handle_as<IconObject>(icon, KIND_ICON);
    }
    if (!object->icons) object->icons = new wxIconBundle;
    // The bundle holds one icon for each size: adding a size it already has replaces the earlier
    // one.
    object->icons->AddIcon(wx_icon);
    return icon;
}

int KestroDestroyIcon(HICON icon) {
    ON_UI_THREAD(KestroDestroyIcon, icon);
    auto *object = handle_as<IconObject>(icon, KIND_ICON);
    if (!object) return 0;
    delete object->icons;
    v_handle_release(icon);
    return 1;
}

// Builds a cursor picture from two one-bit planes. An AND bit of 0 gives black, an XOR bit of 1
// gives white whatever the AND bit is, and AND 1 with XOR 0 leaves the pixel transparent. Sizes
// outside the accepted ones give an invalid image, which callers detect with IsOk.
wxImage cursor_image(int hot_x, int hot_y, int width, int height, const void *and_plane, const void *xor_plane) {
    if ((width != 16 && width != 32) || height <= 0 || height > 64 || !and_plane || !xor_plane) return wxImage();
    wxImage image(width, height, false);
    if (!image.IsOk()) return image;
    // The grey 64, 64, 64 is the mask colour, so pixels the loop leaves alone are transparent. It
    // must differ from the black and white the loop sets.
    image.SetRGB(wxRect(0, 0, width, height), 64, 64, 64);
    image.SetMaskColour(64, 64, 64);
    // Rows take 4 bytes at both widths: 32 / 8 = 4, and 16 / 8 = 2 plus 2 bytes of padding. A
    // plane 32 rows high must thus hold 128 bytes.
    int row_bytes = width / 8 + (width == 16 ? 2 : 0);
    auto *ands = (const unsigned char *)and_plane;
    auto *xors = (const unsigned char *)xor_plane;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            // The leftmost pixel is the highest bit. For x = 10, y = 3 this gives byte 3 * 4 + 1 =
            // 13 and bit 0x80 >> 2 = 0x20.
            int byte = y * row_bytes + x / 8, bit = 0x80 >> (x % 8);
            if (!(ands[byte] & bit)) image.SetRGB(x, y, 0, 0, 0);
            if (xors[byte] & bit) image.SetRGB(x, y, 255, 255, 255);
        }
    }
    // The hot spot travels as image options, which wxCursor reads when it is constructed, so it
    // has to be set before that.
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, hot_x);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, hot_y);
    return image;
}

HCURSOR KestroCreateCursor(HINSTANCE, int hot_x, int hot_y, int width, int height, const void *and_plane,
                           const void *xor_plane) {
    ON_UI_THREAD(KestroCreateCursor, (HINSTANCE) nullptr, hot_x, hot_y, width, height, and_plane, xor_plane);
    wxImage image = cursor_image(hot_x, hot_y, width, height, and_plane, xor_plane);
    if (!image.IsOk()) return nullptr;
    HCURSOR h = v_handle_alloc(sizeof(CursorObject), nullptr, KIND_CURSOR);
    if (!h) return nullptr;
    handle_as<CursorObject>(h, KIND_CURSOR)->cursor = new wxCursor(image);
    return h;
}

// Only the arrow and wait cursors exist here; another id gives null. Each is made on first use and
// then shared, so repeated calls return the same handle.
HCURSOR KestroLoadCursor(HINSTANCE, intptr_t id) {
    ON_UI_THREAD(KestroLoadCursor, (HINSTANCE) nullptr, id);
    static CursorObject arrow, wait;
    static HCURSOR handles[2];
    int slot = id == IDC_ARROW ? 0 : id == IDC_WAIT ? 1 : -1;
    if (slot < 0) return nullptr;
    CursorObject *c = slot ? &wait : &arrow;
    if (!handles[slot]) {
        // These objects are static and do not come from v_handle_alloc, so the header is filled in
        // by hand before the handle is made.
        c->header = ObjectHeader{KIND_CURSOR, (uint32_t)sizeof(CursorObject), OBJECT_MAGIC};
        c->cursor = new wxCursor(slot ? wxCURSOR_WAIT : wxCURSOR_ARROW);
        // Makes KestroDestroyCursor refuse the shared cursor.
        c->stock = 1;
        handles[slot] = v_handle_permanent(&c->header);
    }
    return handles[slot];
}

// Returns the cursor recorded before the call. A null cursor applies the recorded one to the wx
// window again and leaves the record as it is; a handle that is no cursor changes nothing.
HCURSOR KestroSetCursor(HWND window, HCURSOR cursor) {
    ON_UI_THREAD(KestroSetCursor, window, cursor);
    tag_window *w = window_record(window);
    if (!w) return nullptr;
    HCURSOR previous = w->cursor;
    if (cursor && cursor == previous) return previous;
    auto *c = handle_as<CursorObject>(cursor ? cursor : previous, KIND_CURSOR);
    if (c && w->wx_window) w->wx_window->SetCursor(*c->cursor);
    if (cursor && c) w->cursor = cursor;
    return previous;
}

int KestroDestroyCursor(HCURSOR cursor) {
    ON_UI_THREAD(KestroDestroyCursor, cursor);
    auto *c = handle_as<CursorObject>(cursor, KIND_CURSOR);
    if (!c || c->stock) return 0;
    delete c->cursor;
    v_handle_release(cursor);
    return 1;
}

namespace {
// Gives null for an unknown window, for one without a caret and for one with paint_redirect set,
// so the caret functions below need only this one test.
wxCaret *caret_of(HWND window) {
    tag_window *w = window_record(window);
    return w && !w->paint_redirect ? (wxCaret *)w->caret : nullptr;
}
}  // namespace

// The bitmap is ignored, so the caret is a plain block of the given size. It starts hidden and
// appears with KestroShowCaret.
int KestroCreateCaret(HWND window, HBITMAP, int width, int height) {
    ON_UI_THREAD(KestroCreateCaret, window, (HBITMAP) nullptr, width, height);
    tag_window *w = window_record(window);
    if (!w || !w->wx_window || w->paint_redirect) return 0;
    delete (wxCaret *)w->caret;
    auto *caret = new wxCaret(w->wx_window, width, height);
    w->wx_window->SetCaret(caret);
    w->caret = caret;
    return 1;
}
int KestroSetCaretPos(HWND window, int x, int y) {
    ON_UI_THREAD(KestroSetCaretPos, window, x, y);
    if (wxCaret *c = caret_of(window)) c->Move(x, y);
    return 0;
}
int KestroShowCaret(HWND window) {
    ON_UI_THREAD(KestroShowCaret, window);
    wxCaret *c = caret_of(window);
    if (!c) return 0;
    c->Show();
    return 1;
}
// wxCaret counts its hide calls: a caret hidden twice must be shown twice before it reappears.
int KestroHideCaret(HWND window) {
    ON_UI_THREAD(KestroHideCaret, window);
    wxCaret *c = caret_of(window);
    if (!c) return 0;
    c->Hide();
    return 1;
}
int KestroDestroyCaret(HWND window) {
    ON_UI_THREAD(KestroDestroyCaret, window);
    wxCaret *c = caret_of(window);
    if (!c) return 0;
    tag_window *w = window_record(window);
    if (w->wx_window) w->wx_window->SetCaret(nullptr);  // deletes the caret
    else delete c;
    // Clearing the field keeps caret_of from handing out the deleted caret.
    w->caret = nullptr;
    return 1;
}

void window_drawing_release(HWND window) {
    tag_window *w = window_record(window);
    if (!w) return;
    if (w->caret && !w->paint_redirect) KestroDestroyCaret(window);
    if (w->client_dc) {
        // Drops the outstanding uses to one, so that the single release below counts as the last,
        // however many were still open.
        w->client_dc_refs = 1;
        kestro_release_dc_raw(window, w->client_dc);
    }
}

// Returns a wxBitmap by value, which shares its pixel data by reference counting. A bad handle
// gives an invalid bitmap, to be tested with IsOk.
wxBitmap bitmap_of_handle(HANDLE bitmap) {
    auto *b = handle_as<BitmapObject>(bitmap, KIND_BITMAP);
    return b && b->wx_bitmap ? *b->wx_bitmap : wxBitmap();
}

// The bundle still belongs to the icon: the pointer is valid only until KestroDestroyIcon deletes
// it.
const wxIconBundle *icons_of_handle(HANDLE icon) {
    auto *object = handle_as<IconObject>(icon, KIND_ICON);
    return object ? object->icons : nullptr;
}
