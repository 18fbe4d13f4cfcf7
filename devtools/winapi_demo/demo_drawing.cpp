// The demonstration's drawing page: every drawing call of the window layer
// on one window, and the same page printed to a PDF.
#include <string.h>

#include "devtools/winapi_demo/demo_windows.h"

namespace {

// Unset fields stay zero from the empty initializer, and strncpy stops one short of the array, so
// a long face name is cut but still ends in a zero byte. Escapement counts tenths of a degree: 900
// is a quarter turn. The caller owns the font and deletes it once another one is selected.
HFONT make_font(const char *face, int height, int weight, int italic, int escapement) {
    tagKestroLOGFONT lf{};
    strncpy(lf.lfFaceName, face, sizeof lf.lfFaceName - 1);
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfItalic = (uint8_t)italic;
    lf.lfEscapement = escapement;
    return KestroCreateFontIndirect(&lf);
}

void caption(HDC dc, int x, int y, const char *text) { text_out(dc, x, y, text, (int)strlen(text)); }

// A small 24-bit bitmap: four coloured quarters.
HBITMAP quarters_bitmap() {
    // One row takes 8 * 3 = 24 bytes, a multiple of four, so the rows need no padding between
    // them.
    static unsigned char bits[8 * 8 * 3];
    for (int row = 0; row < 8; row++)
        for (int x = 0; x < 8; x++) {
            unsigned char *p = bits + (row * 8 + x) * 3;  // rows stored bottom-up
            // Because the lowest row comes first, rows 4 to 7 are the upper half. The bytes of a
            // pixel run blue, green, red: row 5, x 2 gets 220, 0, 0 and is blue. The upper right
            // is green, the lower left red and the lower right dark grey.
            bool top = row >= 4, left = x < 4;
            p[0] = top && left ? 220 : (!top && !left ? 30 : 0);
            p[1] = top && !left ? 160 : (!top && !left ? 30 : 0);
            p[2] = !top && left ? 200 : (!top && !left ? 30 : 0);
        }
    BMDATA_INFO info{8, 8, 0, 24, 0, nullptr, bits};
    return v_create_bitmap_from_bits(&info);
}

void shapes(HDC dc) {
    HPEN pens[] = {KestroCreatePen(PS_SOLID, 2, RGB(200, 0, 0)), KestroCreatePen(PS_DASH, 1, RGB(0, 0, 160)),
                   KestroCreatePen(PS_DOT, 1, RGB(0, 120, 0)), KestroCreatePen(PS_DASHDOT, 1, RGB(0, 0, 0))};
    for (int i = 0; i < 4; i++) {
        KestroSelectObject(dc, pens[i]);
        KestroMoveToEx(dc, 20, 40 + i * 10, nullptr);
        KestroLineTo(dc, 160, 40 + i * 10);
    }
    KestroSelectObject(dc, KestroGetStockObject(BLACK_PEN));
    POINT wave[40];
    // A zigzag with a period of eight points: i = 0 to 3 gives offsets 0, 6, 12, 18 and i = 4 to 7
    // gives 24, 18, 12, 6, so y moves between 110 and 134 while x goes from 20 to 176.
    for (int i = 0; i < 40; i++) wave[i] = POINT{20 + i * 4, 110 + ((i % 8) < 4 ? (i % 4) * 6 : (4 - i % 4) * 6)};
    KestroPolyline(dc, wave, 40);
    HBRUSH blue = KestroCreateSolidBrush(RGB(70, 110, 220)), yellow = KestroCreateSolidBrush(RGB(240, 200, 40));
    HBRUSH hatch = KestroCreateHatchBrush(HS_DIAGCROSS, RGB(0, 130, 60));
    KestroSelectObject(dc, blue);
    KestroRectangle(dc, 190, 30, 270, 90);
    KestroSelectObject(dc, yellow);
    KestroEllipse(dc, 290, 30, 390, 90);
    KestroSelectObject(dc, hatch);
    // Consecutive points skip a neighbouring tip, so the five edges cross and form a star, not a
    // pentagon.
    POINT star[] = {{450, 25}, {470, 90}, {415, 50}, {485, 50}, {430, 90}};
    KestroPolygon(dc, star, 5);
    KestroSelectObject(dc, pens[0]);
    // The box is centred on (550, 70), and the two end points are the middles of its right and
    // left sides, so half of the circle is drawn.
    KestroArc(dc, 510, 30, 590, 110, 590, 70, 510, 70);
    // Stock objects replace the function's own brush and pen first, since an object must not be
    // deleted while a DC still has it selected.
    KestroSelectObject(dc, KestroGetStockObject(WHITE_BRUSH));
    KestroSelectObject(dc, KestroGetStockObject(BLACK_PEN));
    for (HGDIOBJ o : {(HGDIOBJ)blue, (HGDIOBJ)yellow, (HGDIOBJ)hatch}) KestroDeleteObject(o);
    for (HPEN p : pens) KestroDeleteObject(p);
}

void texts(HDC dc) {
    struct {
        const char *face;
        int height, weight, italic;
        const char *text;
    } lines[] = {
        {"DejaVu Sans", 11, 400, 0, "Population = INTEG(births - deaths, 1000)"},
        {"DejaVu Serif", 13, 700, 0, "Bold serif: Δt = 0.25"},
        {"DejaVu Sans Mono", 10, 400, 0, "Mono 0123456789"},
        {"DejaVu Sans", 12, 400, 1, "Italic sans, grüße"},
    };
    // Each line moves y by the height of its own font plus 4, so the metrics must be read while
    // that font is still selected.
    int y = 150;
    for (const auto &l : lines) {
        HFONT f = make_font(l.face, l.height, l.weight, l.italic, 0);
        HGDIOBJ old = KestroSelectObject(dc, f);
        caption(dc, 20, y, l.text);
        tagKestroTEXTMETRIC tm;
        KestroGetTextMetrics(dc, &tm);
        y += tm.tmHeight + 4;
        KestroSelectObject(dc, old);
        KestroDeleteObject(f);
    }
    // Right-aligned and centred through the text extent.
    const wchar_t right[] = L"right-aligned";
    SIZE size;
    // The extent is measured with the same font that draws the text. A width of 70 would start the
    // text at 380 - 70 = 310, so that it ends at 380; the centred line below backs up by half its
    // width from 300. The counts 13 and 7 are the lengths of the strings and must follow any
    // change to them.
    KestroGetTextExtentPoint32(dc, right, 13, &size);
    KestroTextOut(dc, 380 - size.cx, 262, right, 13);
    const wchar_t centred[] = L"centred";
    KestroGetTextExtentPoint32(dc, centred, 7, &size);
    KestroTextOut(dc, 300 - size.cx / 2, 285, centred, 7);
    HFONT rotated = make_font("DejaVu Sans", 12, 400, 0, 900);
    HGDIOBJ old = KestroSelectObject(dc, rotated);
    const wchar_t up[] = L"rotated 90";
    KestroTextOut(dc, 400, 250, up, 10);
    KestroSelectObject(dc, old);
    KestroDeleteObject(rotated);
}

void clipping_and_bitmaps(HDC dc) {
    HRGN region = KestroCreateRectRgn(430, 150, 520, 200);
    KestroSelectClipRgn(dc, region);
    HBRUSH grey = KestroCreateSolidBrush(RGB(210, 210, 210));
    KestroSelectObject(dc, grey);
    KestroRectangle(dc, 420, 140, 600, 220);
    caption(dc, 435, 165, "clipped text runs out of its box");
    // A null region lifts the clipping; without this call the bitmaps and fills below would be cut
    // to the box as well.
    KestroSelectClipRgn(dc, nullptr);
    KestroDeleteObject(region);
    KestroSelectObject(dc, KestroGetStockObject(WHITE_BRUSH));
    KestroDeleteObject(grey);

    HDC memory = KestroCreateCompatibleDC(dc);
    HBITMAP bitmap = quarters_bitmap();
    KestroSelectObject(memory, bitmap);
    KestroBitBlt(dc, 440, 240, 8, 8, memory, 0, 0, SRCCOPY);
    KestroStretchBlt(dc, 470, 240, 64, 64, memory, 0, 0, 8, 8, SRCCOPY);
    // The source starts at x 4 and is 4 wide, so just the right half is shown, stretched 10 times
    // across and 8 times down.
    KestroStretchBlt(dc, 550, 240, 40, 64, memory, 4, 0, 4, 8, SRCCOPY);
    // The bitmap is still selected into the memory DC, so the DC has to go first.
    KestroDeleteDC(memory);
    KestroDeleteObject(bitmap);
    KestroPatBlt(dc, 20, 260, 60, 30, BLACKNESS);
    // PATCOPY fills with the selected brush, here the white stock brush put back before the grey
    // one was deleted; BLACKNESS ignores the brush.
    KestroPatBlt(dc, 90, 260, 60, 30, PATCOPY);
    caption(dc, 20, 295, "BLACKNESS    PATCOPY");
}

LRESULT drawing_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_PAINT) return KestroDefWindowProc(window, message, wparam, lparam);
    PAINTSTRUCT ps;
    HDC dc = KestroBeginPaint(window, &ps);
    if (dc) {
        demo_draw_page(dc);
        KestroEndPaint(window, &ps);
    }
    return 0;
}

}  // namespace

// Window and printer share this page, so positions are relative to the origin the caller has set.
// The text colour and background mode set here hold for all the captions below.
void demo_draw_page(HDC dc) {
    KestroSetTextColor(dc, RGB(0, 0, 0));
    KestroSetBkMode(dc, TRANSPARENT);
    caption(dc, 20, 8, "Lines, polyline, rectangle, ellipse, polygon, arc");
    shapes(dc);
    texts(dc);
    clipping_and_bitmaps(dc);
}

HWND demo_open_drawing_page() {
    static bool registered;
    // The flag turns true when registration succeeds, so a failed attempt is repeated at the next
    // call, while later pages reuse the class.
    if (!registered) {
        tagKestroWNDCLASS c{};
        c.lpszClassName = "Kestro_demo_drawing";
        c.lpfnWndProc = drawing_proc;
        c.hbrBackground = 6;
        registered = KestroRegisterClass(&c) != 0;
    }
    HWND page = KestroCreateWindowEx(0, "Kestro_demo_drawing", "Drawing", KS_TOP_FRAME | WS_CAPTION | WS_SYSMENU, 60,
                                     60, 620, 340, demo.main_frame, 0, nullptr, nullptr);
    if (page) KestroShowWindow(page, SW_SHOW);
    return page;
}

int demo_print_drawing(const char *path, int pages) {
    // The output path is set before the DC is created.
    kestro_set_print_file(path);
    HDC dc = create_dc();
    if (!dc) return 0;
    DOCINFO info{sizeof(DOCINFO), "Kestro drawing", nullptr};
    KestroStartDoc(dc, &info);
    for (int page = 1; page <= pages; page++) {
        KestroStartPage(dc);
        // The shifted origin gives the page a margin: the footer at (20, 330) lands at (60, 370).
        KestroSetViewportOrgEx(dc, 40, 40, nullptr);
        demo_draw_page(dc);
        char footer[32];
        snprintf(footer, sizeof footer, "page %d of %d", page, pages);
        caption(dc, 20, 330, footer);
        KestroEndPage(dc);
    }
    int ok = KestroEndDoc(dc);
    KestroDeleteDC(dc);
    return ok;
}
