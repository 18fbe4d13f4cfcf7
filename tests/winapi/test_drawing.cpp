// Drawing on memory DCs, probed pixel by pixel: shapes, fills, clipped
// text, copied and stretched bitmaps; drawing objects and their selection;
// the shared window DC and its origins; text measures.
#include <functional>

#include "demo_app.h"
#include "drawing_probe.h"

namespace {

// Tests here that use the demo's windows call demo_ready themselves, as they have no fixture. The
// others draw into a memory DC, mostly that of a Canvas, then take its image and compare pixels.
// Wx_asserts counts the toolkit's assertions across tests, so a test either expects 0 or compares
// with the count it started from.
const auto *App = ::testing::AddGlobalTestEnvironment(new Demo_app);

// The colour is compared exactly, so a probe belongs well inside or well outside a shape, away
// from slanted or curved edges where colours may blend.
struct Probe {
    int x, y;
    Rgb expected;
};

// The draw function receives the DC of a fresh white canvas of 100 x 100. An empty probe list
// makes the test count coloured and white pixels instead of probing.
struct Drawing_case {
    const char *name;
    std::function<void(HDC)> draw;
    std::vector<Probe> probes;
};

// The result is the object that was selected before, not the new pen.
HPEN select_pen(HDC dc, int style, int width, COLORREF colour) {
    return KestroSelectObject(dc, KestroCreatePen(style, width, colour));
}
void select_brush(HDC dc, COLORREF colour) { KestroSelectObject(dc, KestroCreateSolidBrush(colour)); }

// A 2 x 2 bitmap red, green / blue, black in a memory DC of its own.
struct Quad_source {
    // This initialiser runs before the constructor's body, so the DC exists when the bitmap is
    // selected into it.
    HDC dc = KestroCreateCompatibleDC(nullptr);
    HBITMAP bitmap;
    Quad_source() {
        // Each pixel is red, green, blue, and the rows run from the bottom up. Two pixels take 6
        // bytes, and each row is padded to a multiple of 4, hence 8.
        static const unsigned char bits[] = {0, 0, 255, 0, 0, 0, 0, 0,    // bottom row: blue, black
                                             255, 0, 0, 0, 255, 0, 0, 0};  // top row: red, green
        BMDATA_INFO info{2, 2, 0, 24, 0, nullptr, bits};
        bitmap = v_create_bitmap_from_bits(&info);
        KestroSelectObject(dc, bitmap);
    }
    ~Quad_source() {
        // The DC goes first, so the bitmap is no longer selected anywhere when it is deleted.
        KestroDeleteDC(dc);
        KestroDeleteObject(bitmap);
    }
};

TEST(Drawing, ShapesPutTheirColoursAtTheProbedPixels) {
    const Drawing_case cases[] = {
        {"line",
         [](HDC dc) {
             // The probe at (50, 13) catches a line drawn too thick, and the one at (95, 10) a
             // line that runs past its end at x 90.
             select_pen(dc, PS_SOLID, 1, RGB(255, 0, 0));
             KestroMoveToEx(dc, 10, 10, nullptr);
             KestroLineTo(dc, 90, 10);
         },
         {{50, 10, Red}, {50, 13, White}, {95, 10, White}}},
        {"filled rectangle",
         [](HDC dc) {
             select_pen(dc, PS_SOLID, 1, RGB(0, 0, 0));
             select_brush(dc, RGB(0, 0, 255));
             KestroRectangle(dc, 20, 20, 60, 60);
         },
         {{40, 40, Blue}, {20, 40, Black}, {40, 20, Black}, {70, 40, White}, {10, 10, White}}},
        {"polygon",
         [](HDC dc) {
             // Without an outline, the probes see the brush alone.
             KestroSelectObject(dc, KestroGetStockObject(NULL_PEN));
             select_brush(dc, RGB(0, 255, 0));
             // The tip is at the top. At y 20 the triangle is 10 rows below the tip out of 80, so
             // it reaches 40 x 10 / 80 = 5 pixels to either side of x 50; the probes at 15 and 85
             // lie outside.
             POINT triangle[] = {{10, 90}, {50, 10}, {90, 90}};
             KestroPolygon(dc, triangle, 3);
         },
         {{50, 70, Green}, {50, 20, Green}, {15, 20, White}, {85, 20, White}}},
        {"ellipse",
         [](HDC dc) {
             KestroSelectObject(dc, KestroGetStockObject(NULL_PEN));
             select_brush(dc, RGB(255, 0, 0));
             // This is a circle of radius 40 around (50, 50). The probe (50, 15) is 35 from the
             // centre and filled; (13, 13) is about 52 away and stays white, though it is inside
             // the bounding box.
             KestroEllipse(dc, 10, 10, 90, 90);
         },
         {{50, 50, Red}, {50, 15, Red}, {13, 13, White}, {87, 87, White}}},
        {"pattern copy without a brush",
         [](HDC dc) { KestroPatBlt(dc, 10, 10, 30, 30, PATCOPY); },
         {{25, 25, [] {
               // The lambda is called where it stands, while the table is built, because the
               // window colour depends on the desktop's theme and can't be written as a constant.
               wxColour c = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
               return Rgb{c.Red(), c.Green(), c.Blue()};
           }()},
          {10, 10, [] {
               wxColour c = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
               return Rgb{c.Red(), c.Green(), c.Blue()};
           }()}}},
        {"blackness",
         [](HDC dc) { KestroPatBlt(dc, 0, 0, 20, 20, BLACKNESS); },
         {{5, 5, Black}, {25, 25, White}}},
        {"stretched bitmap",
         [](HDC dc) {
             // The source is destroyed when this lambda ends, before the canvas is read, so the
             // pixels must have been copied by then.
             Quad_source source;
             // Each source pixel grows to 20 x 20: red covers x 10 to 29 and green 30 to 49, and
             // likewise downwards. The probes keep clear of the seams, where scaling might mix
             // colours.
             KestroStretchBlt(dc, 10, 10, 40, 40, source.dc, 0, 0, 2, 2, SRCCOPY);
         },
         {{15, 15, Red}, {45, 15, Green}, {15, 45, Blue}, {45, 45, Black}, {55, 55, White}}},
        {"copied bitmap part",
         [](HDC dc) {
             Quad_source source;
             // The copy starts at (1, 1) of a 2 x 2 source and asks for 20 x 20. What lies beyond
             // the source must leave the canvas untouched, so the neighbours of (60, 60) stay
             // white.
             KestroBitBlt(dc, 60, 60, 20, 20, source.dc, 1, 1, SRCCOPY);  // only the black pixel is left
         },
         {{60, 60, Black}, {61, 60, White}, {60, 61, White}}},
        {"hatch brush",
         [](HDC dc) {
             KestroSelectObject(dc, KestroGetStockObject(NULL_PEN));
             // The test does not fix where the hatch lines fall, so this case has no probes and is
             // judged by counting.
             KestroSelectObject(dc, KestroCreateHatchBrush(HS_CROSS, RGB(0, 0, 255)));
             KestroRectangle(dc, 0, 0, 100, 100);
         },
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new canvas for each case keeps the pens, brushes and pixels of one case out of the
        // next.
        Canvas canvas(100, 100);
        c.draw(canvas.dc);
        wxImage image = canvas.image();
        for (const Probe &p : c.probes) EXPECT_EQ(pixel(image, p.x, p.y), p.expected) << p.x << "," << p.y;
        if (c.probes.empty()) {  // a hatch: some of it coloured, some left white
            int blue = 0, white = 0;
            for (int y = 0; y < 100; y++)
                for (int x = 0; x < 100; x++) {
                    Rgb p = pixel(image, x, y);
                    // The limits leave room for blended line edges. Of 10000 pixels, more than 300
                    // must be bluish and more than 3000 pure white, so neither a solid fill nor an
                    // empty canvas passes.
                    blue += p.b > 200 && p.r < 150 && p.g < 150;
                    white += p == White;
                }
            EXPECT_GT(blue, 300);
            EXPECT_GT(white, 3000);
        }
    }
    EXPECT_EQ(Wx_asserts, 0);
}

// Text reaches the toolkit as the characters it holds: UTF-8 measured and
// drawn whole, a broken sequence as one replacement mark, and wide text
// that holds no character (bytes widened with their sign) as marks too,
// never the toolkit's assertion.
TEST(Drawing, TextOfAnyBytesIsDrawnWithoutTheToolkitsAssertion) {
    Canvas canvas(300, 60);
    KestroSetTextColor(canvas.dc, RGB(0, 0, 0));
    // Only assertions raised from here on count against this test.
    const int asserts = Wx_asserts;
    // The literal is split before the e because a hex escape takes in every hex digit after it,
    // and \x9Fe would be one escape. The text is 11 bytes but 7 characters, the count given for
    // the wide string below.
    const std::string greeting = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC";  // "Grüße €"
    SIZE utf8{}, wide{};
    ASSERT_EQ(text_extent(canvas.dc, greeting.c_str(), (int)greeting.size(), &utf8), 1);
    ASSERT_EQ(KestroGetTextExtentPoint32(canvas.dc, L"Gr\u00FC\u00DFe \u20AC", 7, &wide), 1);
    // Equal widths show that the bytes were decoded before measuring; 11 bytes taken as single
    // characters would not measure like 7.
    EXPECT_EQ(utf8.cx, wide.cx);
    EXPECT_GT(utf8.cx, 20);
    const struct {
        const char *what;
        // 0xC3 opens a two-byte sequence that the bracket cannot continue, and 0xFF never occurs
        // in UTF-8.
        std::function<void()> draw;
    } cases[] = {
        {"a broken sequence", [&] { text_out(canvas.dc, 5, 10, "ab\xC3(\xFF", 6); }},
        {"bytes widened with their sign", [&] {
             const std::string bytes = "Gr\xC3\xBC\xC3\x9F" "e";
             // Where char is signed, 0xC3 is -61 and widens to 0xFFFFFFC3 in a 32-bit wchar_t, far
             // above the last Unicode character.
             const std::wstring widened(bytes.begin(), bytes.end());
             KestroTextOut(canvas.dc, 5, 10, widened.c_str(), (int)widened.size());
             SIZE size{};
             KestroGetTextExtentPoint32(canvas.dc, widened.c_str(), (int)widened.size(), &size);
             EXPECT_GT(size.cx, 10);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one canvas, so text left by the first would otherwise count as drawn by
        // the second.
        KestroPatBlt(canvas.dc, 0, 0, 300, 60, WHITENESS);
        c.draw();
        wxImage drawn = canvas.image();
        int dark = 0;
        for (int y = 0; y < 60; y++)
            for (int x = 0; x < 300; x++) dark += is_dark(pixel(drawn, x, y));
        EXPECT_GT(dark, 10);
        EXPECT_EQ(Wx_asserts, asserts);
    }
}

TEST(Drawing, ClippedTextStaysInsideItsRegion) {
    Canvas canvas(200, 60);
    tagKestroLOGFONT lf{};
    lf.lfHeight = 20;
    lf.lfWeight = 700;
    HFONT font = KestroCreateFontIndirect(&lf);
    ASSERT_NE(font, nullptr);
    KestroSelectObject(canvas.dc, font);
    KestroSetTextColor(canvas.dc, RGB(0, 0, 0));
    HRGN region = KestroCreateRectRgn(0, 0, 60, 60);
    EXPECT_EQ(KestroSelectClipRgn(canvas.dc, region), 1);
    text_out(canvas.dc, 5, 10, "MMMMMMMMMMMM", 12);
    wxImage clipped = canvas.image();
    int inside = 0, outside = 0;
    // The conditional picks which of the two counters receives the pixel.
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 200; x++) (x < 60 ? inside : outside) += is_dark(pixel(clipped, x, y));
    // Some text must show inside, or a region that hid everything would pass as well.
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
    // NULL removes the clipping: the same text now reaches past it.
    EXPECT_EQ(KestroSelectClipRgn(canvas.dc, nullptr), 1);
    // Nothing dark lay outside before, so the dark pixels counted there now come from this second
    // drawing.
    text_out(canvas.dc, 5, 10, "MMMMMMMMMMMM", 12);
    wxImage whole = canvas.image();
    outside = 0;
    for (int y = 0; y < 60; y++)
        for (int x = 60; x < 200; x++) outside += is_dark(pixel(whole, x, y));
    EXPECT_GT(outside, 20);
    KestroDeleteObject(region);
    KestroDeleteObject(font);
}

TEST(Drawing, RotatedTextRunsUpwards) {
    Canvas canvas(100, 200);
    tagKestroLOGFONT lf{};
    lf.lfHeight = 16;
    // The angle is in tenths of a degree, counter-clockwise: 900 is a quarter turn, which makes
    // the text climb from its start point. That is why it starts near the bottom, at y 180 of 200.
    lf.lfEscapement = 900;
    HFONT font = KestroCreateFontIndirect(&lf);
    KestroSelectObject(canvas.dc, font);
    const wchar_t text[] = L"WWWWWWWW";
    KestroTextOut(canvas.dc, 40, 180, text, 8);
    wxImage image = canvas.image();
    // The bounds start inside out, so the first dark pixel sets all four. If nothing was drawn,
    // the height is 0 - 200 = -200 and twice the width is 2 x (0 - 100) = -200, so the comparison
    // below fails as it should.
    int min_x = 100, max_x = 0, min_y = 200, max_y = 0;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 100; x++)
            if (is_dark(pixel(image, x, y))) {
                min_x = std::min(min_x, x), max_x = std::max(max_x, x);
                min_y = std::min(min_y, y), max_y = std::max(max_y, y);
            }
    EXPECT_GT(max_y - min_y, 2 * (max_x - min_x));  // taller than wide
    // Two pixels of slack are allowed below the start at y 180.
    EXPECT_LE(max_y, 182);                          // above the start point
    KestroDeleteObject(font);
}

TEST(Drawing, TextExtentsGrowWithTheText) {
    Canvas canvas(10, 10);
    tagKestroLOGFONT lf{};
    strcpy(lf.lfFaceName, "DejaVu Sans");
    lf.lfHeight = 12;
    HFONT font = KestroCreateFontIndirect(&lf);
    KestroSelectObject(canvas.dc, font);
    const wchar_t text[] = L"Population growth";
    int previous = 0;
    for (int n = 1; n <= 17; n++) {
        SIZE size{};
        ASSERT_EQ(KestroGetTextExtentPoint32(canvas.dc, text, n, &size), 1);
        EXPECT_GT(size.cy, 0);
        EXPECT_GE(size.cx, previous) << n;
        // A space at the end of the measured text need not add width, so strict growth is asked of
        // visible characters alone.
        if (text[n - 1] != L' ') {
            EXPECT_GT(size.cx, previous) << n;
        }
        previous = size.cx;
    }
    int extents[17];
    SIZE size{};
    // Entry i receives the width of the first i + 1 characters, so the last of the 17 entries must
    // equal the width of the whole text.
    ASSERT_EQ(KestroGetTextExtentExPoint(canvas.dc, text, 17, 0, nullptr, extents, &size), 1);
    for (int i = 1; i < 17; i++) EXPECT_GE(extents[i], extents[i - 1]);
    EXPECT_EQ(extents[16], size.cx);
    tagKestroTEXTMETRIC tm;
    ASSERT_EQ(KestroGetTextMetrics(canvas.dc, &tm), 1);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    EXPECT_GT(tm.tmAveCharWidth, 1);
    EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth / 2);
    EXPECT_EQ(KestroGetTextExtentPoint32(nullptr, text, 3, &size), 0);
    KestroDeleteObject(font);
}

TEST(DrawingObjects, FontsPensAndSelection) {
    tagKestroLOGFONT lf{};
    // A negative height is in pixels and is converted to points: on a screen of 96 dots per inch,
    // 16 x 72 / 96 = 12. A positive height is taken as points, as AFontSetOnAControlShowsInIt
    // checks with 17.
    lf.lfHeight = -16;
    HFONT by_pixels = KestroCreateFontIndirect(&lf);
    EXPECT_EQ(handle_as<FontObject>(by_pixels, KIND_FONT)->font->GetPointSize(),
              16 * 72 / vertical_screen_resolution());
    // Height 0 gives the default of 10 points. A weight of 800 does not make the font bold, while
    // 700 does.
    lf.lfHeight = 0;
    lf.lfWeight = 800;
    HFONT plain = KestroCreateFontIndirect(&lf);
    EXPECT_EQ(handle_as<FontObject>(plain, KIND_FONT)->font->GetPointSize(), 10);
    EXPECT_NE(handle_as<FontObject>(plain, KIND_FONT)->font->GetWeight(), wxFONTWEIGHT_BOLD);
    lf.lfWeight = 700;
    HFONT bold = KestroCreateFontIndirect(&lf);
    EXPECT_EQ(handle_as<FontObject>(bold, KIND_FONT)->font->GetWeight(), wxFONTWEIGHT_BOLD);

    // The colour's lowest byte is red, so 0x0000FF is red and not blue. A width of 0 gives a pen 1
    // pixel wide.
    HPEN dash = KestroCreatePen(PS_DASH, 0, 0x0000FF);
    wxPen *pen = handle_as<PenObject>(dash, KIND_PEN)->pen;
    EXPECT_EQ(pen->GetStyle(), wxPENSTYLE_LONG_DASH);
    EXPECT_EQ(pen->GetWidth(), 1);
    EXPECT_EQ(pen->GetColour(), *wxRED);

    HDC dc = KestroCreateCompatibleDC(nullptr);
    HBRUSH brush = KestroCreateSolidBrush(RGB(1, 2, 3));
    // Selecting returns the previous object of the same kind. A new DC begins with the stock black
    // brush, black pen and system font, so the first selection of each kind returns one of those.
    EXPECT_EQ(KestroSelectObject(dc, brush), KestroGetStockObject(BLACK_BRUSH));
    EXPECT_EQ(KestroSelectObject(dc, KestroGetStockObject(WHITE_BRUSH)), brush);
    EXPECT_EQ(KestroSelectObject(dc, dash), KestroGetStockObject(BLACK_PEN));
    EXPECT_EQ(KestroSelectObject(dc, bold), KestroGetStockObject(SYSTEM_FONT));
    EXPECT_EQ(KestroSelectObject(dc, plain), bold);
    KestroDeleteObject(plain);  // a freed previous object gives the stock one
    EXPECT_EQ(KestroSelectObject(dc, bold), KestroGetStockObject(SYSTEM_FONT));
    EXPECT_EQ(KestroSelectObject(nullptr, brush), nullptr);
    // A region is not selected this way, and the call returns null; clipping goes through
    // KestroSelectClipRgn.
    EXPECT_EQ(KestroSelectObject(dc, KestroCreateRectRgn(0, 0, 1, 1)), nullptr);

    HGDIOBJ white_pen = KestroGetStockObject(WHITE_PEN);
    // Deleting a stock object reports success but leaves it in place, while deleting the program's
    // own brush below ends its handle.
    EXPECT_EQ(KestroDeleteObject(white_pen), 1);
    EXPECT_NE(v_handle_object(white_pen, KIND_PEN), nullptr);
    EXPECT_EQ(KestroDeleteObject(brush), 1);
    EXPECT_EQ(v_handle_object(brush, KIND_BRUSH), nullptr);
    EXPECT_EQ(KestroGetSysColor(1), 0u);
    EXPECT_EQ(KestroGetStockObject(3), nullptr);
    KestroDeleteDC(dc);
    // The DC is already gone, so none of these is still selected. The brush and the plain font
    // were deleted above and must not appear here.
    for (HGDIOBJ o : {by_pixels, bold, dash}) KestroDeleteObject(o);
}

TEST(DrawingObjects, ResourceBitmapsIconsAndCursors) {
    // 1 bit, 8 x 2: top row all set (white), bottom row all clear.
    static const unsigned char mono[] = {0x00, 0, 0, 0, 0xFF, 0, 0, 0};
    BMDATA_INFO info{8, 2, 1, 1, 0, nullptr, mono};
    HBITMAP bitmap = v_create_bitmap_from_bits(&info);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(handle_as<BitmapObject>(bitmap, KIND_BITMAP)->wx_bitmap->GetDepth(), 1);
    BITMAP record{};
    // The result here is 1, not the number of bytes copied.
    EXPECT_EQ(KestroGetObject(bitmap, sizeof record, &record), 1);
    EXPECT_EQ(record.bmWidth, 8);
    // Eight pixels of 1 bit fill one byte, and the row is padded to 4.
    EXPECT_EQ(record.bmWidthBytes, 4);
    // A pattern brush of it fills in black and white.
    Canvas canvas(16, 16);
    KestroSelectObject(canvas.dc, KestroGetStockObject(NULL_PEN));
    HBRUSH pattern = KestroCreatePatternBrush(bitmap);
    ASSERT_NE(pattern, nullptr);
    KestroSelectObject(canvas.dc, pattern);
    KestroRectangle(canvas.dc, 0, 0, 16, 16);
    wxImage image = canvas.image();
    int dark = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) dark += is_dark(pixel(image, x, y));
    // The two pattern rows alternate, so about 128 of the 256 pixels should be dark. The limits 40
    // and 216 ask for a fair share of both colours without fixing exact pixels.
    EXPECT_GT(dark, 40);
    EXPECT_LT(dark, 216);

    // Two sizes on one icon handle.
    std::vector<unsigned char> bits16(16 * 16 * 3 + 4 * 16, 0), bits32(32 * 32 * 3 + 4 * 32, 0);
    BMDATA_INFO small{16, 16, 0, 24, 0, nullptr, bits16.data()}, large{32, 32, 0, 24, 0, nullptr, bits32.data()};
    HICON icon = v_create_icon_from_file(nullptr, &small);
    // Passing an existing icon adds the new size to it and returns the same handle.
    EXPECT_EQ(v_create_icon_from_file(icon, &large), icon);
    EXPECT_EQ(handle_as<IconObject>(icon, KIND_ICON)->icons->GetIconCount(), 2u);
    EXPECT_EQ(KestroDestroyIcon(icon), 1);
    // A handle of another kind is refused, so the bitmap survives and is deleted at the end of the
    // test.
    EXPECT_EQ(KestroDestroyIcon(bitmap), 0);

    // AND plane: the first byte clear (8 black pixels), the rest 255 (left
    // transparent); XOR plane: pixel (0, 1) set (white).
    unsigned char and_plane[32 * 4], xor_plane[32 * 4] = {};
    memset(and_plane, 255, sizeof and_plane);
    and_plane[0] = 0;
    // A row is 32 / 8 = 4 bytes and the rows run from the top, unlike those of the bitmap above.
    // Byte 4 therefore begins row 1, and 0x80 is its leftmost pixel.
    xor_plane[4] = 0x80;
    wxImage picture = cursor_image(3, 7, 32, 32, and_plane, xor_plane);
    ASSERT_TRUE(picture.IsOk());
    EXPECT_EQ(picture.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_X), 3);
    EXPECT_EQ(picture.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_Y), 7);
    // Pixel 7 is the last one in the cleared first byte, and pixel 8 begins the next byte, so this
    // pair checks where the black run ends.
    EXPECT_EQ(pixel(picture, 7, 0), Black);
    EXPECT_EQ(pixel(picture, 8, 0), (Rgb{64, 64, 64}));
    EXPECT_EQ(pixel(picture, 0, 1), White);
    // The planes hold enough data for 24 x 24, so it is the size itself that is refused.
    EXPECT_FALSE(cursor_image(0, 0, 24, 24, and_plane, xor_plane).IsOk());
    HCURSOR cursor = KestroCreateCursor(nullptr, 3, 7, 32, 32, and_plane, xor_plane);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(KestroDestroyCursor(cursor), 1);
    // The system's arrow is not the program's to destroy, so the call returns 0.
    EXPECT_EQ(KestroDestroyCursor(KestroLoadCursor(nullptr, IDC_ARROW)), 0);
    EXPECT_EQ(KestroLoadCursor(nullptr, 1), nullptr);
    KestroDeleteObject(pattern);
    KestroDeleteObject(bitmap);
}

TEST(DeviceContexts, AWindowSharesOneDCUntilItsLastRelease) {
    demo_ready();
    HWND window = demo.child;
    HDC a = KestroGetDC(window), b = KestroGetDC(window);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    PAINTSTRUCT ps{};
    // Painting takes a third hold on the same DC. The two releases bring the holds from 3 to 1,
    // the record is still there, and KestroEndPaint gives up the last one and frees it. A release
    // after that returns 0.
    EXPECT_EQ(KestroBeginPaint(window, &ps), a);
    RECT client;
    KestroGetClientRect(window, &client);
    EXPECT_EQ(ps.rcPaint.right, window_record(window)->client_width);
    EXPECT_EQ(KestroReleaseDC(window, a), 1);
    EXPECT_EQ(KestroReleaseDC(window, a), 1);
    EXPECT_NE(dc_record(a), nullptr);
    EXPECT_EQ(KestroEndPaint(window, &ps), 1);
    EXPECT_EQ(dc_record(a), nullptr);
    EXPECT_EQ(KestroReleaseDC(window, a), 0);
    EXPECT_EQ(KestroDeleteDC(nullptr), 0);
}

TEST(DeviceContexts, ABorderedWindowDrawsTwoPixelsIn) {
    demo_ready();
    HWND window = demo.child;  // has WS_BORDER
    HDC dc = KestroGetDC(window);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc_record(dc)->dc->LogicalToDeviceX(0), 2);
    EXPECT_EQ(dc_record(dc)->dc->LogicalToDeviceY(0), -2);
    KestroReleaseDC(window, dc);
}

TEST(DeviceContexts, CapabilitiesAndMappingOnMemoryDCs) {
    HDC dc = KestroCreateCompatibleDC(nullptr);
    const struct {
        int index, expected;
    } fixed[] = {{BITSPIXEL, 32}, {PLANES, 1}, {NUMCOLORS, 256}, {3, 0}, {91, 0}, {5, 0}};
    for (const auto &f : fixed) EXPECT_EQ(KestroGetDeviceCaps(dc, f.index), f.expected) << f.index;
    EXPECT_EQ(KestroGetDeviceCaps(nullptr, BITSPIXEL), 0);
    // A memory DC is no printer, so starting a page or a document on it returns 0.
    EXPECT_EQ(KestroStartPage(dc), 0);
    EXPECT_EQ(KestroStartDoc(dc, nullptr), 0);
    // Window and viewport values are kept but do not move drawing.
    Canvas canvas(40, 40);
    KestroSetWindowOrgEx(canvas.dc, 10, 10, nullptr);
    KestroSetViewportOrgEx(canvas.dc, 20, 20, nullptr);
    KestroSetViewportExtEx(canvas.dc, 2, 2, nullptr);
    EXPECT_EQ(dc_record(canvas.dc)->viewport_x, 20);
    // If the viewport origin moved drawing, the 5 x 5 block would begin at (20, 20) and cover the
    // probe at (22, 22). It stays at (0, 0), so (2, 2) is black.
    KestroPatBlt(canvas.dc, 0, 0, 5, 5, BLACKNESS);
    EXPECT_EQ(canvas.at(2, 2), Black);
    EXPECT_EQ(canvas.at(22, 22), White);
    KestroDeleteDC(dc);
}

TEST(DeviceContexts, DialogBaseUnitsComeFromTheScreenFont) {
    long units = KestroGetDialogBaseUnits();
    // The high word is the height and the low word the width of a character, so the width must be
    // the smaller of the two.
    EXPECT_GT(units >> 16, 8);
    EXPECT_GT(units & 0xFFFF, 3);
    EXPECT_LT(units & 0xFFFF, units >> 16);
}

}  // namespace

namespace {

TEST(DeviceContexts, AFontSetOnAControlShowsInIt) {
    demo_ready();
    tagKestroLOGFONT lf{};
    lf.lfHeight = 17;
    lf.lfItalic = 1;
    HFONT font = KestroCreateFontIndirect(&lf);
    LRESULT before = KestroSendMessage(demo.status, WM_GETFONT, 0, 0);
    // WM_SETFONT returns the font it replaces, which has to be the one WM_GETFONT has just
    // reported.
    EXPECT_EQ(KestroSendMessage(demo.status, WM_SETFONT, (WPARAM)font, 0), before);
    EXPECT_EQ(wx_of(demo.status)->GetFont().GetPointSize(), 17);
    EXPECT_EQ(wx_of(demo.status)->GetFont().GetStyle(), wxFONTSTYLE_ITALIC);
    // A font of 0 puts the control back to the normal font. This comes before the deletion, so the
    // control no longer uses the font when it goes.
    EXPECT_EQ(KestroSendMessage(demo.status, WM_SETFONT, 0, 0), (LRESULT)font);
    EXPECT_EQ(wx_of(demo.status)->GetFont().GetPointSize(), wxNORMAL_FONT->GetPointSize());
    KestroDeleteObject(font);
}

}  // namespace

namespace {

// A window class needs a procedure. This one leaves everything to the default handling, so nothing
// here affects the icon being tested.
LRESULT plain_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return KestroDefWindowProc(w, m, wp, lp); }

TEST(DeviceContexts, BitmapControlsAndClassIconsShowTheirPictures) {
    demo_ready();
    // The colours take 12 x 4 x 3 = 144 bytes, 36 a row, which needs no padding. The info record
    // only points at this buffer, which therefore has to outlive both the bitmap and the icon
    // calls.
    std::vector<unsigned char> bits(12 * 4 * 3 + 2 * 12 * 4, 0);  // 12 x 4, then the icon's mask
    BMDATA_INFO info{12, 4, 0, 24, 0, nullptr, bits.data()};
    HBITMAP bitmap = v_create_bitmap_from_bits(&info);
    // For the "Bitmap" class, the argument after the parent carries the bitmap's handle; other
    // calls here pass 0 there.
    HWND picture = KestroCreateWindowEx(0, "Bitmap", "", WS_CHILD | WS_VISIBLE, 10, 300, 12, 4, demo.frame,
                                        (intptr_t)bitmap, nullptr, nullptr);
    ASSERT_NE(picture, nullptr);
    auto *shown = dynamic_cast<wxStaticBitmap *>(wx_of(picture));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetBitmap().GetWidth(), 12);
    EXPECT_EQ(shown->GetBitmap().GetHeight(), 4);
    // The control is destroyed before the bitmap it shows is deleted; the frame and its icon
    // follow the same order below.
    KestroDestroyWindow(picture);

    HICON icon = v_create_icon_from_file(nullptr, &info);
    tagKestroWNDCLASS c{};
    c.lpszClassName = "Kestro_test_iconic";
    c.lpfnWndProc = plain_proc;
    // The icon belongs to the class and not to a window, so it must be set before the class is
    // registered and the frame is made.
    c.hIcon = icon;
    KestroRegisterClass(&c);
    HWND frame = KestroCreateWindowEx(0, "Kestro_test_iconic", "Iconic", KS_TOP_FRAME | WS_CAPTION, 50, 50, 200,
                                      100, demo.main_frame, 0, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    auto *top = dynamic_cast<wxTopLevelWindow *>(wx_of(frame));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetIcons().GetIconCount(), 1u);
    KestroDestroyWindow(frame);
    KestroDestroyIcon(icon);
    KestroDeleteObject(bitmap);
}

}  // namespace

namespace {

// The callback keeps its count here, so a test must reset it before listing fonts.
int Faces_seen;
int count_two_faces(const tagKestroLOGFONT *font, const tagKestroTEXTMETRIC *, DWORD, LPARAM) {
    EXPECT_NE(font->lfFaceName[0], 0);
    // Index 31 is checked for zero so that even the longest name in the field is terminated.
    EXPECT_EQ(font->lfFaceName[31], 0);
    // The first call gives 1 < 2, which is true and continues; the second gives 2 < 2, which is 0
    // and stops the listing.
    return ++Faces_seen < 2;  // stop after the second
}

TEST(DeviceContexts, OverlaysHighlightsCursorsCaretsAndFontList) {
    demo_ready();
    HWND window = demo.child;
    tag_window *w = window_record(window);
    EXPECT_EQ(KestroGetOverlayDC(nullptr, 0), nullptr);
    HDC overlay = KestroGetOverlayDC(window, 1);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(w->overlay_active, 1);
    EXPECT_EQ(KestroReleaseDC(window, overlay), 1);
    EXPECT_EQ(dc_record(overlay), nullptr);
    // This has to be checked before KestroGetDC is called below, which gives the window its shared
    // DC.
    EXPECT_EQ(w->client_dc, nullptr);  // the overlay DC never became the shared one
    EXPECT_EQ(KestroClearOverlay(window), 1);
    EXPECT_EQ(w->overlay_active, 0);
    HDC dc = KestroGetDC(window);
    RECT r{5, 5, 40, 20};
    // Mode 2 draws the highlight on the window's overlay and marks it active; mode 0 takes it away
    // again.
    highlight_rect(dc, &r, 2);
    EXPECT_EQ(w->overlay_active, 1);
    highlight_rect(dc, &r, 0);
    EXPECT_EQ(w->overlay_active, 0);
    EXPECT_EQ(KestroHighlightRect(dc, &r, 255, 255, 0), 1);
    KestroReleaseDC(window, dc);
    HDC memory = KestroCreateCompatibleDC(nullptr);
    EXPECT_EQ(KestroHighlightRect(memory, &r, 255, 255, 0), 0);  // no window under it
    KestroDeleteDC(memory);

    HCURSOR wait = KestroLoadCursor(nullptr, IDC_WAIT), arrow = KestroLoadCursor(nullptr, IDC_ARROW);
    HCURSOR first = KestroSetCursor(window, wait);
    EXPECT_EQ(KestroSetCursor(window, arrow), wait);
    EXPECT_EQ(KestroSetCursor(window, nullptr), arrow);
    // Each call returns the cursor set before. The arrow comes back a second time, so passing null
    // in between changed nothing.
    EXPECT_EQ(KestroSetCursor(window, arrow), arrow);
    // The demo's windows are shared with other tests, so the child gets its first cursor back.
    KestroSetCursor(window, first);
    EXPECT_EQ(KestroSetCursor(nullptr, arrow), nullptr);

    EXPECT_EQ(KestroShowCaret(window), 0);
    EXPECT_EQ(KestroCreateCaret(window, nullptr, 2, 14), 1);
    EXPECT_EQ(KestroSetCaretPos(window, 10, 10), 0);
    EXPECT_EQ(KestroShowCaret(window), 1);
    EXPECT_EQ(KestroHideCaret(window), 1);
    EXPECT_EQ(KestroDestroyCaret(window), 1);
    EXPECT_EQ(KestroDestroyCaret(window), 0);

    Faces_seen = 0;
    // The listing returns 1 even though the callback stopped it early, and the count of 2 shows
    // that no further font was offered.
    EXPECT_EQ(KestroEnumFontFamilies(nullptr, nullptr, count_two_faces, 0), 1);
    EXPECT_EQ(Faces_seen, 2);
    EXPECT_EQ(KestroEnumFontFamilies(nullptr, "DejaVu Sans", count_two_faces, 0), 0);
    EXPECT_EQ(Wx_asserts, 0);
}

}  // namespace
