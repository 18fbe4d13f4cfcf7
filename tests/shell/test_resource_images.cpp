// Pictures: XPM sources compiled into bitmap, icon and cursor records, and
// those records described for the window layer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "devtools/krf/krf_image.h"
#include "devtools/krf/krf_xpm.h"
#include "shell/resource_check.h"
#include "shell/resource_images.h"
#include "shell/toolbar_layout.h"

namespace {

// Builds small XPM texts, compiles them through resource statements and compares the described
// bitmaps, icons and cursors byte by byte with values worked out by hand. A test writes its
// picture files first, then compiles a statement naming them, then looks up the record by number
// and hands its data to the describing calls. The last two tests instead read the resource file
// from the build folder and check the pictures there. The XPM builder takes size and rows
// separately and never compares them, so refusal tests can make pictures that contradict
// themselves.
std::string xpm(int w, int h, std::vector<std::string> colours, std::vector<std::string> rows) {
    std::string t = "/* XPM */\nstatic char *p[] = {\n\"" + std::to_string(w) + " " + std::to_string(h) + " " +
                    std::to_string(colours.size()) + " 1\",\n";
    for (auto &c : colours) t += "\"" + c + "\",\n";
    for (auto &r : rows) t += "\"" + r + "\",\n";
    return t + "};\n";
}

// Compiles source in a folder holding the pictures; the record's head and data.
struct Pictures {
    std::string dir;
    std::vector<uint8_t> file;
    Krf_layout layout;
    std::vector<std::string> errors;
    Pictures() {
        // mkdtemp writes the chosen name over the X characters, so the template has to be a
        // writable array.
        char tmpl[] = "/tmp/kes_xpmXXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Pictures() { system(("rm -rf " + dir).c_str()); }
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // compile reads it.
    void picture(const std::string &name, const std::string &text) { std::ofstream(dir + "/" + name) << text; }
    // False means either that errors holds complaints or that the written image failed its check,
    // which leaves errors empty. When parsing fails, file and layout keep what an earlier compile
    // put there.
    bool compile(const std::string &source) {
        Krf_image image;
        errors.clear();
        krf_parse_source(dir + "/r.krs", source, &image, &errors);
        if (errors.empty()) file = krf_write(image, &errors);
        return errors.empty() && krf_check_image(file.data(), file.size(), &layout).empty();
    }
    // The record table holds one 4-byte offset per number, counted from the start of the file:
    // record 5 is found through the word at record_table + 20. The pointer leads into file, so
    // another compile can invalidate it.
    uint8_t *record(int n) { return &file[krf_word(&file[layout.record_table + 4 * n])]; }
};

TEST(Pictures, BitmapsWithTheirColoursAndToolbarColours) {
    Pictures p;
    p.picture("b.xpm", xpm(3, 2, {". c None", "k c #000000", "r c #FF8000"}, {".kr", "rr."}));
    ASSERT_TRUE(p.compile("bitmap 5 xpm \"b.xpm\"\n")) << p.errors[0];
    uint8_t *r = p.record(5);
    EXPECT_EQ(krf_word(r), 10u);
    Bitmap_description d;
    // The data starts after a 12-byte head, whose word at byte 4 gives the data's size.
    ASSERT_TRUE(describe_bitmap(r + 12, krf_word(r + 4), false, &d));
    EXPECT_EQ(d.width, 3);
    EXPECT_EQ(d.height, 2);
    // Three colours do not fit in 1 bit a pixel; the two-colour picture in the next test does.
    EXPECT_EQ(d.bpp, 4);
    EXPECT_EQ(d.colours, 3);
    EXPECT_EQ(d.masks, nullptr);
    // Entries blue, green, red: see-through is light grey.
    const uint8_t table[] = {192, 192, 192, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0};
    EXPECT_EQ(std::vector<uint8_t>(d.colour_table, d.colour_table + 12), std::vector<uint8_t>(table, table + 12));
    // Rows bottom first, 4 bits a pixel, padded to 4 bytes.
    const uint8_t bits[] = {0x22, 0x00, 0, 0, 0x01, 0x20, 0, 0};
    // Indices follow the order of the colour lines: see-through 0, black 1, orange 2. The bottom
    // row "rr." is 2, 2, 0, giving 0x22 0x00, and the top row ".kr" is 0, 1, 2, giving 0x01 0x20.
    EXPECT_EQ(std::vector<uint8_t>(d.bits, d.bits + 8), std::vector<uint8_t>(bits, bits + 8));

    // The change is made inside the record, and d is not described again: its colour_table points
    // at the same bytes. Light grey takes the first colour and black the second, while orange
    // stays.
    put_toolbar_colours(r + 12, krf_word(r + 4), 0x00332211, 0x00665544);
    // Colours are 0x00BBGGRR; entries blue, green, red.
    const uint8_t toolbar[] = {0x33, 0x22, 0x11, 0, 0x66, 0x55, 0x44, 0, 0, 0x80, 0xFF, 0};
    EXPECT_EQ(std::vector<uint8_t>(d.colour_table, d.colour_table + 12), std::vector<uint8_t>(toolbar, toolbar + 12));
}

TEST(Pictures, ToolbarColoursLeaveDeepBitmapsAlone) {
    // A 2 x 1 bitmap of 24 bits a pixel: no colour table to change.
    std::vector<uint8_t> dib(40 + 8, 0);
    const uint32_t header[] = {40, 2, 1};
    memcpy(&dib[0], header, sizeof header);
    dib[12] = 1;
    dib[14] = 24;
    // Two pixels of 3 bytes fill 6 of the row's 8 bytes. They are light grey, a colour that does
    // get replaced in a colour table, so a mix-up of pixels and table entries would show.
    memset(&dib[40], 192, 6);
    std::vector<uint8_t> before = dib;
    put_toolbar_colours(dib.data(), (uint32_t)dib.size(), 0x112233, 0x445566);
    EXPECT_EQ(dib, before);
    // A bitmap with two colours keeps the depth it is stored with.
    Pictures p;
    p.picture("two.xpm", xpm(2, 1, {"a c #000000", "b c #FFFFFF"}, {"ab"}));
    ASSERT_TRUE(p.compile("bitmap 5 xpm \"two.xpm\"\n"));
    Bitmap_description d;
    ASSERT_TRUE(describe_bitmap(p.record(5) + 12, krf_word(p.record(5) + 4), false, &d));
    EXPECT_EQ(d.bpp, 1);
    // The pixels are indices 0 and 1, packed from the highest bit down: 01 followed by padding is
    // 0x40.
    EXPECT_EQ(d.bits[0], 0x40);
}

TEST(Pictures, IconsWithTheirMasks) {
    Pictures p;
    p.picture("i.xpm", xpm(4, 2, {". c None", "g c #00FF00", "b c #0000FF"}, {"g..b", "bbgg"}));
    ASSERT_TRUE(p.compile("icon 2 xpm \"i.xpm\"\n"));
    auto images = icon_images(p.record(2));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, 4);
    EXPECT_EQ(images[0].height, 2);
    EXPECT_EQ(images[0].bpp, 4);
    // The mask follows the colour rows: bottom row first, see-through set.
    const uint8_t *mask = images[0].bits + 2 * 4;
    EXPECT_EQ(mask[0], 0x00);
    // Mask rows are padded to 4 bytes too, so this is the top row: "g..b" gives bits 0110, or
    // 0x60.
    EXPECT_EQ(mask[4], 0x60);
}

TEST(Pictures, CursorsTopRowFirst) {
    std::vector<std::string> rows(16, std::string(16, '.'));
    // Opposite corners get the two colours in mirrored order, so flipped rows or reversed bits
    // would change the bytes checked below.
    rows[0][0] = 'w';
    rows[0][1] = 'k';
    rows[15][15] = 'w';
    rows[15][14] = 'k';
    Pictures p;
    p.picture("c.xpm", xpm(16, 16, {". c None", "k c #000000", "w c #FFFFFF"}, rows));
    ASSERT_TRUE(p.compile("cursor 101 xpm \"c.xpm\" hotspot 3 12\n")) << p.errors[0];
    Cursor_image c;
    ASSERT_TRUE(cursor_image(p.record(101), &c));
    EXPECT_EQ(c.hot_x, 3);
    EXPECT_EQ(c.hot_y, 12);
    EXPECT_EQ(c.xor_mask[0], 0x80);       // top row: white at x 0
    EXPECT_EQ(c.and_mask[0], 0x3F);       // top row: x 0 and 1 drawn
    // Rows are 4 bytes apart although 16 pixels need 2. Byte 1 of the last row covers x 8 to 15:
    // white at 15 sets 0x01 here, and the drawn pixels 14 and 15 clear the low two bits of the
    // other mask.
    EXPECT_EQ(c.xor_mask[4 * 15 + 1], 0x01);
    EXPECT_EQ(c.and_mask[4 * 15 + 1], 0xFC);
    EXPECT_EQ(c.and_mask[4 * 7], 0xFF);
}

TEST(Pictures, PicturesThatCannotBeUsedAreRefused) {
    const struct {
        std::string text;
        // The complaint is a fragment looked for in the first error, so a picture refused for a
        // different reason fails the test.
        const char *statement, *complaint;
    } cases[] = {
        {"\"2 1 1\",\n\"a c #000000\",\n\"aa\"", "bitmap 5", "first line"},
        {xpm(2, 1, {"a c #000000"}, {"a"}), "bitmap 5", "wrong length"},
        {xpm(2, 1, {"a c #000000"}, {"ab"}), "bitmap 5", "not defined"},
        {xpm(2, 1, {"a c red"}, {"aa"}), "bitmap 5", "neither"},
        {xpm(2, 1, {"a c #000000", "a c #FFFFFF"}, {"aa"}), "bitmap 5", "twice"},
        {xpm(2, 2, {"a c #000000"}, {"aa"}), "bitmap 5", "number of colour and pixel lines"},
        {xpm(2, 1, {"a c #000000"}, {"aa"}), "cursor 5", "16 x 16"},
        {xpm(16, 16, {"a c #FF0000"}, std::vector<std::string>(16, std::string(16, 'a'))), "cursor 5", "black, white"},
    };
    for (auto &c : cases) {
        Pictures p;
        p.picture("x.xpm", c.text);
        // A cursor statement gets a valid hotspot here, so that the picture alone is to blame for
        // the refusal.
        std::string source = std::string(c.statement) + " xpm \"x.xpm\"" +
                             (std::string(c.statement).rfind("cursor", 0) == 0 ? " hotspot 0 0" : "") + "\n";
        EXPECT_FALSE(p.compile(source)) << c.complaint;
        ASSERT_FALSE(p.errors.empty());
        EXPECT_NE(p.errors[0].find(c.complaint), std::string::npos) << p.errors[0];
    }
    Pictures p;
    p.picture("c.xpm", xpm(16, 16, {"a c #000000"}, std::vector<std::string>(16, std::string(16, 'a'))));
    // The picture is a usable all-black one; x runs from 0 to 15, so 16 lies just outside it.
    EXPECT_FALSE(p.compile("cursor 5 xpm \"c.xpm\" hotspot 16 0\n"));
    EXPECT_FALSE(p.compile("bitmap 5 xpm \"missing.xpm\"\n"));
}

TEST(Pictures, TheProgramsOwnPictures) {
    std::ifstream in(std::string(KES_BUILD_DIR) + "/" + res_default_file_name(), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Krf_layout l;
    // The check also fills in the layout, which the record lookup below depends on.
    ASSERT_EQ(krf_check_image(file.data(), file.size(), &l), "");
    auto record = [&](int n) { return &file[krf_word(&file[l.record_table + 4 * n])]; };
    for (int n : {23, 24, 26, 281, 282, 283, 284}) {
        Bitmap_description d;
        EXPECT_TRUE(describe_bitmap(record(n) + 12, krf_word(record(n) + 4), false, &d)) << n;
    }
    for (int n : {2, 3, 8}) {
        auto images = icon_images(record(n));
        ASSERT_EQ(images.size(), 1u) << n;
        EXPECT_EQ(images[0].width, 32);
        EXPECT_EQ(images[0].height, 32);
    }
    Cursor_image c;
    ASSERT_TRUE(cursor_image(record(101), &c));
    EXPECT_EQ(c.hot_x, 7);
    EXPECT_EQ(c.hot_y, 7);
}

// The colour index of a pixel of a bitmap of 4 or 8 bits per pixel (rows
// bottom first, each padded to four bytes).
int colour_at(const Bitmap_description &d, int x, int y) {
    // Rounds the row's bits up to whole 32-bit words: 3 pixels at 4 bits are 12 bits, hence 4
    // bytes.
    const int stride = (d.width * d.bpp + 31) / 32 * 4;
    const uint8_t *row = d.bits + (size_t)(d.height - 1 - y) * stride;
    // At 4 bits a pixel the even x is the high half of its byte and the odd x the low half.
    return d.bpp == 8 ? row[x] : (x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4;
}

// Each picture button of the main toolbar shows, in the columns its width
// leaves, a mark at least five pixels wide: none reads as a sliver.
TEST(Pictures, EveryToolbarPictureShowsAMarkOfItsOwn) {
    std::ifstream in(std::string(KES_BUILD_DIR) + "/" + res_default_file_name(), std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Krf_layout l;
    ASSERT_EQ(krf_check_image(file.data(), file.size(), &l), "");
    const uint8_t *strip = &file[krf_word(&file[l.record_table + 4 * 23])];
    Bitmap_description d;
    ASSERT_TRUE(describe_bitmap(strip + 12, krf_word(strip + 4), false, &d));
    // colour_at reads any depth other than 8 as 4, so other depths must stop here.
    ASSERT_TRUE(d.bpp == 4 || d.bpp == 8) << d.bpp;
    // The strip's top left pixel is taken as the background; a pixel with any other index counts
    // as part of a mark.
    const int face = colour_at(d, 0, 0);
    for (int row = 0; row < TOOLBAR_ROWS; row++) {
        const Toolbar_button &b = toolbar_total()[row];
        if (b.kind < TB_KIND_IMAGE) continue;
        // The low 15 bits of kind are the picture's first column in the strip. The visible columns
        // shrink with the button: a width of 20 with an inset of 3 would leave 20 - 6 - 3 = 11,
        // and 16 is the most.
        const int from = b.kind & 0x7FFF, shown = std::min(b.width - 2 * toolbar_picture_inset(b.width) - 3, 16);
        // These starting values make an empty picture fail: with 16 columns shown and no mark, the
        // width below comes to -1 - 16 + 1 = -16.
        int left = shown, right = -1;
        for (int x = 0; x < shown; x++)
            for (int y = 0; y < d.height; y++)
                if (colour_at(d, from + x, y) != face) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        // This measures the span between the outermost marked columns, both included: 4 to 8 is 5
        // and passes, even if columns between them are blank.
        EXPECT_GE(right - left + 1, 5) << "toolbar row " << row;
    }
}

}  // namespace
