// Pictures recorded as PDF and rendered back with pdftoppm, pictures played
// into a memory DC, the clipboard with UTF-8 text and pictures, and the
// printer DC writing a multi-page PDF.
#include <stdio.h>
#include <stdlib.h>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <fstream>

#include "demo_app.h"
#include "drawing_probe.h"
#include "tests/support/file_helpers.h"
#include "tests/support/run_program.h"

namespace {

// Draws through the Windows-style calls and checks the outcome from outside, as pixels, PDF fields
// or clipboard contents. Shapes from fill and a word from text_out go into a picture or printer
// DC; the resulting PDF lands in a scratch folder, where pdf_field reads its page data and
// pdf_page renders it for pixel probes. A picture has to be closed before its PDF, its playback or
// its place on the clipboard can be had. Clipboard contents and printer options outlive a single
// call, so the order of calls within a test matters.
const auto *App = ::testing::AddGlobalTestEnvironment(new Demo_app);

std::string temp_path(const char *name) { return process_scratch_folder("winapi-pictures") + "/" + name; }

// Binary mode keeps the PDF bytes exactly as recorded, with no newline translation to shift the
// offsets stored inside the file.
void write_file(const std::string &path, const unsigned char *data, size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write((const char *)data, (std::streamsize)bytes);
}

// Text is checked by a count of dark pixels, not by exact ones, because glyph shapes vary with the
// font and the renderer. Callers only ask for more than 20.
int dark_pixels(const Image &image, const wxRect &area) {
    int n = 0;
    for (int y = area.y; y < area.GetBottom(); y++)
        for (int x = area.x; x < area.GetRight(); x++) n += is_dark(pixel(image, x, y));
    return n;
}

// The null pen keeps an outline from adding a second colour at the edges the probes rely on. The
// DC is left with the null pen and the white stock brush, not with what was selected before.
void fill(HDC dc, COLORREF colour, int left, int top, int right, int bottom) {
    KestroSelectObject(dc, KestroGetStockObject(NULL_PEN));
    HBRUSH brush = KestroCreateSolidBrush(colour);
    KestroSelectObject(dc, brush);
    KestroRectangle(dc, left, top, right, bottom);
    // Another brush has to be selected first: a GDI object must not be deleted while a DC still
    // holds it.
    KestroSelectObject(dc, KestroGetStockObject(WHITE_BRUSH));
    KestroDeleteObject(brush);
}

// A 720 x 360 point picture: red square at the top left, blue one near the
// bottom right.
HDC recorded_picture() {
    // The frame is in hundredths of a millimetre: 25400 is 254 mm, or 10 inches, or 720 points;
    // 12700 gives 360 points.
    RECT rect{0, 0, 25400, 12700};
    HDC picture = create_enh_meta_file(nullptr, nullptr, &rect);
    fill(picture, RGB(255, 0, 0), 0, 0, 100, 100);
    fill(picture, RGB(0, 0, 255), 600, 250, 700, 350);
    text_out(picture, 300, 150, "Kestro", 6);  // in the DC's first font
    return picture;
}

TEST(Pictures, RecordAOnePagePdfWithTheShapesInPlace) {
    HDC picture = recorded_picture();
    ASSERT_NE(picture, nullptr);
    // Starts at 1 so that the 0 expected below proves the failing call wrote the size.
    size_t bytes = 1;
    EXPECT_EQ(kestro_picture_pdf(picture, &bytes), nullptr);  // still open
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(KestroCloseEnhMetaFile(picture), picture);
    const unsigned char *pdf = kestro_picture_pdf(picture, &bytes);
    ASSERT_NE(pdf, nullptr);
    std::string path = temp_path("picture.pdf");
    write_file(path, pdf, bytes);
    EXPECT_EQ(pdf_field(path, "Pages"), "1");
    EXPECT_EQ(pdf_field(path, "Page size"), "720 x 360 pts");
    // At 72 dots per inch one pixel is one point, so the probes use the same coordinates as the
    // drawing.
    Image image = pdf_page(path, 1, 72);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.width, 720);
    // The coloured probes sit at the centres of the two squares. Two white ones sit just outside:
    // x 150 is right of the red square, which ends at 100, and y 200 is above the blue one, which
    // starts at 250.
    const struct {
        int x, y;
        Rgb expected;
    } probes[] = {{50, 50, Red}, {650, 300, Blue}, {360, 180, White}, {150, 50, White}, {650, 200, White}};
    for (const auto &p : probes) EXPECT_EQ(pixel(image, p.x, p.y), p.expected) << p.x << "," << p.y;
    EXPECT_GT(dark_pixels(image, wxRect(300, 150, 100, 30)), 20);
    EXPECT_EQ(Wx_asserts, 0);
    EXPECT_EQ(KestroDeleteEnhMetaFile(picture), 0);
    EXPECT_EQ(dc_record(picture), nullptr);
    remove(path.c_str());
}

TEST(Pictures, AWindowExtentMakesTheDrawingFillThePage) {
    RECT rect{0, 0, 25400, 12700};
    HDC picture = create_enh_meta_file(nullptr, nullptr, &rect);
    // 500 x 250 units now span 720 x 360 points, a factor of 1.44. The square's corner at 400,200
    // moves to 576,288, so 590,295 lies just inside it, while 450,225 would be green only without
    // scaling.
    KestroSetWindowExtEx(picture, 500, 250, nullptr);
    fill(picture, RGB(0, 255, 0), 400, 200, 500, 250);  // the bottom-right fifth
    KestroCloseEnhMetaFile(picture);
    size_t bytes;
    const unsigned char *pdf = kestro_picture_pdf(picture, &bytes);
    std::string path = temp_path("extent.pdf");
    write_file(path, pdf, bytes);
    Image image = pdf_page(path, 1, 72);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(pixel(image, 710, 350), Green);
    EXPECT_EQ(pixel(image, 590, 295), Green);
    EXPECT_EQ(pixel(image, 450, 225), White);  // where it would be without the extent
    KestroDeleteEnhMetaFile(picture);
    remove(path.c_str());
}

TEST(Pictures, PlayFittedIntoARectangle) {
    HDC picture = recorded_picture();
    Canvas canvas(200, 100);
    // Refused with no rectangle; the picture is also still open here, so the next call passes a
    // rectangle to test that reason alone.
    EXPECT_EQ(KestroPlayEnhMetaFile(canvas.dc, picture, nullptr), 0);
    RECT target{0, 0, 200, 100};
    EXPECT_EQ(KestroPlayEnhMetaFile(canvas.dc, picture, &target), 0);  // not closed yet
    KestroCloseEnhMetaFile(picture);
    EXPECT_EQ(KestroPlayEnhMetaFile(canvas.dc, picture, &target), 1);
    wxImage image = canvas.image();
    // The picture shrinks by 3.6, from 720 to 200 wide. Red then ends near 28, and blue covers
    // about 167 to 194 across and 69 to 97 down.
    EXPECT_EQ(pixel(image, 10, 10), Red);
    EXPECT_EQ(pixel(image, 180, 85), Blue);
    EXPECT_EQ(pixel(image, 100, 50), White);
    // Played twice: the picture stays usable.
    Canvas second(100, 50);
    RECT half{0, 0, 100, 50};
    EXPECT_EQ(KestroPlayEnhMetaFile(second.dc, picture, &half), 1);
    EXPECT_EQ(second.at(5, 5), Red);
    KestroDeleteEnhMetaFile(picture);
}

// The size is counted in bytes plus the terminator, so multi-byte UTF-8 text fits whole.
HGLOBAL text_block(const char *text) {
    HGLOBAL block = KestroGlobalAlloc(0, strlen(text) + 1);
    strcpy((char *)KestroGlobalLock(block), text);
    return block;
}

TEST(Clipboard, TextRoundTripsAsUtf8) {
    const char *text = "Grüße, Δt = 0.25 ✓";
    ASSERT_EQ(KestroOpenClipboard(nullptr), 1);
    EXPECT_EQ(KestroOpenClipboard(nullptr), 0);  // already open
    EXPECT_EQ(KestroEmptyClipboard(), 1);
    HGLOBAL block = text_block(text);
    EXPECT_EQ(KestroSetClipboardData(CF_TEXT, block), 1);
    EXPECT_EQ(KestroGlobalSize(block), 0u);  // the clipboard took it
    EXPECT_EQ(KestroSetClipboardData(CF_BITMAP, text_block("x")), 0);
    EXPECT_EQ(KestroCloseClipboard(), 1);

    ASSERT_EQ(KestroOpenClipboard(nullptr), 1);
    // The Unicode format also yields UTF-8 chars here, not wide characters, so the same byte
    // comparison serves both formats.
    HGLOBAL got = KestroGetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ((const char *)KestroGlobalLock(got), text);
    HGLOBAL again = KestroGetClipboardData(CF_TEXT);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(KestroGlobalLock(got), nullptr);  // the first block is gone
    EXPECT_STREQ((const char *)KestroGlobalLock(again), text);
    EXPECT_EQ(KestroGetClipboardData(CF_BITMAP), nullptr);
    EXPECT_EQ(KestroCloseClipboard(), 1);
    // Closing ends the life of the block handed out last; a caller that needs the text longer must
    // copy it before this.
    EXPECT_EQ(KestroGlobalLock(again), nullptr);
    EXPECT_EQ(KestroCloseClipboard(), 0);
    EXPECT_EQ(KestroEmptyClipboard(), 0);
}

TEST(Clipboard, OffersAPictureAsPdfAndPng) {
    HDC open_picture = recorded_picture();
    ASSERT_EQ(KestroOpenClipboard(nullptr), 1);
    KestroEmptyClipboard();
    // A refused picture stays with the caller, which is why it is deleted at the end of the test,
    // unlike the accepted one.
    EXPECT_EQ(KestroSetClipboardData(CF_ENHMETAFILE, open_picture), 0);  // not closed
    HDC picture = recorded_picture();
    KestroCloseEnhMetaFile(picture);
    EXPECT_EQ(KestroSetClipboardData(CF_ENHMETAFILE, picture), 1);
    EXPECT_EQ(dc_record(picture), nullptr);  // the clipboard freed it
    EXPECT_EQ(KestroCloseClipboard(), 1);

    // Reads back through the toolkit instead of the layer, to check the formats that are really on
    // offer.
    ASSERT_TRUE(wxTheClipboard->Open());
    EXPECT_TRUE(wxTheClipboard->IsSupported(wxDataFormat("application/pdf")));
    EXPECT_TRUE(wxTheClipboard->IsSupported(wxDF_BITMAP));
    wxCustomDataObject pdf(wxDataFormat("application/pdf"));
    ASSERT_TRUE(wxTheClipboard->GetData(pdf));
    ASSERT_GT(pdf.GetSize(), 4u);
    EXPECT_EQ(std::string((const char *)pdf.GetData(), 4), "%PDF");
    wxBitmapDataObject png;
    ASSERT_TRUE(wxTheClipboard->GetData(png));
    wxImage image = png.GetBitmap().ConvertToImage();
    ASSERT_TRUE(image.IsOk());
    // The bitmap may not be 720 wide, so the probe is scaled in percent: a width of 1440 gives 200
    // and moves the probe from 50 to 100. Aiming at the middle of the red square leaves room for
    // the integer rounding.
    int scale_x = image.GetWidth() * 100 / 720;
    EXPECT_EQ(pixel(image, 50 * scale_x / 100, 50 * scale_x / 100), Red);
    wxTheClipboard->Close();
    KestroDeleteEnhMetaFile(open_picture);
}

TEST(Printing, ThePrinterDCWritesOnePdfPagePerPage) {
    std::string path = temp_path("printed.pdf");
    const struct {
        int landscape;
        int pages;
        const char *size;
    } cases[] = {{0, 3, "595.276 x 841.89 pts (A4)"}, {1, 2, "841.89 x 595.276 pts (A4)"}};
    for (const auto &c : cases) {
        // Both cases write to the same path; finding 2 pages after the earlier 3 shows that the
        // second document replaces the first.
        kestro_set_print_file(path.c_str());
        HDC dc = create_dc();
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(KestroSetPrinterOptions(nullptr, c.landscape), 1);
        KestroDeleteDC(dc);
        // The DC is made anew after the orientation changes, so the measures below come from one
        // created under the new setting.
        dc = create_dc();
        int vsr = vertical_screen_resolution();
        EXPECT_EQ(KestroGetDeviceCaps(dc, LOGPIXELSY), vsr);
        EXPECT_EQ(KestroGetDeviceCaps(dc, LOGPIXELSX), vsr);
        int page_width = KestroGetDeviceCaps(dc, HORZRES), page_height = KestroGetDeviceCaps(dc, VERTRES);
        // Points over 72 are inches, times the resolution gives units: at 96 a portrait page is
        // about 794 wide. The margin of 2 absorbs rounding.
        EXPECT_NEAR(page_width, (c.landscape ? 841.89 : 595.28) / 72 * vsr, 2);
        EXPECT_NEAR(KestroGetDeviceCaps(dc, HORZSIZE), c.landscape ? 297 : 210, 1);
        DOCINFO info{sizeof(DOCINFO), "Kestro test", nullptr};
        EXPECT_EQ(KestroStartDoc(dc, &info), 1);
        for (int page = 0; page < c.pages; page++) {
            EXPECT_EQ(KestroStartPage(dc), 1);
            // Only the first page is shifted, so its black square covers 100 to 150 and later
            // pages have it at 0 to 50. The origin is set back explicitly on each later page.
            KestroSetViewportOrgEx(dc, page == 0 ? 100 : 0, page == 0 ? 100 : 0, nullptr);
            HRGN region = KestroCreateRectRgn(0, 0, 5, 5);  // a clip set and taken away leaves the page whole
            KestroSelectClipRgn(dc, region);
            KestroSelectClipRgn(dc, nullptr);
            KestroDeleteObject(region);
            fill(dc, RGB(0, 0, 0), 0, 0, 50, 50);
            fill(dc, RGB(0, 0, 255), page_width - 60, page_height - 60, page_width - 10, page_height - 10);
            text_out(dc, 200, 200, "Kestro", 6);
            EXPECT_EQ(KestroEndPage(dc), 1);
        }
        EXPECT_EQ(KestroEndDoc(dc), 1);
        // The document is ended and the DC deleted before the file is read back.
        KestroDeleteDC(dc);
        EXPECT_EQ(pdf_field(path, "Pages"), std::to_string(c.pages));
        EXPECT_EQ(pdf_field(path, "Page size"), c.size);
        // Rendered at the screen resolution a pixel is a drawing unit again.
        Image first = pdf_page(path, 1, vsr), second = pdf_page(path, 2, vsr);
        ASSERT_TRUE(first.ok() && second.ok());
        EXPECT_EQ(pixel(first, 125, 125), Black);  // moved by the viewport origin
        EXPECT_EQ(pixel(first, 25, 25), White);
        EXPECT_EQ(pixel(second, 25, 25), Black);
        EXPECT_EQ(pixel(second, page_width - 35, page_height - 35), Blue);
        EXPECT_GT(dark_pixels(second, wxRect(200, 200, 100, 30)), 20);
        EXPECT_EQ(Wx_asserts, 0);
    }
    // The orientation outlives the DCs, so portrait is put back for the tests that follow.
    KestroSetPrinterOptions(nullptr, 0);
    remove(path.c_str());
}

// A landscape context turns the page whatever the settings say, and leaves
// the settings as they were.
TEST(Printing, ALandscapeContextTurnsThePageAndLeavesTheSettings) {
    KestroDeleteDC(create_dc());  // the print settings are made with the first context
    for (int landscape : {0, 1}) {
        ASSERT_EQ(KestroSetPrinterOptions(nullptr, landscape), 1);
        HDC turned = create_landscape_dc();
        ASSERT_NE(turned, nullptr);
        EXPECT_GT(KestroGetDeviceCaps(turned, HORZRES), KestroGetDeviceCaps(turned, VERTRES)) << landscape;
        KestroDeleteDC(turned);
        HDC plain = create_dc();
        ASSERT_NE(plain, nullptr);
        // A plain DC is wide exactly when the setting says landscape; with 0 this would fail if
        // the turned context had changed the settings.
        EXPECT_EQ(KestroGetDeviceCaps(plain, HORZRES) > KestroGetDeviceCaps(plain, VERTRES), landscape == 1);
        KestroDeleteDC(plain);
    }
    KestroSetPrinterOptions(nullptr, 0);
}

// The demonstration prints its drawing (two pages) and ends with success; a file
// it cannot write ends it with failure.
TEST(Printing, TheDemonstrationsPrintEndsWithItsOutcome) {
    const std::string folder = process_scratch_folder("winapi-demo-print"), path = folder + "/page.pdf";
    std::string said;
    EXPECT_EQ(run_program("winapi-demo", {"--print", path}, folder, &said, true), 0) << said;
    EXPECT_NE(said.find("printed to"), std::string::npos) << said;
    EXPECT_EQ(pdf_field(path, "Pages"), "2");
    // The folder "none" is not created here, so the output file cannot be opened; both the exit
    // code and the message must report it.
    EXPECT_EQ(run_program("winapi-demo", {"--print", folder + "/none/page.pdf"}, folder, &said, true), 1) << said;
    EXPECT_NE(said.find("could not print"), std::string::npos) << said;
}

}  // namespace
