// XPM pictures into device-independent bitmaps, icons and cursors.
#include "devtools/krf/krf_xpm.h"

#include <stdlib.h>
#include <string.h>

#include <map>

namespace {

// Reads XPM text into colour numbers and pixel indexes, then writes these as an uncompressed
// bitmap, an icon or a cursor. xpm_read enforces the limits the writers lean on, such as at most
// 256 colours and an index for every pixel. dib builds the header, colour table and pixel rows;
// icons and cursors also get a mask and are wrapped by one_image_file in a one-entry directory.
// Multi-byte values are appended lowest byte first.
void append32(std::vector<uint8_t> &d, uint32_t v) {
    for (int i = 0; i < 4; i++) d.push_back((uint8_t)(v >> (8 * i)));
}
void put16(std::vector<uint8_t> &d, uint16_t v) {
    d.push_back((uint8_t)v);
    d.push_back((uint8_t)(v >> 8));
}

// Rounds a row up to whole 32-bit units: 10 pixels of 4 bits are 40 bits, (40 + 31) / 32 = 2
// units, so 8 bytes.
uint32_t row_bytes(int width, int bpp) { return ((uint32_t)width * (uint32_t)bpp + 31) / 32 * 4; }

// The 40-byte header.
void dib_header(std::vector<uint8_t> &d, int width, int height, int bpp, uint32_t colours, uint32_t image_bytes) {
    append32(d, 40);
    append32(d, (uint32_t)width);
    append32(d, (uint32_t)height);
    put16(d, 1);
    put16(d, (uint16_t)bpp);
    append32(d, 0);
    append32(d, image_bytes);
    append32(d, 0);
    append32(d, 0);
    append32(d, colours);
    append32(d, 0);
}

// Stored blue first: 0x112233 becomes 33 22 11 00.
void colour_entry(std::vector<uint8_t> &d, int32_t rgb) {
    d.push_back((uint8_t)rgb);
    d.push_back((uint8_t)(rgb >> 8));
    d.push_back((uint8_t)(rgb >> 16));
    d.push_back(0);
}

// Rows bottom first, each padded to 4 bytes, value(x, y) bits per pixel.
template <class F>
void pixel_rows(std::vector<uint8_t> &d, int width, int height, int bpp, F value) {
    for (int y = height - 1; y >= 0; y--) {
        std::vector<uint8_t> row(row_bytes(width, bpp), 0);
        for (int x = 0; x < width; x++) {
            uint32_t v = value(x, y);
            int bit = x * bpp;
            // The leftmost pixel takes the highest bits of a byte. With 4 bits, x = 0 is shifted
            // by 4 and x = 1 by 0. Depths must be 1, 4 or 8 so that no pixel crosses a byte, and v
            // must fit the depth, or it would spill into its neighbour.
            row[(size_t)(bit / 8)] |= (uint8_t)(v << (8 - bpp - bit % 8));
        }
        d.insert(d.end(), row.begin(), row.end());
    }
}

// Picks the smallest depth that can hold every index: 2 colours take 1 bit, 3 take 4 and 17 take
// 8.
int depth_for(size_t colours) { return colours <= 2 ? 1 : colours <= 16 ? 4 : 8; }

// The colour image (and, for icons, its mask) of a picture.
std::vector<uint8_t> dib(const Xpm_picture &p, bool with_mask) {
    const int bpp = depth_for(p.colours.size());
    const uint32_t colour_bytes = row_bytes(p.width, bpp) * (uint32_t)p.height;
    const uint32_t mask_bytes = with_mask ? row_bytes(p.width, 1) * (uint32_t)p.height : 0;
    std::vector<uint8_t> d;
    // In an icon the header's height covers colour rows and mask rows together, so a 32-row
    // picture states 64.
    dib_header(d, p.width, with_mask ? 2 * p.height : p.height, bpp, (uint32_t)p.colours.size(), colour_bytes + mask_bytes);
    // Under an icon's mask a see-through pixel must be black, because the colour is combined by
    // XOR with the screen and black leaves it unchanged. A plain bitmap has no mask and gets light
    // grey instead.
    for (int32_t c : p.colours) colour_entry(d, c < 0 ? (with_mask ? 0 : 0xC0C0C0) : c);
    pixel_rows(d, p.width, p.height, bpp, [&](int x, int y) { return p.pixels[(size_t)(y * p.width + x)]; });
    if (with_mask)
        pixel_rows(d, p.width, p.height, 1, [&](int x, int y) { return p.colours[p.pixels[(size_t)(y * p.width + x)]] < 0 ? 1u : 0u; });
    return d;
}

// The directory of an icon or cursor file holding one image.
std::vector<uint8_t> one_image_file(uint16_t kind, const Xpm_picture &p, uint8_t colours, uint16_t word4, uint16_t word6,
                                    const std::vector<uint8_t> &image) {
    std::vector<uint8_t> d;
    put16(d, 0);
    put16(d, kind);
    put16(d, 1);
    d.push_back((uint8_t)p.width);
    d.push_back((uint8_t)p.height);
    d.push_back(colours);
    d.push_back(0);
    // These two words depend on the kind: an icon passes its planes and bits per pixel, a cursor
    // its hot spot.
    put16(d, word4);
    put16(d, word6);
    append32(d, (uint32_t)image.size());
    // The image follows directly after the 6-byte directory head and the single 16-byte entry,
    // thus at 22.
    append32(d, 22);
    d.insert(d.end(), image.begin(), image.end());
    return d;
}

}  // namespace

bool xpm_read(const std::string &text, Xpm_picture *out, std::string *why) {
    std::vector<std::string> strings;
    for (size_t i = 0; i < text.size(); i++) {
        if (text.compare(i, 2, "/*") == 0) {
            size_t end = text.find("*/", i + 2);
            if (end == std::string::npos) break;
            i = end + 1;
        } else if (text[i] == '"') {
            size_t end = text.find('"', i + 1);
            if (end == std::string::npos) {
                *why = "a string is not closed";
                return false;
            }
            strings.push_back(text.substr(i + 1, end - i - 1));
            i = end;
        }
    }
    int w = 0, h = 0, n = 0, cpp = 0;
    // Further numbers on this line, such as a hot spot, are ignored. The limit of 256 colours lets
    // an index fit the one byte kept per pixel.
    if (strings.empty() || sscanf(strings[0].c_str(), "%d %d %d %d", &w, &h, &n, &cpp) != 4 || w < 1 || h < 1 ||
        w > 1024 || h > 1024 || n < 1 || n > 256 || cpp < 1 || cpp > 2) {
        *why = "the first line is not \"width height colours characters\" of a size we take";
        return false;
    }
    // The strings must be exactly the size line, n colours and h rows, which makes the indexing
    // below valid. Extension lines after the pixels are refused too.
    if (strings.size() != (size_t)(1 + n + h)) {
        *why = "the number of colour and pixel lines is wrong";
        return false;
    }
    *out = Xpm_picture{w, h, {}, {}};
    // Maps a colour's key to its position in the list, which is also its place in the colour
    // table.
    std::map<std::string, int> index;
    for (int c = 0; c < n; c++) {
        const std::string &line = strings[(size_t)(1 + c)];
        if ((int)line.size() < cpp + 1) {
            *why = "a colour line is too short";
            return false;
        }
        // The key is cut by length, not at a space, since a space is itself a common key. For ". c
        // #FF0000" the key is a dot and the value #FF0000.
        std::string key = line.substr(0, (size_t)cpp);
        std::string rest = line.substr((size_t)cpp);
        size_t at = rest.find(" c ");
        if (at == std::string::npos) {
            *why = "a colour line has no \"c\" colour";
            return false;
        }
        // Everything after the marker is the value, so the c colour has to be the last one on its
        // line.
        std::string value = rest.substr(at + 3);
        while (!value.empty() && value.back() == ' ') value.pop_back();
        while (!value.empty() && value[0] == ' ') value.erase(0, 1);
        int32_t rgb;
        if (value == "None" || value == "none") {
            // Real colours have at most 24 bits and are never negative, so -1 cannot clash with
            // one.
            rgb = -1;
        } else if (value.size() == 7 && value[0] == '#' && strspn(value.c_str() + 1, "0123456789abcdefABCDEF") == 6) {
            rgb = (int32_t)strtol(value.c_str() + 1, nullptr, 16);
        } else {
            *why = "colour \"" + value + "\" is neither #RRGGBB nor None";
            return false;
        }
        if (!index.emplace(key, c).second) {
            *why = "a colour key is used twice";
            return false;
        }
        out->colours.push_back(rgb);
    }
    for (int y = 0; y < h; y++) {
        const std::string &row = strings[(size_t)(1 + n + y)];
        // Lengths are in characters: 16 pixels with two-character keys need 32. This also keeps
        // the substr calls below inside the row.
        if ((int)row.size() != w * cpp) {
            *why = "pixel row " + std::to_string(y + 1) + " has the wrong length";
            return false;
        }
        for (int x = 0; x < w; x++) {
            auto it = index.find(row.substr((size_t)(x * cpp), (size_t)cpp));
            if (it == index.end()) {
                *why = "pixel row " + std::to_string(y + 1) + " uses a colour that is not defined";
                return false;
            }
            out->pixels.push_back((uint8_t)it->second);
        }
    }
    return true;
}

std::vector<uint8_t> xpm_bitmap(const Xpm_picture &p) { return dib(p, false); }

std::vector<uint8_t> xpm_icon(const Xpm_picture &p) {
    std::vector<uint8_t> image = dib(p, true);
    int bpp = depth_for(p.colours.size());
    // The directory has one byte for the number of colours, so 256 does not fit and is written as
    // 0.
    return one_image_file(1, p, p.colours.size() < 256 ? (uint8_t)p.colours.size() : 0, 1, (uint16_t)bpp, image);
}

// Fills *out only on success. The size is checked first because colour_at below assumes rows of 16
// pixels.
bool xpm_cursor(const Xpm_picture &p, int hot_x, int hot_y, std::vector<uint8_t> *out, std::string *why) {
    if (p.width != 16 || p.height != 16) {
        *why = "a cursor must be 16 x 16";
        return false;
    }
    if (hot_x < 0 || hot_x > 15 || hot_y < 0 || hot_y > 15) {
        *why = "the hot spot lies outside the cursor";
        return false;
    }
    for (int32_t c : p.colours)
        if (c != -1 && c != 0 && c != 0xFFFFFF) {
            *why = "a cursor takes black, white and None only";
            return false;
        }
    // XOR bit 1 for white; AND bit 1 for see-through.
    std::vector<uint8_t> image;
    // Height 32 covers two planes of 16 rows, each row padded to 4 bytes, which gives 128 bytes of
    // pixels.
    dib_header(image, 16, 32, 1, 2, 2 * 16 * 4);
    // The table is fixed as black, then white. The picture may list its colours in another order,
    // so the planes are built from the colour of each pixel and not from its index.
    colour_entry(image, 0);
    colour_entry(image, 0xFFFFFF);
    auto colour_at = [&](int x, int y) { return p.colours[p.pixels[(size_t)(y * 16 + x)]]; };
    pixel_rows(image, 16, 16, 1, [&](int x, int y) { return colour_at(x, y) == 0xFFFFFF ? 1u : 0u; });
    pixel_rows(image, 16, 16, 1, [&](int x, int y) { return colour_at(x, y) < 0 ? 1u : 0u; });
    *out = one_image_file(2, p, 2, (uint16_t)hot_x, (uint16_t)hot_y, image);
    return true;
}
