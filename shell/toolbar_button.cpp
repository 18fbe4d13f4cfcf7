// vbutton_draw: the raised, pressed and flat faces of the program's push
// buttons, with centred or aligned text, an image from a strip, a whole
// bitmap or a colour swatch.
#include <wchar.h>

#include <string>

#include "shell/toolbar.h"

namespace {

SIZE text_size(HDC dc, const std::string &text) {
    SIZE size{0, 0};
    text_extent(dc, text.c_str(), (int)text.size(), &size);
    return size;
}

}  // namespace

// Nothing is drawn when a side is zero or negative, so callers can pass sizes such as w - 3 for a
// narrow face. The old brush is selected again before the new one is deleted, since GDI objects
// must not be deleted while selected.
void fill_solid(HDC dc, int x, int y, int w, int h, COLORREF colour) {
    if (w <= 0 || h <= 0) return;
    HBRUSH brush = KestroCreateSolidBrush(colour);
    HGDIOBJ old = KestroSelectObject(dc, brush);
    KestroPatBlt(dc, x, y, w, h, PATCOPY);
    KestroSelectObject(dc, old);
    KestroDeleteObject(brush);
}

void vbutton_draw(HDC dc, int x, int y, int w, int h, int state, const ButtonFace &face) {
    const COLORREF black = RGB(0, 0, 0), white = RGB(255, 255, 255);
    const COLORREF shadow = KestroGetSysColor(COLOR_BTNSHADOW), button = KestroGetSysColor(COLOR_BTNFACE);
    HDC memory = face.memory;
    if (face.preparation == 3 && face.strip) memory = KestroCreateCompatibleDC(dc);
    HGDIOBJ old_bitmap = face.preparation == 3 && memory ? KestroSelectObject(memory, face.strip) : nullptr;
    // The preparation levels build on each other: 1 only sets up the text colours, 2 also paints
    // the background, and 3 with a strip also draws from a memory DC made for this call.
    if (face.preparation >= 2) fill_solid(dc, x, y, w, h, button);
    if (face.preparation) {
        KestroSetBkMode(dc, TRANSPARENT);
        KestroSetTextColor(dc, KestroGetSysColor(COLOR_BTNTEXT));
    }
    // A negative state draws no edges, which gives the flat face.
    if (state == 0) {
        fill_solid(dc, x, y + h - 1, w, 1, black);
        fill_solid(dc, x + w - 1, y, 1, h - 1, black);
        fill_solid(dc, x + 1, y + h - 2, w - 2, 1, shadow);
        fill_solid(dc, x + w - 2, y + 1, 1, h - 2, shadow);
        fill_solid(dc, x, y, w - 1, 1, white);
        fill_solid(dc, x, y + 1, 1, h - 2, white);
    } else if (state > 0) {
        fill_solid(dc, x, y + h - 1, w, 1, white);
        fill_solid(dc, x + w - 1, y, 1, h - 1, white);
        fill_solid(dc, x + 1, y + 1, w - 3, 1, shadow);
        fill_solid(dc, x + 1, y + 2, 1, h - 4, shadow);
        fill_solid(dc, x, y, w - 1, 1, black);
        fill_solid(dc, x, y + 1, 1, h - 2, black);
    }
    const int down = state > 0 ? 1 : 0;
    switch (face.content) {
    case 1:
    case 2:
    case 3: {
        // The font is selected before measuring, so trimming and placing use the widths that are
        // drawn.
        HGDIOBJ old_font = face.font ? KestroSelectObject(dc, face.font) : nullptr;
        std::string text = face.text ? face.text : "";
        SIZE size = text_size(dc, text);
        // Text loses its end until it is narrower than w - 2: on a face 23 wide at most 20 pixels
        // remain. Empty text ends the loop however narrow the face is.
        while (!text.empty() && size.cx >= w - 2) {
            text.pop_back();
            while (!text.empty() && ((unsigned char)text.back() & 0xC0) == 0x80) text.pop_back();
            size = text_size(dc, text);
        }
        int tx = face.content == 1 ? x + (w - size.cx - 1) / 2 : face.content == 2 ? x + 2 : x + w - size.cx - 2;
        // With h 22 and text 13 high the offset is 4 raised and 5 pressed, so ty already holds the
        // one-pixel shift that tx still needs below.
        int ty = down ? y + (h - size.cy + 1) / 2 : y + (h - size.cy - 1) / 2;
        text_out(dc, tx + down, ty, text.c_str(), (int)text.size());
        if (old_font) KestroSelectObject(dc, old_font);
        break;
    }
    case 4:
    case 5:
        // A face 23 wide with inset 2 copies 23 - 4 - 3 = 16 pixels.
        if (memory)
            KestroBitBlt(dc, x + face.inset_x + 1 + down, y + face.inset_y + 1 + down, w - 2 * face.inset_x - 3,
                         h - 2 * face.inset_y - 3, memory, face.content == 4 ? face.strip_x : 0,
                         face.content == 4 ? face.strip_y : 0, SRCCOPY);
        break;
    case 6:
        fill_solid(dc, x + 1 + down, y + 1 + down, w - 3, h - 3, face.colour);
        break;
    default:
        break;
    }
    // The earlier bitmap goes back first, so that the strip is no longer selected when the DC is
    // deleted.
    if (face.preparation == 3 && memory) {
        KestroSelectObject(memory, old_bitmap);
        KestroDeleteDC(memory);
    }
}
